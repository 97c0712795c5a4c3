#!/bin/sh
# Probing a mixed set of files: the engine's probe threads with brimsel-probe (one long-lived
# helper per thread) against the same threads running the encoder for every file (the probe
# the programs fall back to) and against ffprobe under xargs -P J.
#   bench/engine/probe.sh [BUILD_DIR] [FILES=2000] [RUNS=1]
# Environment: JOBS="2" (probe threads / xargs processes); LABELS="helper encoder ffprobe"
# (also: xargs = `ffmpeg -hide_banner -i FILE` under xargs, the encoder-run probe without the engine).
# The build directory must be configured with -DBRIMSEL_BENCH=ON.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-"$root/build"}
files=${2:-2000}
runs=${3:-1}
jobs=${JOBS:-2}
labels=${LABELS:-"helper encoder ffprobe"}
. "$here/common.sh"

cmake --build "$build" --target brimsel_bench_probe brimsel-probe >/dev/null
driver="$build/bench/brimsel_bench_probe"
helper="$build/src/probe/brimsel-probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$build/bench-results"
results="$build/bench-results/probe-$(date +%Y%m%d-%H%M%S).txt"

# Eight kinds of media, FILES / 8 hard links of each (the page cache holds them all: the
# figures are the cost of opening and reading headers, not of the disk).
g() { ffmpeg -nostdin -v error "$@"; }
tone="sine=frequency=440:duration=3"
video="testsrc=size=320x240:rate=25:duration=3"
g -f lavfi -i "$tone" -y "$work/seed.wav"
g -f lavfi -i "$tone" -c:a libmp3lame -y "$work/seed.mp3"
g -f lavfi -i "$tone" -y "$work/seed.flac"
g -f lavfi -i "$tone" -c:a aac -y "$work/seed.m4a"
g -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -y "$work/seed.mp4"
g -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libx264 -pix_fmt yuv420p -c:a libvorbis -shortest -y "$work/seed.mkv"
g -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg4 -c:a libmp3lame -shortest -y "$work/seed.avi"
g -f lavfi -i "sine=duration=0.2" -y "$work/seed-short.wav"
mkdir "$work/files"
i=0
while [ "$i" -lt "$files" ]; do
    for seed in seed.wav seed.mp3 seed.flac seed.m4a seed.mp4 seed.mkv seed.avi seed-short.wav; do
        [ "$i" -lt "$files" ] || break
        f="$work/files/f$i-$seed"
        ln "$work/$seed" "$f"
        echo "$f" >> "$work/list"
        i=$((i + 1))
    done
done

with_helper() { "$driver" "$1" --helper="$helper" - < "$work/list" >> "$work/helper.out"; }
with_encoder() { "$driver" "$1" - < "$work/list" >> "$work/encoder.out"; }
with_ffprobe() {
    xargs -P "$1" -n 1 ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 < "$work/list" > /dev/null
}
# The encoder ends each probe with status 1 ("At least one output file must be specified").
with_xargs() { xargs -P "$1" -n 1 ffmpeg -hide_banner -i < "$work/list" 2>/dev/null || true; }

: > "$results"
head -n 16 "$work/list" > "$work/warm"
"$driver" 1 --helper="$helper" - < "$work/warm" > /dev/null
"$driver" 1 - < "$work/warm" > /dev/null

run=1
while [ "$run" -le "$runs" ]; do
    echo "round $run: load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    for j in $jobs; do
        order=$(echo $labels | awk -v r="$run" '{ for (i = 0; i < NF; i++) printf "%s ", $((i + r) % NF + 1) }')
        for label in $order; do timed "$label" "$j" "$run" "with_$label" "$j"; done
    done
    run=$((run + 1))
done

echo
echo "probe: $files mixed files (wav, mp3, flac, m4a, mp4, mkv, avi, 0.2 s wav); $runs interleaved rounds"
machine
ratios=""
for label in $labels; do [ "$label" = helper ] || ratios="$ratios helper/$label"; done
summary "$labels" "$ratios"
echo "ms per file (wall) and extrapolated to 10,000 files:"
awk -v n="$files" '{ printf "  %-8s J=%s run=%s  %7.2f ms/file  %7.1f s per 10,000\n", $1, $2, $3, 1000 * $4 / n, 10000 * $4 / n }' "$results"
echo "engine driver's own figures (all_probed_s excludes the pool shutdown):"
for label in helper encoder; do
    [ -f "$work/$label.out" ] && sed "s/^/  $label: /; s/ encoder=.*//" "$work/$label.out"
done
echo "raw times: $results"
