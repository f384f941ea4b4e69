#include "crypto/hmac.h"

#include <gtest/gtest.h>

#include "crypto/crc32.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

// RFC 4231 test cases 1, 2 and 6 (a key longer than a block) for
// HMAC-SHA-256.
TEST(crypto_hmac, rfc4231_sha256_cases) {
  struct known {
    str key;
    str text;
    char const* sha256;
  };
  known const table[] = {
      {str(static_cast<char>(0x0b), 20), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {str(static_cast<char>(0xaa), 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (known const& k : table) {
    SCOPED_TRACE(k.text.c_str());
    EXPECT_EQ(to_hex(hmac_sha256(k.key, k.text)), k.sha256);
  }
}

// RFC 4231 cases 2 and 6 for HMAC-SHA-384 (its 128-byte block), and the
// TLS 1.2 expansion P_SHA256 and P_SHA384 against the published PRF test
// vectors (secret, "test label" + seed).
TEST(crypto_hmac, sha384_and_tls12_expansion) {
  EXPECT_EQ(to_hex(hmac_sha384("Jefe", "what do ya want for nothing?")),
            "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ec"
            "fab21649");
  EXPECT_EQ(to_hex(hmac_sha384(str(static_cast<char>(0xaa), 131),
                               "Test Using Larger Than Block-Size Key - Hash Key First")),
            "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df1"
            "63f44952");
  EXPECT_EQ(to_hex(p_sha256(from_hex("9bbe436ba940f017b17652849a71db35"),
                            str("test label") + from_hex("a0ba9f936cda311827a6f796ffd5198c"), 100)
                       .leftstr(100)),
            "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e"
            "14baf9af0fa022f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5"
            "a72e5a5110fff70187347b66");
  EXPECT_EQ(to_hex(p_sha384(from_hex("b80b733d6ceefcdc71566ea48e5567df"),
                            str("test label") + from_hex("cd665cf6a8447dd6ff8b27555edb7465"), 148)
                       .leftstr(148)),
            "7b0c18e9ced410ed1804f2cfa34a336a1c14dffb4900bb5fd7942107e81c83cde9ca0faa60be9fe34f82b123"
            "3c9146a0e534cb400fed2700884f9dc236f80edd8bfa961144c9e8d792eca722a7b32fc3d416d473ebc2c5fd"
            "4abfdad05d9184259b5bf8cd4d90fa0d31e2dec479e4f1a26066f2eea9a69236a3e52655c9e9aee691c8f3a2"
            "6854308d5eaa3be85e0990703d73e56f");
}

// RFC 2202 test cases 1-7 for HMAC-MD5 and HMAC-SHA1.
TEST(crypto_hmac, rfc2202_cases) {
  struct known {
    str key;
    str text;
    char const* md5;
    char const* sha1;
  };
  str long_key = str(static_cast<char>(0xaa), 80);
  known const table[] = {
      {str(static_cast<char>(0x0b), 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
      {str(static_cast<char>(0x0b), 20), "Hi There", nullptr,
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {str(static_cast<char>(0xaa), 16), str(static_cast<char>(0xdd), 50),
       "56be34521d144c88dbb8c733f0e8b3f6", nullptr},
      {str(static_cast<char>(0xaa), 20), str(static_cast<char>(0xdd), 50), nullptr,
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       str(static_cast<char>(0xcd), 50), "697eaf0aca3a3aea3a75164746ffaa79",
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {long_key, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (known const& k : table) {
    SCOPED_TRACE(k.text.c_str());
    if (k.md5) {
      EXPECT_EQ(to_hex(hmac_md5(k.key, k.text)), k.md5);
      EXPECT_EQ(to_hex(hmac_md5_key(k.key).compute(k.text)), k.md5);
    }
    if (k.sha1) {
      EXPECT_EQ(to_hex(hmac_sha1(k.key, k.text)), k.sha1);
      EXPECT_EQ(to_hex(hmac_sha1_key(k.key).compute(k.text)), k.sha1);
    }
  }
}

TEST(crypto_hmac, key_length_boundaries_and_empty_inputs) {
  str key64('k', 64);
  str key65('k', 65);
  // A 64-byte key is used as it is; a 65-byte key is replaced by its digest.
  EXPECT_NE(hmac_sha1(key64, "x"), hmac_sha1(sha1_raw(key64), "x"));
  EXPECT_EQ(hmac_sha1(key65, "x"), hmac_sha1(sha1_raw(key65), "x"));
  EXPECT_EQ(hmac_md5(key65, "x"), hmac_md5(md5_raw(key65), "x"));
  EXPECT_EQ(to_hex(hmac_md5("", "")), "74e6f7298a9c2d168935f58c001bad88");
  EXPECT_EQ(to_hex(hmac_sha1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
  // The split form hashes the concatenation.
  hmac_sha1_key k("Jefe");
  uint8_t out[20];
  str a = "what do ya ", b = "want for nothing?";
  k.compute(a.get_bytes(), a.length(), b.get_bytes(), b.length(), out);
  EXPECT_EQ(to_hex(str(out, 20)), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

// P_hash returns whole steps; the first bytes are those of the definition
// A(1) = HMAC(secret, seed), output = HMAC(secret, A(1) + seed) + ...
TEST(crypto_hmac, p_hash_lengths_and_steps) {
  str secret = "secret", seed = "seed";
  str m = p_md5(secret, seed, 48);
  EXPECT_EQ(m.length(), 48);
  str s = p_sha1(secret, seed, 48);
  EXPECT_EQ(s.length(), 60);
  EXPECT_EQ(p_sha1(secret, seed, 1).length(), 20);
  EXPECT_TRUE(p_md5(secret, seed, 0).empty());
  EXPECT_TRUE(p_sha1(secret, seed, -5).empty());
  str a1 = hmac_md5(secret, seed);
  str a2 = hmac_md5(secret, a1);
  str a3 = hmac_md5(secret, a2);
  EXPECT_EQ(
      m, hmac_md5(secret, a1 + seed) + hmac_md5(secret, a2 + seed) + hmac_md5(secret, a3 + seed));
  str b1 = hmac_sha1(secret, seed);
  EXPECT_EQ(s.leftstr(20), hmac_sha1(secret, b1 + seed));
}

// The TLS 1.0 PRF built from the two expansions reproduces a known master
// secret expansion (RFC 2246 section 5: halves of the secret, XOR).
TEST(crypto_hmac, tls10_prf_known_answer) {
  str secret(static_cast<char>(0xab), 48);
  str seed = str("PRF Testvector") + str(static_cast<char>(0xcd), 64);
  str half = secret.leftstr(24);
  str other = secret.rightstr(24);
  str out = str_xor(p_md5(half, seed, 104).leftstr(104), p_sha1(other, seed, 104).leftstr(104));
  EXPECT_EQ(to_hex(out),
            "d3d4d1e349b5d515044666d51de32bab258cb521b6b053463e354832fd976754443bcf9a296519bc289abc"
            "bc1187e4ebd31e602353776c408aafb74cbc85eff69255f9788faa184cbb957a9819d84a5d7eb006eb459d"
            "3ae8de9810454b8b2d8f1afbc655a8c9a013");
}

TEST(crypto_hmac, crc32_known_answers) {
  EXPECT_EQ(crc32(str()), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(crc32(str('\0', 32)), 0x190A55ADu);
}

}  // namespace
}  // namespace vantrel
