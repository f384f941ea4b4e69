#!/usr/bin/env python3
"""Sends a µ-law file as RTP (PCMU, 160-byte packets) to a loopback address.

Usage: rtp_sender.py HOST PORT PAYLOAD_FILE STREAM [STREAM ...]
A STREAM is "SSRC,COUNT,INTERVAL_MS,DELAY_MS": COUNT packets every INTERVAL_MS
starting DELAY_MS after the first packet of the run. Each stream sends from a
socket of its own (its own source port); all streams share one clock, so
their relative timing holds however slowly the interpreter starts. Sends to
the given address only; meant for tests on 127.0.0.1 or ::1.
"""
import socket
import struct
import sys
import time


def main():
    host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    payload = open(path, "rb").read()
    events = []
    sockets = []
    for n, spec in enumerate(sys.argv[4:]):
        ssrc, count, interval, delay = (int(x, 0) for x in spec.split(","))
        sockets.append(socket.socket(family, socket.SOCK_DGRAM))
        for i in range(count):
            events.append(((delay + i * interval) / 1000.0, n, ssrc, i))
    events.sort()
    start = time.monotonic()
    for at, n, ssrc, i in events:
        pause = start + at - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        chunk = (payload * 2)[(160 * i) % len(payload):][:160]
        header = struct.pack("!BBHII", 0x80, 0, i & 0xFFFF, (160 * i) & 0xFFFFFFFF, ssrc)
        sockets[n].sendto(header + chunk, (host, port))
    for s in sockets:
        s.close()


if __name__ == "__main__":
    main()
