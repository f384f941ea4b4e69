#!/usr/bin/env python3
"""A caller who drives a calling card with its keypad, over UDP on 127.0.0.1:
101 registers and answers any call, 100 calls CARD (Digest on the INVITE),
and once answered sends KEYS as RFC 4733 telephone events, one key every
0.17 seconds. Then it waits up to WAIT seconds for 101 to ring and hangs
up.

Usage: card_keys_call.py DOMAIN PASSWORD_100 PASSWORD_101 CARD KEYS WAIT
Prints "register 101 <code>", "progress <code>" for each provisional answer
to 100's INVITE above 100, "answered <code>", "keys <n> pt <type>", then
"101 rang" or "101 silent", and "bye <code>". CARD may be any number.
"""
import os
import random
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "admin"))
from directory_phones import code_of, digest  # noqa: E402  (the phones' shared Digest)

SERVER = ("127.0.0.1", 5060)
domain, password_100, password_101, card, keys, wait = sys.argv[1:7]
deadline = time.time() + float(wait) + 15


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


def media_address(body):
    """(host, port) of the audio stream an SDP body names."""
    host = re.search(r"^c=IN IP4 (\S+)", body, re.M)
    port = re.search(r"^m=audio (\d+)", body, re.M)
    return (host.group(1) if host else "127.0.0.1", int(port.group(1)) if port else 0)


def sdp(port):
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio %d RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
            "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=sendrecv\r\n" % port)


def reply(sock, source, headers, code, reason, to_tag, extra="", body=""):
    text = "SIP/2.0 %d %s\r\n" % (code, reason)
    for name in ("via", "from", "call-id", "cseq"):
        for value in headers.get(name, []):
            text += "%s: %s\r\n" % (name.capitalize(), value)
    to = headers["to"][0]
    if ";tag=" not in to:
        to += ";tag=" + to_tag
    text += "To: %s\r\n%sContent-Length: %d\r\n\r\n%s" % (to, extra, len(body), body)
    sock.sendto(text.encode(), source)


class phone:
    def __init__(self, user, port):
        self.user = user
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.call_id = "%08x@127.0.0.1" % random.getrandbits(32)
        self.tag = "%08x" % random.getrandbits(32)
        self.cseq = 0

    def request(self, method, uri, to_uri, extra="", body="", cseq=None, to_tag=""):
        if cseq is None:
            self.cseq += 1
            cseq = self.cseq
        branch = "z9hG4bK%08x" % random.getrandbits(32)
        aor = "sip:%s@%s" % (self.user, domain)
        from_value = "<%s>" % aor
        text = (
            "%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
            "From: %s;tag=%s\r\nTo: <%s>%s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
            "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%sContent-Length: %d\r\n\r\n%s"
            % (method, uri, self.port, branch, from_value, self.tag, to_uri,
               ";tag=" + to_tag if to_tag else "", self.call_id, cseq, method, self.user,
               self.port, extra, len(body), body))
        self.sock.sendto(text.encode(), SERVER)

    def final(self, wait):
        """The first final answer (code, headers, body) within `wait` seconds."""
        end = time.time() + wait
        while time.time() < end:
            self.sock.settimeout(max(0.05, end - time.time()))
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                break
            first, headers, body = parse(data)
            if not first.startswith("SIP/2.0"):
                # A request of the exchange to the caller (its BYE at most).
                if first.split(" ")[0] != "ACK":
                    reply(self.sock, source, headers, 200, "OK", self.tag)
                continue
            if code_of(first) >= 200:
                return code_of(first), headers, body
            if code_of(first) > 100 and self.user == "100":
                print("progress %d" % code_of(first), flush=True)
        return 0, {}, ""


def send_keys(sock, target, payload_type, text):
    """Each key as RFC 4733 events: three updates and three end packets, 20 ms apart."""
    sequence = random.getrandbits(16)
    stamp = random.getrandbits(32)
    ssrc = random.getrandbits(32)
    codes = {"*": 10, "#": 11}
    for key in text:
        event = codes.get(key, ord(key) - ord("0"))
        for step in range(6):
            end = step >= 3
            duration = 160 * (min(step, 3) + 1)
            marker = 0x80 if step == 0 else 0
            header = bytes([0x80, marker | payload_type, (sequence >> 8) & 0xFF, sequence & 0xFF]) + \
                stamp.to_bytes(4, "big") + ssrc.to_bytes(4, "big")
            payload = bytes([event, (0x80 if end else 0) | 10, (duration >> 8) & 0xFF, duration & 0xFF])
            sock.sendto(header + payload, target)
            sequence = (sequence + 1) & 0xFFFF
            time.sleep(0.02)
        stamp = (stamp + 2000) & 0xFFFFFFFF
        time.sleep(0.05)


def drain(sock, stop):
    sock.settimeout(0.1)
    while not stop.is_set():
        try:
            sock.recvfrom(2048)
        except socket.timeout:
            pass
        except OSError:
            return


callee = phone("101", 5071)
caller = phone("100", 5070)
rtp_101 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rtp_101.bind(("127.0.0.1", 40002))
rtp_100 = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rtp_100.bind(("127.0.0.1", 40000))
stop = threading.Event()
threads = []

# 101 registers.
aor = "sip:101@%s" % domain
callee.request("REGISTER", "sip:127.0.0.1", aor, "Expires: 120\r\n")
code, headers, _ = callee.final(5)
if code in (401, 407):
    name, field = ("www-authenticate", "Authorization") if code == 401 else \
        ("proxy-authenticate", "Proxy-Authorization")
    auth = digest(headers[name][0], "REGISTER", "sip:127.0.0.1", "101", password_101)
    callee.request("REGISTER", "sip:127.0.0.1", aor, "Expires: 120\r\n%s: %s\r\n" % (field, auth))
    code, headers, _ = callee.final(5)
print("register 101 %d" % code, flush=True)

rang = threading.Event()


def answer():
    """101 answers the exchange's INVITE with 200 and its SDP and takes BYE."""
    sock = callee.sock
    while not stop.is_set() and time.time() < deadline:
        sock.settimeout(0.1)
        try:
            data, source = sock.recvfrom(65535)
        except socket.timeout:
            continue
        first, headers, body = parse(data)
        method = first.split(" ")[0]
        if method == "INVITE":
            rang.set()
            reply(sock, source, headers, 200, "OK", callee.tag,
                  "Contact: <sip:101@127.0.0.1:5071>\r\nContent-Type: application/sdp\r\n", sdp(40002))
        elif method not in ("ACK", "SIP/2.0"):
            reply(sock, source, headers, 200, "OK", callee.tag)


answering = threading.Thread(target=answer)
answering.start()
for sock in (rtp_100, rtp_101):
    work = threading.Thread(target=drain, args=(sock, stop))
    work.start()
    threads.append(work)

target = "sip:%s@%s" % (card, domain)
extra = "Content-Type: application/sdp\r\n"
caller.request("INVITE", target, target, extra, sdp(40000))
code, headers, body = caller.final(5)
if code in (401, 407):
    caller.request("ACK", target, target, cseq=caller.cseq)
    name, field = ("www-authenticate", "Authorization") if code == 401 else \
        ("proxy-authenticate", "Proxy-Authorization")
    auth = digest(headers[name][0], "INVITE", target, "100", password_100)
    caller.request("INVITE", target, target, extra + "%s: %s\r\n" % (field, auth), sdp(40000))
    code, headers, body = caller.final(10)
print("answered %d" % code, flush=True)
if code == 200:
    to_tag = re.search(r";tag=([^;>\s]+)", headers["to"][0]).group(1)
    contact = re.search(r"<([^>]+)>", headers.get("contact", ["<%s>" % target])[0]).group(1)
    caller.request("ACK", contact, target, cseq=caller.cseq, to_tag=to_tag)
    found = re.search(r"^a=rtpmap:(\d+) telephone-event", body, re.M)
    payload_type = int(found.group(1)) if found else 101
    time.sleep(0.3)
    send_keys(rtp_100, media_address(body), payload_type, keys)
    print("keys %d pt %d" % (len(keys), payload_type), flush=True)
    print("101 rang" if rang.wait(float(wait)) else "101 silent", flush=True)
    caller.request("BYE", contact, target, to_tag=to_tag)
    code, _, _ = caller.final(5)
    print("bye %d" % code, flush=True)
stop.set()
answering.join()
for work in threads:
    work.join()
