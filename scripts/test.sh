#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then the core
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMSEL_WERROR=ON
cmake --build build-test -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300
# Desktop files, cmake --install, the .deb (installed and used when running as root).
scripts/check-install.sh build-test

# The core and the command-line program build without Qt, sanitized.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRIMSEL_GUI=OFF -DBRIMSEL_SANITIZE=ON \
      -DBRIMSEL_WERROR=ON -DBRIMSEL_EMBED_ENCODER=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L core --timeout 600
