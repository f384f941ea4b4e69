#!/usr/bin/env python3
"""A calling-card server on 127.0.0.1 (python3 http.server) for the tests of
the exchange's calling-card client.

  card_server.py PORT DIR

A POST to /NAME is answered from DIR/NAME.answer: its first line is the
status code, the rest the body (text/xml). The request is written to
DIR/NAME.request as "Content-Type: ...", "SOAPAction: ...", an empty line
and the body byte for byte. Prints "ready" once it listens.
"""
import http.server
import os
import sys

port, folder = int(sys.argv[1]), sys.argv[2]


class card_server(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        name = os.path.basename(self.path.strip("/")) or "root"
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(os.path.join(folder, name + ".request"), "wb") as out:
            out.write(("Content-Type: %s\nSOAPAction: %s\n\n" % (
                self.headers.get("Content-Type", ""), self.headers.get("SOAPAction", ""))).encode())
            out.write(body)
        try:
            with open(os.path.join(folder, name + ".answer"), "rb") as f:
                status, _, answer = f.read().partition(b"\n")
        except OSError:
            status, answer = b"404", b""
        self.send_response(int(status))
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), card_server)
print("ready", flush=True)
server.serve_forever()
