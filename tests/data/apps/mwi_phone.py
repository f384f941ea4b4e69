#!/usr/bin/env python3
"""A phone over UDP on 127.0.0.1 that registers USER (Digest), subscribes to
each event package of EVENTS (comma-separated; "-" for none) and answers
every NOTIFY with 200, appending it to OUT as "NOTIFY <Event>", the body and
a line "----". A call to it rings and is never answered: the INVITE gets
180, a CANCEL 200 and the INVITE then 487; OUT gets "INVITE" and "CANCEL"
lines. It ends after SECONDS. With RAW, a folder, each NOTIFY is also kept
whole (request line, headers and body) as RAW/notify-<n>.txt.

Usage: mwi_phone.py DOMAIN USER PASSWORD PORT EVENTS OUT SECONDS [RAW]
Prints "register <code>" and "subscribe <event> <code>".
"""
import os
import random
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "admin"))
from directory_phones import code_of, digest  # noqa: E402  (the phones' shared Digest)

SERVER = ("127.0.0.1", 5060)
domain, user, password, port, events, out_file, seconds = sys.argv[1:8]
port = int(port)
raw_dir = sys.argv[8] if len(sys.argv) > 8 else ""
raw_count = 0
deadline = time.time() + float(seconds)
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", port))
aor = "sip:%s@%s" % (user, domain)


def parse(data):
    text = data.decode(errors="replace")
    head, _, body = text.partition("\r\n\r\n")
    lines = head.split("\r\n")
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.setdefault(name.strip().lower(), []).append(value.strip())
    return lines[0], headers, body


def answer(code, headers, source, to_tag=""):
    text = "SIP/2.0 %s\r\n" % code
    for name in ("via", "from", "to", "call-id", "cseq"):
        for value in headers.get(name, []):
            if name == "to" and to_tag and ";tag=" not in value:
                value += ";tag=" + to_tag
            text += "%s: %s\r\n" % (name.capitalize(), value)
    sock.sendto((text + "Content-Length: 0\r\n\r\n").encode(), source)


ringing = {}  # Call-ID of a ringing call -> (its INVITE's headers, source)


def take_request(first, headers, body, source, data):
    """Answers a request of the exchange; NOTIFYs go to OUT, calls ring."""
    global raw_count
    call_id = headers.get("call-id", [""])[0]
    if first.startswith("ACK"):
        return
    if first.startswith("INVITE") or first.startswith("CANCEL"):
        with open(out_file, "a") as out:
            out.write("%s\n" % first.split(" ")[0])
        if first.startswith("INVITE"):
            ringing[call_id] = (headers, source)
            answer("180 Ringing", headers, source, "ring" + call_id[:8])
            return
        answer("200 OK", headers, source)
        if call_id in ringing:
            invite, invite_source = ringing.pop(call_id)
            answer("487 Request Terminated", invite, invite_source, "ring" + call_id[:8])
        return
    if first.startswith("NOTIFY"):
        if raw_dir:
            raw_count += 1
            with open(os.path.join(raw_dir, "notify-%d.txt" % raw_count), "wb") as raw:
                raw.write(data)
        with open(out_file, "a") as out:
            out.write("NOTIFY %s\n%s\n----\n" % (headers.get("event", [""])[0], body))
    answer("200 OK", headers, source)


def receive(wait):
    """The next final answer to us within `wait` s, serving requests meanwhile."""
    end = min(deadline, time.time() + wait)
    while time.time() < end:
        sock.settimeout(max(0.05, end - time.time()))
        try:
            data, source = sock.recvfrom(65535)
        except socket.timeout:
            break
        first, headers, body = parse(data)
        if not first.startswith("SIP/2.0"):
            take_request(first, headers, body, source, data)
        elif code_of(first) >= 200:
            return code_of(first), headers
    return 0, {}


def transaction(method, extra, call_id, tag, cseq):
    """One request with its Digest retry; the final code."""
    uri = "sip:%s" % (SERVER[0] if method == "REGISTER" else "%s@%s" % (user, domain))
    auth = ""
    for attempt in range(2):
        cseq += 1
        text = ("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%08x;rport\r\n"
                "From: <%s>;tag=%s\r\nTo: <%s>\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
                "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%s%sContent-Length: 0\r\n\r\n"
                % (method, uri, port, random.getrandbits(32), aor, tag, aor, call_id, cseq, method,
                   user, port, extra, auth))
        sock.sendto(text.encode(), SERVER)
        code, headers = receive(5)
        if code not in (401, 407) or attempt:
            return code
        name, field = ("www-authenticate", "Authorization") if code == 401 else \
            ("proxy-authenticate", "Proxy-Authorization")
        auth = "%s: %s\r\n" % (field, digest(headers[name][0], method, uri, user, password))
    return 0


def new_id():
    return "%08x@127.0.0.1" % random.getrandbits(32), "%08x" % random.getrandbits(32)


call_id, tag = new_id()
print("register %d" % transaction("REGISTER", "Expires: 300\r\n", call_id, tag, 0), flush=True)
for event in [e for e in events.split(",") if e and e != "-"]:
    call_id, tag = new_id()
    code = transaction("SUBSCRIBE", "Event: %s\r\nExpires: 300\r\n" % event, call_id, tag, 0)
    print("subscribe %s %d" % (event, code), flush=True)
while time.time() < deadline:
    receive(deadline - time.time())
