#!/usr/bin/env python3
"""Reads HTTP answers from a server on 127.0.0.1 until it closes the
connection, then parses them one after another with http.client.

Usage: read_responses.py PORT FOLDER [BYTES_PER_SECOND]

Per answer N it writes the raw bytes, the Date value masked as "DATE", to
FOLDER/rawN and the body to FOLDER/bodyN, and prints one line:
"N STATUS MS BODY_LENGTH DATE", MS being the milliseconds from the connect
to the arrival of the answer's first byte and DATE "-" without a Date
header, "ok" for an IMF-fixdate within 10 s of now, "bad" otherwise. With a
rate it reads no faster than that (a slow download).
"""
import email.utils
import http.client
import io
import re
import socket
import sys
import time

port, folder = int(sys.argv[1]), sys.argv[2]
rate = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0

sock = socket.create_connection(('127.0.0.1', port), timeout=60)
start = time.monotonic()
data = bytearray()
marks = []
while True:
    chunk = sock.recv(65536)
    if not chunk:
        break
    marks.append((len(data), time.monotonic() - start))
    data += chunk
    if rate:
        ahead = len(data) / rate - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
sock.close()


class Kept(io.BytesIO):
    def close(self):  # an HTTP/1.0 answer closes its file: keep reading
        pass


stream = Kept(bytes(data))


class Socket:
    def makefile(self, *args, **kwargs):
        return stream


IMF = re.compile(r'^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d '
                 r'(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} '
                 r'\d\d:\d\d:\d\d GMT$')

n = 0
while stream.tell() < len(data):
    first = stream.tell()
    answer = http.client.HTTPResponse(Socket())
    answer.begin()
    body = answer.read()
    raw = bytes(data[first:stream.tell()])
    raw = re.sub(rb'\r\nDate: [^\r]*\r\n', b'\r\nDate: DATE\r\n', raw, count=1)
    date = answer.getheader('Date')
    if date is None:
        check = '-'
    elif IMF.match(date) and abs(email.utils.parsedate_to_datetime(date).timestamp()
                                 - time.time()) < 10:
        check = 'ok'
    else:
        check = 'bad'
    arrival = [t for (offset, t) in marks if offset <= first][-1]
    with open('%s/raw%d' % (folder, n), 'wb') as f:
        f.write(raw)
    with open('%s/body%d' % (folder, n), 'wb') as f:
        f.write(body)
    print(n, answer.status, int(arrival * 1000), len(body), check)
    n += 1
