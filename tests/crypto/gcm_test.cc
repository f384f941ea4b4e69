// AES-GCM against the test cases of the GCM specification (McGrew and
// Viega, cases 1-4 and 13-16: AES-128 and AES-256 with 96-bit IVs), and the
// carry-less and the portable GHASH against each other over lengths that
// cross the eight-block aggregation.

#include <gtest/gtest.h>

#include "crypto/gcm.h"
#include "crypto/internal/aes_core.h"
#include "foundation/random.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

// Both forms of AES and GHASH, where the processor has the instructions.
template <typename F>
void in_both_forms(F check) {
  for (bool instructions : {true, false}) {
    SCOPED_TRACE(instructions ? "instructions" : "portable");
    aes_core::set_instructions_allowed(instructions);
    check();
  }
  aes_core::set_instructions_allowed(true);
}

char const* const gcm_plain =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b5"
    "25b16aedf5aa0de657ba637b391aafd255";

TEST(crypto_gcm, specification_test_cases) {
  struct known {
    char const* key;
    char const* iv;
    int plain_bytes;
    char const* aad;
    char const* cipher;
    char const* tag;
  };
  known const table[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", 0, "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", -16, "",
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", 64, "",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84a"
       "a051ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", 60,
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84a"
       "a051ba30b396a0aac973d58e091",
       "5bc94fbc3221a5db94fae95ae7121a47"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       0, "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       -16, "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       64, "",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b105682"
       "8838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       60, "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b105682"
       "8838c5f61e6393ba7a0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  in_both_forms([&] {
    for (known const& k : table) {
      SCOPED_TRACE(k.tag);
      aes_gcm g;
      ASSERT_TRUE(g.set_key(from_hex(k.key)));
      // A negative length stands for that many zero bytes.
      str plain = k.plain_bytes < 0 ? str('\0', -k.plain_bytes)
                                    : from_hex(gcm_plain).leftstr(k.plain_bytes);
      str sealed = g.seal(from_hex(k.iv), from_hex(k.aad), plain);
      EXPECT_EQ(to_hex(sealed), std::string(k.cipher) + k.tag);
      EXPECT_EQ(g.open(from_hex(k.iv), from_hex(k.aad), sealed), plain);
      // Any changed bit of ciphertext, tag or additional data is refused.
      str bad = sealed;
      bad.set_char(0, bad[0] ^ 1);
      EXPECT_TRUE(g.open(from_hex(k.iv), from_hex(k.aad), bad).empty());
      EXPECT_TRUE(g.open(from_hex(k.iv), from_hex(k.aad) + str("x"), sealed).empty());
    }
  });
}

TEST(crypto_gcm, instructions_and_portable_form_agree) {
  str key = random_bytes(32);
  str nonce = random_bytes(12);
  str aad = random_bytes(13);
  for (int n : {1, 15, 16, 17, 127, 128, 129, 255, 256, 1000, 16384 + 16}) {
    SCOPED_TRACE(n);
    str plain = random_bytes(n);
    str sealed[2];
    int i = 0;
    in_both_forms([&] {
      aes_gcm g;
      ASSERT_TRUE(g.set_key(key));
      sealed[i] = g.seal(nonce, aad, plain);
      EXPECT_EQ(g.open(nonce, aad, sealed[i]), plain);
      ++i;
    });
    EXPECT_EQ(to_hex(sealed[0]), to_hex(sealed[1]));
  }
  aes_gcm g;
  EXPECT_FALSE(g.set_key(random_bytes(24)));
  EXPECT_TRUE(g.seal(nonce, aad, str("x")).empty());
}

}  // namespace
}  // namespace vantrel
