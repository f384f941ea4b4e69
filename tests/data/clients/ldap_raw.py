#!/usr/bin/env python3
"""Raw-socket rows against the exchange's LDAP port: a search without a
bind, a StartTLS request with a search right behind it in the same segment,
hostile input, and afterwards one HTTP request on the web port.
Usage: ldap_raw.py LDAP_PORT HTTP_PORT BIND_NAME PASSWORD
Prints one "name: result" line per row."""
import socket
import sys
import time

LDAP_PORT, HTTP_PORT = int(sys.argv[1]), int(sys.argv[2])
BIND_NAME, PASSWORD = sys.argv[3].encode(), sys.argv[4].encode()


def element(tag, content):
    n = len(content)
    if n < 128:
        head = bytes([tag, n])
    elif n < 256:
        head = bytes([tag, 0x81, n])
    elif n < 65536:
        head = bytes([tag, 0x82, n >> 8, n & 255])
    else:
        head = bytes([tag, 0x84]) + n.to_bytes(4, "big")
    return head + content


def message(mid, operation):
    return element(0x30, element(0x02, bytes([mid])) + operation)


def bind(mid):
    return message(mid, element(0x60, element(0x02, b"\x03") + element(0x04, BIND_NAME) +
                                element(0x80, PASSWORD)))


def search(mid, filt):
    return message(mid, element(0x63, element(0x04, b"") + element(0x0A, b"\x02") +
                                element(0x0A, b"\x00") + element(0x02, b"\x00") +
                                element(0x02, b"\x00") + element(0x01, b"\x00") + filt +
                                element(0x30, element(0x04, b"cn"))))


EVERYTHING = element(0xA0, b"")


def connect():
    s = socket.create_connection(("127.0.0.1", LDAP_PORT), timeout=5)
    return s


def read_for(s, seconds, done=None):
    """What arrives within the time (or until `done` says it is all);
    None when the server closed."""
    s.settimeout(0.1)
    out = b""
    end = time.time() + seconds
    while time.time() < end:
        try:
            got = s.recv(65536)
        except socket.timeout:
            continue
        except ConnectionResetError:
            return None
        if not got:
            return None if not out else out
        out += got
        if done and done(out):
            break
    return out


def tags(data):
    """The operation tags of the messages in the bytes, as hex."""
    found = []
    at = 0
    while at + 2 <= len(data):
        length = data[at + 1]
        head = 2
        if length & 0x80:
            n = length & 0x7F
            length = int.from_bytes(data[at + 2:at + 2 + n], "big")
            head += n
        if at + head + length > len(data):
            break
        body = data[at + head:at + head + length]
        id_len = body[1]
        found.append("%02x" % body[2 + id_len])
        at += head + length
    return found


def row(name, result):
    print("%s: %s" % (name, result), flush=True)


# A search before any bind is never answered.
s = connect()
s.sendall(search(2, EVERYTHING))
got = read_for(s, 0.5)
row("search_without_bind", "no answer" if got == b"" else "answered %r" % got)
s.close()

# StartTLS with a search in the same segment: only the extendedResponse
# comes back in clear.
s = connect()
s.sendall(bind(1))
bound = read_for(s, 2.0, lambda out: len(tags(out)) >= 1)
s.sendall(message(2, element(0x77, element(0x80, b"1.3.6.1.4.1.1466.20037"))) +
          search(3, EVERYTHING))
got = read_for(s, 0.5)
row("starttls_pipelined", "bind %s, then %s" % (" ".join(tags(bound or b"")),
                                                 " ".join(tags(got)) if got else "closed"))
s.close()

# Hostile input.
for name, data in [("length_ffffffff", b"\x30\x84\xff\xff\xff\xff"),
                   ("length_0x87", b"\x30\x87\x01\x02\x03\x04\x05\x06\x07\x08")]:
    s = connect()
    s.sendall(data)
    got = read_for(s, 2.0)
    row(name, "closed" if got is None else "open %d bytes" % len(got))
    s.close()

deep = element(0xA3, element(0x04, b"cn") + element(0x04, b"x"))
for _ in range(999):
    deep = element(0xA0, deep)
s = connect()
s.sendall(bind(1))
read_for(s, 2.0, lambda out: len(tags(out)) >= 1)
s.sendall(search(2, deep))
got = read_for(s, 2.0, lambda out: "65" in tags(out))
row("and_1000_deep", " ".join(tags(got)) if got else "closed")
s.close()

s = connect()
s.sendall(b"\x30\x10\x02\x01\x01")
got = read_for(s, 0.5)
row("truncated_sequence", "closed" if got is None else "open %d bytes" % len(got))
s.close()

h = socket.create_connection(("127.0.0.1", HTTP_PORT), timeout=5)
h.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
answer = b""
h.settimeout(5)
try:
    while b"\r\n" not in answer:
        more = h.recv(4096)
        if not more:
            break
        answer += more
except socket.timeout:
    pass
row("http_after", answer.split(b"\r\n")[0].decode(errors="replace"))
