#!/usr/bin/env python3
"""Phones and a trunk's registrar for the stop test of the whole program,
all over UDP on 127.0.0.1 (the exchange at port 5060).

  stop_phones.py CALLS

Started before the exchange: its sockets are bound before the trunk's
first REGISTER. The registrar at port 5070 accepts every REGISTER (200,
the Contact with expires=60). The phones register (again every second
until the exchange answers, at most 30 s). Extension 100 (port 5071)
calls 101 (port 5072) CALLS times; 101 answers each call. Then 100 calls
102 (port 5073), which only rings. Once every call is up and the trunk has
registered "ready" is printed; then the phones answer what the
exchange sends (BYE 200; CANCEL 200 and 487 for its INVITE) until nothing
came for 5 s (at most 40 s), and print what they saw:

  bye 100 N / bye 101 N    BYEs of distinct calls each phone got
  cancel 102 N             CANCELs 102 got
  ringing-call CODE        the final answer 100 got for its call to 102
  unregister N             REGISTERs with expiry 0 the registrar got
  done
"""
import hashlib
import random
import re
import select
import socket
import sys
import time

CALLS = int(sys.argv[1])
SERVER = ("127.0.0.1", 5060)
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse(data):
    text = data.decode("latin-1")
    head, _, body = text.partition("\r\n\r\n")
    lines = head.split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return lines[0], headers, body


def one(headers, name):
    return headers.get(name, [""])[0]


def answer(first, headers, code, reason, extra="", body=""):
    text = "SIP/2.0 %d %s\r\n" % (code, reason)
    for name in ("via", "from", "to", "call-id", "cseq"):
        for value in headers.get(name, []):
            if name == "to" and code > 100 and ";tag=" not in value:
                value += ";tag=p%d" % (hash(one(headers, "call-id")) & 0xffff)
            text += "%s: %s\r\n" % (name.capitalize() if name != "call-id" else "Call-ID", value)
    return (text + extra + "Content-Length: %d\r\n\r\n%s" % (len(body), body)).encode()


class phone:
    def __init__(self, user, port):
        self.user = user
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.cseq = 0

    def request(self, method, uri, call_id, tag, to, auth="", body="", expires=""):
        self.cseq += 1
        branch = "z9hG4bK-%s-%d" % (self.user, random.getrandbits(40))
        kind = "Content-Type: application/sdp\r\n" if body else ""
        text = ("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
                "Max-Forwards: 70\r\nFrom: <sip:%s@localhost>;tag=%s\r\nTo: %s\r\n"
                "Call-ID: %s\r\nCSeq: %d %s\r\nContact: <sip:%s@127.0.0.1:%d>\r\n%s%s%s"
                "Content-Length: %d\r\n\r\n%s"
                % (method, uri, self.port, branch, self.user, tag, to, call_id, self.cseq, method,
                   self.user, self.port, expires, auth, kind, len(body), body))
        self.sock.sendto(text.encode(), SERVER)
        return branch

    def credentials(self, method, uri, challenge):
        nonce = re.search('nonce="([^"]*)"', challenge).group(1)
        response = md5(md5("%s:localhost:secret%s" % (self.user, self.user)) + ":" + nonce + ":" +
                       md5(method + ":" + uri))
        return ('Authorization: Digest username="%s",realm="localhost",nonce="%s",uri="%s",'
                'response="%s",algorithm=MD5\r\n' % (self.user, nonce, uri, response))


registrar = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
registrar.bind(("127.0.0.1", 5070))
trunk_registered = [False]
caller, callee, ringer = phone("100", 5071), phone("101", 5072), phone("102", 5073)
phones = [caller, callee, ringer]
unregistered = 0
byes = {"100": set(), "101": set()}
cancels = set()
ringing_final = 0
finals = {}  # final answers to 100's INVITEs by Call-ID
challenges = {}


def serve(sock, data):
    """Answers what the exchange sends; records what counts."""
    global unregistered, ringing_final
    first, headers, body = parse(data)
    if sock is registrar:
        if first.startswith("REGISTER"):
            contact = one(headers, "contact")
            if one(headers, "expires") == "0" or "expires=0" in contact:
                unregistered += 1
            else:
                trunk_registered[0] = True
            sock.sendto(answer(first, headers, 200, "OK", "Contact: %s;expires=60\r\n" % contact),
                        ("127.0.0.1", 5060))
        return
    me = [p for p in phones if p.sock is sock][0]
    call_id = one(headers, "call-id")
    if first.startswith("SIP/2.0"):
        code = int(first.split(" ")[1])
        if code < 200 or one(headers, "cseq").split(" ")[-1] not in ("INVITE", "REGISTER"):
            return
        if code in (401, 407):
            challenges[call_id] = one(headers, "www-authenticate") or one(headers, "proxy-authenticate")
        finals[call_id] = (code, one(headers, "to"))
        if call_id.startswith("ring-") and code not in (401, 407):
            ringing_final = code
            me.request("ACK", "sip:102@localhost", call_id, "ring", one(headers, "to"))
        return
    method = first.split(" ")[0]
    if method == "INVITE":
        if me is callee:
            sock.sendto(answer(first, headers, 180, "Ringing"), SERVER)
            sock.sendto(answer(first, headers, 200, "OK", "Contact: <sip:101@127.0.0.1:5072>\r\n"
                               "Content-Type: application/sdp\r\n", SDP % 42000), SERVER)
        else:
            sock.sendto(answer(first, headers, 180, "Ringing"), SERVER)
            ringer.pending = (first, headers)
    elif method == "BYE":
        byes[me.user].add(call_id)
        sock.sendto(answer(first, headers, 200, "OK"), SERVER)
    elif method == "CANCEL":
        cancels.add(call_id)
        sock.sendto(answer(first, headers, 200, "OK"), SERVER)
        invite = getattr(ringer, "pending", None)
        if invite:
            sock.sendto(answer(invite[0], invite[1], 487, "Request Terminated"), SERVER)
    elif method in ("OPTIONS", "NOTIFY"):
        sock.sendto(answer(first, headers, 200, "OK"), SERVER)


def pump(seconds, until=None):
    end = time.time() + seconds
    while time.time() < end:
        if until and until():
            return True
        ready = select.select([registrar] + [p.sock for p in phones], [], [], 0.05)[0]
        for s in ready:
            serve(s, s.recv(65535))
    return until() if until else True


def transaction(p, method, uri, call_id, tag, to, body="", expires=""):
    """Sends with the answer to a challenge; the final code and To."""
    for attempt in range(2):
        auth = ""
        if call_id in challenges:
            auth = p.credentials(method, uri, challenges.pop(call_id))
        finals.pop(call_id, None)
        p.request(method, uri, call_id, tag, to, auth, body, expires)
        if not pump(8, lambda: call_id in finals and finals[call_id][0] >= 200):
            return 0, ""
        code, got_to = finals[call_id]
        if code not in (401, 407):
            return code, got_to
        if method == "INVITE":
            p.request("ACK", uri, call_id, tag, got_to)
    return code, got_to


def register(p):
    call_id = "reg-" + p.user
    for attempt in range(30):
        finals.pop(call_id, None)
        p.request("REGISTER", "sip:localhost", call_id, "r" + p.user, "<sip:%s@localhost>" % p.user,
                  expires="Expires: 120\r\n")
        if pump(1, lambda: call_id in finals):
            break
    code, _ = transaction(p, "REGISTER", "sip:localhost", call_id, "r" + p.user,
                          "<sip:%s@localhost>" % p.user, expires="Expires: 120\r\n")
    return code


for p in phones:
    code = register(p)
    if code != 200:
        print("register %s %d" % (p.user, code), flush=True)
up = 0
for n in range(CALLS):
    call_id = "call-%d" % n
    code, to = transaction(caller, "INVITE", "sip:101@localhost", call_id, "a%d" % n,
                           "<sip:101@localhost>", SDP % (40000 + 2 * n))
    if code == 200:
        caller.request("ACK", "sip:101@localhost", call_id, "a%d" % n, to)
        up += 1
    else:
        print("call %d answered %d" % (n, code), flush=True)
caller.request("INVITE", "sip:102@localhost", "ring-1", "ring", "<sip:102@localhost>")
pump(4, lambda: "ring-1" in challenges)
if "ring-1" in challenges:
    auth = caller.credentials("INVITE", "sip:102@localhost", challenges.pop("ring-1"))
    caller.request("ACK", "sip:102@localhost", "ring-1", "ring", finals.pop("ring-1")[1])
    ringing_final = 0
    caller.request("INVITE", "sip:102@localhost", "ring-1", "ring", "<sip:102@localhost>", auth,
                   SDP % 41000)
pump(4, lambda: getattr(ringer, "pending", None) is not None)
pump(40, lambda: trunk_registered[0])
print("trunk registered %s" % trunk_registered[0], flush=True)
print("calls up %d ringing %s" % (up, getattr(ringer, "pending", None) is not None), flush=True)
print("ready", flush=True)

last = [time.time()]
counts = [0]


def quiet():
    seen = len(byes["100"]) + len(byes["101"]) + len(cancels) + unregistered + (ringing_final > 0)
    if seen != counts[0]:
        counts[0] = seen
        last[0] = time.time()
    return time.time() - last[0] > 5


pump(40, quiet)
print("bye 100 %d" % len(byes["100"]), flush=True)
print("bye 101 %d" % len(byes["101"]), flush=True)
print("cancel 102 %d" % len(cancels), flush=True)
print("ringing-call %d" % ringing_final, flush=True)
print("unregister %d" % unregistered, flush=True)
print("done", flush=True)
