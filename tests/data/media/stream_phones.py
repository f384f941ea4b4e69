#!/usr/bin/env python3
"""Two SIP phones over UDP on 127.0.0.1 that call each other through the
exchange and add a stream that the exchange relays without looking into it.
Every wait is bounded.

  stream_phones.py KIND CALLER CALLEE BASE_PORT SECONDS

The callee (extension CALLEE, password "secret" + CALLEE) registers and
answers; the caller (CALLER) calls it with PCMU, and once answered offers by
re-INVITE either audio and video (KIND "video": H.264, payload type 96) or
T.38 alone (KIND "t38": an image line, udptl). The callee answers the extra
line with a port of its own. Then both phones send 40 datagrams (RTP of
payload type 96, or UDPTL packets) every 20 ms, from their stream port to the
port the exchange named in its description, and count what arrives on their
stream port unchanged from the other phone. The caller hangs up.

Ports: BASE_PORT and BASE_PORT + 1 are the phones' SIP ports, BASE_PORT + 10
the caller's audio, BASE_PORT + 12 its stream, BASE_PORT + 20 the callee's
audio, BASE_PORT + 22 its stream.

Prints "register USER CODE", "invite CODE", "reinvite CODE",
"offered LINE" (the callee's view of the relayed m= line of the stream),
"answered LINE" (the caller's view), "received caller|callee COUNT
FOREIGN" (datagrams from the other phone, unchanged; datagrams that are not),
and "bye CODE".
"""
import hashlib
import random
import re
import socket
import struct
import sys
import threading
import time

SERVER = ("127.0.0.1", 5060)
PACKETS = 40


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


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


def description(version, lines):
    return ("v=0\r\no=- 7 %d IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" % version
            + "".join(line + "\r\n" for line in lines))


def audio_lines(port):
    return ["m=audio %d RTP/AVP 0" % port, "a=rtpmap:0 PCMU/8000", "a=sendrecv"]


def stream_lines(kind, port):
    if kind == "video":
        return ["m=video %d RTP/AVP 96" % port, "a=rtpmap:96 H264/90000", "a=sendrecv"]
    return ["m=image %d udptl t38" % port, "a=T38FaxVersion:0", "a=T38MaxBitRate:14400",
            "a=T38FaxRateManagement:transferredTCF", "a=T38FaxUdpEC:t38UDPRedundancy"]


def stream_port_of(kind, body):
    media = "video" if kind == "video" else "image"
    for line in body.split("\r\n"):
        if line.startswith("m=%s " % media):
            return line, int(line.split(" ")[1])
    return "", 0


def datagram(kind, who, i):
    mark = ("%s %d" % (who, i)).encode()
    if kind == "video":
        return struct.pack("!BBHII", 0x80, 96 | (0x80 if i == 0 else 0), i, 3000 * i, 0x5151) + mark
    # UDPTL: sequence number, a primary IFP (a data IFP of its mark), no
    # secondaries.
    ifp = b"\xc0\x01\x00\x00" + bytes([len(mark) - 1]) + mark
    return struct.pack("!H", i) + bytes([len(ifp)]) + ifp + b"\x00\x00"


class stream:
    """The phone's extra stream: sends its datagrams to `target` and counts
    the other phone's."""

    def __init__(self, kind, who, other, port):
        self.kind, self.who, self.other = kind, who, other
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.expected = set(datagram(kind, other, i) for i in range(PACKETS))
        self.received = 0
        self.foreign = 0

    def run(self, target, seconds):
        end = time.time() + seconds
        sent = 0
        next_send = time.time()
        while time.time() < end:
            now = time.time()
            if target and sent < PACKETS and now >= next_send:
                self.sock.sendto(datagram(self.kind, self.who, sent), ("127.0.0.1", target))
                sent += 1
                next_send += 0.02
            self.sock.settimeout(0.005)
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            if data in self.expected:
                self.received += 1
            else:
                self.foreign += 1


class phone:
    def __init__(self, user, port):
        self.user = user
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.tag = "%08x" % random.getrandbits(32)
        self.call_id = "%08x@127.0.0.1" % random.getrandbits(32)
        self.cseq = 0
        self.aor = "sip:%s@localhost" % user

    def send(self, text):
        self.sock.sendto(text.encode(), SERVER)

    def request(self, method, uri, to, extra="", body="", cseq=None):
        if cseq is None:
            self.cseq += 1
            cseq = self.cseq
        branch = "z9hG4bK%08x" % random.getrandbits(32)
        self.send("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
                  "From: <%s>;tag=%s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
                  "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%s"
                  "Content-Length: %d\r\n\r\n%s"
                  % (method, uri, self.port, branch, self.aor, self.tag, to, self.call_id, cseq,
                     method, self.user, self.port, extra, len(body), body))

    def final(self, seconds, method):
        """The first final answer to `method` within `seconds`: (code,
        headers, body); requests that come meanwhile get 200."""
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.05, end - time.time()))
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                break
            first, headers, body = parse(data)
            if not first.startswith("SIP/2.0"):
                if not first.startswith("ACK "):
                    reply(self.sock, source, headers, "200 OK", self.tag)
                continue
            if code_of(first) >= 200 and headers.get("cseq", [""])[0].endswith(method):
                return code_of(first), headers, body
        return 0, {}, ""

    def authorised(self, method, uri, to, extra, body, password, seconds=5):
        """Sends the request, once more with credentials when challenged."""
        self.request(method, uri, to, extra, body)
        code, headers, answer = self.final(seconds, method)
        if code in (401, 407):
            if method == "INVITE":
                self.request("ACK", uri, headers.get("to", [to])[0], cseq=self.cseq)
            name = "www-authenticate" if code == 401 else "proxy-authenticate"
            field = "Authorization" if code == 401 else "Proxy-Authorization"
            auth = digest(headers[name][0], method, uri, self.user, password)
            self.request(method, uri, to, extra + "%s: %s\r\n" % (field, auth), body)
            code, headers, answer = self.final(seconds, method)
        return code, headers, answer

    def register(self):
        self.call_id = "%08x@127.0.0.1" % random.getrandbits(32)
        code, _, _ = self.authorised("REGISTER", "sip:127.0.0.1", "<%s>" % self.aor, "Expires: 120\r\n",
                                     "", "secret" + self.user)
        print("register %s %d" % (self.user, code))
        sys.stdout.flush()
        self.call_id = "%08x@127.0.0.1" % random.getrandbits(32)
        return code


def reply(sock, source, headers, code_line, tag, extra="", body=""):
    text = "SIP/2.0 %s\r\n" % code_line
    for value in headers.get("via", []):
        text += "Via: %s\r\n" % value
    for name in ("from", "call-id", "cseq"):
        for value in headers.get(name, []):
            text += "%s: %s\r\n" % (name.capitalize(), value)
    to = headers.get("to", [""])[0]
    if ";tag=" not in to:
        to += ";tag=" + tag
    text += "To: %s\r\n%sContent-Length: %d\r\n\r\n%s" % (to, extra, len(body), body)
    sock.sendto(text.encode(), source)


def callee_loop(kind, callee, media, seconds, done):
    """Answers every INVITE (the stream line with its own port when offered)
    and the BYE; sends and counts the stream once it was offered."""
    version = 1
    end = time.time() + seconds
    sender = None
    while time.time() < end and not done.is_set():
        callee.sock.settimeout(0.05)
        try:
            data, source = callee.sock.recvfrom(65535)
        except socket.timeout:
            continue
        first, headers, body = parse(data)
        method = first.split(" ")[0]
        if method == "INVITE":
            line, target = stream_port_of(kind, body)
            lines = audio_lines(callee.port + 19)
            if line:
                print("offered " + line)
                sys.stdout.flush()
                lines = (audio_lines(callee.port + 19) if kind == "video" else []) + \
                    stream_lines(kind, callee.port + 21)
            extra = ("Contact: <sip:%s@127.0.0.1:%d>\r\nContent-Type: application/sdp\r\n"
                     % (callee.user, callee.port))
            reply(callee.sock, source, headers, "200 OK", callee.tag, extra, description(version, lines))
            version += 1
            if line and sender is None:
                sender = threading.Thread(target=media.run, args=(target, 3.0))
                sender.start()
        elif method in ("BYE", "OPTIONS", "NOTIFY", "INFO", "UPDATE", "CANCEL"):
            reply(callee.sock, source, headers, "200 OK", callee.tag)
            if method == "BYE":
                break
    if sender:
        sender.join()


def main(kind, caller_user, callee_user, base, seconds):
    callee = phone(callee_user, base + 1)
    caller = phone(caller_user, base)
    if callee.register() != 200:
        return
    callee_media = stream(kind, "callee", "caller", base + 22)
    caller_media = stream(kind, "caller", "callee", base + 12)
    done = threading.Event()
    answering = threading.Thread(target=callee_loop, args=(kind, callee, callee_media, seconds, done))
    answering.start()
    try:
        target_uri = "sip:%s@localhost" % callee_user
        sdp = "Content-Type: application/sdp\r\n"
        code, headers, _ = caller.authorised("INVITE", target_uri, "<%s>" % target_uri, sdp,
                                             description(1, audio_lines(base + 10)),
                                             "secret" + caller_user, 10)
        print("invite %d" % code)
        sys.stdout.flush()
        if code != 200:
            return
        to = headers["to"][0]
        contact = re.search(r"<([^>]+)>", headers.get("contact", ["<%s>" % target_uri])[0]).group(1)
        caller.request("ACK", contact, to, cseq=caller.cseq)
        time.sleep(0.5)
        lines = (audio_lines(base + 10) if kind == "video" else []) + stream_lines(kind, base + 12)
        code, _, body = caller.authorised("INVITE", contact, to, sdp, description(2, lines),
                                          "secret" + caller_user, 10)
        print("reinvite %d" % code)
        sys.stdout.flush()
        if code == 200:
            caller.request("ACK", contact, to, cseq=caller.cseq)
        line, target = stream_port_of(kind, body)
        print("answered " + line)
        sys.stdout.flush()
        caller_media.run(target, 3.0)
        caller.request("BYE", contact, to)
        code, _, _ = caller.final(5, "BYE")
        print("bye %d" % code)
    finally:
        done.set()
        answering.join()
        print("received caller %d %d" % (caller_media.received, caller_media.foreign))
        print("received callee %d %d" % (callee_media.received, callee_media.foreign))
        sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5]))
