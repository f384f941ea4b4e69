#!/usr/bin/env python3
"""Reads a 4-bit BMP file with struct and prints its header, its palette and
the colour indexes of the columns asked for, bottom row first, one hex
digit per pixel. Usage: bmp_columns.py FILE [COLUMN ...]"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
magic, size, _, offset = struct.unpack_from("<2sIIi", data, 0)
info, width, height, planes, bpp = struct.unpack_from("<IiiHH", data, 14)
print("header %s %d %d %d %d %d %d %d" % (magic.decode(), size, len(data), offset, width, height,
                                          planes, bpp))
palette = data[54:offset]
for i in range(len(palette) // 4):
    b, g, r, a = struct.unpack_from("<BBBB", palette, 4 * i)
    print("palette %d %d %d %d %d" % (i, r, g, b, a))
stride = (width * bpp + 31) // 32 * 4
for x in map(int, sys.argv[2:]):
    digits = ""
    for y in range(height):
        byte = data[offset + y * stride + x // 2]
        digits += "%x" % ((byte >> 4) if x % 2 == 0 else (byte & 15))
    print("column %d %s" % (x, digits))
