#!/bin/bash
# Makes docs/screenshot.png: builds the client, runs the demo (scripts/demo.sh)
# on a virtual screen (Xvfb), waits for the scripted peer's tour to end and
# captures the main window. Run it again to refresh the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --screenshot
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target orvane-irc
OUT=docs/screenshot.png
mkdir -p docs

capture() {
  local client=$1 out=$2 work
  work=$(mktemp -d -t orvane-shot.XXXXXX)
  ORVANE_DEMO_PACE=0.4 scripts/demo.sh "$client" > "$work/demo.out" 2>&1 &
  local demo=$!
  stop_demo() { kill -TERM "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; rm -rf "$work"; }
  trap stop_demo EXIT

  local folder=""
  for _ in $(seq 300); do
    folder=$(sed -n 's/^Demo folder: //p' "$work/demo.out")
    [[ -n "$folder" ]] && break
    kill -0 "$demo" 2>/dev/null || { cat "$work/demo.out" >&2; return 1; }
    sleep 0.1
  done
  [[ -n "$folder" ]] || { echo "the demo did not start" >&2; return 1; }
  # The tour is over when its last line is in the channel's log.
  for _ in $(seq 600); do
    grep -qs "That is the tour" "$folder/data/Orvane IRC/Logs/"*.log && break
    sleep 0.1
  done
  sleep 1 # the last paint
  local window
  window=$(xwininfo -root -tree | awk '/"Orvane IRC/ && / [0-9]+x[0-9]+\+/ {print $1; exit}')
  [[ -n "$window" ]] || { echo "the main window was not found" >&2; return 1; }
  import -window "$window" "$out"
}
export -f capture

xvfb-run -a -s "-screen 0 1024x768x24" bash -c 'capture "$0" "$1"' "$PWD/$BUILD/src/app/orvane-irc" "$PWD/$OUT"
echo "wrote $OUT"
