#!/usr/bin/env python3
"""A TCP listener on 127.0.0.1 that stores what its peers send, as a
call-accounting box reads the exchange's record lines: every byte of every
connection is appended to FILE as it arrives (connections served side by
side). Prints "ready PORT" once it listens; a connection idle for five
seconds is closed.

Usage: tcp_lines.py PORT FILE
"""
import socket
import sys
import threading

port, path = int(sys.argv[1]), sys.argv[2]
lock = threading.Lock()
open(path, "wb").close()


def serve(conn):
    conn.settimeout(5)
    with conn:
        while True:
            try:
                data = conn.recv(4096)
            except OSError:
                return
            if not data:
                return
            with lock, open(path, "ab") as f:
                f.write(data)


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
print("ready %d" % port, flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
