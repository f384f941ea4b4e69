#!/usr/bin/python3
"""The browser's side of a guest web call through the running program, and
the SIP phone it calls, all on loopback; every wait is bounded and each
step prints one result line.

  webrtc_peers.py call DOMAIN TRUNK LINE CALLEE [srtp] [ipv6]
      The phone CALLEE registers (password "secret" + CALLEE) from UDP port
      5081 and answers the exchange's INVITE with 200. A websocket client
      (python3-websockets, to 127.0.0.1 or ::1 port 8080) sends
      "web-sdp-packet" with an offer of its own RTP port and ICE values (and
      an SDES key with "srtp"), reads the answer and the candidate, sends an
      ICE connectivity check to the candidate, exchanges RTP (or SRTP
      through libsrtp2) with the phone through the exchange, then sends
      "web-info" with the key 5 and "web-endcall".
  webrtc_peers.py refused DOMAIN TRUNK LINE CALLEE
      The phone registers; the client sends "web-sdp-packet" with the token
      cut short, in upper case, empty, and with an empty line member; no
      INVITE may reach the phone.
"""
import asyncio
import base64
import ctypes
import hashlib
import hmac
import json
import os
import random
import re
import socket
import struct
import sys
import threading
import time
import zlib

import websockets

SERVER = ("127.0.0.1", 5060)
PHONE_PORT = 5081


def say(*words):
    print(" ".join(str(w) for w in words))
    sys.stdout.flush()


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


def media_of(sdp):
    address = re.search(r"c=IN IP[46] (\S+)", sdp)
    port = re.search(r"m=audio (\d+)", sdp)
    return (address.group(1) if address else "", int(port.group(1)) if port else 0)


# ---- the phone -------------------------------------------------------------------------------

class phone:
    def __init__(self, user):
        self.user = user
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", PHONE_PORT))
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(("127.0.0.1", 0))
        self.tag = "%08x" % random.getrandbits(32)
        self.invites = []
        self.requests = []  # (first line, headers, body) of in-dialog requests
        self.rtp_received = 0  # packets with the browser's payload
        self.rtp_sent = 0
        self.exchange_media = None
        self.stop = threading.Event()

    def register(self):
        aor = "sip:%s@localhost" % self.user
        call_id = "%08x@127.0.0.1" % random.getrandbits(32)
        auth = ""
        for cseq in (1, 2):
            text = ("REGISTER sip:127.0.0.1 SIP/2.0\r\n"
                    "Via: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%08x;rport\r\n"
                    "From: <%s>;tag=%s\r\nTo: <%s>\r\nCall-ID: %s\r\nCSeq: %d REGISTER\r\n"
                    "Contact: <sip:%s@127.0.0.1:%d>\r\nExpires: 120\r\nMax-Forwards: 70\r\n%s"
                    "Content-Length: 0\r\n\r\n"
                    % (PHONE_PORT, random.getrandbits(32), aor, self.tag, aor, call_id, cseq,
                       self.user, PHONE_PORT, auth))
            self.sock.sendto(text.encode(), SERVER)
            code, headers = self.final(5)
            if code != 401:
                return code
            fields = dict(re.findall(r'(\w+)="?([^",]*)"?', headers["www-authenticate"][0]))
            ha1 = md5("%s:%s:secret%s" % (self.user, fields.get("realm", ""), self.user))
            ha2 = md5("REGISTER:sip:127.0.0.1")
            response = md5("%s:%s:%s" % (ha1, fields.get("nonce", ""), ha2))
            auth = ('Authorization: Digest username="%s",realm="%s",nonce="%s",'
                    'uri="sip:127.0.0.1",response="%s",algorithm=MD5\r\n'
                    % (self.user, fields.get("realm", ""), fields.get("nonce", ""), response))
        return code

    def final(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.05, end - time.time()))
            try:
                data, _ = self.sock.recvfrom(65535)
            except socket.timeout:
                break
            first, headers, _ = parse(data)
            parts = first.split(" ")
            if first.startswith("SIP/2.0") and int(parts[1]) >= 200:
                return int(parts[1]), headers
        return 0, {}

    def reply(self, headers, source, code, reason, body="", to_tag=True):
        text = "SIP/2.0 %d %s\r\n" % (code, reason)
        for value in headers.get("via", []):
            text += "Via: %s\r\n" % value
        text += "From: %s\r\n" % headers["from"][0]
        to = headers["to"][0]
        if to_tag and ";tag=" not in to:
            to += ";tag=%s" % self.tag
        text += "To: %s\r\nCall-ID: %s\r\nCSeq: %s\r\n" % (to, headers["call-id"][0], headers["cseq"][0])
        text += "Contact: <sip:%s@127.0.0.1:%d>\r\n" % (self.user, PHONE_PORT)
        if body:
            text += "Content-Type: application/sdp\r\n"
        text += "Content-Length: %d\r\n\r\n%s" % (len(body), body)
        self.sock.sendto(text.encode(), source)

    def serve(self):
        """Answers INVITEs with 200 and every other request with 200."""
        while not self.stop.is_set():
            self.sock.settimeout(0.1)
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            first, headers, body = parse(data)
            if first.startswith("SIP/2.0") or first.startswith("ACK "):
                continue
            method = first.split(" ")[0]
            if method == "INVITE":
                if not self.invites:
                    self.invites.append((first, headers, body))
                    self.exchange_media = media_of(body)
                sdp = ("v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                       "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"
                       % self.rtp.getsockname()[1])
                self.reply(headers, source, 200, "OK", sdp)
            else:
                self.requests.append((first, headers, body))
                self.reply(headers, source, 200, "OK")

    def media(self, seconds):
        """Sends RTP to the exchange's port and counts what arrives."""
        end = time.time() + seconds
        seq = 1
        while time.time() < end:
            if self.exchange_media and self.exchange_media[1]:
                packet = struct.pack("!BBHII", 0x80, 0, seq, seq * 160, 0x5151) + b"\xaa" * 160
                self.rtp.sendto(packet, self.exchange_media)
                self.rtp_sent += 1
                seq += 1
            self.rtp.settimeout(0.02)
            try:
                while True:
                    data, _ = self.rtp.recvfrom(2048)
                    # The browser's payload, in clear: SRTP was taken off.
                    if len(data) == 172 and data[0] & 0xC0 == 0x80 and data[12:] == b"\x55" * 160:
                        self.rtp_received += 1
            except (socket.timeout, BlockingIOError):
                pass


# ---- SRTP through libsrtp2 -------------------------------------------------------------------

class crypto_policy(ctypes.Structure):
    _fields_ = [("cipher_type", ctypes.c_uint32), ("cipher_key_len", ctypes.c_int),
                ("auth_type", ctypes.c_uint32), ("auth_key_len", ctypes.c_int),
                ("auth_tag_len", ctypes.c_int), ("sec_serv", ctypes.c_int)]


class ssrc_spec(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("value", ctypes.c_uint32)]


class srtp_policy(ctypes.Structure):
    _fields_ = [("ssrc", ssrc_spec), ("rtp", crypto_policy), ("rtcp", crypto_policy),
                ("key", ctypes.c_char_p), ("keys", ctypes.c_void_p),
                ("num_master_keys", ctypes.c_ulong), ("deprecated_ekt", ctypes.c_void_p),
                ("window_size", ctypes.c_ulong), ("allow_repeat_tx", ctypes.c_int),
                ("enc_xtn_hdr", ctypes.c_void_p), ("enc_xtn_hdr_count", ctypes.c_int),
                ("next", ctypes.c_void_p)]


class srtp_session:
    lib = None

    def __init__(self, key, inbound):
        if srtp_session.lib is None:
            srtp_session.lib = ctypes.CDLL("libsrtp2.so.1")
            srtp_session.lib.srtp_init()
        lib = srtp_session.lib
        self.policy = srtp_policy()
        lib.srtp_crypto_policy_set_rtp_default(ctypes.byref(self.policy.rtp))
        lib.srtp_crypto_policy_set_rtcp_default(ctypes.byref(self.policy.rtcp))
        self.policy.ssrc.type = 2 if inbound else 3
        self.key = ctypes.create_string_buffer(key, len(key))
        self.policy.key = ctypes.cast(self.key, ctypes.c_char_p)
        self.policy.window_size = 128
        self.session = ctypes.c_void_p()
        self.ok = lib.srtp_create(ctypes.byref(self.session), ctypes.byref(self.policy)) == 0

    def protect(self, packet):
        buf = ctypes.create_string_buffer(packet, len(packet) + 64)
        length = ctypes.c_int(len(packet))
        if srtp_session.lib.srtp_protect(self.session, buf, ctypes.byref(length)) != 0:
            return None
        return buf.raw[:length.value]

    def unprotect(self, packet):
        buf = ctypes.create_string_buffer(packet, len(packet))
        length = ctypes.c_int(len(packet))
        if srtp_session.lib.srtp_unprotect(self.session, buf, ctypes.byref(length)) != 0:
            return None
        return buf.raw[:length.value]


# ---- ICE connectivity check (RFC 8445 §7.2, RFC 5389) ----------------------------------------

MAGIC = 0x2112A442


def stun_attribute(kind, value):
    padding = b"\0" * ((4 - len(value) % 4) % 4)
    return struct.pack("!HH", kind, len(value)) + value + padding


def stun_request(username, password, transaction):
    attributes = stun_attribute(0x0006, username.encode())
    attributes += stun_attribute(0x0024, struct.pack("!I", 0x6E7F1EFF))  # PRIORITY
    attributes += stun_attribute(0x802A, os.urandom(8))                  # ICE-CONTROLLING
    attributes += stun_attribute(0x0025, b"")                            # USE-CANDIDATE
    return stun_sign(0x0001, transaction, attributes, password)


def stun_sign(kind, transaction, attributes, password):
    head = struct.pack("!HHI", kind, len(attributes) + 24, MAGIC) + transaction
    integrity = hmac.new(password.encode(), head + attributes, hashlib.sha1).digest()
    attributes += stun_attribute(0x0008, integrity)
    head = struct.pack("!HHI", kind, len(attributes) + 8, MAGIC) + transaction
    crc = (zlib.crc32(head + attributes) ^ 0x5354554E) & 0xFFFFFFFF
    return head + attributes + stun_attribute(0x8028, struct.pack("!I", crc))


def stun_integrity_ok(message, password):
    """Whether MESSAGE-INTEGRITY (before FINGERPRINT) verifies."""
    if len(message) < 20 + 24 + 8:
        return False
    at = len(message) - 8 - 24
    head = bytearray(message[:at])
    struct.pack_into("!H", head, 2, at - 20 + 24)
    want = hmac.new(password.encode(), bytes(head), hashlib.sha1).digest()
    return message[at:at + 4] == b"\x00\x08\x00\x14" and message[at + 4:at + 24] == want


# ---- the browser -----------------------------------------------------------------------------

def offer_sdp(rtp_port, ufrag, pwd, key):
    profile = "RTP/SAVPF" if key else "RTP/AVP"
    sdp = ("v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
           "a=group:BUNDLE 0\r\nm=audio %d %s 0\r\nc=IN IP4 127.0.0.1\r\n"
           "a=rtcp-mux\r\na=ice-ufrag:%s\r\na=ice-pwd:%s\r\na=mid:0\r\n"
           "a=rtpmap:0 PCMU/8000\r\n" % (rtp_port, profile, ufrag, pwd))
    if key:
        sdp += "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:%s\r\n" % base64.b64encode(key).decode()
    return sdp + "a=sendrecv\r\n"


async def guest_call(args, callee):
    domain, trunk, line = args[0], args[1], args[2]
    use_srtp = "srtp" in args
    host = "[::1]" if "ipv6" in args else "127.0.0.1"
    browser = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    browser.bind(("127.0.0.1", 0))
    ufrag = "%016x" % random.getrandbits(64)
    pwd = "%024x" % random.getrandbits(96)
    key = os.urandom(30) if use_srtp else b""
    async with websockets.connect("ws://%s:8080/" % host, open_timeout=5, ping_interval=None) as ws:
        await ws.send(json.dumps({
            "action": "web-sdp-packet", "domain": domain, "trunk": trunk, "line": line,
            "to": "", "sdp": {"type": "offer", "sdp": offer_sdp(browser.getsockname()[1], ufrag, pwd, key)}}))
        answer = candidate = None
        try:
            while answer is None or candidate is None:
                message = json.loads(await asyncio.wait_for(ws.recv(), 10))
                if "sdp" in message:
                    answer = message["sdp"]
                if "candidate" in message:
                    candidate = message["candidate"]
        except asyncio.TimeoutError:
            pass
        say("invite-reached", callee.invites[0][0] if callee.invites else "none")
        if answer is None or candidate is None:
            say("answer none")
            return
        missing = [l for l in ("a=group:BUNDLE audio", "a=rtcp-mux", "b=RS:0", "b=RR:0")
                   if l + "\r\n" not in answer]
        say("answer-lines", "ok" if not missing else "missing:" + ",".join(missing))
        server_ufrag = re.search(r"a=ice-ufrag:(\S+)", answer)
        server_pwd = re.search(r"a=ice-pwd:(\S+)", answer)
        say("answer-ice", "ok" if server_ufrag and server_pwd and
            answer.find("a=ice-pwd") < answer.find("a=sendrecv") else "missing")
        address, port = media_of(answer)
        say("candidate", candidate.strip())
        say("candidate-matches",
            candidate == "a=candidate:3410491555 1 udp 2113937161 %s %d typ host generation 0\r\n"
            % (address, port))

        # The connectivity check to the candidate.
        transaction = os.urandom(12)
        browser.sendto(stun_request("%s:%s" % (server_ufrag.group(1), ufrag), server_pwd.group(1),
                                    transaction), (address, port))
        stun = "none"
        end = time.time() + 3
        while time.time() < end and stun == "none":
            browser.settimeout(0.2)
            try:
                data, _ = browser.recvfrom(2048)
            except socket.timeout:
                continue
            if len(data) >= 20 and data[0] < 2 and data[8:20] == transaction:
                kind = struct.unpack("!H", data[:2])[0]
                stun = "ok" if kind == 0x0101 and stun_integrity_ok(data, server_pwd.group(1)) else "bad"
        say("stun", stun)

        # Media both ways for two seconds.
        sender = receiver = None
        if use_srtp:
            answer_key = re.search(r"a=crypto:\d+ AES_CM_128_HMAC_SHA1_80 inline:([A-Za-z0-9+/=]+)", answer)
            say("answer-crypto", "ok" if answer_key else "missing")
            if not answer_key:
                return
            sender = srtp_session(key, False)
            receiver = srtp_session(base64.b64decode(answer_key.group(1))[:30], True)
        media = threading.Thread(target=callee.media, args=(2.5,))
        media.start()
        received = decrypted = 0
        end = time.time() + 2.5
        seq = 1
        browser.setblocking(False)
        while time.time() < end:
            packet = struct.pack("!BBHII", 0x80, 0, seq, seq * 160, 0x7777) + b"\x55" * 160
            seq += 1
            browser.sendto(sender.protect(packet) if sender else packet, (address, port))
            await asyncio.sleep(0.02)
            try:
                while True:
                    data = browser.recv(2048)
                    if len(data) < 12 or data[0] & 0xC0 != 0x80:
                        continue
                    received += 1
                    if receiver and receiver.unprotect(data) is not None:
                        decrypted += 1
            except (BlockingIOError, socket.timeout):
                pass
        media.join()
        say("rtp-to-phone", "yes" if callee.rtp_received >= 20 else "no:%d" % callee.rtp_received)
        say("rtp-to-browser", "yes" if received >= 20 else "no:%d" % received)
        if use_srtp:
            say("srtp-to-browser", "yes" if decrypted >= 20 else "no:%d/%d" % (decrypted, received))

        await ws.send(json.dumps({"action": "web-info", "domain": domain, "trunk": trunk,
                                  "line": line, "dtmf": "5"}))
        await ws.send(json.dumps({"action": "web-endcall", "domain": domain, "trunk": trunk,
                                  "line": line}))
        end = time.time() + 5
        while time.time() < end and not any(r[0].startswith("BYE ") for r in callee.requests):
            await asyncio.sleep(0.05)
        info = [r for r in callee.requests if r[0].startswith("INFO ")]
        if info:
            say("info-length", info[0][1].get("content-length", ["?"])[0],
                json.dumps(info[0][2]))
        else:
            say("info-length none")
        say("bye-reached", "yes" if any(r[0].startswith("BYE ") for r in callee.requests) else "no")


async def refused(args, callee):
    domain, trunk, line = args[0], args[1], args[2]
    async with websockets.connect("ws://127.0.0.1:8080/", open_timeout=5, ping_interval=None) as ws:
        for bad in (line[:-1], line.upper(), ""):
            await ws.send(json.dumps({
                "action": "web-sdp-packet", "domain": domain, "trunk": trunk, "line": bad,
                "sdp": {"sdp": offer_sdp(40000, "u" * 16, "p" * 24, b"")}}))
        await ws.send(json.dumps({"action": "web-sdp-packet", "domain": domain, "trunk": trunk,
                                  "sdp": {"sdp": offer_sdp(40000, "u" * 16, "p" * 24, b"")}}))
        await asyncio.sleep(2)
    say("invite-reached", callee.invites[0][0] if callee.invites else "none")


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    callee = phone(args[3])
    say("register", callee.register())
    server = threading.Thread(target=callee.serve)
    server.start()
    try:
        asyncio.run(asyncio.wait_for((guest_call if mode == "call" else refused)(args, callee), 30))
    except Exception as error:  # a broken step ends the run with its reason
        say("error", type(error).__name__, error)
    callee.stop.set()
    server.join()


if __name__ == "__main__":
    main()
