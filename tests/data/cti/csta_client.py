# A CSTA client over TCP or TLS against the running program. Usage:
#   csta_client.py PORT tcp|tls all|restart|events|call
# Prints one "name: result" line per case.
import re
import socket
import ssl
import struct
import random
import sys
import threading
import time

PORT = int(sys.argv[1])
SECURE = sys.argv[2] == "tls"
PHASE = sys.argv[3]
ED4 = "http://www.ecma-international.org/standards/ecma-323/csta/ed4"


def connect():
    s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
    if SECURE:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        s = ctx.wrap_socket(s)
    return s


def frame(invoke, xml):
    xml = xml.encode()
    return struct.pack(">HH", 0, 8 + len(xml)) + invoke.encode() + xml


class client:
    def __init__(self):
        self.s = connect()
        self.s.settimeout(0.4)
        self.buffer = b""
        self.invoke = 100

    def send(self, *frames):
        self.s.sendall(b"".join(frames))

    # The frames that arrive until `done` holds for them, or else until
    # nothing more comes for a while: a list of (invoke id, xml text, frame
    # size).
    def receive(self, done=None, quiet=0.4, most=5.0):
        end = time.time() + most
        self.s.settimeout(quiet)
        out = []
        while time.time() < end:
            while len(self.buffer) >= 8:
                length = struct.unpack(">H", self.buffer[2:4])[0]
                if length > len(self.buffer):
                    break
                out.append((self.buffer[4:8].decode(), self.buffer[8:length].decode(), length))
                self.buffer = self.buffer[length:]
            if done and done(out):
                break
            try:
                chunk = self.s.recv(65536)
            except (socket.timeout, ssl.SSLWantReadError):
                break
            if not chunk:
                break
            self.buffer += chunk
        return out

    # One request and its answer (with a device list: up to its last segment).
    def ask(self, xml, behind=b""):
        self.invoke += 1
        invoke = "%04d" % self.invoke
        self.send(frame(invoke, xml) + behind)

        def done(frames):
            if not frames:
                return False
            if "GetSwitchingFunctionDevicesResponse" in frames[0][1]:
                return "<lastSegment>true</lastSegment>" in frames[-1][1]
            return True
        got = self.receive(done)
        if got and got[0][0] != invoke:
            return "wrong invoke id " + got[0][0]
        return got


def name_of(xml):
    m = re.search(r"<operation>([^<]*)</operation>", xml)
    if m:
        return m.group(1)
    m = re.search(r"\?>\s*<([A-Za-z]+)", xml)
    return m.group(1) if m else "?"


def value(xml, element):
    m = re.search("<%s>([^<]*)</%s>" % (element, element), xml)
    return m.group(1) if m else ""


def start_xml(user, password, domain, duration=None):
    xml = ('<StartApplicationSession xmlns="http://www.ecma-international.org/standards/ecma-354/'
           'appl_session"><applicationInfo><applicationID>console</applicationID>'
           '<applicationSpecificInfo><csta:SessionLoginInfo xmlns:csta="%s"><csta:userName>%s'
           '</csta:userName><csta:password>%s</csta:password><csta:domain>%s</csta:domain>'
           '</csta:SessionLoginInfo></applicationSpecificInfo></applicationInfo>'
           '<requestedProtocolVersions><protocolVersion>%s</protocolVersion>'
           '</requestedProtocolVersions>' % (ED4, user, password, domain, ED4))
    if duration is not None:
        xml += "<requestedSessionDuration>%s</requestedSessionDuration>" % duration
    return xml + "</StartApplicationSession>"


def monitor_xml(device, root="MonitorStart"):
    declare = "xmlns:" + root.split(":")[0] if ":" in root else "xmlns"
    return ('<%s %s="%s"><monitorObject><deviceObject>%s</deviceObject></monitorObject>'
            '</%s>' % (root, declare, ED4, device, root))


def stop_monitor_xml(ref):
    return '<MonitorStop xmlns="%s"><monitorCrossRefID>%s</monitorCrossRefID></MonitorStop>' % (ED4, ref)


def case(name, result):
    print("%s: %s" % (name, result), flush=True)


def login(user, password, domain, duration=None):
    c = client()
    got = c.ask(start_xml(user, password, domain, duration))
    return c, got


def start_result(got):
    if isinstance(got, str) or len(got) != 1:
        return repr(got)
    xml = got[0][1]
    if name_of(xml) != "StartApplicationSessionPosResponse":
        return name_of(xml)
    return "granted %s" % value(xml, "actualSessionDuration")


def monitor(c, device, root="MonitorStart"):
    got = c.ask(monitor_xml(device, root))
    if isinstance(got, str) or len(got) != 1:
        return repr(got), ""
    return name_of(got[0][1]), value(got[0][1], "monitorCrossRefID")


def first_name(c, xml):
    got = c.ask(xml)
    return name_of(got[0][1]) if got and not isinstance(got, str) else repr(got)


def frames_until(c, names, most=5.0):
    """The frames that arrive until one of each root name has come."""
    return c.receive(lambda frames: all(any(name_of(x) == n for _, x, _ in frames) for n in names),
                     quiet=most, most=most)


def register(expires):
    """REGISTER 100@localhost from a python3 phone (Digest), Expires as given."""
    sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/admin")
    import directory_phones
    p = directory_phones.phone(5062)
    aor = "sip:100@localhost"
    uri = "sip:127.0.0.1"
    head = "Expires: %d\r\n" % expires
    p.request("REGISTER", uri, aor, aor, head)
    code, headers, _ = p.final(5)
    if code == 401:
        auth = directory_phones.digest(headers["www-authenticate"][0], "REGISTER", uri, "100",
                                       "sip100")
        p.request("REGISTER", uri, aor, aor, head + "Authorization: %s\r\n" % auth)
        code, headers, _ = p.final(5)
    p.sock.close()
    return code


class sip_phone:
    """A registered python3 phone on 127.0.0.1 that answers every request of
    the exchange with 200 (an INVITE with its SDP) and writes down each one
    as "METHOD direction"."""

    def __init__(self, user, password, port):
        sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/admin")
        import directory_phones
        self.dp = directory_phones
        self.user, self.password, self.port = user, password, port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.tag = "t%s" % user
        self.call_id = "call-%s-%d@127.0.0.1" % (user, port)
        self.cseq = 0
        self.seen = []
        self.answers = []
        self.stop = False
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def sdp(self, direction="sendrecv"):
        return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=%s\r\n"
                % (self.port + 1000, direction))

    def send(self, text, to=("127.0.0.1", 5060)):
        self.sock.sendto(text.encode(), to)

    def serve(self):
        self.sock.settimeout(0.1)
        while not self.stop:
            try:
                data, source = self.sock.recvfrom(65535)
            except socket.timeout:
                continue
            first, headers = self.dp.parse(data)
            if first.startswith("SIP/2.0"):
                self.answers.append((self.dp.code_of(first), headers, data.decode(errors="replace")))
                continue
            method = first.split(" ")[0]
            if method == "ACK":
                continue
            body = data.decode(errors="replace").split("\r\n\r\n", 1)[-1]
            m = re.search(r"a=(sendrecv|sendonly|recvonly|inactive)", body)
            self.seen.append(method + (" " + m.group(1) if m and method == "INVITE" else ""))
            to = headers["to"][0] + ("" if "tag=" in headers["to"][0] else ";tag=" + self.tag)
            answer = "" if method != "INVITE" else self.sdp()
            reply = "SIP/2.0 200 OK\r\n"
            for name in ("via", "from", "call-id", "cseq"):
                for v in headers.get(name, []):
                    reply += "%s: %s\r\n" % (name.capitalize(), v)
            reply += ("To: %s\r\nContact: <sip:%s@127.0.0.1:%d>\r\n%sContent-Length: %d\r\n\r\n%s"
                      % (to, self.user, self.port,
                         "Content-Type: application/sdp\r\n" if answer else "", len(answer), answer))
            self.sock.sendto(reply.encode(), source)

    def request(self, method, uri, to, extra="", body="", cseq=None, branch=None):
        if cseq is None:
            self.cseq += 1
            cseq = self.cseq
        branch = branch or "z9hG4bK%08x" % random.getrandbits(32)
        self.send("%s %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=%s;rport\r\n"
                  "From: <sip:%s@localhost>;tag=%s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n"
                  "Contact: <sip:%s@127.0.0.1:%d>\r\nMax-Forwards: 70\r\n%s"
                  "Content-Length: %d\r\n\r\n%s"
                  % (method, uri, self.port, branch, self.user, self.tag, to, self.call_id, cseq,
                     method if method != "ACK" else "ACK", self.user, self.port, extra,
                     len(body), body))
        return branch

    def final(self, seconds=5):
        end = time.time() + seconds
        while time.time() < end:
            for a in list(self.answers):
                self.answers.remove(a)
                if a[0] >= 200:
                    return a
            time.sleep(0.02)
        return (0, {}, "")

    def authorised(self, method, uri, to, extra="", body=""):
        """The request, once more with Digest when challenged; its final answer."""
        branch = self.request(method, uri, to, extra, body)
        code, headers, raw = self.final()
        if code in (401, 407):
            if method == "INVITE":
                self.request("ACK", uri, to + ";tag=" + re.search(r"tag=([^;>\s]+)",
                             headers["to"][0]).group(1), cseq=self.cseq, branch=branch)
            name = "www-authenticate" if code == 401 else "proxy-authenticate"
            field = "Authorization" if code == 401 else "Proxy-Authorization"
            auth = self.dp.digest(headers[name][0], method, uri, self.user, self.password)
            self.request(method, uri, to, extra + "%s: %s\r\n" % (field, auth), body)
            code, headers, raw = self.final()
        return code, headers, raw

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


def until(check, seconds=5.0):
    end = time.time() + seconds
    while time.time() < end and not check():
        time.sleep(0.05)
    return check()


if PHASE == "call":
    # 100 calls 101; a console logged in as 101 watches 101 and steers the
    # call; a session of 300, which 101's list does not name, may not.
    import threading
    a = sip_phone("100", "sip100", 5072)
    b = sip_phone("101", "sip101", 5074)
    for p in (a, b):
        p.call_id = "reg-" + p.call_id
        case("register_" + p.user, p.authorised("REGISTER", "sip:127.0.0.1", "<sip:%s@localhost>"
                                                % p.user, "Expires: 60\r\n")[0])
        p.call_id = p.call_id[4:]
    c, _ = login("101", "pw101", "localhost")
    monitor(c, "101@localhost")
    code, headers, raw = a.authorised("INVITE", "sip:101@localhost", "<sip:101@localhost>",
                                      "Content-Type: application/sdp\r\n", a.sdp())
    if code == 200:
        contact = re.search(r"<([^>]+)>", headers["contact"][0]).group(1)
        a.request("ACK", contact, headers["to"][0], cseq=a.cseq)
    got = frames_until(c, ["EstablishedEvent"])
    call_id = ""
    for _, x, _ in got:
        if name_of(x) == "EstablishedEvent":
            call_id = re.search(r"<callID>([^<]*)</callID>", x).group(1)
    case("call", "%d %s" % (code, "callID" if call_id else "no EstablishedEvent"))
    b.seen.clear()

    def call_request(session, root, holder, device="101@localhost"):
        session.invoke += 1
        session.send(frame("%04d" % session.invoke, '<%s xmlns="%s"><%s><callID>%s</callID>'
                           '<deviceID>%s</deviceID></%s></%s>'
                           % (root, ED4, holder, call_id, device, holder, root)))

    call_request(c, "HoldCall", "callToBeHeld")
    got = frames_until(c, ["HoldCallResponse", "HeldEvent"])
    # The hold is taken as 101's phone's own: the exchange asks no phone
    # for a new offer.
    time.sleep(0.5)
    case("hold", " ".join(sorted(set(name_of(x) for _, x, _ in got))) + " | " +
         " ".join(a.seen + b.seen))
    call_request(c, "RetrieveCall", "callToBeRetrieved")
    got = frames_until(c, ["RetrieveCallResponse", "EstablishedEvent"])
    time.sleep(0.5)
    case("retrieve", " ".join(sorted(set(name_of(x) for _, x, _ in got))) + " | " +
         " ".join(a.seen + b.seen))
    other, _ = login("300", "pw300", "localhost")
    call_request(other, "ClearConnection", "connectionToBeCleared")
    refused = other.receive(lambda frames: frames)
    time.sleep(0.3)
    case("clear_refused", " ".join(name_of(x) for _, x, _ in refused) + " | " +
         " ".join(a.seen + b.seen))
    call_request(c, "ClearConnection", "connectionToBeCleared")
    got = frames_until(c, ["ClearConnectionResponse", "ConnectionClearedEvent"])
    until(lambda: "BYE" in a.seen and "BYE" in b.seen)
    case("clear", " ".join(sorted(set(name_of(x) for _, x, _ in got))) + " | 100 " +
         " ".join(a.seen) + " | 101 " + " ".join(b.seen))
    for p in (a, b):
        p.close()
    sys.exit(0)

if PHASE == "events":
    # 100 monitors itself; SOAP from the trusted address, its phone and its
    # own requests change what the monitor sees.
    import subprocess
    c, _ = login("100", "pw100", "localhost")
    ref = monitor(c, "100@localhost")[1]
    envelope = ('<env:Envelope xmlns:env="http://schemas.xmlsoap.org/soap/envelope/"><env:Body>'
                '<csta:setforwarding xmlns:csta="%s"><csta:device>100</csta:device>'
                '<csta:forwardingType>forwardImmediate</csta:forwardingType>'
                '<csta:activateForward>true</csta:activateForward>'
                '<csta:forwardDN>0301234</csta:forwardDN></csta:setforwarding></env:Body>'
                '</env:Envelope>' % ED4)
    posted = subprocess.run(["curl", "-s", "-m", "5", "-o", "/dev/null", "-w", "%{http_code}",
                             "-H", "Content-Type: text/xml", "--data-binary", envelope,
                             "http://127.0.0.1:%d/" % PORT], capture_output=True, text=True)
    got = frames_until(c, ["ForwardingEvent"])
    case("soap_forwarding", posted.stdout + " " + " ".join(
        "%s %s %s to=%s" % (i, name_of(x), value(x, "monitorCrossRefID") == ref,
                            value(x, "forwardTo")) for i, x, _ in got))
    for name, expires, event in [("register", 120, "BackInServiceEvent"),
                                 ("unregister", 0, "OutOfServiceEvent")]:
        code = register(expires)
        got = frames_until(c, [event])
        case(name, "%d %s" % (code, " ".join("%s %s" % (i, name_of(x)) for i, x, _ in got)))
    c.invoke += 1
    c.send(frame("%04d" % c.invoke, '<SetDoNotDisturb xmlns="%s"><device>100@localhost</device>'
                 '<doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>' % ED4))
    got = frames_until(c, ["DoNotDisturbEvent", "SetDoNotDisturbResponse"])
    case("dnd", " ".join(sorted("%s %s %s" % (i, name_of(x), value(x, "doNotDisturbOn"))
                                for i, x, _ in got)))
    case("other_device", first_name(c, '<GetDoNotDisturb xmlns="%s"><device>101@localhost'
                                        '</device></GetDoNotDisturb>' % ED4) + " " +
         first_name(c, '<SetForwarding xmlns="%s"><device>101@localhost</device>'
                       '<forwardingType>forwardImmediate</forwardingType><activateForward>true'
                       '</activateForward><forwardDN>0900</forwardDN></SetForwarding>' % ED4))
    sys.exit(0)

if PHASE == "restart":
    c, got = login("100", "pw100", "localhost")
    case("restart_monitor", "%s %s" % monitor(c, "200@localhost"))
    case("restart_old_monitor", first_name(c, stop_monitor_xml("2")))
    sys.exit(0)

# Before any session: the error with the request's invoke id; the frame
# behind it waits for more input.
c = client()
c.send(frame("0001", monitor_xml("200@localhost")), frame("0002", start_xml("100", "pw100", "localhost")))
first = c.receive()
c.send(frame("0003", '<GetCSTAFeatures xmlns="%s"/>' % ED4))
later = c.receive()
case("before_session", ",".join("%s %s" % (i, name_of(x)) for i, x, _ in first) + " | " +
     ",".join("%s %s" % (i, name_of(x)) for i, x, _ in later))

for name, user, password, domain, duration in [
        ("login_wrong_password", "100", "nope", "localhost", None),
        ("login_empty_domain", "100", "pw100", "", None),
        ("login_unknown_domain", "100", "pw100", "nowhere.example", None),
        ("login_hunt_group", "+19785550100", "pw100", "pbx.example", None),
        ("login_3600", "100", "pw100", "localhost", "3600"),
        ("login_none", "300", "pw300", "localhost", None),
        ("login_30", "100", "pw100", "localhost", "30")]:
    case(name, start_result(login(user, password, domain, duration)[1]))

expiring, got = login("100", "pw100", "localhost", "2")
time.sleep(2.3)
case("after_expiry", first_name(expiring, monitor_xml("200@localhost")))

one, _ = login("100", "pw100", "localhost")
two, got = login("300", "pw300", "localhost")
two_id = value(got[0][1], "sessionID")
a = monitor(one, "200@localhost")
b = monitor(one, "200@localhost")
alias = monitor(one, "4200@localhost")
case("monitor_twice", "%s %s" % (a[0], b[0]) + (" newer" if int(b[1]) > int(a[1]) else " older"))
case("monitor_replaced", first_name(one, stop_monitor_xml(a[1])))
case("monitor_other_name", "%s%s" % (alias[0], " newer" if int(alias[1]) > int(b[1]) else " older"))
case("monitor_replaced_again", first_name(one, stop_monitor_xml(b[1])))
other = monitor(two, "200@localhost")
case("monitor_second_session", other[0])
case("monitor_other_domain", monitor(one, "100@pbx.example")[0])
case("stop_other_sessions_monitor", first_name(one, stop_monitor_xml(other[1])))
case("stop_own_monitor", first_name(two, stop_monitor_xml(other[1])) + " " +
     first_name(one, stop_monitor_xml(alias[1])))
case("stop_other_session", first_name(one, '<StopApplicationSession xmlns="x"><sessionID>%s'
                                           '</sessionID></StopApplicationSession>' % two_id) +
     " " + first_name(two, '<GetCSTAFeatures xmlns="%s"/>' % ED4))

got = one.ask('<GetSwitchingFunctionDevices xmlns="%s"/>' % ED4)
case("devices_local", " ".join(name_of(x) for i, x, _ in got) + " " + got[1][0] + " " +
     " ".join(re.findall(r"<deviceID>([^<]*)</deviceID>", got[1][1])) +
     " last=" + value(got[1][1], "lastSegment"))
big, _ = login("100", "pbx100", "pbx.example")
got = big.ask('<GetSwitchingFunctionDevices xmlns="%s"/>' % ED4)
segments = got[1:]
names = []
for i, x, size in segments:
    names += re.findall(r"<deviceID>([^<]*)</deviceID>", x)
case("devices_many", "%s segments>1=%s under_65536=%s lasts=%s count=%d sorted=%s 9999=%s" % (
    name_of(got[0][1]), len(segments) > 1, all(s < 65536 for _, _, s in segments),
    "".join("t" if value(x, "lastSegment") == "true" else "f" for _, x, _ in segments),
    len(names), names == sorted(names), all(i == "9999" for i, _, _ in segments)))

case("root_prefix", monitor(one, "200@localhost", "csta:MonitorStart")[0])
case("root_capitals", monitor(one, "200@localhost", "MONITORSTART")[0])
case("root_lower", monitor(one, "200@localhost", "monitorstart")[0])
# An empty XML text: its 8 bytes wait for the next input.
got = one.ask("", frame("0009", '<GetCSTAFeatures xmlns="%s"/>' % ED4))
got += one.receive(lambda frames: frames)
case("empty_xml", ",".join(name_of(x) for _, x, _ in got))
