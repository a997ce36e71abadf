#!/usr/bin/env python3
"""Writes the new-order alert: a short two-note chime, 16-bit mono PCM WAV.

usage: make_chime.py <output.wav>
"""
import math
import struct
import sys
import wave

RATE = 22050


def note(freq, seconds, volume):
    """A bell-like note: a fundamental with two soft overtones and an exponential decay."""
    samples = []
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        envelope = math.exp(-5.0 * t) * min(1.0, i / (0.005 * RATE))   # 5 ms attack, no click
        tone = (math.sin(2 * math.pi * freq * t)
                + 0.35 * math.sin(2 * math.pi * 2 * freq * t)
                + 0.15 * math.sin(2 * math.pi * 3 * freq * t))
        samples.append(volume * envelope * tone / 1.5)
    return samples


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    first = note(1318.5, 0.35, 0.6)    # E6
    second = note(1046.5, 0.55, 0.6)   # C6
    offset = int(0.18 * RATE)
    mixed = [0.0] * (offset + len(second))
    for i, value in enumerate(first):
        mixed[i] += value
    for i, value in enumerate(second):
        mixed[offset + i] += value
    frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767)) for v in mixed)
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main()
