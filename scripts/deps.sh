#!/bin/bash
# Installs the Debian 12 packages Orvane IRC needs to build, test (--test),
# run the demo (--demo) or take the screenshot (--screenshot), but only those
# that are missing. Runs apt-get as root directly, else through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libpugixml-dev libcrypto++-dev zlib1g-dev libboost-stacktrace-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openssl
)
# The demo (./run.sh --demo): a private IRC server and the scripted peer.
DEMO_PACKAGES=(ngircd python3)
if [[ "${1:-}" == "--test" ]]; then
  PACKAGES+=("${DEMO_PACKAGES[@]}" dante-server microsocks libio-socket-socks-perl perl xvfb xauth
             desktop-file-utils appstream irssi tmux weechat-headless inspircd atheme-services)
elif [[ "${1:-}" == "--demo" ]]; then
  PACKAGES+=("${DEMO_PACKAGES[@]}")
elif [[ "${1:-}" == "--screenshot" ]]; then
  # scripts/screenshot.sh: the demo on a virtual screen, captured.
  PACKAGES+=("${DEMO_PACKAGES[@]}" xvfb xauth x11-utils imagemagick fonts-dejavu-core)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
"${SUDO[@]}" apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"

# Some packages start their daemons when installed on machines that allow it;
# the tests start their own copies on free loopback ports.
for svc in ngircd danted inspircd; do
  if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$svc" 2>/dev/null; then
    "${SUDO[@]}" systemctl stop "$svc" || true
  fi
done
