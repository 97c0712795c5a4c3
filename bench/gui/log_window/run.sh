#!/bin/sh
# Builds and runs the log window benchmark on the offscreen platform.
#   bench/gui/log_window/run.sh [BUILD_DIR] [LINES] [APPENDS]
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target brimsel_bench_log_window
QT_QPA_PLATFORM=offscreen "$build/bench/gui/log_window/brimsel_bench_log_window" "${2:-100000}" "${3:-1000}"
