#!/bin/sh
# Builds and runs the start-up benchmark: first paint of the main window against a bare
# Qt window, started alternately.
#   bench/gui/startup.sh [BUILD_DIR] [RUNS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
cmake --build "$build" --target brimsel_bench_startup
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/src/app/brimsel_bench_startup" "${2:-15}"
