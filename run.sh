#!/bin/bash
# Builds Orvane IRC (installing what is missing) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target orvane-irc
exec "$BUILD/src/app/orvane-irc" "$@"
