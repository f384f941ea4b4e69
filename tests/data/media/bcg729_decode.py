#!/usr/bin/env python3
"""Decodes G.729 RTP payloads with the packaged bcg729 library (ctypes):
one payload a line in hex on standard input, 16-bit little-endian samples
at 8 kHz on standard output. Whole 10-byte frames only."""
import ctypes
import sys

library = ctypes.CDLL("libbcg729.so.0")
library.initBcg729DecoderChannel.restype = ctypes.c_void_p
library.bcg729Decoder.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint8, ctypes.c_uint8,
                                  ctypes.c_uint8, ctypes.c_uint8, ctypes.POINTER(ctypes.c_int16)]
library.closeBcg729DecoderChannel.argtypes = [ctypes.c_void_p]
decoder = library.initBcg729DecoderChannel()
out = (ctypes.c_int16 * 80)()
result = bytearray()
for line in sys.stdin:
    payload = bytes.fromhex(line.strip())
    for at in range(0, len(payload) - 9, 10):
        library.bcg729Decoder(decoder, payload[at:at + 10], 10, 0, 0, 0, out)
        result += bytes(out)
library.closeBcg729DecoderChannel(decoder)
sys.stdout.buffer.write(bytes(result))
