#!/usr/bin/python3
"""Websocket commands against the running program, with SIP phones 100, 101
and 102 of "localhost" on loopback; every wait is bounded and each row
prints "row NAME ok" or "row NAME failed: WHY".

  websocket_commands.py rows
      The phones register (password "secret" + number) from UDP ports 5091,
      5092 and 5093; 101 answers every INVITE. Sessions come from the web
      log-in (100 and 102 with web password "web" + number, the domain
      administrator "otheradmin" of another domain with "otherpw"); without
      a log-in that gives sessions the run prints "login unavailable"
      and stops. Call 1: 100 calls 101; call 2: 102 calls 101. Then one
      table of (session, command) -> what the phones and the websocket
      receive, and the web phone: logged-in 100 calls 101 with
      "sdp-packet", 101 hangs up, the client answers {"bye":"true"} with
      "bye-response".
"""
import asyncio
import json
import os
import queue
import random
import re
import socket
import sys
import threading
import time
import urllib.parse

import websockets

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webrtc_peers import md5, parse, say  # noqa: E402

SERVER = ("127.0.0.1", 5060)
HTTP = ("127.0.0.1", 8080)


def row(name, ok, why=""):
    print("row %s %s" % (name, "ok" if ok else "failed: " + why))
    sys.stdout.flush()


# ---- phones ----------------------------------------------------------------------------------

class sip_phone:
    """A UDP phone: one receiver thread answers requests (INVITE with an
    SDP answer, everything else with 200) and keeps them; responses go to
    a queue for the transaction that waits for them."""

    def __init__(self, user, port):
        self.user = user
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.tag = "%08x" % random.getrandbits(32)
        self.requests = []
        self.responses = queue.Queue()
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.dialogs = {}  # Call-ID -> what an in-dialog request needs
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def contact(self):
        return "<sip:%s@127.0.0.1:%d>" % (self.user, self.port)

    def serve(self):
        while not self.stop.is_set():
            self.sock.settimeout(0.1)
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            first, headers, body = parse(data)
            if first.startswith("SIP/2.0"):
                self.responses.put((int(first.split(" ")[1]), headers, body))
                continue
            if first.startswith("ACK "):
                continue
            with self.lock:
                self.requests.append((first, headers, body))
            self.answer(first, headers, source)

    def answer(self, first, headers, source):
        text = "SIP/2.0 200 OK\r\n"
        for value in headers.get("via", []):
            text += "Via: %s\r\n" % value
        to = headers["to"][0]
        if ";tag=" not in to:
            to += ";tag=%s" % self.tag
        text += "From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %s\r\nContact: %s\r\n" % (
            headers["from"][0], to, headers["call-id"][0], headers["cseq"][0], self.contact())
        body = ""
        if first.startswith("INVITE "):
            call_id = headers["call-id"][0]
            if call_id not in self.dialogs:
                contact = re.search(r"<([^>]+)>", headers.get("contact", ["<sip:127.0.0.1>"])[0])
                self.dialogs[call_id] = {"uri": contact.group(1), "from": to,
                                         "to": headers["from"][0], "cseq": 1}
            body = self.sdp("sendrecv")
            text += "Content-Type: application/sdp\r\n"
        text += "Content-Length: %d\r\n\r\n%s" % (len(body), body)
        self.sock.sendto(text.encode(), source)

    def sdp(self, direction):
        return ("v=0\r\no=- 1 %d IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=%s\r\n"
                % (random.getrandbits(16), 40000 + self.port % 1000 * 2, direction))

    def final(self, seconds, call_id, cseq):
        """The final response of the transaction (late answers of earlier
        ones are passed over)."""
        end = time.time() + seconds
        while time.time() < end:
            try:
                code, headers, body = self.responses.get(timeout=max(0.05, end - time.time()))
            except queue.Empty:
                break
            if code >= 200 and headers.get("call-id") == [call_id] and headers.get("cseq") == [cseq]:
                return code, headers, body
        return 0, {}, ""

    def request(self, method, uri, headers, body="", seconds=5):
        """Sends the request, answering a Digest challenge once; the final
        response."""
        branch = "z9hG4bK%08x" % random.getrandbits(32)
        auth = ""
        for _ in range(2):
            text = "%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n" % (
                method, uri, self.port, branch)
            text += headers + auth + "Max-Forwards: 70\r\nContact: %s\r\n" % self.contact()
            if body:
                text += "Content-Type: application/sdp\r\n"
            text += "Content-Length: %d\r\n\r\n%s" % (len(body), body)
            self.sock.sendto(text.encode(), SERVER)
            call_id = re.search(r"Call-ID: (\S+)", headers).group(1)
            cseq = re.search(r"CSeq: ([^\r]+)", headers).group(1)
            code, answer, answer_body = self.final(seconds, call_id, cseq)
            if code not in (401, 407):
                return code, answer, answer_body
            name = "www-authenticate" if code == 401 else "proxy-authenticate"
            fields = dict(re.findall(r'(\w+)="?([^",]*)"?', answer[name][0]))
            ha1 = md5("%s:%s:secret%s" % (self.user, fields.get("realm", ""), self.user))
            response = md5("%s:%s:%s" % (ha1, fields.get("nonce", ""), md5("%s:%s" % (method, uri))))
            auth = ('%s: Digest username="%s",realm="%s",nonce="%s",uri="%s",response="%s",'
                    'algorithm=MD5\r\n' % ("Authorization" if code == 401 else "Proxy-Authorization",
                                           self.user, fields.get("realm", ""),
                                           fields.get("nonce", ""), uri, response))
            branch = "z9hG4bK%08x" % random.getrandbits(32)
            if method == "INVITE":
                self.ack(uri, answer, branch_of(answer))
            # The challenged request again, one CSeq on.
            number = int(cseq.split(" ")[0])
            headers = headers.replace("CSeq: %s" % cseq, "CSeq: %d %s" % (number + 1, method))
        return code, answer, answer_body

    def ack(self, uri, answer, branch):
        text = ("ACK %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\nFrom: %s\r\n"
                "To: %s\r\nCall-ID: %s\r\nCSeq: %s ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"
                % (uri, self.port, branch, answer["from"][0], answer["to"][0], answer["call-id"][0],
                   answer["cseq"][0].split(" ")[0]))
        self.sock.sendto(text.encode(), SERVER)

    def register(self):
        aor = "sip:%s@localhost" % self.user
        code, _, _ = self.request(
            "REGISTER", "sip:127.0.0.1",
            "From: <%s>;tag=%s\r\nTo: <%s>\r\nCall-ID: r%08x@127.0.0.1\r\nCSeq: 1 REGISTER\r\n"
            "Expires: 120\r\n" % (aor, self.tag, aor, random.getrandbits(32)))
        return code

    def call(self, to):
        """An INVITE to the number, ACKed; the Call-ID once answered."""
        call_id = "c%08x@127.0.0.1" % random.getrandbits(32)
        uri = "sip:%s@localhost" % to
        code, answer, _ = self.request(
            "INVITE", uri, "From: <sip:%s@localhost>;tag=%s\r\nTo: <%s>\r\nCall-ID: %s\r\n"
            "CSeq: 1 INVITE\r\n" % (self.user, self.tag, uri, call_id), self.sdp("sendrecv"), 10)
        if code != 200:
            return ""
        contact = re.search(r"<([^>]+)>", answer.get("contact", ["<%s>" % uri])[0]).group(1)
        self.dialogs[call_id] = {"uri": contact, "from": answer["from"][0], "to": answer["to"][0],
                                 "cseq": 2}
        self.ack(contact, answer, "z9hG4bK%08x" % random.getrandbits(32))
        return call_id

    def in_dialog(self, call_id, method, body=""):
        d = self.dialogs[call_id]
        d["cseq"] += 2  # past a challenged attempt
        code, answer, _ = self.request(
            method, d["uri"], "From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
            % (d["from"], d["to"], call_id, d["cseq"], method), body)
        if method == "INVITE" and code == 200:
            self.ack(d["uri"], answer, "z9hG4bK%08x" % random.getrandbits(32))
        return code

    def taken(self):
        """The requests received since the last call, as "METHOD[ event]"."""
        with self.lock:
            got, self.requests = self.requests, []
        out = []
        for first, headers, _ in got:
            method = first.split(" ")[0]
            event = headers.get("event", [""])[0]
            out.append(method + (" " + event if event else ""))
        return out

    def close(self):
        self.stop.set()
        self.thread.join()


def branch_of(answer):
    found = re.search(r"branch=([^;\s]+)", answer.get("via", [""])[0])
    return found.group(1) if found else "z9hG4bK0"


# ---- web log-in ------------------------------------------------------------------------------

def http(method, path, cookie="", body=""):
    """One request on a fresh connection: the status line, the head and the
    session cookie the answer sets."""
    s = socket.create_connection(HTTP, timeout=10)
    text = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" % (method, path)
    if cookie:
        text += "Cookie: session=%s\r\n" % cookie
    if body:
        text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n" % len(body)
    s.sendall((text + "\r\n" + body).encode())
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except socket.timeout:
        pass
    s.close()
    head = data.split(b"\r\n\r\n")[0].decode(errors="replace")
    found = re.search(r"(?im)^Set-Cookie:\s*session=([^;\s]+)", head)
    return head.split("\r\n")[0], head, found.group(1) if found else ""


def log_in(account, password):
    """The session id of a log-in by the form (its answer's cookie), or ""
    when none is given."""
    http("GET", "/login.htm")
    form = urllib.parse.urlencode({"login": "1", "login_account": account, "login_password": password})
    status, head, session = http("POST", "/login.htm", "", form)
    if " 302 " not in status:
        return ""
    return session


# ---- the table -------------------------------------------------------------------------------

async def connect(session):
    headers = {"Cookie": "session=%s" % session} if session else {}
    return await websockets.connect("ws://127.0.0.1:8080/", open_timeout=5, ping_interval=None,
                                    extra_headers=headers)


async def settle(phones):
    """Waits until the phones have had no request for half a second (3 s
    at most), then forgets what they got."""
    end = time.time() + 3
    seen = -1
    while time.time() < end:
        count = sum(len(p.requests) for p in phones)
        if count == seen:
            break
        seen = count
        await asyncio.sleep(0.5)
    for p in phones:
        p.taken()


async def frames_within(ws, seconds):
    out = []
    end = time.time() + seconds
    while time.time() < end:
        try:
            out.append(await asyncio.wait_for(ws.recv(), max(0.05, end - time.time())))
        except asyncio.TimeoutError:
            break
    return out


async def rows(phones):
    p100, p101, p102 = phones
    # The log-ins in parallel: each answer is held back a second.
    loop = asyncio.get_running_loop()
    logins = {"user100": ("100", "web100"), "user102": ("102", "web102"),
              "other-admin": ("otheradmin@other.example", "otherpw")}
    ids = await asyncio.gather(*(loop.run_in_executor(None, log_in, *a) for a in logins.values()))
    sessions = dict(zip(logins, ids), none="")
    if not all(sessions[k] for k in ("user100", "user102", "other-admin")):
        say("login unavailable")
        return
    call1 = p100.call("101")
    call2 = p102.call("101")
    say("calls", "up" if call1 and call2 else "failed")
    if not call1 or not call2:
        return
    await settle(phones)
    sockets = {name: await connect(s) for name, s in sessions.items()}
    def state(text):
        # The account's state document: its messages, calls and the state of
        # the accounts of its domain, all three phones registered.
        try:
            doc = json.loads(text)
        except ValueError:
            return False
        accounts = {a.get("account"): a for a in doc.get("accounts", [])}
        return (doc.get("action") == "domain-state" and doc.get("messages") == []
                and isinstance(doc.get("calls"), list)
                and all(accounts.get(n, {}).get("registered") is True for n in ("100", "101", "102")))

    def phone_hold():
        p100.in_dialog(call1, "INVITE", p100.sdp("sendonly"))

    # (name, session, command, frames the client gets, requests each phone
    # gets, what the phone does then). Call objects are numbered from 1 in
    # a fresh program: call 1 is 100 with 101, call 2 is 102 with 101.
    table = [
        ("get-users-without-session", "none", {"action": "get-users"}, [], {}, None),
        ("get-users", "user100", {"action": "get-users"}, [state], {}, None),
        ("action-case", "user100", {"action": "Get-Users"}, [], {}, None),
        ("second-member-null", "user100", '{"action":"probe-null","candidate":null}', [], {}, None),
        ("hold", "user100", {"action": "hold-call", "id": "1"}, [], {"100": ["NOTIFY hold"]}, phone_hold),
        ("hold-again", "user100", {"action": "hold-call", "id": "1"}, [], {"100": ["NOTIFY talk"]}, None),
        ("hold-id-number", "user100", '{"action":"hold-call","id":1}', [], {}, None),
        ("hold-foreign", "user102", {"action": "hold-call", "id": "1"}, [], {}, None),
        ("clear-other-domain-admin", "other-admin", {"action": "clear-call", "id": "1"}, [], {}, None),
        ("clear-foreign", "user102", {"action": "clear-call", "id": "1"}, [], {}, None),
        ("att-transfer-foreign-id2", "user100",
         {"action": "att-transfer", "id": "1", "id2": "2", "from": "100", "to": "101"}, [], {}, None),
        ("rec-on", "user100", {"action": "rec-call", "id": "1", "startstop": "on"}, [], {}, None),
        ("rec-off", "user100", {"action": "rec-call", "id": "1", "startstop": "off"}, [], {}, None),
        ("rec-x", "user100", {"action": "rec-call", "id": "1", "startstop": "x"}, [], {}, None),
    ]
    pushes = []
    for name, who, command, want_frames, want_requests, then in table:
        ws = sockets[who]
        await ws.send(command if isinstance(command, str) else json.dumps(command))
        got = await frames_within(ws, 0.5)
        # What is expected may take longer on a busy machine: up to 3 s.
        end = time.time() + 3
        while time.time() < end and any(len(p.requests) < len(want_requests.get(p.user, []))
                                         for p in phones):
            await asyncio.sleep(0.05)
        # The state pushes of a watching connection (user state on every
        # change of an account of its domain, the call list on every call
        # change) come between the answers; they are checked apart.
        pushed = [t for t in got if t.startswith(('{"action":"user-state"', '{"action":"call-state"'))]
        pushes.extend(pushed)
        got = [t for t in got if t not in pushed]
        problems = []
        if len(got) != len(want_frames) or not all(
                w(g) if callable(w) else g == w for g, w in zip(got, want_frames)):
            problems.append("frames %r" % got)
        for p in phones:
            requests = p.taken()
            if requests != want_requests.get(p.user, []):
                problems.append("%s got %r" % (p.user, requests))
        row(name, not problems, "; ".join(problems))
        if then:
            await loop.run_in_executor(None, then)
            await settle(phones)

    # 100's connection watches the accounts of its domain since "get-users":
    # it heard 100 put on hold, and the call list with the recording on.
    held = [t for t in pushes if t.startswith('{"action":"user-state","account":"100"') and '"holding"' in t]
    row("push-user-state", bool(held), "pushes %r" % pushes)
    recording = [t for t in pushes if t.startswith('{"action":"call-state"') and '"rec":"adhoc"' in t]
    row("push-call-state", bool(recording), "pushes %r" % pushes)

    # The calls end; then the web phone of 100 calls 101.
    for p, call_id in ((p100, call1), (p102, call2)):
        p.in_dialog(call_id, "BYE")
    await settle(phones)
    ws = sockets["user100"]
    offer = ("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
             "m=audio 47000 RTP/AVP 0\r\nc=IN IP4 127.0.0.1\r\na=rtcp-mux\r\n"
             "a=ice-ufrag:%s\r\na=ice-pwd:%s\r\na=mid:0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n"
             % ("u" * 16, "p" * 24))
    await ws.send(json.dumps({"action": "sdp-packet", "to": "101", "sdp": {"type": "offer", "sdp": offer}}))
    answer = None
    end = time.time() + 10
    while answer is None and time.time() < end:
        for text in await frames_within(ws, 0.5):
            if "sdp" in json.loads(text):
                answer = text
    invites = [r for r in p101.requests if r[0].startswith("INVITE ")]
    row("web-phone-invite", bool(invites), "101 got %r" % p101.taken())
    row("web-phone-answer", answer is not None, "no answer")
    # The dialog of the INVITE that 101 got last.
    web_call = list(p101.dialogs)[-1] if invites else ""
    if not web_call:
        return
    p101.taken()
    await loop.run_in_executor(None, p101.in_dialog, web_call, "BYE")
    got = []
    end = time.time() + 3
    while time.time() < end and not any(json.loads(t) == {"bye": "true"} for t in got):
        got += await frames_within(ws, 0.1)
    row("web-phone-bye", any(json.loads(t) == {"bye": "true"} for t in got), "frames %r" % got)
    await ws.send(json.dumps({"action": "bye-response"}))
    await asyncio.sleep(0.5)
    for s in sockets.values():
        await s.close()


def main():
    phones = [sip_phone(user, port) for user, port in (("100", 5091), ("101", 5092), ("102", 5093))]
    try:
        codes = [p.register() for p in phones]
        say("register", *codes)
        if codes == [200, 200, 200]:
            asyncio.run(asyncio.wait_for(rows(phones), 90))
    except Exception as error:  # a broken step ends the run with its reason
        say("error", type(error).__name__, error)
    for p in phones:
        p.close()


if __name__ == "__main__":
    main()
