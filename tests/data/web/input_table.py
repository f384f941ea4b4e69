#!/usr/bin/env python3
# Raw-socket cases against a running web port: how the server sorts a new
# connection and cuts requests and CSTA frames out of the stream. Prints one
# line per case, "name: result"; the test compares the lines.
# Usage: input_table.py PORT
import socket
import struct
import sys
import time

PORT = int(sys.argv[1])
REST = b"GET /rest/a HTTP/1.1\r\n\r\n"
ANSWER = b" 404 notfound\r\n"
MONITOR = (b'<?xml version="1.0" encoding="UTF-8"?><MonitorStart xmlns="http://www.ecma-'
           b'international.org/standards/ecma-323/csta/ed4"><monitorObject><deviceObject>'
           b'40@localhost</deviceObject></monitorObject></MonitorStart>')


def connect():
    s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def read_for(s, seconds):
    """Bytes received within the time; (data, closed)."""
    s.settimeout(0.05)
    data = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            return data, True
        if not chunk:
            return data, True
        data += chunk
    return data, False


def read_until(s, needle, seconds):
    """Bytes received until the needle came or the time is up."""
    s.settimeout(0.01)
    data = b""
    end = time.monotonic() + seconds
    while needle not in data and time.monotonic() < end:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
    return data


def frame(invoke, xml):
    return struct.pack(">HH", 0, 8 + len(xml)) + invoke + xml


def frames(data):
    out = []
    while len(data) >= 8:
        length = struct.unpack(">H", data[2:4])[0]
        if length < 8 or length > len(data):
            break
        xml = data[8:length]
        op = xml.split(b"<operation>")[1].split(b"</operation>")[0] if b"<operation>" in xml else b"?"
        out.append((data[4:8] + b" " + op).decode())
        data = data[length:]
    return ",".join(out)


def case(name, result):
    print("%s: %s" % (name, result), flush=True)


# HTTP: the number of answers after each write.
def http_case(name, writes, wait=0.3):
    s = connect()
    counts = []
    for w in writes:
        s.sendall(w)
        data, _ = read_for(s, wait)
        counts.append(str(data.count(ANSWER)))
    s.close()
    case(name, " ".join(counts))


http_case("crlf_before_request", [b"\r\n" + REST])
http_case("two_and_a_third", [REST + REST + b"GET /rest/b HT", b"TP/1.1\r\n\r\n"])
http_case("no_content_length", [b"GET /rest/a HTTP/1.1\r\nHost: x\r\n\r\n" + REST])
http_case("post_body_later", [b"POST /rest/a HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", b"cde"])

# Junk: closed at 16 KiB at once; less is closed by the request deadline.
s = connect()
s.sendall(b"\x01" * (16 * 1024 + 1))
data, closed = read_for(s, 1.0)
case("junk_above_limit", "closed %d" % len(data) if closed else "open")
s = connect()
s.sendall(b"\x01" * 100)
data, closed = read_for(s, 1.0)
case("junk_below_limit", "closed" if closed else "open %d" % len(data))

# HTTP/1.0: closed once its answer is out.
s = connect()
s.sendall(b"GET /rest/a HTTP/1.0\r\n\r\n")
data, closed = read_for(s, 2)
case("http_1_0", "%d answers, %s" % (data.count(ANSWER), "closed" if closed else "open"))

# A websocket upgrade.
s = connect()
s.sendall(b"GET /ws HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n"
          b"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
data, _ = read_for(s, 0.5)
lines = data.split(b"\r\n")
case("websocket", (lines[0] + b" " + [l for l in lines if l.startswith(b"Sec-WebSocket-Accept")][0]).decode()
     if lines[0] else "nothing")

# CSTA.
s = connect()
first = frame(b"0042", MONITOR)
s.sendall(first[:5])
data, _ = read_for(s, 0.3)
case("csta_5_bytes", "%d bytes" % len(data))
s.sendall(first[5:])
data, _ = read_for(s, 0.5)
case("csta_rest", frames(data))
s.sendall(frame(b"0043", MONITOR) + frame(b"0044", MONITOR))
data, _ = read_for(s, 0.5)
case("csta_two_in_one_read", frames(data))
s.sendall(frame(b"0045", MONITOR))
data, _ = read_for(s, 0.5)
case("csta_next_input", frames(data))
longest = frame(b"0046", b"<MonitorStop>" + b" " * (65535 - 8 - 27) + b"</MonitorStop>")
s.sendall(longest)
data, closed = read_for(s, 1)
case("csta_65535", "%d %s" % (len(longest), frames(data)))
s.close()

for length in range(8):
    s = connect()
    s.sendall(struct.pack(">HH", 0, length) + b"0001" + MONITOR)
    data, closed = read_for(s, 1)
    # After the zero-length frame another connection is answered at once.
    t = time.monotonic()
    h = connect()
    h.sendall(REST)
    got = read_until(h, ANSWER, 0.1)
    took = time.monotonic() - t
    h.close()
    case("csta_length_%d" % length, "%s %d, http %s" % (
        "closed" if closed else "open", len(data),
        "answered" if ANSWER in got and took < 0.1 else "late"))
