# A registrar for one trunk on loopback: challenges the first REGISTER with
# Digest (qop "auth"), checks the credentials of the next one against the
# user name and password given, and accepts them with 200. Prints what it
# saw; gives up after the time-out.
#   python3 trunk_registrar.py PORT USER PASSWORD [SECONDS]
import hashlib
import socket
import sys

port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20
realm, nonce = 'sink.example', 'c0ffee42'
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', port))
s.settimeout(seconds)


def md5(text):
    return hashlib.md5(text.encode('latin-1')).hexdigest()


def parse(data):
    lines = data.decode('latin-1').split('\r\n')
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(':')
        if name:
            headers.setdefault(name.strip().lower(), value.strip())
    return lines[0], headers


def params(value):
    out = {}
    for part in value.split(' ', 1)[-1].split(','):
        name, _, v = part.strip().partition('=')
        out[name.strip().lower()] = v.strip().strip('"')
    return out


def answer(peer, headers, status, extra=''):
    kept = ''.join('%s: %s\r\n' % (n, headers[n.lower()])
                   for n in ('Via', 'From', 'To', 'Call-ID', 'CSeq') if n.lower() in headers)
    s.sendto(('SIP/2.0 %s\r\n%s%sContent-Length: 0\r\n\r\n' % (status, kept, extra)).encode(), peer)


try:
    while True:
        data, peer = s.recvfrom(65535)
        request, headers = parse(data)
        if not request.startswith('REGISTER'):
            continue
        print('request', request)
        print('to', headers.get('to', ''))
        auth = headers.get('authorization', '')
        if not auth:
            answer(peer, headers, '401 Unauthorized',
                   'WWW-Authenticate: Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5\r\n'
                   % (realm, nonce))
            print('challenged')
            continue
        p = params(auth)
        ha1 = md5('%s:%s:%s' % (user, realm, password))
        ha2 = md5('REGISTER:%s' % p.get('uri', ''))
        if p.get('qop'):
            expected = md5('%s:%s:%s:%s:%s:%s' % (ha1, nonce, p.get('nc', ''), p.get('cnonce', ''),
                                                   p.get('qop'), ha2))
        else:
            expected = md5('%s:%s:%s' % (ha1, nonce, ha2))
        if p.get('username') == user and p.get('response') == expected:
            answer(peer, headers, '200 OK',
                   'Contact: %s;expires=3600\r\n' % headers.get('contact', ''))
            print('accepted', p.get('username'))
            break
        answer(peer, headers, '403 Forbidden')
        print('refused', p.get('username'))
        break
except socket.timeout:
    print('timeout')
