#!/usr/bin/env python3
"""Makes the event sounds in data/sounds: short tones of our own, one per
sound event, as 16-bit mono wave files. Run it after changing a tone and
commit the results; it needs only Python's standard library."""
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "sounds")

# file name: list of (frequency in Hz, length in seconds); 0 Hz is a pause.
SOUNDS = {
    "connected.wav": [(523.25, 0.09), (659.25, 0.12)],
    "registered.wav": [(523.25, 0.08), (659.25, 0.08), (783.99, 0.16)],
    "disconnected.wav": [(659.25, 0.10), (440.00, 0.18)],
    "private-message.wav": [(880.00, 0.07), (0, 0.04), (880.00, 0.10)],
    "dcc-send-request.wav": [(587.33, 0.08), (739.99, 0.08), (587.33, 0.08), (739.99, 0.12)],
    "dcc-chat-request.wav": [(698.46, 0.10), (0, 0.03), (932.33, 0.14)],
}


def tone(freq, seconds):
    count = int(RATE * seconds)
    attack = int(RATE * 0.008)
    samples = []
    for i in range(count):
        if freq == 0:
            samples.append(0)
            continue
        # A soft bell: the tone with a little of its octave, fading out.
        t = i / RATE
        envelope = min(1.0, i / max(1, attack)) * math.exp(-4.0 * i / count)
        value = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        samples.append(int(12000 * envelope * value))
    return samples


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, notes in SOUNDS.items():
        samples = []
        for freq, seconds in notes:
            samples += tone(freq, seconds)
        with wave.open(os.path.join(OUT, name), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(struct.pack("<%dh" % len(samples), *samples))
    print("sounds written to data/sounds")


if __name__ == "__main__":
    main()
