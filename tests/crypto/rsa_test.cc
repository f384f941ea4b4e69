#include "crypto/rsa.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/crypto/crypto_test_util.h"
#include "tests/crypto/openssl_key.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::openssl_key;
using crypto_test::to_hex;

bool have_openssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

str sample(int n, int seed) {
  str s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

// Signatures, raw public operations and decryption of openssl's PKCS#1
// encryption agree with openssl for a 1024- and a 2048-bit key.
TEST(crypto_rsa, agrees_with_openssl_for_1024_and_2048_bits) {
  if (!have_openssl()) GTEST_SKIP() << "openssl missing";
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    openssl_key k(bits);
    ASSERT_TRUE(k.ok());
    rsa_keypair key = k.keypair();
    int length = bits / 8;
    str hash = sample(36, bits);  // the MD5 and SHA-1 hashes TLS 1.0 signs

    str signature = rsa_sign(key, hash);
    ASSERT_EQ(signature.length(), length);
    EXPECT_EQ(to_hex(signature), to_hex(k.pkeyutl("-sign -pkeyopt rsa_padding_mode:pkcs1", hash)));

    // The check returns the block without its leading zero byte.
    str block = rsa_verify(k.number("publicExponent"), k.number("modulus"), signature);
    ASSERT_EQ(block.length(), length - 1);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block.leftstr(length - 38),
              str(static_cast<char>(1), 1) + str(static_cast<char>(0xFF), length - 39));
    EXPECT_EQ(block[length - 38], 0);
    EXPECT_EQ(block.rightstr(36), hash);

    // Raw public operation on a block with leading zero bytes.
    str raw = str('\0', 2) + sample(length - 2, 7);
    str encrypted = rsa_public(key, raw);
    EXPECT_EQ(encrypted.length(), length);
    EXPECT_EQ(to_hex(encrypted), to_hex(k.pkeyutl("-encrypt -pkeyopt rsa_padding_mode:none", raw)));
    EXPECT_EQ(rsa_private(key, encrypted), raw.midstr(2));

    // openssl's PKCS#1 type 2 encryption decrypts to 02 PS 00 secret.
    str secret = sample(48, 3);
    str wrapped = k.pkeyutl("-encrypt", secret);
    ASSERT_EQ(wrapped.length(), length);
    str opened = rsa_private(key, wrapped);
    ASSERT_EQ(opened.length(), length - 1);
    EXPECT_EQ(opened[0], 2);
    EXPECT_EQ(opened[length - 50], 0);
    EXPECT_EQ(opened.rightstr(48), secret);

    // Without the Chinese-remainder members the plain form gives the same.
    rsa_keypair plain = key;
    plain.dp = vint();
    EXPECT_EQ(rsa_private(plain, wrapped), opened);
    EXPECT_EQ(rsa_sign(plain, hash), signature);
  }
}

TEST(crypto_rsa, sign_block_lengths) {
  if (!have_openssl()) GTEST_SKIP() << "openssl missing";
  openssl_key k(1024);
  ASSERT_TRUE(k.ok());
  rsa_keypair key = k.keypair();
  str e = k.number("publicExponent"), n = k.number("modulus");
  // 125 bytes fill the block without any 0xFF; 126 do not fit.
  str full = sample(125, 9);
  str block = rsa_verify(e, n, rsa_sign(key, full));
  EXPECT_EQ(to_hex(block), "0100" + to_hex(full));
  EXPECT_TRUE(rsa_sign(key, sample(126, 9)).empty());
  EXPECT_TRUE(rsa_verify(e, n, str()).empty());
  // Signing twice gives the same result: the blinding never shows.
  EXPECT_EQ(rsa_sign(key, full), rsa_sign(key, full));
}

TEST(crypto_rsa, key_without_modulus_gives_empty_results) {
  rsa_keypair none;
  EXPECT_TRUE(rsa_public(none, "abc").empty());
  EXPECT_TRUE(rsa_private(none, "abc").empty());
  EXPECT_TRUE(rsa_sign(none, "abc").empty());
  EXPECT_TRUE(rsa_verify(from_hex("010001"), str(), "abc").empty());
  rsa_keypair only_public;
  rsa_set_public_key(only_public, from_hex("03"), from_hex("0d"));  // n = 13
  EXPECT_TRUE(only_public.dp.empty());
  EXPECT_EQ(to_hex(rsa_public(only_public, from_hex("0002"))), "0008");
  // Values not below the modulus are reduced first: 15 = 2 mod 13.
  EXPECT_EQ(to_hex(rsa_public(only_public, from_hex("0f"))), "08");
}

// Keys a hostile certificate could carry: an exponent longer than the
// modulus, or a modulus past the size limit, are refused at once.
TEST(crypto_rsa, oversized_public_keys_are_refused) {
  str n = from_hex("c5") + str(static_cast<char>(0x11), 127);  // 1024 bits, odd
  str huge_e = str(static_cast<char>(0xFF), 129);
  EXPECT_TRUE(rsa_verify(huge_e, n, "sig").empty());
  rsa_keypair k;
  rsa_set_public_key(k, huge_e, n);
  EXPECT_TRUE(rsa_public(k, "data").empty());
  str huge_n = str(static_cast<char>(0xFF), rsa_max_modulus_bits / 8 + 1);
  EXPECT_TRUE(rsa_verify(from_hex("010001"), huge_n, "sig").empty());
  EXPECT_FALSE(rsa_verify(from_hex("010001"), n, "sig").empty());
}

}  // namespace
}  // namespace vantrel
