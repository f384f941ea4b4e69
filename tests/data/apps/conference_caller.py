#!/usr/bin/env python3
"""One conference member over UDP on 127.0.0.1: USER calls TARGET (Digest
on the INVITE), sends a FREQ Hz tone (PCMU) from the answer on, keeps what
it hears, and hangs up after SECONDS. Every wait is bounded.

  conference_caller.py USER PASSWORD TARGET SIP_PORT RTP_PORT FREQ SECONDS FREQS

Prints "answered CODE", then "share F S" for every frequency F of the
comma-separated FREQS: the part of the energy heard from the second second
until shortly before the end that lies at F (about 0.5 each for two tones of
equal level), and last "bye CODE".
"""
import math
import os
import random
import re
import socket
import sys
import threading
import time
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "admin"))
from directory_phones import code_of, digest, parse, phone  # noqa: E402

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import audioop  # noqa: E402  (G.711 of the standard library)

user, password, target_user, sip_port, rtp_port, freq, seconds, freqs = sys.argv[1:9]
sip_port, rtp_port, freq, seconds = int(sip_port), int(rtp_port), float(freq), float(seconds)
target = "sip:%s@localhost" % target_user
aor = "sip:%s@localhost" % user
stop = threading.Event()


def sdp():
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n" % rtp_port)


def in_dialog(p, method, uri, to_tag, number, extra=""):
    """ACK or BYE of the answered INVITE."""
    text = ("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%08x;rport\r\n"
            "From: <%s>;tag=%s\r\nTo: <%s>;tag=%s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
            "Max-Forwards: 70\r\n%sContent-Length: 0\r\n\r\n"
            % (method, uri, p.port, random.getrandbits(32), aor, p.tag, target, to_tag,
               p.call_id, number, method, extra))
    p.sock.sendto(text.encode(), ("127.0.0.1", 5060))


def send_tone(rtp, to):
    sequence, stamp, ssrc = (random.getrandbits(16), random.getrandbits(32), random.getrandbits(32))
    n = 0
    next_at = time.time()
    while not stop.is_set():
        samples = [int(8000 * math.sin(2 * math.pi * freq * (n + k) / 8000)) for k in range(160)]
        payload = audioop.lin2ulaw(b"".join(s.to_bytes(2, "little", signed=True) for s in samples), 2)
        header = bytes([0x80, 0]) + sequence.to_bytes(2, "big") + stamp.to_bytes(4, "big") + \
            ssrc.to_bytes(4, "big")
        rtp.sendto(header + payload, to)
        n += 160
        sequence = (sequence + 1) & 0xFFFF
        stamp = (stamp + 160) & 0xFFFFFFFF
        next_at += 0.02
        time.sleep(max(0.0, next_at - time.time()))


def receive(rtp, heard):
    rtp.settimeout(0.05)
    while not stop.is_set():
        try:
            data = rtp.recv(2048)
        except socket.timeout:
            continue
        if len(data) > 12 and (data[1] & 0x7F) == 0:
            linear = audioop.ulaw2lin(data[12:], 2)
            heard.extend(int.from_bytes(linear[i:i + 2], "little", signed=True)
                         for i in range(0, len(linear), 2))


def share(block, f):
    energy = sum(x * x for x in block)
    if energy == 0:
        return 0.0
    k = 2 * math.cos(2 * math.pi * f / 8000)
    s1 = s2 = 0.0
    for x in block:
        s1, s2 = x + k * s1 - s2, s1
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (len(block) / 2 * energy)


p = phone(sip_port)
extra = "Content-Type: application/sdp\r\n"
p.request("INVITE", target, aor, target, extra, sdp())
code, headers, raw = p.final(5)
if code in (401, 407):
    p.request("ACK", target, aor, target)
    name, field = ("www-authenticate", "Authorization") if code == 401 else \
        ("proxy-authenticate", "Proxy-Authorization")
    auth = digest(headers[name][0], "INVITE", target, user, password)
    p.request("INVITE", target, aor, target, extra + "%s: %s\r\n" % (field, auth), sdp())
    code, headers, raw = p.final(10)
print("answered %d" % code, flush=True)
if code == 200:
    invite_cseq = p.cseq
    to_tag = re.search(r";tag=([^;>\s]+)", headers["to"][0]).group(1)
    contact = re.search(r"<([^>]+)>", headers.get("contact", ["<%s>" % target])[0]).group(1)
    in_dialog(p, "ACK", contact, to_tag, invite_cseq)
    body = raw.decode(errors="replace").split("\r\n\r\n", 1)[-1]
    media = re.search(r"^m=audio (\d+)", body, re.M)
    host = re.search(r"^c=IN IP4 (\S+)", body, re.M)
    rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtp.bind(("127.0.0.1", rtp_port))
    heard = []
    threads = [threading.Thread(target=send_tone, args=(rtp, (host.group(1) if host else "127.0.0.1",
                                                              int(media.group(1)) if media else 0))),
               threading.Thread(target=receive, args=(rtp, heard))]
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join()
    window = heard[8000:max(8000, len(heard) - 2400)]
    for f in freqs.split(","):
        print("share %s %.3f" % (f, share(window, float(f)) if window else 0.0), flush=True)
    bye, number, extra = 0, invite_cseq + 1, ""
    for attempt in range(2):
        in_dialog(p, "BYE", contact, to_tag, number, extra)
        end = time.time() + 5
        bye = 0
        while time.time() < end and bye == 0:
            bye, headers, raw = p.final(max(0.1, end - time.time()))
            if "BYE" not in headers.get("cseq", [""])[0]:
                bye = 0  # a late answer to the INVITE
        if bye not in (401, 407):
            break
        name, field = ("www-authenticate", "Authorization") if bye == 401 else \
            ("proxy-authenticate", "Proxy-Authorization")
        number += 1
        extra = "%s: %s\r\n" % (field, digest(headers[name][0], "BYE", contact, user, password))
    print("bye %d" % bye, flush=True)
