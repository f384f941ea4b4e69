#!/usr/bin/env python3
"""Reads e-mails (headers and body, one per file named) with the standard
email package and prints what a mail program would show: a line "== file",
the subject, the top-level transfer encoding, then each leaf part's type and
its decoded lines."""
import email
import sys


def show(name):
    with open(name, 'rb') as f:
        msg = email.message_from_bytes(f.read())
    print('==', name)
    print('subject:', msg['Subject'])
    print('top-cte:', msg.get('Content-Transfer-Encoding', ''))
    print('multipart:', msg.is_multipart())
    parts = [p for p in msg.walk() if not p.is_multipart()]
    print('parts:', len(parts))
    for i, p in enumerate(parts):
        print('part%d-type: %s' % (i, p.get_content_type()))
        payload = p.get_payload(decode=True) or b''
        for line in payload.decode('ascii').split('\r\n'):
            if line:
                print('part%d: %s' % (i, line))


for n in sys.argv[1:]:
    show(n)
