#!/usr/bin/env python3
"""The scripted peer of the Orvane IRC demo.

It connects to the demo's private IRC server on loopback, opens the demo
channel and waits. When somebody else joins, it gives a short tour of what
the client shows: a topic change, colours, bold and underlined text, a link,
smileys and an action; it answers private messages, and at the end of the
tour changes its nick. Only Python's standard library is used.

Extension point for file transfers: offer_file() below is called at its
place in the tour. It offers nothing yet; a DCC SEND offer (CTCP "DCC SEND
<file> <address> <port> <size>" and a listening socket that sends the file)
goes there once the client takes file offers.
"""
import argparse
import os
import select
import socket
import sys
import time

BOLD = "\x02"
COLOUR = "\x03"
UNDERLINE = "\x1f"
CTCP = "\x01"

# Private messages answered in one run: two scripted peers never talk forever.
MAX_ANSWERS = 50


def tour(nick, visitor, new_nick):
    """The tour, as (kind, text) steps: "topic", "say", "action", "nick", "offer"."""
    return [
        ("topic", f"{BOLD}Orvane IRC demo{BOLD}: everything here runs on your own machine"),
        ("say", f"Hello {visitor}, welcome! I am {nick}, a scripted peer on a private server."),
        ("say", f"IRC text can be {COLOUR}04red{COLOUR}, {COLOUR}03green{COLOUR}, "
                f"{COLOUR}12blue{COLOUR}, {COLOUR}08,01on black{COLOUR}, "
                f"{BOLD}bold{BOLD} and {UNDERLINE}underlined{UNDERLINE}."),
        ("say", "Links are clickable: https://www.rfc-editor.org/rfc/rfc2812"),
        ("say", "Smileys become pictures :) ;) :D <3"),
        ("action", f"waves at {visitor}"),
        ("say", f"Send me a private message (/msg {nick} hello) and I will answer."),
        ("offer", ""),
        ("say", f"Now I change my nick to {new_nick}; watch the user list."),
        ("nick", new_nick),
        ("say", "That is the tour. In the input line try Ctrl+B for bold, Ctrl+K for colours, "
                "Tab to complete a nick and Up for your last line; /join #another opens a channel."),
    ]


def offer_file(peer, visitor):
    """Offers the visitor a small file (see the module's note); nothing yet."""
    return


class Peer:
    def __init__(self, args):
        self.args = args
        self.nick = args.nick
        self.sock = None
        self.buffer = b""
        self.steps = []
        self.next_step_at = 0.0
        self.toured = False
        self.answers = 0

    # -- wire
    def send(self, line):
        data = line.encode("utf-8", "replace").replace(b"\r", b"").replace(b"\n", b"")
        self.sock.sendall(data[:510] + b"\r\n")

    def connect(self, deadline):
        while True:
            try:
                self.sock = socket.create_connection((self.args.host, self.args.port), timeout=5)
                self.sock.setblocking(False)
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def lines(self, timeout):
        readable, _, _ = select.select([self.sock], [], [], timeout)
        if not readable:
            return []
        data = self.sock.recv(4096)
        if not data:
            raise ConnectionError("the server closed the connection")
        self.buffer += data
        *whole, self.buffer = self.buffer.split(b"\n")
        return [w.rstrip(b"\r").decode("utf-8", "replace") for w in whole]

    # -- behaviour
    def start_tour(self, visitor):
        self.toured = True
        self.steps = tour(self.nick, visitor, self.args.new_nick)
        self.visitor = visitor
        self.next_step_at = time.monotonic() + self.args.pace

    def run_step(self):
        kind, text = self.steps.pop(0)
        channel = self.args.channel
        if kind == "topic":
            self.send(f"TOPIC {channel} :{text}")
        elif kind == "say":
            self.send(f"PRIVMSG {channel} :{text}")
        elif kind == "action":
            self.send(f"PRIVMSG {channel} :{CTCP}ACTION {text}{CTCP}")
        elif kind == "nick":
            self.send(f"NICK {text}")
        elif kind == "offer":
            offer_file(self, self.visitor)
        self.next_step_at = time.monotonic() + self.args.pace

    def private_message(self, sender, text):
        if text.startswith(CTCP):
            query = text.strip(CTCP).split(" ", 1)
            if query[0] == "VERSION":
                self.send(f"NOTICE {sender} :{CTCP}VERSION Orvane IRC demo peer{CTCP}")
            elif query[0] == "PING" and len(query) > 1:
                self.send(f"NOTICE {sender} :{CTCP}PING {query[1][:64]}{CTCP}")
            return
        if self.answers >= MAX_ANSWERS:
            return
        self.answers += 1
        said = text if len(text) <= 80 else text[:80] + "..."
        self.send(f"PRIVMSG {sender} :You said \"{said}\". I am only a script, "
                  f"but this private tab shows our talk apart from the channel.")

    def handle(self, line, ready):
        if line.startswith("PING"):
            self.send("PONG" + line[4:])
            return
        parts = line.split(" ", 3)
        if len(parts) < 2:
            return
        prefix = parts[0][1:] if parts[0].startswith(":") else ""
        sender = prefix.split("!", 1)[0]
        command = parts[1]
        if command == "001":
            self.send(f"JOIN {self.args.channel}")
        elif command == "433":  # nick in use
            self.nick += "_"
            self.send(f"NICK {self.nick}")
        elif command == "NICK" and sender == self.nick:
            self.nick = parts[2].lstrip(":")
        elif command == "JOIN":
            if sender == self.nick:
                ready()
            elif not self.toured:
                self.start_tour(sender)
        elif command == "PRIVMSG" and len(parts) >= 4 and parts[2] == self.nick:
            self.private_message(sender, parts[3][1:] if parts[3].startswith(":") else parts[3])

    def run(self):
        end = time.monotonic() + self.args.lifetime
        self.connect(time.monotonic() + 10)
        self.send(f"NICK {self.nick}")
        self.send("USER orvie 0 * :Orvane IRC demo peer")

        def ready():
            if self.args.ready_file:
                with open(self.args.ready_file, "w") as f:
                    f.write(self.args.channel + "\n")

        while time.monotonic() < end:
            wait = 1.0
            if self.steps:
                wait = max(0.0, min(wait, self.next_step_at - time.monotonic()))
            for line in self.lines(wait):
                self.handle(line, ready)
            if self.steps and time.monotonic() >= self.next_step_at:
                self.run_step()
        self.send("QUIT :demo over")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--channel", default="#orvane-demo")
    parser.add_argument("--nick", default="Orvie")
    parser.add_argument("--new-nick", default="OrvieBot")
    parser.add_argument("--pace", type=float, default=float(os.environ.get("ORVANE_DEMO_PACE", "1.5")),
                        help="seconds between the steps of the tour")
    parser.add_argument("--lifetime", type=float, default=8 * 3600, help="seconds before the peer leaves")
    parser.add_argument("--ready-file", help="written once the peer is in the channel")
    args = parser.parse_args()
    try:
        Peer(args).run()
    except (ConnectionError, OSError) as error:
        print(f"demo peer: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
