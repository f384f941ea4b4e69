#!/usr/bin/python3
"""Websocket framing against the running program on 127.0.0.1:8080: each
row prints "row NAME ok" or "row NAME failed: WHY". Commands whose action is
unknown ("probe-...") leave a log line each, which the caller counts.

  websocket_frames.py frames      the byte-level rows (raw socket) and the
                                  rows through python3-websockets
  websocket_frames.py keepalive   with nat_tcp2 at 4: pings after
                                  "avoid-disconnect", and the idle close
"""
import asyncio
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time

import websockets

KEY = "dGhlIHNhbXBsZSBub25jZQ=="
ACCEPT = base64.b64encode(hashlib.sha1((KEY + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode())
                          .digest()).decode()


def row(name, ok, why=""):
    print("row %s %s" % (name, "ok" if ok else "failed: " + why))
    sys.stdout.flush()


def frame(first, payload, masked=True):
    n = len(payload)
    head = bytes([first])
    bit = 0x80 if masked else 0
    if n <= 125:
        head += bytes([bit | n])
    elif n <= 0xFFFF:
        head += bytes([bit | 126]) + struct.pack("!H", n)
    else:
        head += bytes([bit | 127]) + struct.pack("!Q", n)
    if not masked:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class raw_client:
    def __init__(self, key_header=" " + KEY + " "):
        self.sock = socket.create_connection(("127.0.0.1", 8080), timeout=5)
        self.sock.sendall(("GET / HTTP/1.1\r\nHost: pbx\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key:%s\r\n\r\n" % key_header)
                          .encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            data = self.sock.recv(4096)
            if not data:
                break
            self.buffer += data
        self.answer, _, self.buffer = self.buffer.partition(b"\r\n\r\n")

    def read(self, n, seconds=3):
        """n bytes, or fewer when the connection ends or time is up."""
        end = time.time() + seconds
        while len(self.buffer) < n and time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                break
            if not data:
                break
            self.buffer += data
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def closed(self, seconds=3):
        """Whether the server ends the connection within the time; bytes
        that arrive meanwhile stay buffered for read."""
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return False
            except OSError:
                return True
            if not data:
                return True
            self.buffer += data
        return False


def probe(name):
    return json.dumps({"action": "probe-" + name}).encode()


def byte_rows():
    c = raw_client()
    row("accept-key", ("Sec-WebSocket-Accept: %s" % ACCEPT).encode() in c.answer, repr(c.answer))

    # One masked command in three reads, then two in one read, then one unmasked.
    f = frame(0x81, probe("split"))
    for part in (f[:1], f[1:6], f[6:]):
        c.sock.sendall(part)
        time.sleep(0.2)
    c.sock.sendall(frame(0x81, probe("pair-1")) + frame(0x81, probe("pair-2")))
    c.sock.sendall(frame(0x81, probe("unmasked"), masked=False))

    c.sock.sendall(frame(0x89, b"ab"))
    got = c.read(4)
    row("ping", got == b"\x8a\x02ab", got.hex())
    # Frame headers written by the server: pongs of the sizes.
    for size, head in ((125, b"\x8a\x7d"), (126, b"\x8a\x7e\x00\x7e"),
                       (65536, b"\x8a\x7f\x00\x00\x00\x00\x00\x01\x00\x00")):
        c.sock.sendall(frame(0x89, b"p" * size))
        got = c.read(len(head) + size)
        row("header-%d" % size, got == head + b"p" * size, got[:12].hex())
    c.sock.sendall(frame(0x88, struct.pack("!H", 1000) + b"bye"))
    got = c.read(4)
    row("close", got == b"\x88\x02\x03\xe8" and c.closed(), got.hex())


async def library_rows():
    async with websockets.connect("ws://127.0.0.1:8080/", open_timeout=5, ping_interval=None,
                                  max_size=None) as ws:
        await ws.send([probe("fragmented")[:5], probe("fragmented")[5:13], probe("fragmented")[13:]])
        pong = await ws.ping(b"xy")
        await asyncio.wait_for(pong, 3)
        row("library-ping", True)
    ws = await websockets.connect("ws://127.0.0.1:8080/", open_timeout=5, ping_interval=None,
                                  max_size=None)
    try:
        await ws.send("x" * (2 * 1024 * 1024))
        await asyncio.wait_for(ws.wait_closed(), 5)
    except Exception:
        pass
    row("too-big", ws.close_code == 1009, str(ws.close_code))


def keepalive():
    results = {}

    def with_pings():
        c = raw_client()
        c.sock.sendall(frame(0x81, json.dumps({"action": "avoid-disconnect"}).encode()))
        start = time.time()
        pings = []
        next_own = start + 3
        while time.time() - start < 14.7:
            # Our own pings keep the connection busy until the keep-alive runs.
            if time.time() >= next_own and time.time() - start < 10.5:
                c.sock.sendall(frame(0x89, b""))
                next_own += 3
            head = c.read(2, 0.1)
            if head == b"\x89\x00":
                pings.append(round(time.time() - start, 1))
            elif head[:1] == b"\x8a":
                c.read(head[1] & 0x7F, 1)
            elif len(head) == 0 and c.closed(0.01):
                break
        results["pings"] = pings
        results["open"] = not c.closed(0.2)

    def silent():
        c = raw_client()
        start = time.time()
        got = c.read(2, 8)
        results["silent"] = (round(time.time() - start, 1), got.hex())

    threads = [threading.Thread(target=with_pings), threading.Thread(target=silent)]
    [t.start() for t in threads]
    [t.join() for t in threads]
    pings = results["pings"]
    gaps = [round(b - a, 1) for a, b in zip(pings, pings[1:])]
    row("first-ping-after-10s", bool(pings) and 9.5 <= pings[0] <= 11, str(pings))
    row("pings-every-2s", len(gaps) >= 2 and all(1.5 <= g <= 2.5 for g in gaps), str(gaps))
    row("kept-open", results["open"], "")
    seconds, got = results["silent"]
    row("idle-close", got == "" and 3.5 <= seconds <= 5.5, "%s s, %s" % (seconds, got))


def main():
    if sys.argv[1] == "frames":
        byte_rows()
        asyncio.run(library_rows())
    else:
        keepalive()


if __name__ == "__main__":
    main()
