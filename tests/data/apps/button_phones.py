#!/usr/bin/env python3
"""Key phones over UDP on 127.0.0.1 for the phone-key test of the whole
program (domain "localhost", passwords "secret" + user). Every wait is
bounded; requests of the exchange are answered as a phone does (MESSAGE,
NOTIFY, BYE: 200; INVITE: 180 and ringing until CANCEL).

  button_phones.py keys
      101 (port 5071) registers with "Supported: buttons-P1" and prints the
      first key block it receives; then it sends the key MESSAGEs "*78",
      another phone on port 5090 sends "*79" with 101's From, and 101 sends
      "*71200".
  button_phones.py ring
      102 (port 5072) registers with "Supported: buttons-P2"; 101 (port
      5073) registers and switches do-not-disturb and forwarding off by
      "*79" and "*72"; 100 (port 5070) calls 101, which rings until 102
      shows a key in state "pickup" (at most 5 s); 100 cancels.

Printed lines: "register USER CODE", "buttons USER TYPE SUBJECT BODY" for
each key block (BODY as a JSON string), "key PORT TARGET CODE" for each
key MESSAGE (sent from PORT), "rang 101", "cancel CODE".
"""
import json
import os
import random
import re
import select
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "admin"))
from directory_phones import code_of, digest  # noqa: E402  (the phones' shared Digest)
from directory_phones import parse as phone_parse  # noqa: E402

SERVER = ("127.0.0.1", 5060)
DOMAIN = "localhost"
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def parse(data):
    first, headers = phone_parse(data)
    return first, headers, data.decode(errors="replace").split("\r\n\r\n", 1)[-1]


class phone:
    def __init__(self, user, port):
        self.user = user
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.tag = "%08x" % random.getrandbits(32)
        self.cseq = 0
        self.blocks = []
        self.ringing = None  # the INVITE being rung: (headers, source)

    def send(self, method, uri, to_uri, call_id, extra="", body="", branch=None, cseq=None):
        if cseq is None:
            self.cseq += 1
            cseq = self.cseq
        branch = branch or "z9hG4bK%08x" % random.getrandbits(32)
        text = ("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
                "From: <sip:%s@%s>;tag=%s\r\nTo: <%s>\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
                "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%sContent-Length: %d\r\n\r\n%s"
                % (method, uri, self.port, branch, self.user, DOMAIN, self.tag, to_uri, call_id,
                   cseq, method, self.user, self.port, extra, len(body), body))
        self.sock.sendto(text.encode(), SERVER)
        return branch, cseq

    def answer(self, headers, source, code, reason, extra=""):
        text = "SIP/2.0 %d %s\r\n" % (code, reason)
        for name in ("via", "from", "call-id", "cseq"):
            for value in headers.get(name, []):
                text += "%s: %s\r\n" % (name.capitalize(), value)
        to = headers.get("to", [""])[0]
        if ";tag=" not in to:
            to += ";tag=" + self.tag
        text += "To: %s\r\n%sContent-Length: 0\r\n\r\n" % (to, extra)
        self.sock.sendto(text.encode(), source)

    def take_request(self, first, headers, body, source):
        method = first.split(" ")[0]
        if method == "INVITE":
            self.ringing = (headers, source)
            self.answer(headers, source, 180, "Ringing")
            print("rang %s" % self.user, flush=True)
        elif method == "CANCEL" and self.ringing:
            self.answer(headers, source, 200, "OK")
            self.answer(self.ringing[0], self.ringing[1], 487, "Request Terminated")
            self.ringing = None
        elif method != "ACK":
            self.answer(headers, source, 200, "OK")
        if method == "MESSAGE":
            kind = headers.get("content-type", [""])[0]
            subject = headers.get("subject", [""])[0]
            self.blocks.append(body)
            print("buttons %s %s %s %s" % (self.user, kind, subject, json.dumps(body)), flush=True)


phones = []


def serve(seconds, done=lambda: False, waiter=None):
    """Serves every phone's requests for at most `seconds` or until done();
    the first final answer that reaches `waiter`, as (code, headers)."""
    end = time.time() + seconds
    while time.time() < end and not done():
        ready, _, _ = select.select([p.sock for p in phones], [], [], max(0.01, end - time.time()))
        for p in phones:
            if p.sock not in ready:
                continue
            data, source = p.sock.recvfrom(65535)
            first, headers, body = parse(data)
            if not first.startswith("SIP/2.0"):
                p.take_request(first, headers, body, source)
            elif p is waiter and code_of(first) >= 200:
                return code_of(first), headers
    return 0, {}


def transaction(p, method, uri, to_uri, extra="", body="", password=None):
    """One request outside a dialog with its Digest retry; the final code."""
    call_id = "%08x@127.0.0.1" % random.getrandbits(32)
    auth = ""
    for attempt in range(2):
        p.send(method, uri, to_uri, call_id, extra + auth, body)
        code, headers = serve(5, waiter=p)
        if code not in (401, 407) or attempt or password is None:
            return code
        name, field = ("www-authenticate", "Authorization") if code == 401 else \
            ("proxy-authenticate", "Proxy-Authorization")
        auth = "%s: %s\r\n" % (field, digest(headers[name][0], method, uri, p.user, password))
    return 0


def register(p, extra=""):
    aor = "sip:%s@%s" % (p.user, DOMAIN)
    code = transaction(p, "REGISTER", "sip:127.0.0.1", aor, "Expires: 120\r\n" + extra,
                       password="secret" + p.user)
    print("register %s %d" % (p.user, code), flush=True)


def key(p, target):
    uri = "sip:%s@%s" % (target, DOMAIN)
    code = transaction(p, "MESSAGE", uri, uri, "Content-Type: application/x-buttons\r\n")
    print("key %s %s %d" % (p.port, target, code), flush=True)


def keys():
    p101 = phone("101", 5071)
    other = phone("101", 5090)
    phones.extend([p101, other])
    register(p101, "Supported: buttons-P1\r\n")
    serve(3, lambda: p101.blocks)
    key(p101, "*78")
    key(other, "*79")
    key(p101, "*71200")


def ring():
    p102 = phone("102", 5072)
    p101 = phone("101", 5073)
    p100 = phone("100", 5070)
    phones.extend([p102, p101, p100])
    register(p102, "Supported: buttons-P2\r\n")
    serve(3, lambda: p102.blocks)
    register(p101)
    # Whatever an earlier run switched on is switched off: the call rings.
    key(p101, "*79")
    key(p101, "*72")
    serve(0.5)
    target = "sip:101@%s" % DOMAIN
    call_id = "%08x@127.0.0.1" % random.getrandbits(32)
    extra = "Content-Type: application/sdp\r\n"
    branch, cseq = p100.send("INVITE", target, target, call_id, extra, SDP)
    code, headers = serve(3, lambda: p101.ringing, waiter=p100)
    if code in (401, 407):
        p100.send("ACK", target, target, call_id, cseq=cseq, branch=branch)
        name, field = ("www-authenticate", "Authorization") if code == 401 else \
            ("proxy-authenticate", "Proxy-Authorization")
        auth = "%s: %s\r\n" % (field, digest(headers[name][0], "INVITE", target, "100", "secret100"))
        branch, cseq = p100.send("INVITE", target, target, call_id, extra + auth, SDP)
    serve(5, lambda: any("c=pickup" in b for b in p102.blocks))
    p100.send("CANCEL", target, target, call_id, branch=branch, cseq=cseq)
    code, headers = serve(3, waiter=p100)
    print("cancel %d" % code, flush=True)
    serve(1)


keys() if sys.argv[1] == "keys" else ring()
