#!/usr/bin/env python3
"""An INVITE flood over UDP for the flood test of the whole program.

  invite_flood.py RATE SECONDS SOURCES

Sends unauthenticated INVITEs with SDP to 100@localhost at 127.0.0.1:5060,
each with a Call-ID of its own, from SOURCES sockets on as many addresses
127.1.x.y, at up to RATE a second for SECONDS. Answers are read and thrown
away. Prints "sent N in S s: R/s" at the end.
"""
import resource
import socket
import sys
import time

rate, seconds, sources = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft < sources + 64:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, sources + 64), hard))
socks = []
for i in range(sources):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.1.%d.%d" % (i // 250, i % 250 + 1), 0))
    s.setblocking(False)
    socks.append(s)
heads = []
for s in socks:
    host, port = s.getsockname()
    sdp = ("v=0\r\no=- 1 1 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n"
           "m=audio 40000 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
           "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n" % (host, host))
    heads.append((host, port, sdp))


def invite(n, host, port, sdp):
    return ("INVITE sip:100@localhost SIP/2.0\r\n"
            "Via: SIP/2.0/UDP %s:%d;branch=z9hG4bK-flood%d;rport\r\nMax-Forwards: 70\r\n"
            "From: <sip:%d@%s>;tag=f%d\r\nTo: <sip:100@localhost>\r\n"
            "Call-ID: flood-%d@%s\r\nCSeq: 1 INVITE\r\nContact: <sip:%d@%s:%d>\r\n"
            "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s"
            % (host, port, n, n, host, n, n, host, n, host, port, len(sdp), sdp)).encode()


target = ("127.0.0.1", 5060)
sent = 0
start = time.time()
end = start + seconds
while True:
    now = time.time()
    if now >= end:
        break
    due = min(int((now - start) * rate), sent + 2000)
    while sent < due:
        i = sent % sources
        try:
            socks[i].sendto(invite(sent, *heads[i]), target)
        except OSError:
            pass
        sent += 1
        if sent % 256 == 0:
            # The answers are dropped, a few sockets at a time.
            for s in socks[(sent // 256) % sources:(sent // 256) % sources + 4]:
                try:
                    while s.recv(65535):
                        pass
                except OSError:
                    pass
    if sent >= int((time.time() - start) * rate):
        time.sleep(0.001)
took = time.time() - start
print("sent %d in %.1f s: %d/s" % (sent, took, sent / took), flush=True)
