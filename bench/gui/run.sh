#!/bin/sh
# Builds and runs the main-window benchmark on the offscreen platform.
#   bench/gui/run.sh [BUILD_DIR] [FILES] [PROBE_SECONDS] [CONVERT_SECONDS] [IDLE_SECONDS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target brimsel_bench_gui
QT_QPA_PLATFORM=offscreen "$build/src/app/brimsel_bench_gui" "${2:-20000}" "${3:-30}" "${4:-30}" "${5:-10}"
