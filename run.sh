#!/bin/bash
# Builds Orvane IRC (installing what is missing) and starts it.
#   ./run.sh [client arguments]          the client, in your own profile
#   ./run.sh --demo [client arguments]   the client against a private demo
#                                        server with a scripted peer, in a
#                                        throw-away profile (scripts/demo.sh)
set -euo pipefail
cd "$(dirname "$0")"
DEMO=0
ARGS=()
for arg in "$@"; do
  if [[ "$arg" == "--demo" ]]; then DEMO=1; else ARGS+=("$arg"); fi
done
if [[ $DEMO -eq 1 ]]; then scripts/deps.sh --demo; else scripts/deps.sh; fi
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target orvane-irc
if [[ $DEMO -eq 1 ]]; then
  exec scripts/demo.sh "$BUILD/src/app/orvane-irc" "${ARGS[@]}"
fi
exec "$BUILD/src/app/orvane-irc" "${ARGS[@]}"
