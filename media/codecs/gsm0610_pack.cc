// GSM 06.10 frame layouts: the 33-byte frame of RTP (RFC 3551 §4.5.8) and the
// 65-byte WAV49 block of two frames.
#include "media/codecs/gsm0610.h"

namespace vantrel {

namespace {

// Visits every parameter of a frame in transmission order with its width.
template <typename P, typename F>
void for_each_field(P& p, F&& f) {
  static constexpr int lar_bits[8] = {6, 6, 5, 5, 4, 4, 3, 3};
  for (int i = 0; i < 8; i++) f(p.larc[i], lar_bits[i]);
  for (int j = 0; j < 4; j++) {
    f(p.nc[j], 7);
    f(p.bc[j], 2);
    f(p.mc[j], 2);
    f(p.xmaxc[j], 6);
    for (int i = 0; i < 13; i++) f(p.xmc[j][i], 3);
  }
}

// Most significant bit first.
class msb_writer {
 public:
  explicit msb_writer(uint8_t* out) : out_(out) {}
  void put(int value, int bits) {
    for (int b = bits - 1; b >= 0; b--) {
      if (((value >> b) & 1) != 0) out_[pos_ >> 3] |= static_cast<uint8_t>(0x80 >> (pos_ & 7));
      pos_++;
    }
  }

 private:
  uint8_t* out_;
  int pos_ = 0;
};

class msb_reader {
 public:
  explicit msb_reader(uint8_t const* in) : in_(in) {}
  int get(int bits) {
    int v = 0;
    for (int b = 0; b < bits; b++) {
      v = (v << 1) | ((in_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
      pos_++;
    }
    return v;
  }

 private:
  uint8_t const* in_;
  int pos_ = 0;
};

// Least significant bit first, from bit `start` of the block.
class lsb_writer {
 public:
  lsb_writer(uint8_t* out, int start) : out_(out), pos_(start) {}
  void put(int value, int bits) {
    for (int b = 0; b < bits; b++) {
      if (((value >> b) & 1) != 0) out_[pos_ >> 3] |= static_cast<uint8_t>(1 << (pos_ & 7));
      pos_++;
    }
  }

 private:
  uint8_t* out_;
  int pos_;
};

class lsb_reader {
 public:
  lsb_reader(uint8_t const* in, int start) : in_(in), pos_(start) {}
  int get(int bits) {
    int v = 0;
    for (int b = 0; b < bits; b++) {
      v |= ((in_[pos_ >> 3] >> (pos_ & 7)) & 1) << b;
      pos_++;
    }
    return v;
  }

 private:
  uint8_t const* in_;
  int pos_;
};

}  // namespace

void gsm_pack(gsm_parameters const& p, uint8_t frame[gsm_frame_bytes]) {
  for (int i = 0; i < gsm_frame_bytes; i++) frame[i] = 0;
  msb_writer w(frame);
  w.put(0xD, 4);
  for_each_field(p, [&](int16_t v, int bits) { w.put(v, bits); });
}

bool gsm_unpack(uint8_t const frame[gsm_frame_bytes], gsm_parameters& p) {
  msb_reader r(frame);
  if (r.get(4) != 0xD) return false;
  for_each_field(p, [&](int16_t& v, int bits) { v = static_cast<int16_t>(r.get(bits)); });
  return true;
}

void gsm_pack_wav49(gsm_parameters const& first, gsm_parameters const& second,
                    uint8_t block[gsm_wav49_block_bytes]) {
  for (int i = 0; i < gsm_wav49_block_bytes; i++) block[i] = 0;
  lsb_writer a(block, 0);
  for_each_field(first, [&](int16_t v, int bits) { a.put(v, bits); });
  lsb_writer b(block, 260);
  for_each_field(second, [&](int16_t v, int bits) { b.put(v, bits); });
}

void gsm_unpack_wav49(uint8_t const block[gsm_wav49_block_bytes], gsm_parameters& first,
                      gsm_parameters& second) {
  lsb_reader a(block, 0);
  for_each_field(first, [&](int16_t& v, int bits) { v = static_cast<int16_t>(a.get(bits)); });
  lsb_reader b(block, 260);
  for_each_field(second, [&](int16_t& v, int bits) { v = static_cast<int16_t>(b.get(bits)); });
}

}  // namespace vantrel
