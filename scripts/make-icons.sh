#!/bin/bash
# Makes the application icon's PNGs in the hicolor sizes from the drawing
# data/icons/hicolor/scalable/apps/orvane-irc.svg. Run it after changing the
# drawing and commit the results. Needs rsvg-convert (package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
SVG=data/icons/hicolor/scalable/apps/orvane-irc.svg
for size in 16 22 24 32 48 64 128 256 512; do
  out="data/icons/hicolor/${size}x${size}/apps/orvane-irc.png"
  mkdir -p "$(dirname "$out")"
  rsvg-convert -w "$size" -h "$size" "$SVG" -o "$out"
done
echo "icons written below data/icons/hicolor"
