#!/bin/bash
# Builds Orvane IRC with its tests (installing what is missing) and runs every
# test with ctest. Extra arguments go to ctest (for example -R Protocol).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --test
BUILD=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" "$@"
