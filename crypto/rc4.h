#pragma once
// The RC4 stream cipher as published. The state carries over from call to
// call, so consecutive calls continue one key stream. An object belongs to
// one caller (one direction of one TLS connection, one NTLM computation).

#include "foundation/str.h"

namespace vantrel {

class cipher_rc4 {
 public:
  cipher_rc4() = default;
  // Restarts the stream under the key; an empty key acts as one zero byte.
  void set_key(str const& key);
  // The data XOR the next key-stream bytes (encrypts and decrypts).
  str crypt(str const& data);
  void crypt(unsigned char* data, int n);

 private:
  int x_ = 0;
  int y_ = 0;
  int s_[256] = {};
};

}  // namespace vantrel
