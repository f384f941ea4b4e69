#include "crypto/rc4.h"

namespace vantrel {

void cipher_rc4::set_key(str const& key) {
  x_ = y_ = 0;
  for (int i = 0; i < 256; ++i) s_[i] = i;
  int n = key.length();
  unsigned char const* k = key.get_bytes();
  int j = 0;
  for (int i = 0; i < 256; ++i) {
    j = (j + s_[i] + (n > 0 ? k[i % n] : 0)) & 0xFF;
    int t = s_[i];
    s_[i] = s_[j];
    s_[j] = t;
  }
}

void cipher_rc4::crypt(unsigned char* data, int n) {
  int x = x_, y = y_;
  for (int i = 0; i < n; ++i) {
    x = (x + 1) & 0xFF;
    int sx = s_[x];
    y = (y + sx) & 0xFF;
    int sy = s_[y];
    s_[x] = sy;
    s_[y] = sx;
    data[i] ^= static_cast<unsigned char>(s_[(sx + sy) & 0xFF]);
  }
  x_ = x;
  y_ = y;
}

str cipher_rc4::crypt(str const& data) {
  if (data.empty()) return str();
  str out = data;
  crypt(reinterpret_cast<unsigned char*>(out.get_buffer()), out.length());
  return out;
}

}  // namespace vantrel
