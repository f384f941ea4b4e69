#!/usr/bin/env python3
"""The cadence and frequencies of a tone file, by Goertzel filters.

    tone_check.py FILE FREQ...

Cuts the file (16-bit mono WAV) into 10 ms blocks, marks a block as tone
when it holds energy, and prints one line:

    on=<s> off=<s> <freq>=<share> ... other=<share>

on and off are the lengths of the first tone run and the silence after it
(the file is one cycle); each share is the part of the energy of the first
250 ms of tone at that frequency (Goertzel), other the part at a set of
frequencies between and around them that a correct tone does not hold.
"""
import math
import struct
import sys
import wave


def goertzel(samples, rate, freq):
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


def main():
    path, freqs = sys.argv[1], [float(f) for f in sys.argv[2:]]
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    block = rate // 100
    blocks = [samples[i:i + block] for i in range(0, len(samples) - block + 1, block)]
    loud = [sum(x * x for x in b) / len(b) > 1e4 for b in blocks]
    on = 0
    while on < len(loud) and loud[on]:
        on += 1
    off = 0
    while on + off < len(loud) and not loud[on + off]:
        off += 1
    tone = [x for b, l in zip(blocks, loud) if l for x in b][: rate // 4]
    probes = {f: goertzel(tone, rate, f) for f in freqs}
    others = [300, 350, 500, 700, 1000, 1400, 2000] + [f * 2 for f in freqs]
    others = [f for f in others if all(abs(f - g) > 60 for g in freqs)]
    other = sum(goertzel(tone, rate, f) for f in others)
    total = sum(probes.values()) + other or 1.0
    shares = " ".join("%d=%.2f" % (f, probes[f] / total) for f in freqs)
    print("on=%.2f off=%.2f %s other=%.2f" % (on / 100, off / 100, shares, other / total))


if __name__ == "__main__":
    main()
