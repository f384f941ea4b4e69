// X25519 (RFC 7748, sections 5.2 and 6.1) and P-256 Diffie-Hellman (a NIST
// CAVS ECC CDH vector), with the refusals of bad peer points.

#include <gtest/gtest.h>

#include "crypto/p256.h"
#include "crypto/x25519.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

TEST(crypto_x25519, rfc7748_vectors) {
  struct known {
    char const* scalar;
    char const* u;
    char const* result;
  };
  known const table[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (known const& k : table) {
    EXPECT_EQ(to_hex(x25519(from_hex(k.scalar), from_hex(k.u))), k.result);
  }
  // Section 5.2, the iterated form: k and u start as 9.
  str k = from_hex("0900000000000000000000000000000000000000000000000000000000000000");
  str u = k;
  for (int i = 1; i <= 1000; ++i) {
    str r = x25519(k, u);
    u = k;
    k = r;
    if (i == 1) {
      EXPECT_EQ(to_hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(to_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(crypto_x25519, rfc7748_diffie_hellman) {
  str alice = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  str bob = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  str alice_public = x25519_base(alice);
  str bob_public = x25519_base(bob);
  EXPECT_EQ(to_hex(alice_public), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  char const* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(to_hex(x25519(alice, bob_public)), shared);
  EXPECT_EQ(to_hex(x25519(bob, alice_public)), shared);
  // A point of small order gives the all-zero secret, refused (section 6.1);
  // so are inputs of the wrong length.
  EXPECT_TRUE(x25519(alice, str('\0', 32)).empty());
  EXPECT_TRUE(x25519(alice, from_hex("0100000000000000000000000000000000000000000000000000000000000000"))
                  .empty());
  EXPECT_TRUE(x25519(alice, str('\x09', 31)).empty());
}

TEST(crypto_p256, nist_cdh_vector) {
  str d = from_hex("7d7dc5f71eb29ddaf80d6214632eeae03d9058af1fb6d22ed80badb62bc1a534");
  str peer = from_hex(
      "04700c48f77f56584c5cc632ca65640db91b6bacce3a4df6b42ce7cc838833d287"
      "db71e509e3fd9b060ddb20ba5c51dcc5948d46fbf640dfe0441782cab85fa4ac");
  EXPECT_EQ(to_hex(p256_public_key(d)),
            "04ead218590119e8876b29146ff89ca61770c4edbbf97d38ce385ed281d8a6b230"
            "28af61281fd35e2fa7002523acc85a429cb06ee6648325389f59edfce1405141");
  EXPECT_EQ(to_hex(p256_shared_secret(d, peer)),
            "46fc62106420ff012e54a434fbdd2d25ccc5852060561e68040dd7778997bd7b");
  // Two fresh keys agree.
  str a = p256_private_key(), b = p256_private_key();
  str ab = p256_shared_secret(a, p256_public_key(b));
  EXPECT_EQ(ab.length(), 32);
  EXPECT_EQ(ab, p256_shared_secret(b, p256_public_key(a)));
}

TEST(crypto_p256, bad_points_and_scalars_are_refused) {
  str d = p256_private_key();
  str good = p256_public_key(d);
  str off_curve = good;
  off_curve.set_char(64, off_curve[64] ^ 1);
  str compressed = str("\x02", 1) + good.midstr(1, 32);
  str big_x = str("\x04", 1) + str('\xff', 64);
  for (str const& bad : {off_curve, compressed, big_x, good.leftstr(64), str()}) {
    EXPECT_TRUE(p256_shared_secret(d, bad).empty()) << to_hex(bad);
  }
  str n = from_hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  EXPECT_TRUE(p256_public_key(n).empty());
  EXPECT_TRUE(p256_public_key(str('\0', 32)).empty());
  EXPECT_TRUE(p256_shared_secret(n, good).empty());
}

}  // namespace
}  // namespace vantrel
