#!/bin/sh
# brimsel-cli against an encoder that prints MEGABYTES of warning lines before it finishes:
# peak memory and CPU of brimsel-cli itself. The encoder is a shell script named "ffmpeg" beside
# a copy of brimsel-cli (a file of that name is never overwritten by the packed encoder).
# Usage: bench/engine/log_flood.sh CLI [MEGABYTES] [OTHER_CLI]
set -eu
cli=$1
mb=${2:-100}
other=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/ffmpeg.sh" <<SCRIPT
#!/bin/sh
echo "Input #0, wav, from 'x':"
echo "  Duration: 00:00:10.00, start: 0.000000, bitrate: 705 kb/s"
for last; do :; done
case "\$last" in *.mp3) ;; *) echo "At least one output file must be specified"; exit 1;; esac
yes "[mp3float @ 0x55d1c8e0a7c0] overread, skip -5 enddists: -4 -4 (a long warning line)" | head -c ${mb}000000
printf 'size=      24kB time=00:00:10.00 bitrate=  65.1kbits/s speed= 157x    \n'
echo "video:0kB audio:24kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.9%"
printf x > "\$last"
SCRIPT
ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=1 "$work/a.wav"

measure() {
    label=$1
    mkdir -p "$work/$label"
    cp "$2" "$work/$label/brimsel-cli"
    cp "$work/ffmpeg.sh" "$work/$label/ffmpeg"
    chmod +x "$work/$label/ffmpeg"
    /usr/bin/time -f "$label: %M KB peak RSS, %U s user, %S s system, %e s wall" \
        "$work/$label/brimsel-cli" -j 1 -o "$work/$label" "$work/a.wav" > "$work/$label/out.txt" 2> "$work/$label/time.txt" || true
    tail -n 1 "$work/$label/time.txt"
}
[ -n "$other" ] && measure before "$other"
measure after "$cli"
