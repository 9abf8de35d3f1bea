#!/bin/bash
# Makes docs/screenshot.png: builds the client, runs the demo (scripts/demo.sh)
# on a virtual screen (Xvfb), waits for the scripted peer's tour to end and
# captures the main window. Run it again to refresh the picture.
set -euo pipefail
cd "$(dirname "$0")/.."

capture() {
  local client=$1 out=$2
  WORK=$(mktemp -d -t orvane-shot.XXXXXX)
  ORVANE_DEMO_PACE=0.4 scripts/demo.sh "$client" > "$WORK/demo.out" 2>&1 &
  DEMO_PID=$!
  # The demo's own trap removes what it made.
  trap 'kill -TERM "$DEMO_PID" 2>/dev/null || true; wait "$DEMO_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT

  local folder=""
  for _ in $(seq 300); do
    folder=$(sed -n 's/^Demo folder: //p' "$WORK/demo.out")
    [[ -n "$folder" ]] && break
    kill -0 "$DEMO_PID" 2>/dev/null || { cat "$WORK/demo.out" >&2; return 1; }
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
  # The largest of the client's windows is the main window.
  window=$(xwininfo -root -tree | grep '"orvane-irc"' |
           sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*\)x\([0-9]*\)+.*/\2 \3 \1/p' |
           awk '{ if ($1 * $2 > best) { best = $1 * $2; id = $3 } } END { print id }')
  [[ -n "$window" ]] || { echo "the main window was not found" >&2; return 1; }
  import -window "$window" "$out"
}

# Under the virtual screen this script calls itself with --capture.
if [[ "${1:-}" == "--capture" ]]; then
  capture "$2" "$3"
  exit
fi

scripts/deps.sh --screenshot
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target orvane-irc
OUT=docs/screenshot.png
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" "$PWD/scripts/screenshot.sh" --capture "$PWD/$BUILD/src/app/orvane-irc" "$PWD/$OUT"
echo "wrote $OUT"
