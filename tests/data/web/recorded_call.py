#!/usr/bin/env python3
"""One call over UDP on 127.0.0.1 for the recording-control test of the whole
program: 101 registers and answers, 100 calls 101 (Digest on the INVITE),
both send PCMU every 20 ms to the addresses the exchange's SDP names until
the file STOP appears (at most SECONDS), then 100 hangs up.

Usage: recorded_call.py USER_DOMAIN PASSWORD_100 PASSWORD_101 CONNECTED STOP SECONDS
The environment variable CALLER_DISPLAY, when set, is 100's display name in
the From of its requests. Writes CONNECTED once the call is answered and
acknowledged; prints one line per step ("register 101 200", "answered 200",
"bye 200", "rtp sent N").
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
domain, password_100, password_101, connected_file, stop_file, seconds = sys.argv[1:7]
seconds = float(seconds)
deadline = time.time() + seconds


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
            "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n" % port)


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
        display = os.environ.get("CALLER_DISPLAY", "") if self.user == "100" else ""
        from_value = '"%s" <%s>' % (display, aor) if display else "<%s>" % aor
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
        return 0, {}, ""


def send_rtp(sock, target, stop, counter):
    sequence = random.getrandbits(16)
    stamp = random.getrandbits(32)
    ssrc = random.getrandbits(32)
    payload = bytes((i * 7) & 0xFF for i in range(160))
    while not stop.is_set() and time.time() < deadline:
        header = bytes([0x80, 0, (sequence >> 8) & 0xFF, sequence & 0xFF]) + stamp.to_bytes(4, "big") + \
            ssrc.to_bytes(4, "big")
        sock.sendto(header + payload, target)
        counter[0] += 1
        sequence = (sequence + 1) & 0xFFFF
        stamp = (stamp + 160) & 0xFFFFFFFF
        time.sleep(0.02)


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
counter = [0]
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


bye_seen = threading.Event()


def answer():
    """101 answers the exchange's INVITE with 200 and its SDP, sends media, takes BYE
    (also for a few seconds after the deadline, so that the exchange's BYE is answered)."""
    sock = callee.sock
    started = False
    while not stop.is_set() and time.time() < deadline + 3:
        sock.settimeout(0.1)
        try:
            data, source = sock.recvfrom(65535)
        except socket.timeout:
            continue
        first, headers, body = parse(data)
        method = first.split(" ")[0]
        if method == "INVITE":
            reply(sock, source, headers, 200, "OK", callee.tag,
                  "Contact: <sip:101@127.0.0.1:5071>\r\nContent-Type: application/sdp\r\n", sdp(40002))
            if not started:
                started = True
                for work in (threading.Thread(target=send_rtp, args=(rtp_101, media_address(body), stop, counter)),
                             threading.Thread(target=drain, args=(rtp_101, stop))):
                    work.start()
                    threads.append(work)
        elif method not in ("ACK", "SIP/2.0"):
            reply(sock, source, headers, 200, "OK", callee.tag)
            if method == "BYE":
                bye_seen.set()


answering = threading.Thread(target=answer)
answering.start()

target = "sip:101@%s" % domain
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
to_tag = ""
if code == 200:
    to_tag = re.search(r";tag=([^;>\s]+)", headers["to"][0]).group(1)
    contact = re.search(r"<([^>]+)>", headers.get("contact", ["<%s>" % target])[0]).group(1)
    caller.request("ACK", contact, target, cseq=caller.cseq, to_tag=to_tag)
    for work in (threading.Thread(target=send_rtp, args=(rtp_100, media_address(body), stop, counter)),
                 threading.Thread(target=drain, args=(rtp_100, stop))):
        work.start()
        threads.append(work)
    with open(connected_file, "w") as done:
        done.write("connected\n")
    while not os.path.exists(stop_file) and time.time() < deadline:
        time.sleep(0.05)
    caller.request("BYE", contact, target, to_tag=to_tag)
    code, _, _ = caller.final(5)
    print("bye %d" % code, flush=True)
    bye_seen.wait(3)
stop.set()
answering.join()
for work in threads:
    work.join()
print("rtp sent %d" % counter[0], flush=True)
