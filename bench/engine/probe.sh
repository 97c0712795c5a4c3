#!/bin/sh
# Probing: the engine's workers (brimsel_bench_probe: job table, worker pool, notification
# queue, merges) against xargs -P J running the same probe argv.
#   bench/engine/probe.sh [BUILD_DIR] [FILES=500] [RUNS=3]
# Environment: JOBS="1 2" (worker counts to compare).
# The build directory must be configured with -DBRIMSEL_BENCH=ON.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-"$root/build"}
files=${2:-500}
runs=${3:-3}
jobs=${JOBS:-"1 2"}
. "$here/common.sh"

cmake --build "$build" --target brimsel_bench_probe >/dev/null
driver="$build/bench/brimsel_bench_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$build/bench-results"
results="$build/bench-results/probe-$(date +%Y%m%d-%H%M%S).txt"

# Small files: copies of one 1-second mono WAV (16 kB), so that the encoder's own start-up,
# not the reading of media, is what each probe costs, as with most real probes.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1:sample_rate=8000" -ac 1 -y "$work/seed.wav"
i=1
while [ "$i" -le "$files" ]; do
    f=$(printf '%s/p%04d.wav' "$work" "$i")
    cp "$work/seed.wav" "$f"
    echo "$f" >> "$work/list"
    i=$((i + 1))
done

with_engine() { # J
    "$driver" "$1" - < "$work/list" >> "$work/engine.out"
}
# The encoder ends each probe with status 1 ("At least one output file must be specified").
with_xargs() { # J
    xargs -P "$1" -n 1 ffmpeg -hide_banner -i < "$work/list" 2>/dev/null || true
}

: > "$results"
head -n 20 "$work/list" > "$work/warm"
"$driver" 1 - < "$work/warm" > /dev/null
echo "engine encoder: $("$driver" 1 "$work/seed.wav" | sed 's/.*encoder=//'); xargs encoder: $(command -v ffmpeg)" >&2

run=1
while [ "$run" -le "$runs" ]; do
    echo "round $run: load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    for j in $jobs; do
        if [ $((run % 2)) -eq 1 ]; then order="engine xargs"; else order="xargs engine"; fi
        for label in $order; do timed "$label" "$j" "$run" "with_$label" "$j"; done
    done
    run=$((run + 1))
done

echo
echo "probe: $files x 1 s WAV; $runs interleaved rounds"
machine
summary "engine xargs" "engine/xargs"
echo "engine driver's own figures (all_probed_s excludes the pool shutdown):"
sed 's/^/  /; s/ encoder=.*//' "$work/engine.out"
echo "raw times: $results"
