#pragma once
// G.711 µ-law and A-law: single code words, whole buffers, and the µ-law /
// A-law code conversions. Linear samples are 16-bit signed in host order.
// Thread-safety: pure functions over constant tables.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// The µ-law code word of a 16-bit sample: the sample / 4 (rounded toward zero)
// coded by the G.711 segment rule.
uint8_t ulaw_compress_sample(int sample);
// The 16-bit value of a µ-law code word (the G.711 decoder output times 4):
// 0x80 gives +32124, 0x00 -32124, 0xFF and 0x7F 0.
int16_t ulaw_expand_code(uint8_t code);
// The 16-bit value of an A-law code word (G.711 decoder output times 8).
int16_t alaw_expand_code(uint8_t code);
uint8_t ulaw_code_to_alaw(uint8_t code);
uint8_t alaw_code_to_ulaw(uint8_t code);

// Code words -> samples, one sample (2 bytes) per byte.
str ulaw_expand(str const& codes);
// Samples -> code words, one byte per whole sample; an odd trailing byte is
// ignored.
str ulaw_compress(str const& samples);
// Byte-wise code conversion, same length.
str ulaw_to_alaw(str const& codes);
str alaw_to_ulaw(str const& codes);

// The same on raw arrays (count code words or samples).
void ulaw_expand(uint8_t const* codes, int count, int16_t* samples);
void ulaw_compress(int16_t const* samples, int count, uint8_t* codes);

}  // namespace vantrel
