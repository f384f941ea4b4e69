#!/usr/bin/env python3
"""A TCP listener on 127.0.0.1 that stores what its peers send, as a
call-accounting box reads the exchange's record lines: every byte of every
connection is appended to FILE as it arrives. Connections are served side by
side by one thread, and what several of them hold at once is stored in the
order they were accepted, so lines sent one connection after the other are
stored in the order sent. Prints "ready PORT" once it listens; a connection
idle for five seconds is closed.

Usage: tcp_lines.py PORT FILE
"""
import selectors
import socket
import sys
import time

port, path = int(sys.argv[1]), sys.argv[2]
open(path, "wb").close()

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
listener.setblocking(False)
print("ready %d" % port, flush=True)

selector = selectors.DefaultSelector()
selector.register(listener, selectors.EVENT_READ)
last_heard = {}  # connection -> when it last sent; in the order accepted


def close(conn):
    selector.unregister(conn)
    del last_heard[conn]
    conn.close()


while True:
    ready = {key.fileobj for key, _ in selector.select(timeout=1)}
    now = time.monotonic()
    if listener in ready:
        while True:
            try:
                conn, _ = listener.accept()
            except BlockingIOError:
                break
            conn.setblocking(False)
            selector.register(conn, selectors.EVENT_READ)
            last_heard[conn] = now
            ready.add(conn)  # what it sent before it was accepted
    for conn in list(last_heard):
        if conn not in ready:
            if now - last_heard[conn] > 5:
                close(conn)
            continue
        # All it holds now, before the connections accepted after it.
        data, ended = b"", False
        while True:
            try:
                chunk = conn.recv(65536)
            except BlockingIOError:
                break
            except OSError:
                chunk = b""
            if not chunk:
                ended = True
                break
            data += chunk
        if data:
            last_heard[conn] = now
            with open(path, "ab") as f:
                f.write(data)
        if ended:
            close(conn)
