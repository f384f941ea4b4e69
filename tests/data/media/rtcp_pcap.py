#!/usr/bin/env python3
"""Writes RTCP packets given as hex lines on standard input into a capture
file of raw IPv4 packets (link type 101), each one UDP datagram from
127.0.0.1:40001 to 127.0.0.1:40001. Usage: rtcp_pcap.py OUT.pcap"""
import struct
import sys


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def main():
    out = sys.argv[1]
    packets = [bytes.fromhex(line.strip()) for line in sys.stdin if line.strip()]
    with open(out, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))
        for i, payload in enumerate(packets):
            lo = bytes([127, 0, 0, 1])
            udp = struct.pack("!HHHH", 40001, 40001, 8 + len(payload), 0) + payload
            pseudo = lo + lo + struct.pack("!BBH", 0, 17, len(udp))
            c = checksum(pseudo + udp) or 0xFFFF
            udp = udp[:6] + struct.pack("!H", c) + udp[8:]
            ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), i + 1, 0, 64, 17, 0, lo, lo)
            ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
            frame = ip + udp
            f.write(struct.pack("<IIII", 1700000000 + i, 0, len(frame), len(frame)) + frame)


main()
