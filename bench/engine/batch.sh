#!/bin/sh
# Batch conversion: brimsel-cli against the very same encoder command lines run by xargs.
#   bench/engine/batch.sh [BUILD_DIR] [AUDIO_FILES=16] [RUNS=5] [VIDEO_FILES=4]
# Environment: JOBS="1 2" (worker counts to compare); CLI=path to time another brimsel-cli build;
# ALT_CLI=path adds a fourth contender "alt" (say, a build with a proposed change) to every round;
# AUDIO_SECONDS=20 (length of each WAV); LABELS="brimsel xargs xargs+probe" (contenders to run).
# VIDEO_FILES=0 leaves the video batch out.
#
# Each round runs three contenders, in rotating order so that a change of machine load hits
# each alike:
#   brimsel      brimsel-cli -j J -o OUT FILES...  (probes every file and converts it)
#   xargs        xargs -P J running, per file, the argv brimsel runs for the conversion
#   xargs+probe  xargs -P J running the probe argv for every file, then the conversions as above
# brimsel/xargs is the headline ratio; brimsel/xargs+probe shows what is left once the probes,
# which brimsel runs and plain xargs does not, are paid on both sides.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-"$root/build"}
audio_n=${2:-16}
runs=${3:-5}
video_n=${4:-4}
jobs=${JOBS:-"1 2"}
audio_s=${AUDIO_SECONDS:-20}
kinds="audio"
[ "$video_n" -gt 0 ] && kinds="audio video"
. "$here/common.sh"

if [ -z "${CLI:-}" ]; then
    cmake --build "$build" --target brimsel-cli >/dev/null
fi
cli=${CLI:-"$build/src/cli/brimsel-cli"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$build/bench-results"
results="$build/bench-results/batch-$(date +%Y%m%d-%H%M%S).txt"

echo "generating $audio_n $audio_s-second WAV files and $video_n 5-second MP4 files in $work" >&2
mkdir -p "$work/audio" "$work/video"
i=1
while [ "$i" -le "$audio_n" ]; do
    stem=$(printf 'a%03d' "$i")
    ffmpeg -v error -f lavfi -i "sine=frequency=$((200 + 10 * i)):duration=$audio_s" -ac 2 -ar 44100 -y "$work/audio/$stem.wav"
    echo "$stem" >> "$work/audio.list"
    i=$((i + 1))
done
i=1
while [ "$i" -le "$video_n" ]; do
    stem=$(printf 'v%03d' "$i")
    ffmpeg -v error -f lavfi -i "testsrc=size=320x240:rate=25:duration=5" \
        -f lavfi -i "sine=frequency=$((300 + 10 * i)):duration=5" \
        -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest -y "$work/video/$stem.mp4"
    echo "$stem" >> "$work/video.list"
    i=$((i + 1))
done

# KIND: audio (target 0, mp3) or video (the mkv target). Input extension and target per kind.
ext_of() { if [ "$1" = audio ]; then echo wav; else echo mp4; fi; }
target_of() { if [ "$1" = audio ]; then echo 0; else echo mkv; fi; }

with_brimsel() { # KIND J OUT
    "${use_cli:-$cli}" -j "$2" -t "$(target_of "$1")" -o "$3" "$work/$1"/*."$(ext_of "$1")" > /dev/null
}
# The argv brimsel builds from its templates: target 0 adds "-acodec mp3", mkv only names the output.
with_xargs() { # KIND J OUT
    if [ "$1" = audio ]; then
        xargs -P "$2" -I{} ffmpeg -hide_banner -i "$work/audio/{}.wav" -acodec mp3 -y "$3/{}.mp3" < "$work/audio.list" 2>/dev/null
    else
        xargs -P "$2" -I{} ffmpeg -hide_banner -i "$work/video/{}.mp4" -y "$3/{}.mkv" < "$work/video.list" 2>/dev/null
    fi
}
# The probe argv ends with status 1 ("At least one output file must be specified").
with_xargs_probe() { # KIND J OUT
    xargs -P "$2" -I{} ffmpeg -hide_banner -i "$work/$1/{}.$(ext_of "$1")" < "$work/$1.list" 2>/dev/null || true
    with_xargs "$@"
}

run_one() { # KIND LABEL J RUN
    out="$work/out-$2"
    rm -rf "$out"
    mkdir -p "$out"
    case $2 in
        brimsel) timed "$1-$2" "$3" "$4" with_brimsel "$1" "$3" "$out" ;;
        alt)
            use_cli=$ALT_CLI
            timed "$1-$2" "$3" "$4" with_brimsel "$1" "$3" "$out"
            use_cli=
            ;;
        xargs) timed "$1-$2" "$3" "$4" with_xargs "$1" "$3" "$out" ;;
        xargs+probe) timed "$1-$2" "$3" "$4" with_xargs_probe "$1" "$3" "$out" ;;
    esac
    want=$(wc -l < "$work/$1.list")
    got=$(find "$out" -type f -size +0 | wc -l)
    if [ "$got" -ne "$want" ]; then
        echo "$1/$2: only $got of $want outputs written" >&2
        exit 1
    fi
}

# Warm-up, not counted: extracts the packed encoder next to brimsel-cli, fills the page cache.
: > "$results"
labels=${LABELS:-"brimsel xargs xargs+probe"}
ratios=""
for label in $labels; do [ "$label" = brimsel ] || ratios="$ratios brimsel/$label"; done
if [ -n "${ALT_CLI:-}" ]; then
    labels="$labels alt"
    ratios="$ratios alt/xargs alt/xargs+probe alt/brimsel"
fi
for kind in $kinds; do
    for label in $labels; do run_one "$kind" "$label" 1 0; done
done
: > "$results"
if cmp -s "$(dirname "$cli")/ffmpeg" "$(command -v ffmpeg)"; then
    encoder_note="brimsel's extracted encoder is byte-identical to $(command -v ffmpeg)"
else
    encoder_note="WARNING: brimsel runs $(dirname "$cli")/ffmpeg, which differs from $(command -v ffmpeg)"
fi
if [ -n "${ALT_CLI:-}" ] && ! cmp -s "$(dirname "$ALT_CLI")/ffmpeg" "$(command -v ffmpeg)"; then
    encoder_note="$encoder_note; WARNING: the alt build's encoder differs"
fi
echo "$encoder_note" >&2

run=1
while [ "$run" -le "$runs" ]; do
    echo "round $run: load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    for j in $jobs; do
        for kind in $kinds; do
            # Rotate the order by one place each round.
            order=$(echo $labels | awk -v r="$run" '{ for (i = 0; i < NF; i++) printf "%s ", $((i + r) % NF + 1) }')
            for label in $order; do run_one "$kind" "$label" "$j" "$run"; done
        done
    done
    run=$((run + 1))
done

echo
echo "batch: $audio_n x $audio_s s WAV -> mp3, $video_n x 5 s 320x240 H.264/AAC MP4 -> mkv; $runs interleaved rounds"
machine
echo "$encoder_note"
all=$results
for kind in $kinds; do
    echo "$kind:"
    results="$all.$kind"
    grep "^$kind-" "$all" | sed "s/^$kind-//" > "$results"
    summary "$labels" "$ratios" | sed 's/^/  /'
done
echo "raw times: $all"
