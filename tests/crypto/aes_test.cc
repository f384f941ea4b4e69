#include "crypto/aes.h"

#include <gtest/gtest.h>

#include "crypto/internal/aes_core.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

// Every case runs with the processor's AES instructions (where it has them)
// and with the table form.
class crypto_aes : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { aes_core::set_instructions_allowed(GetParam()); }
  void TearDown() override { aes_core::set_instructions_allowed(true); }
};

INSTANTIATE_TEST_SUITE_P(forms, crypto_aes, testing::Values(true, false),
                         [](testing::TestParamInfo<bool> const& param) {
                           return param.param ? std::string("instructions") : std::string("tables");
                         });

// FIPS-197 Appendix C: the same plaintext under 128-, 192- and 256-bit keys.
TEST_P(crypto_aes, block_known_answers_all_key_sizes) {
  struct known {
    int bits;
    char const* key;
    char const* cipher;
  };
  known const table[] = {
      {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  str plain = from_hex("00112233445566778899aabbccddeeff");
  for (known const& k : table) {
    SCOPED_TRACE(k.bits);
    aes enc;
    enc.setup(k.bits, aes::mode_cbc);
    enc.set_encrypt_key(from_hex(k.key), str('\0', 16));
    EXPECT_EQ(to_hex(enc.encrypt_block(plain)), k.cipher);
    aes dec;
    dec.setup(k.bits, aes::mode_cbc);
    dec.set_decrypt_key(from_hex(k.key), str('\0', 16));
    EXPECT_EQ(to_hex(dec.decrypt_block(from_hex(k.cipher))), to_hex(plain));
  }
}

// NIST SP 800-38A F.2 (CBC) and F.3.13-F.3.18 (CFB128): four blocks.
struct mode_vector {
  int bits;
  int mode;
  char const* key;
  char const* cipher;
};

char const* const sp800_iv = "000102030405060708090a0b0c0d0e0f";
char const* const sp800_plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

mode_vector const sp800_vectors[] = {
    {128, aes::mode_cbc, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {256, aes::mode_cbc, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {128, aes::mode_cfb, "2b7e151628aed2a6abf7158809cf4f3c",
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {192, aes::mode_cfb, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {256, aes::mode_cfb, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
};

TEST_P(crypto_aes, sp800_38a_mode_vectors_both_directions) {
  for (mode_vector const& v : sp800_vectors) {
    SCOPED_TRACE(testing::Message() << v.bits << " mode " << v.mode);
    aes enc;
    enc.setup(v.bits, v.mode);
    enc.set_encrypt_key(from_hex(v.key), from_hex(sp800_iv));
    EXPECT_EQ(to_hex(enc.encrypt(from_hex(sp800_plain))), v.cipher);
    aes dec;
    dec.setup(v.bits, v.mode);
    dec.set_decrypt_key(from_hex(v.key), from_hex(sp800_iv));
    EXPECT_EQ(to_hex(dec.decrypt(from_hex(v.cipher))), sp800_plain);
  }
}

TEST_P(crypto_aes, chaining_block_carries_over_between_calls) {
  for (mode_vector const& v : sp800_vectors) {
    SCOPED_TRACE(testing::Message() << v.bits << " mode " << v.mode);
    str plain = from_hex(sp800_plain);
    aes enc;
    enc.setup(v.bits, v.mode);
    enc.set_encrypt_key(from_hex(v.key), from_hex(sp800_iv));
    str first = enc.encrypt(plain.leftstr(16));
    str second = enc.encrypt(plain.midstr(16));
    EXPECT_EQ(to_hex(first + second), v.cipher);
    aes dec;
    dec.setup(v.bits, v.mode);
    dec.set_decrypt_key(from_hex(v.key), from_hex(sp800_iv));
    str back = dec.decrypt(from_hex(v.cipher).leftstr(16));
    back += dec.decrypt(from_hex(v.cipher).midstr(16));
    EXPECT_EQ(to_hex(back), sp800_plain);
  }
}

TEST_P(crypto_aes, lengths_of_partial_and_empty_texts) {
  str key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  str iv = from_hex(sp800_iv);
  str text = from_hex(sp800_plain).leftstr(20);

  aes cbc;
  cbc.set_encrypt_key(key, iv);
  str c = cbc.encrypt(text);
  EXPECT_EQ(c.length(), 16);  // the trailing 4 bytes are dropped
  EXPECT_EQ(to_hex(c), "7649abac8119b246cee98e9b12e9197d");
  EXPECT_TRUE(cbc.encrypt(str()).empty());
  EXPECT_TRUE(cbc.decrypt(str()).empty());
  EXPECT_TRUE(cbc.encrypt(text.leftstr(15)).empty());

  aes cfb;
  cfb.setup(128, aes::mode_cfb);
  cfb.set_encrypt_key(key, iv);
  str f = cfb.encrypt(text);
  ASSERT_EQ(f.length(), 20);
  EXPECT_EQ(to_hex(f), "3b3fd92eb72dad20333449f8e83cfb4ac8a64537");
  EXPECT_TRUE(cfb.encrypt(str()).empty());
  aes back;
  back.setup(128, aes::mode_cfb);
  back.set_decrypt_key(key, iv);
  EXPECT_EQ(back.decrypt(f), text);

  // A single CFB block is E(IV) XOR the text.
  aes raw;
  raw.set_encrypt_key(key, iv);
  str k = raw.encrypt_block(iv);
  aes one;
  one.setup(128, aes::mode_cfb);
  one.set_encrypt_key(key, iv);
  EXPECT_EQ(one.encrypt(text.leftstr(16)), str_xor(k, text.leftstr(16)));
}

TEST_P(crypto_aes, setup_changes_sizes_only_and_rejects_bad_sizes) {
  aes a;
  a.set_encrypt_key(from_hex("000102030405060708090a0b0c0d0e0f"), str('\0', 16));
  uint32_t first_word = a.round_keys[40];
  a.setup(256, aes::mode_cfb);
  EXPECT_EQ(a.key_words, 8);
  EXPECT_EQ(a.rounds, 14);
  EXPECT_EQ(a.round_keys[40], first_word);

  aes bad;
  bad.setup(100, aes::mode_cbc);
  EXPECT_EQ(bad.rounds, 0);
  EXPECT_EQ(bad.key_words, 0);
  bad.set_encrypt_key(str("short"), str());  // short key and IV are read as zero-filled
  EXPECT_TRUE(bad.encrypt(str('a', 32)).empty());
  EXPECT_TRUE(bad.encrypt_block(str('a', 16)).empty());
}

// The table storage's use: a fresh random IV per value, written in front.
TEST_P(crypto_aes, cfb_round_trip_of_many_lengths_with_short_key) {
  str key = str("0123456789abcdef");
  for (int n = 0; n < 70; ++n) {
    str text;
    for (int i = 0; i < n; ++i) text += static_cast<char>(i * 7 + n);
    str iv = str(static_cast<char>(n), 16);
    aes enc;
    enc.setup(128, aes::mode_cfb);
    enc.set_encrypt_key(key, iv);
    str c = enc.encrypt(text);
    ASSERT_EQ(c.length(), n);
    aes dec;
    dec.setup(128, aes::mode_cfb);
    dec.set_decrypt_key(key, iv);
    ASSERT_EQ(dec.decrypt(c), text) << n;
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Long texts cross the batches of the instruction form (eight blocks at a
// time plus a remainder); both forms must give the same bytes, also when the
// raw forms work in place.
TEST(crypto_aes_forms, instructions_and_tables_agree_on_long_texts) {
  str text;
  for (int i = 0; i < 37 * 16; ++i) text += static_cast<char>(i * 11 + 3);
  str key =
      crypto_test::from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  str iv = crypto_test::from_hex(sp800_iv);
  for (int mode : {aes::mode_cbc, aes::mode_cfb}) {
    SCOPED_TRACE(mode);
    str results[2];
    for (int form = 0; form < 2; ++form) {
      aes_core::set_instructions_allowed(form == 0);
      aes enc;
      enc.setup(256, mode);
      enc.set_encrypt_key(key, iv);
      results[form] = enc.encrypt(text);
      aes dec;
      dec.setup(256, mode);
      dec.set_decrypt_key(key, iv);
      EXPECT_EQ(dec.decrypt(results[form]), text);
      if (mode == aes::mode_cbc) {
        aes in_place;
        in_place.setup(256, mode);
        in_place.set_decrypt_key(key, iv);
        str buffer = results[form];
        auto* p = reinterpret_cast<uint8_t*>(buffer.get_buffer());
        in_place.cbc_decrypt(p, p, 16 * 9);  // one batch and one block, then the rest
        in_place.cbc_decrypt(p + 16 * 9, p + 16 * 9, buffer.length() - 16 * 9);
        EXPECT_EQ(buffer, text);
      }
    }
    aes_core::set_instructions_allowed(true);
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace
}  // namespace vantrel
