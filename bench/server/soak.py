#!/usr/bin/env python3
"""Soak of the whole program: calls, registrations and page loads for a
number of minutes, with the program's resident memory and open descriptors
printed once a minute.

Writes a configuration of domain "localhost" with PHONES extensions (100
up, passwords "secret" + number) into a fresh folder, starts the built
program inside a private network namespace (only lo up; needs root and
iproute2) and runs the load from a second process in that namespace:

  - every phone registers with Digest; REGISTERS_PER_SECOND refreshes a
    second go round the phones (each a challenge and an answer);
  - CALLS_PER_MINUTE calls from one phone to another: the callee answers at
    once, the caller hangs up after HOLD seconds (no media);
  - a web log-in of the administrator every two seconds, each followed by a
    page (the status page, which also shows the memory report) and, for
    every other one, the log-out.

Each minute prints "minute M rss_kb R fds F" and what the load counted in
that minute (answered and failed calls, registrations and pages); then,
after the load, the same figures once more after a minute at rest, and the
memory report of the status page (table sizes) at the start and the end.

Usage: bench/server/soak.py [build-folder] [minutes] [phones]
"""
import hashlib
import http.cookiejar
import os
import random
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

CALLS_PER_MINUTE = 40
REGISTERS_PER_SECOND = 10
HOLD = 8
ADMIN_PASSWORD = "soak"
BASE_PORT = 6000


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


# ---- the program's side: configuration, start, measures -------------------

def write_row(folder, table, row_id, columns):
    path = os.path.join(folder, table)
    os.makedirs(path, exist_ok=True)
    body = "".join("<%s>%s</%s>" % (k, v, k) for k, v in columns.items())
    with open(os.path.join(path, "%d.xml" % row_id), "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<row>%s</row>\n' % body)


def write_index(folder, table, next_id):
    with open(os.path.join(folder, table, "index.txt"), "w") as f:
        f.write(str(next_id))


def make_configuration(folder, phones):
    write_row(folder, "domains", 1, {"name": "localhost"})
    write_row(folder, "domain_alias", 1, {"domain": 1, "name": "localhost"})
    for i in range(1, phones + 1):
        number = 99 + i
        write_row(folder, "users", i, {"alias": i, "domain": 1, "type": "extensions", "id": i})
        write_row(folder, "user_alias", i, {"user": i, "domain": 1, "name": number})
        write_row(folder, "extensions", i, {"password": "secret%d" % number})
    for t in ("users", "user_alias", "extensions"):
        write_index(folder, t, phones + 1)
    write_index(folder, "domains", 2)
    write_index(folder, "domain_alias", 2)
    with open(os.path.join(folder, "pbx.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<pbx-config>'
                "<version>5.1.0</version><pw_pass>%s</pw_pass>"
                "<extended_status>true</extended_status><max_udp_invite>100</max_udp_invite>"
                "<ip_tftp_port></ip_tftp_port><ip_snmp_port></ip_snmp_port></pbx-config>\n"
                % md5(ADMIN_PASSWORD))


def status_value(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def program_pid(launcher):
    """The program's own pid below `ip netns exec` (the same process after exec)."""
    return launcher.pid


def wait_port(pid, port, kind, seconds=30):
    wanted = "00000000:%04X" % port
    table = "/proc/%d/net/%s" % (pid, kind)
    end = time.time() + seconds
    while time.time() < end:
        try:
            with open(table) as f:
                if any(l.split()[1] == wanted for l in f.readlines()[1:]):
                    return True
        except OSError:
            pass
        time.sleep(0.1)
    return False


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../build-rel")
    minutes = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    phones = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    program = os.path.abspath(os.path.join(build, "vantrel"))
    namespace = "soak-%d" % os.getpid()
    base = tempfile.mkdtemp(prefix="soak-")
    folder = os.path.join(base, "run")
    os.makedirs(folder)
    make_configuration(folder, phones)
    subprocess.run(["ip", "netns", "add", namespace], check=True)
    server = None
    load = None
    try:
        subprocess.run(["ip", "netns", "exec", namespace, "ip", "link", "set", "lo", "up"], check=True)
        with open(os.path.join(base, "output.txt"), "w") as out:
            server = subprocess.Popen(["ip", "netns", "exec", namespace, program, "--no-daemon",
                                       "--dir", folder, "--default", "", "--http-port", "8080",
                                       "--https-port", "8443"], stdout=out, stderr=out)
        pid = program_pid(server)
        if not (wait_port(pid, 5060, "udp") and wait_port(pid, 8080, "tcp")):
            print("the program did not start; its output is in %s" % base)
            return 1
        time.sleep(2)
        print("program %s, %d phones, %d minutes; calls %d/min, registrations %d/s, a log-in "
              "every 2 s" % (program, phones, minutes, CALLS_PER_MINUTE, REGISTERS_PER_SECOND),
              flush=True)
        print("start rss_kb %d fds %d" % (status_value(pid, "VmRSS"), descriptors(pid)), flush=True)
        load = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable,
                                 os.path.abspath(__file__), "--load", str(minutes), str(phones)],
                                stdout=subprocess.PIPE, text=True)
        rss = []
        for line in load.stdout:
            line = line.rstrip("\n")
            if line.startswith("minute "):
                r = status_value(pid, "VmRSS")
                rss.append(r)
                print("%s rss_kb %d fds %d" % (line, r, descriptors(pid)), flush=True)
            else:
                print(line, flush=True)
        load.wait()
        time.sleep(60)
        print("rest rss_kb %d fds %d (a minute after the load)" % (status_value(pid, "VmRSS"),
                                                                  descriptors(pid)), flush=True)
        if len(rss) >= 3:
            tail = rss[len(rss) // 2:]
            slope = (tail[-1] - tail[0]) / max(1, len(tail) - 1)
            print("second half: %.1f kB a minute" % slope, flush=True)
        return 0
    finally:
        if load and load.poll() is None:
            load.kill()
        if server:
            server.terminate()
            try:
                server.wait(15)
            except subprocess.TimeoutExpired:
                server.kill()
        subprocess.run(["ip", "netns", "delete", namespace])
        shutil.rmtree(base, ignore_errors=True)


# ---- the load: phones and web clients inside the namespace ----------------

SERVER = ("127.0.0.1", 5060)
SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
       "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")


def parse(data):
    head = data.decode("latin-1").split("\r\n\r\n", 1)[0]
    lines = head.split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return lines[0], headers


def one(headers, name):
    return headers.get(name, [""])[0]


class counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, name):
        with self.lock:
            self.values[name] = self.values.get(name, 0) + 1

    def take(self):
        with self.lock:
            v, self.values = self.values, {}
        return v


class phone:
    def __init__(self, index):
        self.number = str(100 + index)
        self.port = BASE_PORT + index
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", self.port))
        self.cseq = 0

    def send(self, text):
        self.sock.sendto(text.encode(), SERVER)

    def request(self, method, uri, call_id, tag, to, auth="", body="", extra=""):
        self.cseq += 1
        kind = "Content-Type: application/sdp\r\n" if body else ""
        self.send("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK-%d;rport\r\n"
                  "Max-Forwards: 70\r\nFrom: <sip:%s@localhost>;tag=%s\r\nTo: %s\r\n"
                  "Call-ID: %s\r\nCSeq: %d %s\r\nContact: <sip:%s@127.0.0.1:%d>\r\n%s%s%s"
                  "Content-Length: %d\r\n\r\n%s"
                  % (method, uri, self.port, random.getrandbits(48), self.number, tag, to, call_id,
                     self.cseq, method, self.number, self.port, extra, auth, kind, len(body), body))
        return self.cseq

    def answer(self, first, headers, code, reason, extra="", body=""):
        text = "SIP/2.0 %d %s\r\n" % (code, reason)
        for name, label in (("via", "Via"), ("from", "From"), ("to", "To"), ("call-id", "Call-ID"),
                            ("cseq", "CSeq")):
            for value in headers.get(name, []):
                if name == "to" and code > 100 and ";tag=" not in value:
                    value += ";tag=b%s" % self.number
                text += "%s: %s\r\n" % (label, value)
        kind = "Content-Type: application/sdp\r\n" if body else ""
        self.send(text + extra + kind + "Content-Length: %d\r\n\r\n%s" % (len(body), body))

    def credentials(self, method, uri, challenge, name):
        nonce = re.search('nonce="([^"]*)"', challenge).group(1)
        response = md5(md5("%s:localhost:secret%s" % (self.number, self.number)) + ":" + nonce +
                       ":" + md5(method + ":" + uri))
        return ('%s: Digest username="%s",realm="localhost",nonce="%s",uri="%s",response="%s",'
                'algorithm=MD5\r\n' % (name, self.number, nonce, uri, response))


def run_phones(minutes, count, counted):
    phones = [phone(i) for i in range(count)]
    by_sock = {p.sock: p for p in phones}
    waiting = {}  # Call-ID -> (what, phone, sent at, extra)
    calls = {}    # Call-ID -> [caller, callee number, To, hang-up time]
    next_call = 0
    end = time.time() + minutes * 60
    next_register = time.time()
    register_round = 0
    call_interval = 60.0 / CALLS_PER_MINUTE
    next_call_at = time.time() + 5

    def register(p):
        call_id = "soak-reg-%s" % p.number
        p.request("REGISTER", "sip:localhost", call_id, "r" + p.number,
                  "<sip:%s@localhost>" % p.number, extra="Expires: 300\r\n")
        waiting[call_id] = ("register", p, time.time())

    while time.time() < end:
        now = time.time()
        while next_register <= now:
            register(phones[register_round % count])
            register_round += 1
            next_register += 1.0 / REGISTERS_PER_SECOND
        if now >= next_call_at and register_round >= count:
            caller = phones[next_call % count]
            callee = phones[(next_call + 1 + next_call // count) % count]
            if callee is caller:
                callee = phones[(next_call + 1) % count]
            call_id = "soak-call-%d" % next_call
            next_call += 1
            caller.request("INVITE", "sip:%s@localhost" % callee.number, call_id, "c%d" % next_call,
                           "<sip:%s@localhost>" % callee.number, body=SDP % (20000 + 2 * (next_call % 1000)))
            waiting[call_id] = ("invite", caller, now)
            calls[call_id] = [caller, callee.number, "", 0, "c%d" % next_call]
            next_call_at += call_interval
        for call_id, c in list(calls.items()):
            if c[3] and now >= c[3]:
                c[0].request("BYE", "sip:%s@localhost" % c[1], call_id, c[4], c[2])
                waiting[call_id] = ("bye", c[0], now)
                c[3] = 0
        for call_id, w in list(waiting.items()):
            if now - w[2] > 10:
                counted.add(w[0] + "s failed")
                del waiting[call_id]
                calls.pop(call_id, None)
        ready = select.select(list(by_sock), [], [], 0.02)[0]
        for s in ready:
            p = by_sock[s]
            try:
                data = s.recv(65535)
            except OSError:
                continue
            first, headers = parse(data)
            call_id = one(headers, "call-id")
            if first.startswith("SIP/2.0 "):
                code = int(first.split(" ")[1])
                method = one(headers, "cseq").split(" ")[-1]
                w = waiting.get(call_id)
                if code < 200 or not w:
                    continue
                if code in (401, 407):
                    header = "www-authenticate" if code == 401 else "proxy-authenticate"
                    name = "Authorization" if code == 401 else "Proxy-Authorization"
                    if method == "REGISTER":
                        p.request("REGISTER", "sip:localhost", call_id, "r" + p.number,
                                  "<sip:%s@localhost>" % p.number,
                                  p.credentials("REGISTER", "sip:localhost", one(headers, header), name),
                                  extra="Expires: 300\r\n")
                    elif method == "INVITE":
                        c = calls.get(call_id)
                        uri = "sip:%s@localhost" % c[1]
                        p.request("ACK", uri, call_id, c[4], one(headers, "to"))
                        p.request("INVITE", uri, call_id, c[4], "<%s>" % uri,
                                  p.credentials("INVITE", uri, one(headers, header), name),
                                  SDP % 30000)
                    continue
                del waiting[call_id]
                if method == "REGISTER":
                    counted.add("registrations" if code == 200 else "registrations failed")
                elif method == "INVITE":
                    c = calls.get(call_id)
                    uri = "sip:%s@localhost" % c[1]
                    p.request("ACK", uri, call_id, c[4], one(headers, "to"))
                    if code == 200:
                        c[2] = one(headers, "to")
                        c[3] = time.time() + HOLD
                        counted.add("calls")
                    else:
                        counted.add("calls failed")
                        calls.pop(call_id, None)
                elif method == "BYE":
                    calls.pop(call_id, None)
                continue
            method = first.split(" ")[0]
            if method == "INVITE":
                p.answer(first, headers, 180, "Ringing")
                p.answer(first, headers, 200, "OK", "Contact: <sip:%s@127.0.0.1:%d>\r\n" % (p.number, p.port),
                         SDP % (40000 + 2 * (p.port - BASE_PORT)))
            elif method in ("BYE", "CANCEL", "OPTIONS", "NOTIFY", "INFO", "UPDATE", "MESSAGE"):
                p.answer(first, headers, 200, "OK")


def run_web(minutes, counted, stop):
    index = 0
    end = time.time() + minutes * 60
    while time.time() < end and not stop.is_set():
        index += 1
        jar = http.cookiejar.CookieJar()
        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
        try:
            opener.open("http://127.0.0.1:8080/login.htm", timeout=10).read()
            form = urllib.parse.urlencode({"login": "1", "login_account": "admin",
                                           "login_password": ADMIN_PASSWORD}).encode()
            opener.open("http://127.0.0.1:8080/login.htm", form, timeout=10).read()
            page = opener.open("http://127.0.0.1:8080/reg_status.htm", timeout=10).read()
            counted.add("pages" if b"<pre>" in page else "pages failed")
            if index % 2 == 0:
                opener.open("http://127.0.0.1:8080/logout.htm", timeout=10).read()
        except OSError:
            counted.add("pages failed")
        time.sleep(2)


def memory_report():
    """The memory report of the status page, its lines joined."""
    jar = http.cookiejar.CookieJar()
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
    try:
        opener.open("http://127.0.0.1:8080/login.htm", timeout=10).read()
        form = urllib.parse.urlencode({"login": "1", "login_account": "admin",
                                       "login_password": ADMIN_PASSWORD}).encode()
        opener.open("http://127.0.0.1:8080/login.htm", form, timeout=10).read()
        page = opener.open("http://127.0.0.1:8080/reg_status.htm", timeout=10).read().decode("latin-1")
        m = re.search("<pre>(.*?)</pre>", page, re.S)
        return " | ".join(l.strip() for l in m.group(1).splitlines() if l.strip()) if m else "(none)"
    except OSError as e:
        return "(no report: %s)" % e


WATCHED = ("sessions", "timeout_objects", "pending_packets", "calls", "legs", "ext_cdr", "ivr_cdr",
           "trunk_cdr")


def watched_counts():
    """A few counts of the memory report that grow with the load, as "name=N"."""
    report = memory_report()
    out = []
    for name in WATCHED:
        m = re.search(r"(?:^| \| )%s: (?:idx=\d+ size=)?(\d+)" % name, report)
        out.append("%s=%s" % (name, m.group(1) if m else "?"))
    return " ".join(out)


def load(minutes, count):
    counted = counters()
    stop = threading.Event()
    print("memory report at the start: %s" % memory_report(), flush=True)
    workers = [threading.Thread(target=run_phones, args=(minutes, count, counted)),
               threading.Thread(target=run_web, args=(minutes, counted, stop))]
    for w in workers:
        w.start()
    for minute in range(1, minutes + 1):
        time.sleep(60)
        v = counted.take()
        print("minute %d calls %d/%d registrations %d/%d pages %d/%d %s"
              % (minute, v.get("calls", 0), v.get("calls failed", 0) + v.get("invites failed", 0),
                 v.get("registrations", 0), v.get("registrations failed", 0) + v.get("registers failed", 0),
                 v.get("pages", 0), v.get("pages failed", 0), watched_counts()), flush=True)
    stop.set()
    for w in workers:
        w.join()
    print("memory report at the end: %s" % memory_report(), flush=True)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--load":
        load(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit(main())
