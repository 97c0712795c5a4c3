#!/usr/bin/env bash
# Installs what is missing, builds Brimsel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMSEL_TESTS=OFF
cmake --build build
if [ -x build/src/app/brimsel ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/src/app/brimsel
fi
echo "No display (or no desktop build): converting a generated tone with brimsel-cli instead."
demo=$(mktemp -d)
ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=5 -y "$demo/tone.wav"
build/src/cli/brimsel-cli -t mp3 -o "$demo" --log ALL "$demo/tone.wav"
