#!/usr/bin/env python3
"""The media thread under load, against a bare relay on the same streams.

Writes a configuration of 2 x CALLS extensions (1000+i calls 2000+i) into a
fresh folder, starts the built program inside a private network namespace
(only lo up; needs root and iproute2), registers the called phones and
places CALLS PCMU calls through the program with a small SIP user agent of
this script. Then rtp_streams (bench/call_legs/rtp_streams.cc) sends 50
time-stamped packets per second each way per call for SECONDS seconds and
reports what arrived and its delay, while this script reads the program's
CPU time. The program is stopped, and the bare single-thread relay of
rtp_streams takes the program's media ports and carries the same streams
again: its figures are the floor.

Usage: bench/call_legs/media_relay.py [build-folder] [calls] [seconds] [inband]
Prints one table row per run (program, floor) and the ratios.
"""
import ctypes
import hashlib
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../build'))
calls = int(sys.argv[2]) if len(sys.argv) > 2 else 256
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
# 'inband': the phones offer no telephone-event.
events = not (len(sys.argv) > 4 and sys.argv[4] == 'inband')
program = os.path.join(build, 'vantrel')
streams = os.path.join(build, 'bench/call_legs/call_legs_rtp_streams')
ns = 'vantrel-bench-%d' % os.getpid()
clock_ticks = os.sysconf('SC_CLK_TCK')


def write_row(folder, table, row_id, columns, next_id):
    path = os.path.join(folder, table)
    os.makedirs(path, exist_ok=True)
    body = ''.join('<%s>%s</%s>' % (k, v, k) for k, v in columns.items())
    with open(os.path.join(path, '%d.xml' % row_id), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<row>%s</row>\n' % body)
    with open(os.path.join(path, 'index.txt'), 'w') as f:
        f.write(str(next_id))


def make_configuration(folder):
    write_row(folder, 'domains', 1, {'name': 'localhost'}, 2)
    users = ['%d' % (1000 + i) for i in range(calls)] + ['%d' % (2000 + i) for i in range(calls)]
    for n, user in enumerate(users, 1):
        write_row(folder, 'users', n, {'alias': n, 'domain': 1, 'type': 'extensions', 'id': n}, len(users) + 1)
        write_row(folder, 'user_alias', n, {'user': n, 'domain': 1, 'name': user}, len(users) + 1)
        write_row(folder, 'extensions', n, {'password': 'secret' + user}, len(users) + 1)
    with open(os.path.join(folder, 'pbx.xml'), 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<pbx-config><ring180>true</ring180><max_udp_invite>0</max_udp_invite>'
                '<ip_tftp_port></ip_tftp_port><ip_snmp_port></ip_snmp_port></pbx-config>\n')


def cpu_seconds(pid):
    """User and system time of the process, all its threads."""
    with open('/proc/%d/stat' % pid) as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / clock_ticks


def in_ns(args, **kw):
    return subprocess.Popen(['ip', 'netns', 'exec', ns] + args, **kw)


class phone:
    """One SIP phone on its own UDP port inside the namespace (the script
    enters the namespace once, so its sockets live there)."""

    def __init__(self, user, port):
        self.user = user
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(('127.0.0.1', port))
        self.sock.settimeout(5)
        self.tag = '%08x' % random.getrandbits(32)

    def send(self, text):
        self.sock.sendto(text.replace('\n', '\r\n').encode(), ('127.0.0.1', 5060))

    def receive(self):
        data, _ = self.sock.recvfrom(65536)
        text = data.decode(errors='replace')
        head, _, body = text.partition('\r\n\r\n')
        lines = head.split('\r\n')
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(':')
            headers.setdefault(name.strip().lower(), value.strip())
        return lines[0], headers, body

    def request(self, method, uri, call_id, cseq, to, extra='', body=''):
        content = 'Content-Type: application/sdp\n' if body else ''
        self.send('%s %s SIP/2.0\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%08x;rport\n'
                  'From: <sip:%s@localhost>;tag=%s\nTo: %s\nCall-ID: %s\nCSeq: %d %s\n'
                  'Contact: <sip:%s@127.0.0.1:%d>\nMax-Forwards: 70\n%s%sContent-Length: %d\n\n%s'
                  % (method, uri, self.port, random.getrandbits(32), self.user, self.tag, to, call_id, cseq,
                     method, self.user, self.port, extra, content, len(body.replace('\n', '\r\n')), body))

    def answer(self, status, headers, extra='', body=''):
        content = 'Content-Type: application/sdp\n' if body else ''
        to = headers['to'] if 'tag=' in headers['to'] else headers['to'] + ';tag=' + self.tag
        self.send('SIP/2.0 %s\nVia: %s\nFrom: %s\nTo: %s\nCall-ID: %s\nCSeq: %s\n'
                  'Contact: <sip:%s@127.0.0.1:%d>\n%s%sContent-Length: %d\n\n%s'
                  % (status, headers['via'], headers['from'], to, headers['call-id'], headers['cseq'], self.user,
                     self.port, extra, content, len(body.replace('\n', '\r\n')), body))


def digest(headers, method, uri, user):
    challenge = headers.get('www-authenticate') or headers.get('proxy-authenticate')
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
    ha1 = hashlib.md5(('%s:%s:secret%s' % (user, fields['realm'], user)).encode()).hexdigest()
    ha2 = hashlib.md5(('%s:%s' % (method, uri)).encode()).hexdigest()
    name = 'Authorization' if 'www-authenticate' in headers else 'Proxy-Authorization'
    if 'qop' in fields:
        cnonce = '%08x' % random.getrandbits(32)
        response = hashlib.md5(('%s:%s:00000001:%s:auth:%s' % (ha1, fields['nonce'], cnonce, ha2)).encode()).hexdigest()
        return ('%s: Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s", qop=auth, '
                'nc=00000001, cnonce="%s", algorithm=MD5\n' % (name, user, fields['realm'], fields['nonce'], uri,
                                                            response, cnonce))
    response = hashlib.md5(('%s:%s:%s' % (ha1, fields['nonce'], ha2)).encode()).hexdigest()
    return ('%s: Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s", algorithm=MD5\n'
            % (name, user, fields['realm'], fields['nonce'], uri, response))


def sdp(port):
    """PCMU, with telephone-event as phones offer it (without it the program
    also listens for in-band DTMF in every packet)."""
    return ('v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n'
            'm=audio %d RTP/AVP 0%s\na=rtpmap:0 PCMU/8000\n%sa=ptime:20\n'
            % (port, ' 101' if events else '', 'a=rtpmap:101 telephone-event/8000\n' if events else ''))


def media_port(body):
    m = re.search(r'm=audio (\d+)', body)
    return int(m.group(1)) if m else 0


def register(p):
    call_id = 'reg-%s' % p.user
    p.request('REGISTER', 'sip:localhost', call_id, 1, '<sip:%s@localhost>' % p.user, 'Expires: 3600\n')
    status, headers, _ = p.receive()
    if status.startswith('SIP/2.0 401') or status.startswith('SIP/2.0 407'):
        p.request('REGISTER', 'sip:localhost', call_id, 2, '<sip:%s@localhost>' % p.user,
                  'Expires: 3600\n' + digest(headers, 'REGISTER', 'sip:localhost', p.user))
        status, headers, _ = p.receive()
    if not status.startswith('SIP/2.0 200'):
        raise RuntimeError('%s: REGISTER answered %s' % (p.user, status))


def call(caller, callee, caller_media, callee_media):
    """One call; returns the program's media ports of the caller's leg and
    of the callee's leg."""
    uri = 'sip:%s@localhost' % callee.user
    call_id = 'bench-%s' % caller.user
    to = '<%s>' % uri
    caller.request('INVITE', uri, call_id, 1, to, body=sdp(caller_media))
    while True:
        status, headers, _ = caller.receive()
        if status.startswith('SIP/2.0 401') or status.startswith('SIP/2.0 407'):
            break
        if not status.startswith('SIP/2.0 1'):
            raise RuntimeError('%s: INVITE answered %s' % (caller.user, status))
    caller.request('ACK', uri, call_id, 1, headers['to'])
    caller.request('INVITE', uri, call_id, 2, to, digest(headers, 'INVITE', uri, caller.user), sdp(caller_media))
    first, offered, body = callee.receive()
    if not first.startswith('INVITE'):
        raise RuntimeError('%s: expected INVITE, got %s' % (callee.user, first))
    callee_leg = media_port(body)
    callee.answer('200 OK', offered, body=sdp(callee_media))
    while True:
        status, headers, body = caller.receive()
        if status.startswith('SIP/2.0 200'):
            break
        if not status.startswith('SIP/2.0 1'):
            raise RuntimeError('%s: INVITE answered %s' % (caller.user, status))
    caller.request('ACK', uri, call_id, 2, headers['to'])
    return media_port(body), callee_leg


def run_streams(ports_file, label):
    done = subprocess.run([streams, 'blast', ports_file, str(seconds)], capture_output=True, text=True)
    m = re.search(r'sent (\d+) received (\d+) p50_ms ([\d.]+) p99_ms ([\d.]+) max_ms ([\d.]+)', done.stdout)
    if not m:
        raise RuntimeError('%s: rtp_streams said %r %r' % (label, done.stdout, done.stderr))
    return [float(x) for x in m.groups()]


def main():
    if os.geteuid() != 0:
        sys.exit('needs root (network namespace)')
    base = tempfile.mkdtemp(prefix='vantrel-media-')
    folder = os.path.join(base, 'run')
    os.makedirs(folder)
    make_configuration(folder)
    subprocess.run(['ip', 'netns', 'add', ns], check=True)
    server = None
    relay = None
    try:
        subprocess.run(['ip', 'netns', 'exec', ns, 'ip', 'link', 'set', 'lo', 'up'], check=True)
        # This process's sockets, and the children it starts, live in the namespace.
        libc = ctypes.CDLL(None, use_errno=True)
        with open('/run/netns/' + ns) as f:
            if libc.setns(f.fileno(), 0x40000000) != 0:  # CLONE_NEWNET
                raise OSError(ctypes.get_errno(), 'setns')
        server = subprocess.Popen([program, '--no-daemon', '--dir', folder, '--default', '', '--http-port', '8080',
                                   '--https-port', '8443'], stdout=open(os.path.join(base, 'output.txt'), 'w'),
                                  stderr=subprocess.STDOUT)
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for _ in range(150):
            try:
                probe.bind(('0.0.0.0', 5060))
                probe.close()
                probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                time.sleep(0.1)
            except OSError:
                break
        time.sleep(0.5)
        pairs = []
        for i in range(calls):
            caller = phone('%d' % (1000 + i), 30000 + i)
            callee = phone('%d' % (2000 + i), 32000 + i)
            register(callee)
            caller_leg, callee_leg = call(caller, callee, 40000 + 2 * i, 42000 + 2 * i)
            pairs.append((40000 + 2 * i, caller_leg, 42000 + 2 * i, callee_leg))
            time.sleep(0.01)
        ports_file = os.path.join(base, 'ports.txt')
        with open(ports_file, 'w') as f:
            for p in pairs:
                f.write('%d %d %d %d\n' % p)
        time.sleep(1)
        cpu0 = cpu_seconds(server.pid)
        t0 = time.time()
        program_row = run_streams(ports_file, 'program')
        program_cpu = (cpu_seconds(server.pid) - cpu0) / (time.time() - t0)
        server.terminate()
        server.wait(10)
        server = None
        time.sleep(0.5)
        relay = subprocess.Popen([streams, 'relay', ports_file], stdout=subprocess.PIPE, text=True)
        relay.stdout.readline()
        cpu0 = cpu_seconds(relay.pid)
        t0 = time.time()
        floor_row = run_streams(ports_file, 'floor')
        floor_cpu = (cpu_seconds(relay.pid) - cpu0) / (time.time() - t0)
        print('%d calls, %d s of 50 packets/s each way per call' % (calls, seconds))
        print('| run | packets sent | received | loss | CPU (cores) | delay p50 ms | p99 ms | max ms |')
        print('|---|---|---|---|---|---|---|---|')
        for name, row, cpu in (('program', program_row, program_cpu), ('bare relay', floor_row, floor_cpu)):
            sent, received, p50, p99, worst = row
            print('| %s | %d | %d | %.2f %% | %.3f | %.3f | %.3f | %.3f |'
                  % (name, sent, received, 100.0 * (sent - received) / sent, cpu, p50, p99, worst))
        print('CPU ratio %.2f, added p99 delay %.3f ms' % (program_cpu / max(floor_cpu, 1e-6),
                                                            program_row[3] - floor_row[3]))
    finally:
        if server:
            server.kill()
            server.wait()
        if relay:
            relay.kill()
            relay.wait()
        subprocess.run(['ip', 'netns', 'delete', ns])
        shutil.rmtree(base, ignore_errors=True)


if __name__ == '__main__':
    main()
