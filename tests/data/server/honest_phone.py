#!/usr/bin/env python3
"""An honest phone for the flood test of the whole program: extension 100
(password secret100) at 127.0.0.1 registers and calls 101 once a second.

  honest_phone.py SECONDS

Each transaction is sent again after 0.5, 1, 2 and 4 s as RFC 3261 has it
and waits at most 8 s for its final answer. Each round prints
"T register CODE SECONDS invite CODE SECONDS" (code 0: no answer); an
answered call is ended with BYE. Prints "done" at the end.
"""
import hashlib
import random
import re
import socket
import sys
import time

seconds = float(sys.argv[1])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
host, port = sock.getsockname()
cseq = [0]
sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio 41000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def send(method, uri, call_id, tag, branch, to, auth="", body=""):
    kind = "Content-Type: application/sdp\r\n" if body else ""
    sock.sendto(("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=%s;rport\r\nMax-Forwards: 70\r\n"
                 "From: <sip:100@localhost>;tag=%s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
                 "Contact: <sip:100@%s:%d>\r\nExpires: 120\r\n%s%sContent-Length: %d\r\n\r\n%s"
                 % (method, uri, host, port, branch, tag, to, call_id, cseq[0], method, host, port,
                    auth, kind, len(body), body)).encode(), ("127.0.0.1", 5060))


def transaction(method, uri, call_id, tag, to, auth="", body=""):
    cseq[0] += 1
    branch = "z9hG4bK-honest%d" % random.getrandbits(40)
    began = time.time()
    wait, next_send = 0.5, began
    while time.time() - began < 8:
        if time.time() >= next_send:
            send(method, uri, call_id, tag, branch, to, auth, body)
            next_send = time.time() + wait
            wait = min(wait * 2, 4)
        sock.settimeout(max(0.01, next_send - time.time()))
        try:
            text = sock.recv(65535).decode("latin-1")
        except socket.timeout:
            continue
        if ("branch=" + branch) not in text or not text.startswith("SIP/2.0 "):
            continue
        code = int(text.split(" ")[1])
        if code >= 200:
            return code, text, time.time() - began
    return 0, "", time.time() - began


def credentials(method, uri, text):
    nonce = re.search('nonce="([^"]*)"', text).group(1)
    answer = md5(md5("100:localhost:secret100") + ":" + nonce + ":" + md5(method + ":" + uri))
    name = "Authorization" if text.split(" ")[1] == "401" else "Proxy-Authorization"
    return ('%s: Digest username="100",realm="localhost",nonce="%s",uri="%s",response="%s",'
            'algorithm=MD5\r\n' % (name, nonce, uri, answer))


def to_of(text):
    return [line for line in text.split("\r\n") if line.lower().startswith("to:")][0][3:].strip()


start = time.time()
rounds = 0
registration = "honest-%d" % random.getrandbits(30)
while time.time() - start < seconds:
    rounds += 1
    at = time.time() - start
    code, text, took = transaction("REGISTER", "sip:localhost", registration, "r1",
                                   "<sip:100@localhost>")
    if code in (401, 407):
        code, text, more = transaction("REGISTER", "sip:localhost", registration, "r1",
                                       "<sip:100@localhost>",
                                       credentials("REGISTER", "sip:localhost", text))
        took += more
    registered, register_took = code, took
    call = "honest-call-%d-%d" % (rounds, random.getrandbits(30))
    tag = "c%d" % rounds
    code, text, took = transaction("INVITE", "sip:101@localhost", call, tag, "<sip:101@localhost>",
                                   body=sdp)
    if code in (401, 407):
        send("ACK", "sip:101@localhost", call, tag, "z9hG4bK-ack%d" % random.getrandbits(30),
             to_of(text))
        code, text, more = transaction("INVITE", "sip:101@localhost", call, tag,
                                       "<sip:101@localhost>",
                                       credentials("INVITE", "sip:101@localhost", text), sdp)
        took += more
    if code >= 200:
        to = to_of(text)
        send("ACK", "sip:101@localhost", call, tag, "z9hG4bK-ack%d" % random.getrandbits(30), to)
        if code < 300:
            transaction("BYE", "sip:101@localhost", call, tag, to)
    print("%.1f register %d %.2f invite %d %.2f" % (at, registered, register_took, code, took),
          flush=True)
    left = rounds - (time.time() - start)
    if left > 0:
        time.sleep(left)
print("done", flush=True)
