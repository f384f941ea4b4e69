#!/usr/bin/env python3
"""A SIP phone over UDP on 127.0.0.1 that registers as USER, answers
calls with one codec only and sends every RTP packet it receives back to
where it came from (with its own SSRC); it ends shortly after a BYE or
after SECONDS. Every wait is bounded.

  echo_phone.py USER PASSWORD SIP_PORT RTP_PORT PAYLOAD_TYPE SECONDS

PAYLOAD_TYPE 18 answers G729 with annexb=no, 0 answers PCMU. Prints
  "register USER CODE", then per INVITE "offer PT..." (the offered payload
  types) and "offer-fmtp LINE" for each a=fmtp line, and at the end
  "rtp PT SIZE COUNT" for the packets received, by payload type and size.
"""
import random
import socket
import sys
import time

sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/admin")
import directory_phones as sip  # noqa: E402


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


def main(user, password, sip_port, rtp_port, pt, seconds):
    started = time.time()
    phone = sip.phone(sip_port)
    aor = "sip:%s@localhost" % user
    uri = "sip:127.0.0.1"
    phone.request("REGISTER", uri, aor, aor, "Expires: 120\r\n")
    code, headers, _ = phone.final(5)
    if code in (401, 407):
        name = "www-authenticate" if code == 401 else "proxy-authenticate"
        field = "Authorization" if code == 401 else "Proxy-Authorization"
        auth = sip.digest(headers[name][0], "REGISTER", uri, user, password)
        phone.request("REGISTER", uri, aor, aor, "Expires: 120\r\n%s: %s\r\n" % (field, auth))
        code, headers, _ = phone.final(5)
    print("register %s %d %.2f" % (user, code, time.time() - started))
    sys.stdout.flush()

    rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rtp.bind(("127.0.0.1", rtp_port))
    rtp.setblocking(False)
    phone.sock.setblocking(False)
    if pt == 18:
        media = "m=audio %d RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n" % rtp_port
    else:
        media = "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n" % rtp_port
    answer = ("v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + media +
              "a=sendrecv\r\n")
    tag = "e%08x" % random.getrandbits(32)
    counts = {}
    seen_invite = set()
    end = time.time() + seconds
    while time.time() < end:
        busy = False
        try:
            data, source = phone.sock.recvfrom(65535)
            busy = True
            first, headers = sip.parse(data)
            method = first.split(" ")[0]
            if method == "INVITE":
                call_id = headers.get("call-id", [""])[0]
                if call_id not in seen_invite:
                    seen_invite.add(call_id)
                    body = data.decode(errors="replace").split("\r\n\r\n", 1)[-1]
                    for line in body.split("\r\n"):
                        if line.startswith("m=audio"):
                            print("offer " + " ".join(line.split(" ")[3:]))
                        if line.startswith("a=fmtp:"):
                            print("offer-fmtp " + line)
                    sys.stdout.flush()
                extra = ("Contact: <sip:%s@127.0.0.1:%d>\r\nContent-Type: application/sdp\r\n"
                         % (user, sip_port))
                reply(phone.sock, source, headers, "200 OK", tag, extra, answer)
            elif method in ("BYE", "OPTIONS", "CANCEL", "NOTIFY", "INFO", "UPDATE"):
                reply(phone.sock, source, headers, "200 OK", tag)
                if method == "BYE":
                    end = min(end, time.time() + 0.3)
        except (BlockingIOError, socket.timeout):
            pass
        for _ in range(20):
            try:
                packet, source = rtp.recvfrom(2048)
            except (BlockingIOError, socket.timeout):
                break
            busy = True
            if len(packet) < 12:
                continue
            key = (packet[1] & 0x7F, len(packet) - 12)
            counts[key] = counts.get(key, 0) + 1
            rtp.sendto(packet[:8] + b"\x11\x22\x33\x44" + packet[12:], source)
        if not busy:
            time.sleep(0.002)
    for (kind, size), count in sorted(counts.items()):
        print("rtp %d %d %d" % (kind, size, count))
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]))
