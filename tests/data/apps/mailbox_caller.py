#!/usr/bin/env python3
"""One caller over UDP on 127.0.0.1 who leaves a message: 100 calls TARGET
(Digest on the INVITE), keeps the line silent until it has heard the
greeting's 1 kHz beep end, then sends a 1 kHz tone for TONE seconds (0: none)
and hangs up. What it hears is written to HEARD (16-bit mono WAV at 8 kHz).
A BYE of the exchange ends the call at once. Everything ends after SECONDS.
With KEYS ("2.5:1234,9:7": at 2.5 s after the answer the keys 1 2 3 4, 100 ms
apart, at 9 s the key 7) it sends those keys as RFC 4733 events (payload 101)
and no tone; USER (default 100) is the caller's account.

Usage: mailbox_caller.py DOMAIN PASSWORD TARGET TONE HEARD SECONDS PORT [KEYS [USER]]
(SIP from PORT, RTP from 40000 + 10 * (PORT - 5070))
Prints "answered <code>", "call-id <id>", "tone-start", then "bye <code>"
(it hung up) or "bye-received <Reason header>" (the exchange did).
"""
import math
import os
import random
import re
import socket
import struct
import sys
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "admin"))
from directory_phones import code_of, digest  # noqa: E402  (the phones' shared Digest)

SERVER = ("127.0.0.1", 5060)
domain, password, target_user, tone_seconds, heard_file, seconds, port = sys.argv[1:8]
port = int(port)
keys_script = sys.argv[8] if len(sys.argv) > 8 else ""
user = sys.argv[9] if len(sys.argv) > 9 else "100"
EVENT_CODES = {str(d): d for d in range(10)}
EVENT_CODES.update({"*": 10, "#": 11})
# (seconds after the answer, key) in time order.
key_plan = []
for entry in keys_script.split(","):
    if not entry:
        continue
    at, _, keys = entry.partition(":")
    for i, key in enumerate(keys):
        key_plan.append((float(at) + 0.1 * i, key))
tone_seconds = float(tone_seconds)
deadline = time.time() + float(seconds)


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
    host = re.search(r"^c=IN IP4 (\S+)", body, re.M)
    port = re.search(r"^m=audio (\d+)", body, re.M)
    return (host.group(1) if host else "127.0.0.1", int(port.group(1)) if port else 0)


def sdp(port):
    if key_plan:
        return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                "m=audio %d RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\n"
                "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n" % port)
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n" % port)


def ulaw(sample):
    """G.711 mu-law of one 16-bit sample."""
    sign = 0x80 if sample < 0 else 0
    magnitude = min(abs(sample), 32635) + 132
    exponent = 7
    for bit in range(7, -1, -1):
        if magnitude & (0x80 << bit):
            exponent = bit
            break
    mantissa = (magnitude >> (exponent + 3)) & 0x0F
    return ~(sign | (exponent << 4) | mantissa) & 0xFF


def unulaw(byte):
    byte = ~byte & 0xFF
    magnitude = (((byte & 0x0F) << 3) + 132) << ((byte >> 4) & 7)
    return (132 - magnitude) if byte & 0x80 else (magnitude - 132)


TONE = bytes(ulaw(int(12000 * math.sin(2 * math.pi * 1000 * n / 8000))) for n in range(8000))
SILENCE = bytes([0xFF]) * 160

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", port))
rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rtp_port = 40000 + 10 * (port - 5070)
rtp.bind(("127.0.0.1", rtp_port))
call_id = "%08x@127.0.0.1" % random.getrandbits(32)
tag = "%08x" % random.getrandbits(32)
cseq = [0]
stop = threading.Event()
tone_done = threading.Event()
beep_over = threading.Event()
bye_reason = []


def request(method, uri, extra="", body="", number=None, to_tag=""):
    if number is None:
        cseq[0] += 1
        number = cseq[0]
    branch = "z9hG4bK%08x" % random.getrandbits(32)
    to = "sip:%s@%s" % (target_user, domain)
    text = (
        "%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
        "From: <sip:%s@%s>;tag=%s\r\nTo: <%s>%s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
        "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%sContent-Length: %d\r\n\r\n%s"
        % (method, uri, port, branch, user, domain, tag, to, ";tag=" + to_tag if to_tag else "", call_id,
           number, method, user, port, extra, len(body), body))
    sock.sendto(text.encode(), SERVER)


def reply_ok(source, headers):
    text = "SIP/2.0 200 OK\r\n"
    for name in ("via", "from", "to", "call-id", "cseq"):
        for value in headers.get(name, []):
            text += "%s: %s\r\n" % (name.capitalize(), value)
    sock.sendto((text + "Content-Length: 0\r\n\r\n").encode(), source)


def final(wait):
    end = time.time() + wait
    while time.time() < end:
        sock.settimeout(max(0.05, end - time.time()))
        try:
            data, source = sock.recvfrom(65535)
        except socket.timeout:
            break
        first, headers, body = parse(data)
        if not first.startswith("SIP/2.0"):
            if first.startswith("BYE"):
                bye_reason.append(headers.get("reason", [""])[0])
                stop.set()
            if not first.startswith("ACK"):
                reply_ok(source, headers)
            continue
        if code_of(first) >= 200:
            return code_of(first), headers, body
    return 0, {}, ""


def send_rtp(target):
    sequence = random.getrandbits(16)
    stamp = random.getrandbits(32)
    ssrc = random.getrandbits(32)
    tone_at = None
    sent = 0
    next_at = time.time()
    started = next_at
    plan = list(key_plan)
    event = []  # the packets of the key being sent
    while not stop.is_set() and time.time() < deadline:
        if not event and plan and time.time() - started >= plan[0][0]:
            code = EVENT_CODES[plan.pop(0)[1]]
            # Five updates, then the end three times; one time stamp.
            event = [(i == 0, bytes([code, 0x0A]) + (160 * (i + 1)).to_bytes(2, "big")) for i in range(5)]
            event += [(False, bytes([code, 0x8A, 0x03, 0x20]))] * 3
            print("key %d at %.1f" % (code, time.time() - started), flush=True)
        if event:
            first, payload = event.pop(0)
            header = bytes([0x80, (0x80 if first else 0) | 101, (sequence >> 8) & 0xFF, sequence & 0xFF]) + \
                stamp.to_bytes(4, "big") + ssrc.to_bytes(4, "big")
            rtp.sendto(header + payload, target)
            sequence = (sequence + 1) & 0xFFFF
            if not event:
                stamp = (stamp + 1280) & 0xFFFFFFFF
            next_at += 0.02
            time.sleep(max(0.0, next_at - time.time()))
            continue
        if tone_at is None and tone_seconds > 0 and beep_over.is_set():
            tone_at = sent
            print("tone-start", flush=True)
        if tone_at is not None and (sent - tone_at) * 160 >= tone_seconds * 8000:
            tone_done.set()
            return
        if tone_at is None:
            payload = SILENCE
        else:
            at = ((sent - tone_at) * 160) % 8000
            payload = (TONE + TONE)[at:at + 160]
        header = bytes([0x80, 0, (sequence >> 8) & 0xFF, sequence & 0xFF]) + stamp.to_bytes(4, "big") + \
            ssrc.to_bytes(4, "big")
        rtp.sendto(header + payload, target)
        sent += 1
        sequence = (sequence + 1) & 0xFFFF
        stamp = (stamp + 160) & 0xFFFFFFFF
        next_at += 0.02
        time.sleep(max(0.0, next_at - time.time()))


def beep_share(block):
    """The part of the block's energy at 1 kHz (about 1 for a pure tone)."""
    energy = sum(x * x for x in block)
    if energy < 1e6:
        return 0.0
    k = 2 * math.cos(2 * math.pi * 1000 / 8000)
    s1 = s2 = 0.0
    for x in block:
        s1, s2 = x + k * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (len(block) / 2 * energy)


def receive(samples):
    rtp.settimeout(0.02)
    beep_blocks = 0
    last_beep = None
    while not stop.is_set() and time.time() < deadline:
        try:
            data = rtp.recv(2048)
        except socket.timeout:
            data = b""
        if len(data) > 12 and (data[1] & 0x7F) == 0:
            block = [unulaw(b) for b in data[12:]]
            samples.extend(block)
            if beep_share(block) > 0.7:
                beep_blocks += 1
                last_beep = time.time()
                continue
        # The beep has ended: a block that is no beep, or 100 ms without any.
        if beep_blocks >= 5 and (data or time.time() - last_beep > 0.1):
            beep_over.set()


target = "sip:%s@%s" % (target_user, domain)
extra = "Content-Type: application/sdp\r\n"
request("INVITE", target, extra, sdp(rtp_port))
code, headers, body = final(5)
if code in (401, 407):
    request("ACK", target, number=cseq[0])
    name, field = ("www-authenticate", "Authorization") if code == 401 else \
        ("proxy-authenticate", "Proxy-Authorization")
    auth = digest(headers[name][0], "INVITE", target, user, password)
    request("INVITE", target, extra + "%s: %s\r\n" % (field, auth), sdp(rtp_port))
    code, headers, body = final(10)
print("answered %d" % code, flush=True)
print("call-id %s" % call_id, flush=True)
samples = []
if code == 200:
    to_tag = re.search(r";tag=([^;>\s]+)", headers["to"][0]).group(1)
    contact = re.search(r"<([^>]+)>", headers.get("contact", ["<%s>" % target])[0]).group(1)
    request("ACK", contact, number=cseq[0], to_tag=to_tag)
    sender = threading.Thread(target=send_rtp, args=(media_address(body),))
    receiver = threading.Thread(target=receive, args=(samples,))
    sender.start()
    receiver.start()
    while not stop.is_set() and not tone_done.is_set() and time.time() < deadline:
        final(0.05)
    if not stop.is_set():
        request("BYE", contact, to_tag=to_tag)
        code, _, _ = final(5)
        print("bye %d" % code, flush=True)
    else:
        print("bye-received %s" % (bye_reason[0] if bye_reason else ""), flush=True)
    stop.set()
    sender.join()
    receiver.join()
with wave.open(heard_file, "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(8000)
    out.writeframes(struct.pack("<%dh" % len(samples), *samples))
