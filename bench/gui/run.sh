#!/bin/sh
# Builds and runs the main-window benchmark on the offscreen platform.
#   bench/gui/run.sh [BUILD_DIR] [FILES] [PROBE_SECONDS] [CONVERT_SECONDS] [IDLE_SECONDS]
# Environment: BRIMSEL_BENCH_PROBE=helper (default) | encoder.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
[ $# -gt 0 ] && shift
cmake --build "$build" --target brimsel_bench_gui brimsel-probe
QT_QPA_PLATFORM=offscreen "$build/src/app/brimsel_bench_gui" "$@"
