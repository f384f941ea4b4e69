#!/usr/bin/env python3
"""Prints the rows of a table folder written in the binary row form: "TLVB",
then per column a 16-bit big-endian name length (top bit: enciphered), the
name, a 32-bit big-endian value length and the value. One line per row file
(sorted by name): the file name, then name=value pairs joined by TAB, values
with CR and LF shown as \\r and \\n. Files of another form are skipped.

Usage: row_files.py FOLDER
"""
import os
import sys


def columns(data):
    out = []
    at = 4
    while at < len(data):
        if at + 2 > len(data):
            raise ValueError('cut name length')
        field = int.from_bytes(data[at:at + 2], 'big')
        at += 2
        name = data[at:at + (field & 0x7fff)].decode('utf-8', 'replace')
        at += field & 0x7fff
        length = int.from_bytes(data[at:at + 4], 'big')
        at += 4
        value = data[at:at + length].decode('utf-8', 'replace')
        if at + length > len(data):
            raise ValueError('cut value')
        at += length
        out.append((name, value))
    return out


folder = sys.argv[1]
for entry in sorted(os.listdir(folder)):
    path = os.path.join(folder, entry)
    if not os.path.isfile(path):
        continue
    with open(path, 'rb') as f:
        data = f.read()
    if not data.startswith(b'TLVB'):
        continue
    pairs = ['%s=%s' % (n, v.replace('\r', '\\r').replace('\n', '\\n')) for n, v in columns(data)]
    print('\t'.join([entry] + pairs))
