#!/usr/bin/env python3
"""Rounds of calls that fill every call leg of the running program, with
RTP both ways, over UDP on loopback (run inside the test's namespace).

Phone 40 (password "secret40") registers from 127.0.0.2:5072 and answers
every call at once; phone 41 ("secret41") calls it from 127.0.0.3:5071,
answering the Digest challenge of each INVITE. Each call has an RTP socket
on each side that sends a 20 ms PCMU packet every RTP_MS once the call is
up. Every wait is bounded.

  busy_calls.py PID CALLS ROUNDS

PID is the program's process (its open descriptors are read from /proc).
A round places CALLS calls at once; once all are up, one more call must be
refused at once; then phone 41 hangs up half the calls with BYE, then the
other half, and the program's descriptors must come back to their count
before the first call.
Printed, one line each:

  registered CODE
  idle N                        descriptors before the first call
  round R up U in MS ms         calls answered (200) and the time from the
                                round's first INVITE to its last 200
  round R rtp RECEIVED          RTP packets that reached either phone
  round R busy descriptors N    descriptors with every call up
  round R extra CODE in MS ms   the answer to the call over the limit
  round R half descriptors N of M after MS ms
                                the descriptors once the first half of the
                                calls was hung up (RTP goes on in the other
                                half): the first count at or below M, the
                                idle count, the other half's share and the
                                spare port pairs of the media clock, within
                                5 s (else the last)
  round R ended E               BYEs answered 200
  round R descriptors N after MS ms
                                the first count equal to the idle one within
                                5 s of the last BYE's answer (else the last)
"""
import hashlib
import os
import random
import re
import selectors
import socket
import struct
import sys
import time

SERVER = ('127.0.0.1', 5060)
RTP_MS = 100
SPARE_SOCKETS = 32
CALLER = ('127.0.0.3', 5071)
CALLEE = ('127.0.0.2', 5072)


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def parse(data):
    text = data.decode('latin-1')
    head, _, body = text.partition('\r\n\r\n')
    lines = head.split('\r\n')
    headers = {}
    for line in lines[1:]:
        name, colon, value = line.partition(':')
        if colon:
            headers.setdefault(name.strip().lower(), []).append(value.strip())
    return lines[0], headers, body


def header(headers, name, short=''):
    values = headers.get(name) or headers.get(short) or ['']
    return values[0]


def status_of(first):
    parts = first.split(' ')
    return int(parts[1]) if first.startswith('SIP/2.0 ') and len(parts) > 1 else 0


def tag_of(value):
    m = re.search(r';\s*tag=([^;>\s]+)', value)
    return m.group(1) if m else ''


def uri_of(value):
    m = re.search(r'<([^>]+)>', value)
    return m.group(1) if m else value.split(';')[0]


def media_of(body):
    """(address, port) of the first audio line of an SDP body, or None."""
    address = re.search(r'^c=IN IP4 (\S+)', body, re.M)
    port = re.search(r'^m=audio (\d+)', body, re.M)
    if not address or not port:
        return None
    return address.group(1), int(port.group(1))


def authorization(challenge, method, uri, user, password):
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
    realm, nonce = fields.get('realm', ''), fields.get('nonce', '')
    ha1 = md5('%s:%s:%s' % (user, realm, password))
    ha2 = md5('%s:%s' % (method, uri))
    text = 'Digest username="%s",realm="%s",nonce="%s",uri="%s",algorithm=MD5' % (
        user, realm, nonce, uri)
    if 'auth' in fields.get('qop', '').split(','):
        cnonce = '%08x' % random.getrandbits(32)
        response = md5('%s:%s:00000001:%s:auth:%s' % (ha1, nonce, cnonce, ha2))
        text += ',qop=auth,nc=00000001,cnonce="%s"' % cnonce
    else:
        response = md5('%s:%s:%s' % (ha1, nonce, ha2))
    return text + ',response="%s"' % response


def sdp(address, port):
    return ('v=0\r\no=- 1 1 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n'
            'm=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n' % (address, address, port))


def descriptors(pid):
    try:
        return len(os.listdir('/proc/%d/fd' % pid))
    except OSError:
        return -1


class leg:
    """One side of one call: its RTP socket and where it sends."""

    def __init__(self, address):
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind((address, 0))
        self.rtp.setblocking(False)
        self.port = self.rtp.getsockname()[1]
        self.target = None
        self.seq = random.getrandbits(16)
        self.ssrc = random.getrandbits(32)
        self.stamp = 0

    def send_rtp(self):
        if not self.target:
            return
        self.seq = (self.seq + 1) & 0xFFFF
        self.stamp = (self.stamp + 160) & 0xFFFFFFFF
        packet = struct.pack('!BBHII', 0x80, 0, self.seq, self.stamp, self.ssrc) + b'\xff' * 160
        try:
            self.rtp.sendto(packet, self.target)
        except OSError:
            pass

    def close(self):
        self.rtp.close()


class sip_end:
    """A phone's SIP socket: requests it repeats until answered, every
    500 ms, and the last answer to each request it got, for repetitions."""

    def __init__(self, address):
        self.address = address
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind(address)
        self.sock.setblocking(False)
        self.pending = {}  # (call id, cseq) -> [text, next send]
        self.answers = {}  # (call id, cseq text) -> answer text

    def send(self, text):
        self.sock.sendto(text.encode('latin-1'), SERVER)

    def request(self, method, uri, call_id, cseq, from_value, to_value, extra='', body=''):
        text = ('%s %s SIP/2.0\r\nVia: SIP/2.0/UDP %s:%d;branch=z9hG4bK%08x;rport\r\n'
                'From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %d %s\r\n'
                'Contact: <sip:%s:%d>\r\nMax-Forwards: 70\r\n%s'
                % (method, uri, self.address[0], self.address[1], random.getrandbits(32),
                   from_value, to_value, call_id, cseq, method, self.address[0], self.address[1],
                   extra))
        if body:
            text += 'Content-Type: application/sdp\r\n'
        text += 'Content-Length: %d\r\n\r\n%s' % (len(body), body)
        self.send(text)
        if method != 'ACK':
            self.pending[(call_id, cseq)] = [text, time.time() + 0.5]

    def answered(self, call_id, cseq):
        self.pending.pop((call_id, cseq), None)

    def answer(self, headers, status, to_value=None, extra='', body=''):
        call_id = header(headers, 'call-id', 'i')
        text = 'SIP/2.0 %s\r\n' % status
        for via in headers.get('via', []) + headers.get('v', []):
            text += 'Via: %s\r\n' % via
        text += ('From: %s\r\nTo: %s\r\nCall-ID: %s\r\nCSeq: %s\r\nContact: <sip:%s:%d>\r\n%s'
                 % (header(headers, 'from', 'f'), to_value or header(headers, 'to', 't'), call_id,
                    header(headers, 'cseq'), self.address[0], self.address[1], extra))
        if body:
            text += 'Content-Type: application/sdp\r\n'
        text += 'Content-Length: %d\r\n\r\n%s' % (len(body), body)
        self.answers[(call_id, header(headers, 'cseq'))] = text
        self.send(text)

    def repeat(self, now):
        for entry in self.pending.values():
            if entry[1] <= now:
                self.send(entry[0])
                entry[1] = now + 0.5


class exchange_test:
    def __init__(self, pid, calls, rounds):
        self.pid, self.calls, self.rounds = pid, calls, rounds
        self.selector = selectors.DefaultSelector()
        self.caller = sip_end(CALLER)
        self.callee = sip_end(CALLEE)
        self.selector.register(self.caller.sock, selectors.EVENT_READ, 'caller')
        self.selector.register(self.callee.sock, selectors.EVENT_READ, 'callee')
        self.outgoing = {}  # call id -> caller's state
        self.incoming = {}  # call id -> callee's state
        self.rtp_received = 0
        self.registered = 0

    # The caller (41).
    def place(self, call_id):
        c = {'leg': leg(CALLER[0]), 'tag': '%08x' % random.getrandbits(32), 'cseq': 1,
             'state': 'calling', 'status': 0, 'sent': time.time(), 'answered': 0.0}
        self.selector.register(c['leg'].rtp, selectors.EVENT_READ, 'rtp')
        self.outgoing[call_id] = c
        self.invite(call_id, c, '')

    def invite(self, call_id, c, auth):
        c['sent'] = time.time()
        self.caller.request('INVITE', 'sip:40@localhost', call_id, c['cseq'],
                            '<sip:41@localhost>;tag=%s' % c['tag'], '<sip:40@localhost>', auth,
                            sdp(CALLER[0], c['leg'].port))

    def caller_answer(self, first, headers, body):
        call_id = header(headers, 'call-id', 'i')
        c = self.outgoing.get(call_id)
        status = status_of(first)
        cseq_text = header(headers, 'cseq')
        if not c or status < 200:
            return
        cseq = int(cseq_text.split()[0])
        self.caller.answered(call_id, cseq)
        to_value = header(headers, 'to', 't')
        if cseq_text.endswith('INVITE'):
            if status >= 300:
                # Every final answer of an INVITE is acknowledged.
                self.caller.request('ACK', 'sip:40@localhost', call_id, cseq,
                                    '<sip:41@localhost>;tag=%s' % c['tag'], to_value)
            if status in (401, 407) and cseq == 1:
                challenge = header(headers, 'www-authenticate') or header(headers, 'proxy-authenticate')
                name = 'Authorization' if status == 401 else 'Proxy-Authorization'
                c['cseq'] = 2
                self.invite(call_id, c, '%s: %s\r\n' % (
                    name, authorization(challenge, 'INVITE', 'sip:40@localhost', '41', 'secret41')))
                return
            if status >= 300:
                if not c['status']:
                    c['status'] = status
                    c['answered'] = time.time()
                c['state'] = 'failed'
                return
            c['to'] = to_value
            c['target'] = uri_of(header(headers, 'contact', 'm')) or 'sip:40@localhost'
            self.caller.request('ACK', c['target'], call_id, cseq,
                                '<sip:41@localhost>;tag=%s' % c['tag'], to_value)
            if c['state'] == 'calling':
                c['state'] = 'up'
                c['status'] = status
                c['answered'] = time.time()
                c['leg'].target = media_of(body)
        elif cseq_text.endswith('BYE'):
            c['state'] = 'ended' if status == 200 else 'bye %d' % status
            c['ended'] = time.time()

    def hang_up(self, call_id):
        c = self.outgoing[call_id]
        c['state'] = 'hanging up'
        c['leg'].target = None
        self.caller.request('BYE', c['target'], call_id, 3, '<sip:41@localhost>;tag=%s' % c['tag'],
                            c['to'])

    # The called phone (40).
    def callee_request(self, first, headers, body):
        method = first.split(' ')[0]
        call_id = header(headers, 'call-id', 'i')
        repeated = self.callee.answers.get((call_id, header(headers, 'cseq')))
        if repeated and method != 'ACK':
            self.callee.send(repeated)
            return
        s = self.incoming.get(call_id)
        if method == 'INVITE' and not s:
            s = {'leg': leg(CALLEE[0]), 'tag': '%08x' % random.getrandbits(32)}
            self.selector.register(s['leg'].rtp, selectors.EVENT_READ, 'rtp')
            self.incoming[call_id] = s
        if method == 'INVITE':
            s['leg'].target = media_of(body) or s['leg'].target
            to_value = header(headers, 'to', 't') + ';tag=' + s['tag']
            self.callee.answer(headers, '200 OK', to_value, body=sdp(CALLEE[0], s['leg'].port))
        elif method == 'ACK':
            pass
        elif method == 'BYE' and s:
            self.callee.answer(headers, '200 OK')
            self.selector.unregister(s['leg'].rtp)
            s['leg'].close()
            del self.incoming[call_id]
        else:
            self.callee.answer(headers, '200 OK')

    def register(self):
        call_id, tag = 'busy-register-%08x' % random.getrandbits(32), '%08x' % random.getrandbits(32)
        auth = ''
        for cseq in (1, 2):
            self.callee.request('REGISTER', 'sip:localhost', call_id, cseq,
                                '<sip:40@localhost>;tag=%s' % tag, '<sip:40@localhost>',
                                auth + 'Expires: 600\r\n')
            end = time.time() + 5
            status, headers = 0, {}
            while time.time() < end and status < 200:
                self.callee.sock.settimeout(0.5)
                try:
                    first, headers, _ = parse(self.callee.sock.recv(65535))
                except socket.timeout:
                    self.callee.repeat(time.time())
                    continue
                status = status_of(first)
            self.callee.sock.setblocking(False)
            self.callee.answered(call_id, cseq)
            if status != 401:
                return status
            auth = 'Authorization: %s\r\n' % authorization(header(headers, 'www-authenticate'),
                                                          'REGISTER', 'sip:localhost', '40', 'secret40')
        return status

    # The loop.
    def pump(self, seconds, until=None):
        """Serves both phones and the RTP until `until()` holds or the time
        is over; sends RTP every RTP_MS. Whether `until` held."""
        end = time.time() + seconds
        while True:
            now = time.time()
            if until and until():
                return True
            if now >= end:
                return False
            for key, _ in self.selector.select(0.01):
                try:
                    data = key.fileobj.recv(65535)
                except OSError:
                    continue
                if key.data == 'rtp':
                    self.rtp_received += 1
                    continue
                first, headers, body = parse(data)
                if key.data == 'caller':
                    if first.startswith('SIP/2.0'):
                        self.caller_answer(first, headers, body)
                    else:
                        # A request of the exchange in the caller's dialog.
                        self.caller.answer(headers, '200 OK')
                elif first.startswith('SIP/2.0'):
                    pass  # nothing the callee sends waits for an answer
                else:
                    self.callee_request(first, headers, body)
            now = time.time()
            self.caller.repeat(now)
            if now >= self.next_rtp:
                self.next_rtp = now + RTP_MS / 1000.0
                for c in self.outgoing.values():
                    c['leg'].send_rtp()
                for s in self.incoming.values():
                    s['leg'].send_rtp()

    def in_state(self, state):
        return sum(1 for c in self.outgoing.values() if c['state'] == state)

    def run(self):
        self.next_rtp = 0.0
        print('registered', self.register(), flush=True)
        time.sleep(0.5)
        idle = descriptors(self.pid)
        print('idle', idle, flush=True)
        for r in range(1, self.rounds + 1):
            began = time.time()
            ids = ['busy-%d-%d-%08x' % (r, n, random.getrandbits(32)) for n in range(self.calls)]
            for call_id in ids:
                self.place(call_id)
            self.pump(20, lambda: all(self.outgoing[i]['state'] != 'calling' for i in ids))
            up = [self.outgoing[i] for i in ids if self.outgoing[i]['state'] == 'up']
            last = max([c['answered'] for c in up] or [began])
            print('round %d up %d in %d ms' % (r, len(up), (last - began) * 1000), flush=True)
            others = [self.outgoing[i]['status'] for i in ids if self.outgoing[i]['state'] != 'up']
            if others:
                print('round %d refused %s' % (r, sorted(set(others))), flush=True)
            # RTP flows a while with every call up.
            self.rtp_received = 0
            self.pump(1.0)
            print('round %d rtp %d' % (r, self.rtp_received), flush=True)
            busy = descriptors(self.pid)
            print('round %d busy descriptors %d' % (r, busy), flush=True)
            extra = 'busy-%d-extra-%08x' % (r, random.getrandbits(32))
            self.place(extra)
            e = self.outgoing[extra]
            self.pump(5, lambda: e['state'] != 'calling')
            waited = (e['answered'] - e['sent']) * 1000 if e['answered'] else -1
            print('round %d extra %d in %d ms' % (r, e['status'], waited), flush=True)
            if e['state'] == 'up':
                self.hang_up(extra)
                ids.append(extra)
            # The first half is hung up while RTP goes on in the other half:
            # the ended calls' descriptors go all the same.
            up_ids = [i for i in ids if self.outgoing[i]['state'] == 'up']
            per_call = (busy - idle) / max(1, len(up_ids))
            first, second = up_ids[:len(up_ids) // 2], up_ids[len(up_ids) // 2:]
            for call_id in first:
                self.hang_up(call_id)
            self.pump(20, lambda: all(self.outgoing[i]['state'] != 'hanging up' for i in first))
            ended = time.time()
            # Besides: the spare port pairs the media clock keeps open while
            # calls are up (8 at most, 4 sockets each with both families).
            expected = idle + round(per_call * len(second)) + SPARE_SOCKETS
            count = descriptors(self.pid)
            while count > expected and time.time() < ended + 5:
                self.pump(0.05)
                count = descriptors(self.pid)
            print('round %d half descriptors %d of %d after %d ms' % (
                r, count, expected, (time.time() - ended) * 1000), flush=True)
            for call_id in second:
                self.hang_up(call_id)
            self.pump(20, lambda: all(self.outgoing[i]['state'] not in ('hanging up', 'up') for i in ids))
            print('round %d ended %d' % (r, self.in_state('ended')), flush=True)
            ended = time.time()
            count = descriptors(self.pid)
            while count != idle and time.time() < ended + 5:
                self.pump(0.05)
                count = descriptors(self.pid)
            print('round %d descriptors %d after %d ms' % (r, count, (time.time() - ended) * 1000),
                  flush=True)
            for call_id in list(self.outgoing):
                c = self.outgoing.pop(call_id)
                self.selector.unregister(c['leg'].rtp)
                c['leg'].close()


if __name__ == '__main__':
    exchange_test(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])).run()
