#!/usr/bin/env python3
"""Paged phones over UDP on 127.0.0.1 that answer at once, and the caller
who pages them. Each MEMBER ("USER:SIP_PORT:RTP_PORT", password "secret" +
USER, domain "localhost") registers; then 100 calls GROUP through
conference_caller.py (beside this file), sending a FREQ Hz tone for SECONDS.
Each member answers the exchange's INVITE with 200 and PCMU (a second call
while in one gets 486), keeps what it hears and ends on the exchange's BYE.
Every wait is bounded.

  paging_members.py GROUP FREQ SECONDS MEMBER...

Prints "register USER CODE" for each member, the caller's lines ("answered
CODE", "share FREQ S", "bye CODE"), and per member "invite USER ALERT-INFO" (or "invite USER none"),
"heard USER MS" (milliseconds of audio), "share USER S" (the part of what it
heard from 800 ms on, without its last 600 ms, that lies at FREQ: the page's
opening and closing tones left out) and "bye USER 1" when the exchange's
BYE came (else 0). With PAGING_HEARD set to a folder, what each member heard
is also written there as heard-USER.wav.
"""
import os
import random
import re
import runpy
import socket
import struct
import sys
import threading
import time
import warnings
import wave

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "admin"))
from directory_phones import code_of, digest, parse, phone  # noqa: E402

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import audioop  # noqa: E402  (G.711 of the standard library)

group, freq, seconds = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
members = [m.split(":") for m in sys.argv[4:]]
deadline = time.time() + seconds + 10


def full_parse(data):
    first, headers = parse(data)
    return first, headers, data.decode(errors="replace").split("\r\n\r\n", 1)[-1]


def answer(sock, source, headers, code, tag, extra="", body=""):
    text = "SIP/2.0 %d %s\r\n" % (code, "OK" if code == 200 else "Other")
    for name in ("via", "from", "call-id", "cseq"):
        for value in headers.get(name, []):
            text += "%s: %s\r\n" % (name.capitalize(), value)
    to = headers["to"][0]
    if ";tag=" not in to:
        to += ";tag=" + tag
    text += "To: %s\r\n%sContent-Length: %d\r\n\r\n%s" % (to, extra, len(body), body)
    sock.sendto(text.encode(), source)


class member:
    def __init__(self, user, sip_port, rtp_port):
        self.user, self.rtp_port = user, int(rtp_port)
        self.phone = phone(int(sip_port))
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(("127.0.0.1", self.rtp_port))
        self.alert = "none"
        self.call_id = ""
        self.heard = []
        self.ended = False

    def register(self):
        p = self.phone
        aor = "sip:%s@localhost" % self.user
        p.request("REGISTER", "sip:127.0.0.1", aor, aor, "Expires: 60\r\n")
        code, headers, _ = p.final(5)
        if code in (401, 407):
            name, field = ("www-authenticate", "Authorization") if code == 401 else \
                ("proxy-authenticate", "Proxy-Authorization")
            auth = digest(headers[name][0], "REGISTER", "sip:127.0.0.1", self.user,
                          "secret" + self.user)
            p.request("REGISTER", "sip:127.0.0.1", aor, aor,
                      "Expires: 60\r\n%s: %s\r\n" % (field, auth))
            code, headers, _ = p.final(5)
        return code

    def listen(self):
        """Answers the exchange until its BYE (or the deadline)."""
        sock = self.phone.sock
        while not self.ended and time.time() < deadline:
            sock.settimeout(0.1)
            try:
                data, source = sock.recvfrom(65535)
            except socket.timeout:
                continue
            first, headers, body = full_parse(data)
            method = first.split(" ")[0]
            if method == "INVITE" and self.call_id not in ("", headers.get("call-id", [""])[0]):
                # A second call while in one (another registration of the
                # same phone paged too): busy, as a phone with one line.
                answer(sock, source, headers, 486, self.phone.tag)
            elif method == "INVITE":
                self.call_id = headers.get("call-id", [""])[0]
                self.alert = headers.get("alert-info", ["none"])[0]
                sdp = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"
                       % self.rtp_port)
                contact = "Contact: <sip:%s@127.0.0.1:%d>\r\nContent-Type: application/sdp\r\n" \
                    % (self.user, self.phone.port)
                answer(sock, source, headers, 200, self.phone.tag, contact, sdp)
                # Some media back, as a phone sends: the exchange learns the path.
                media = re.search(r"^m=audio (\d+)", body, re.M)
                host = re.search(r"^c=IN IP4 (\S+)", body, re.M)
                if media:
                    self.to = (host.group(1) if host else "127.0.0.1", int(media.group(1)))
                    packet = bytes([0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9]) + b"\xff" * 160
                    self.rtp.sendto(packet, self.to)
            elif method == "BYE":
                answer(sock, source, headers, 200, self.phone.tag)
                self.ended = True
            elif method not in ("ACK", "SIP/2.0"):
                answer(sock, source, headers, 200, self.phone.tag)

    def receive(self):
        self.rtp.settimeout(0.05)
        while not self.ended and time.time() < deadline:
            try:
                data = self.rtp.recv(2048)
            except socket.timeout:
                continue
            if len(data) > 12 and (data[1] & 0x7F) == 0:
                linear = audioop.ulaw2lin(data[12:], 2)
                self.heard.extend(int.from_bytes(linear[i:i + 2], "little", signed=True)
                                  for i in range(0, len(linear), 2))


phones = [member(*m) for m in members]
for m in phones:
    print("register %s %d" % (m.user, m.register()), flush=True)
threads = []
for m in phones:
    threads += [threading.Thread(target=m.listen), threading.Thread(target=m.receive)]
for t in threads:
    t.start()
# The caller runs in this process (one interpreter start less).
sys.argv = ["conference_caller.py", "100", "secret100", group, "5080", "40100", "%g" % freq,
            "%g" % seconds, "%g" % freq]
caller = runpy.run_path(os.path.join(here, "conference_caller.py"), run_name="__main__")
share = caller["share"]  # the part of a block's energy at one frequency
for t in threads:
    t.join()
for m in phones:
    if os.environ.get("PAGING_HEARD"):
        # What the member heard, for the caller of the script to read.
        with wave.open(os.path.join(os.environ["PAGING_HEARD"], "heard-%s.wav" % m.user), "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(8000)
            out.writeframes(struct.pack("<%dh" % len(m.heard), *m.heard))
    # Past the page's opening tone and before its closing one.
    window = m.heard[6400:len(m.heard) - 4800]
    print("invite %s %s" % (m.user, m.alert.replace(" ", "")))
    print("heard %s %d" % (m.user, len(m.heard) // 8))
    print("share %s %.3f" % (m.user, share(window, freq) if window else 0.0))
    print("bye %s %d" % (m.user, 1 if m.ended else 0), flush=True)
