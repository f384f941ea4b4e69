// ChaCha20-Poly1305 against RFC 8439 section 2.8.2, and the refusal of any
// changed bit.

#include "crypto/chacha20_poly1305.h"

#include <gtest/gtest.h>

#include "foundation/random.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

TEST(crypto_chacha20_poly1305, rfc8439_aead_vector) {
  chacha20_poly1305 c;
  ASSERT_TRUE(c.set_key(from_hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f")));
  str const nonce = from_hex("070000004041424344454647");
  str const aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  str const plain(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.");
  str const sealed = c.seal(nonce, aad, plain);
  EXPECT_EQ(to_hex(sealed),
            "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
            "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
            "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
            "1ae10b594f09e26a7e902ecbd0600691");
  EXPECT_EQ(c.open(nonce, aad, sealed), plain);
  for (int at : {0, 60, sealed.length() - 1}) {
    str bad = sealed;
    bad.set_char(at, bad[at] ^ 0x80);
    EXPECT_TRUE(c.open(nonce, aad, bad).empty()) << at;
  }
  EXPECT_TRUE(c.open(nonce, str("x") + aad, sealed).empty());
  // Lengths around the 16-byte padding and the 64-byte blocks.
  for (int n : {0, 1, 15, 16, 17, 63, 64, 65, 1000}) {
    str const text = random_bytes(n);
    EXPECT_EQ(c.open(nonce, aad, c.seal(nonce, aad, text)), text) << n;
  }
  EXPECT_FALSE(c.set_key(str('k', 16)));
}

}  // namespace
}  // namespace vantrel
