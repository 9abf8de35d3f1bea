#!/bin/bash
# The Orvane IRC demo: runs the client against a private IRC server (ngircd on
# a free loopback port) with a scripted peer in the channel #orvane-demo. The
# client gets a throw-away application data folder and settings, never the
# user's own. Closing the client stops the server and the peer and removes
# the folder; so does Ctrl+C or a TERM signal to this script.
#
# Usage: scripts/demo.sh <orvane-irc executable> [client arguments...]
# (./run.sh --demo builds the client and calls this.)
#
# Environment: ORVANE_DEMO_PACE  seconds between the peer's lines (1.5)
set -euo pipefail

CLIENT=${1:?usage: scripts/demo.sh <orvane-irc executable> [client arguments...]}
shift
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
CHANNEL="#orvane-demo"
PEER_NICK=Orvie

NGIRCD=$(command -v ngircd || true)
[[ -z "$NGIRCD" && -x /usr/sbin/ngircd ]] && NGIRCD=/usr/sbin/ngircd
if [[ -z "$NGIRCD" ]]; then
  echo "The demo needs ngircd (scripts/deps.sh --demo installs it)." >&2
  exit 1
fi
command -v python3 >/dev/null || { echo "The demo needs python3." >&2; exit 1; }

DEMO_DIR=$(mktemp -d -t orvane-demo.XXXXXX)
SERVER_PID=""
PEER_PID=""
CLIENT_PID=""

# Ends a process: TERM, then KILL when it is still there after 3 seconds.
stop_process() {
  local pid=$1
  [[ -n "$pid" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 30); do
    # Gone, or ended and waiting for wait (a zombie, state Z).
    [[ -r "/proc/$pid/stat" ]] || break
    [[ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" == Z ]] && break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  trap - EXIT INT TERM HUP
  stop_process "$CLIENT_PID"
  stop_process "$PEER_PID"
  stop_process "$SERVER_PID"
  rm -rf "$DEMO_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_open() {
  python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1).close()' "$1" \
    2>/dev/null
}

# ---- the server: the tests' ngircd configuration on a free port
mkdir -p "$DEMO_DIR/ngircd/conf.d"
PORT=""
for _ in 1 2 3; do
  candidate=$(free_port)
  sed -e "s|@PORT@|$candidate|" -e "s|@PASSWORD@||" -e "s|@CONFDIR@|$DEMO_DIR/ngircd/conf.d|" -e "s|@EXTRA@||" \
      -e "s|irc\.test\.local|demo.orvane-irc.local|" -e "s|= TestNet|= OrvaneDemo|" \
      -e "s|^\(\s*Info = \).*|\1Orvane IRC demo server|" \
      -e "s|^\(\s*MotdPhrase = \).*|\1Welcome to the Orvane IRC demo. This server runs on your machine only.|" \
      "$ROOT/tests/fixtures/ngircd.conf.in" > "$DEMO_DIR/ngircd/ngircd.conf"
  "$NGIRCD" -n -f "$DEMO_DIR/ngircd/ngircd.conf" > "$DEMO_DIR/ngircd/ngircd.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 100); do
    if port_open "$candidate"; then PORT=$candidate; break; fi
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$PORT" ]] && break
  stop_process "$SERVER_PID"
  SERVER_PID=""
done
if [[ -z "$PORT" ]]; then
  echo "The demo server did not start:" >&2
  cat "$DEMO_DIR/ngircd/ngircd.log" >&2 || true
  exit 1
fi

# ---- the peer, in the channel before the client comes
python3 "$HERE/demo_peer.py" --port "$PORT" --channel "$CHANNEL" --nick "$PEER_NICK" \
  --ready-file "$DEMO_DIR/peer.ready" > "$DEMO_DIR/peer.log" 2>&1 &
PEER_PID=$!
for _ in $(seq 100); do
  [[ -s "$DEMO_DIR/peer.ready" ]] && break
  kill -0 "$PEER_PID" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s "$DEMO_DIR/peer.ready" ]]; then
  echo "The demo peer did not join:" >&2
  cat "$DEMO_DIR/peer.log" >&2 || true
  exit 1
fi

# ---- settings: the server entry, connect on start-up, join the channel
# Chat logs go to the default folder, which is there to take them.
mkdir -p "$DEMO_DIR/data/Orvane IRC/Logs" "$DEMO_DIR/config" "$DEMO_DIR/cache"
python3 - "$DEMO_DIR/data/Orvane IRC" "$PORT" "$CHANNEL" "$ROOT/data/sounds" <<'PYTHON'
import os, sys
from xml.sax.saxutils import escape, quoteattr
folder, port, channel, sounds = sys.argv[1:]
server_id = "{6F2C1D0E-3B4A-4C5D-8E9F-0A1B2C3D4E5F}"

def value(text):
    # Config.xml holds its texts encoded twice: by the settings store, then by XML.
    for a, b in (("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("'", "&apos;"), ('"', "&quot;")):
        text = text.replace(a, b)
    return escape(text)

keys = {
    "Nickname": "Visitor", "RealName": "Orvane IRC demo visitor", "Username": "visitor",
    "LastNetwork": "OrvaneDemo", "LastServer": server_id, "ConnectOnStartup": "True",
    "CheckUpdateOnStartup": "False", "UseIdentServer": "False", "ReconnectOnDisconnect": "False",
    "LogChannels": "True", "LogPrivate": "True", "ChatFont": "Monospace", "UserListFont": "Sans Serif",
}
lines = ['<?xml version="1.0"?>', "<Config>"]
lines += [f'  <{k} value="{value(v)}"/>' for k, v in keys.items()]
lines += ["  <JoinOnConnect>", f"    <Channel>{value(channel)}</Channel>", "  </JoinOnConnect>"]
lines += ["  <Sounds>"]
for event, name in (("OnRegistered", "registered.wav"), ("OnPrivateMessage", "private-message.wav")):
    lines.append(f"    <{event}>{value(os.path.join(sounds, name))}</{event}>")
lines += ["  </Sounds>", "</Config>", ""]
with open(os.path.join(folder, "Config.xml"), "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
with open(os.path.join(folder, "Servers.xml"), "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0"?>\n<IRCServers>\n'
            f'  <IRCServer Name="Orvane IRC demo" Host="127.0.0.1" Ports={quoteattr(port)} Network="OrvaneDemo"'
            f' Country="" ID="{server_id}"/>\n</IRCServers>\n')
PYTHON
# The window's own preferences: the first-run notice and the "now connected"
# advice (the demo joins its channel by itself) are answered already.
python3 - "$DEMO_DIR/config/Orvane IRC.conf" <<'PYTHON'
import sys, zlib
connected = "You are now connected to the IRC server."
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("[General]\nFirstRun=False\n\n[MessageDlg]\n")
    f.write(f'{zlib.adler32(connected.encode("utf-8"))}="1;{connected}"\n')
PYTHON

echo "Orvane IRC demo"
echo "  server   127.0.0.1:$PORT (ngircd, private to this demo)"
echo "  channel  $CHANNEL with the scripted peer $PEER_NICK"
echo "Demo folder: $DEMO_DIR"
echo "  (settings, logs and the server's files; removed when the client closes)"

# Without a session's runtime folder, Qt and the sound system would make
# their own in the temporary folder; the demo gives them one of its own.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  mkdir -m 700 "$DEMO_DIR/runtime"
  export XDG_RUNTIME_DIR="$DEMO_DIR/runtime"
fi
XDG_DATA_HOME="$DEMO_DIR/data" XDG_CONFIG_HOME="$DEMO_DIR/config" XDG_CACHE_HOME="$DEMO_DIR/cache" \
  ORVANE_DEMO_SERVER="127.0.0.1:$PORT" "$CLIENT" "$@" &
CLIENT_PID=$!
status=0
wait "$CLIENT_PID" || status=$?
CLIENT_PID=""
exit "$status"
