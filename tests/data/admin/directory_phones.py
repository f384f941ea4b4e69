#!/usr/bin/env python3
"""SIP phones over UDP on 127.0.0.1 for the directory test of the whole
program. The commands run in order (separated by "--"); each prints one
result line; every wait is bounded.

  register USER DOMAIN PASSWORD PORT         -> "register USER CODE"
  call USER DOMAIN PASSWORD PORT TARGET LISTEN
      INVITE TARGET from USER@DOMAIN while the phone registered on LISTEN
      waits for the exchange's INVITE (answered 486)
                                             -> "invite-reached REQUEST-URI" or
                                                "invite-reached none"
"""
import hashlib
import random
import re
import socket
import sys
import threading
import time

SERVER = ("127.0.0.1", 5060)


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse(data):
    text = data.decode(errors="replace")
    head = text.split("\r\n\r\n", 1)[0]
    lines = head.split("\r\n")
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.setdefault(name.strip().lower(), []).append(value.strip())
    return lines[0], headers


def code_of(first_line):
    parts = first_line.split(" ")
    return int(parts[1]) if first_line.startswith("SIP/2.0") and len(parts) > 1 else 0


def digest(challenge, method, uri, user, password):
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
    ha1 = md5("%s:%s:%s" % (user, fields.get("realm", ""), password))
    ha2 = md5("%s:%s" % (method, uri))
    response = md5("%s:%s:%s" % (ha1, fields.get("nonce", ""), ha2))
    return ('Digest username="%s",realm="%s",nonce="%s",uri="%s",response="%s",algorithm=MD5'
            % (user, fields.get("realm", ""), fields.get("nonce", ""), uri, response))


class phone:
    def __init__(self, port):
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.call_id = "%08x@127.0.0.1" % random.getrandbits(32)
        self.tag = "%08x" % random.getrandbits(32)
        self.cseq = 0

    def request(self, method, uri, from_uri, to_uri, extra="", body=""):
        self.cseq += 1
        branch = "z9hG4bK%08x" % random.getrandbits(32)
        text = (
            "%s %s SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
            "From: <%s>;tag=%s\r\nTo: <%s>\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
            "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%s"
            "Content-Length: %d\r\n\r\n%s"
            % (method, uri, self.port, branch, from_uri, self.tag, to_uri, self.call_id,
               self.cseq, method, from_uri.split(":", 1)[1].split("@")[0], self.port, extra,
               len(body), body))
        self.sock.sendto(text.encode(), SERVER)
        return branch

    def final(self, seconds):
        """The first final answer (code, headers, raw) within `seconds`."""
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.05, end - time.time()))
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                break
            first, headers = parse(data)
            code = code_of(first)
            if code >= 200:
                return code, headers, data
        return 0, {}, b""


def register(user, domain, password, port):
    p = phone(port)
    aor = "sip:%s@%s" % (user, domain)
    uri = "sip:%s" % SERVER[0]
    p.request("REGISTER", uri, aor, aor, "Expires: 120\r\n")
    code, headers, _ = p.final(5)
    if code in (401, 407):
        name = "www-authenticate" if code == 401 else "proxy-authenticate"
        answer = "Authorization" if code == 401 else "Proxy-Authorization"
        auth = digest(headers[name][0], "REGISTER", uri, user, password)
        p.request("REGISTER", uri, aor, aor, "Expires: 120\r\n%s: %s\r\n" % (answer, auth))
        code, headers, _ = p.final(5)
    print("register %s %d" % (user, code))


SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def answer_busy(listen, reached, stop):
    sock = listen.sock
    end = time.time() + 10
    while time.time() < end and not stop.is_set():
        sock.settimeout(0.2)
        try:
            data, source = sock.recvfrom(65535)
        except socket.timeout:
            continue
        first, headers = parse(data)
        if not first.startswith("INVITE "):
            continue
        reached.append(first.split(" ")[1])
        reply = "SIP/2.0 486 Busy Here\r\n"
        for name in ("via", "from", "call-id", "cseq"):
            for value in headers.get(name, []):
                reply += "%s: %s\r\n" % (name.capitalize(), value)
        reply += "To: %s;tag=b%s\r\nContent-Length: 0\r\n\r\n" % (headers["to"][0], listen.tag)
        sock.sendto(reply.encode(), source)


def call(user, domain, password, port, target, listen_port):
    listen = phone(listen_port)
    reached = []
    stop = threading.Event()
    callee = threading.Thread(target=answer_busy, args=(listen, reached, stop))
    callee.start()
    p = phone(port)
    aor = "sip:%s@%s" % (user, domain)
    extra = "Content-Type: application/sdp\r\n"
    p.request("INVITE", target, aor, target, extra, SDP)
    code, headers, _ = p.final(5)
    if code in (401, 407):
        p.request("ACK", target, aor, target)
        name = "www-authenticate" if code == 401 else "proxy-authenticate"
        field = "Authorization" if code == 401 else "Proxy-Authorization"
        auth = digest(headers[name][0], "INVITE", target, user, password)
        p.request("INVITE", target, aor, target, extra + "%s: %s\r\n" % (field, auth), SDP)
    end = time.time() + 8
    while not reached and time.time() < end:
        time.sleep(0.05)
    stop.set()
    callee.join()
    print("invite-reached %s" % (reached[0] if reached else "none"))


def run(words):
    if words[0] == "register":
        register(words[1], words[2], words[3], int(words[4]))
    elif words[0] == "call":
        call(words[1], words[2], words[3], int(words[4]), words[5], int(words[6]))
    sys.stdout.flush()


if __name__ == "__main__":
    command = []
    for word in sys.argv[1:] + ["--"]:
        if word == "--":
            if command:
                run(command)
            command = []
        else:
            command.append(word)
