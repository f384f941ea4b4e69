#include "crypto/rsa.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "crypto/internal/montgomery.h"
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

// Runs python3 over lines "n d e m" (hex) and returns its lines
// "m^d mod n" "m^e mod n" (hex, no leading zeros); empty without python3.
std::vector<std::string> python_powers(std::vector<std::string> const& lines) {
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'pass' >/dev/null 2>&1").c_str()) != 0) return {};
  char dir_template[] = "/tmp/rsa_python_XXXXXX";
  if (!mkdtemp(dir_template)) return {};
  std::string dir = dir_template;
  std::ofstream in(dir + "/in.txt");
  for (std::string const& line : lines) in << line << "\n";
  in.close();
  std::ofstream(dir + "/ref.py")
      << "import sys\n"
         "for line in open(sys.argv[1]):\n"
         "    n, d, e, m = (int(x, 16) for x in line.split())\n"
         "    print(format(pow(m, d, n), 'x'), format(pow(m, e, n), 'x'))\n";
  std::string cmd = python + " " + dir + "/ref.py " + dir + "/in.txt > " + dir + "/out.txt";
  std::vector<std::string> out;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream result(dir + "/out.txt");
    for (std::string line; std::getline(result, line);) out.push_back(line);
  }
  std::filesystem::remove_all(dir);
  return out;
}

// Hex without leading zeros ("0" for zero), as python prints numbers.
std::string bare_hex(str const& bytes) {
  std::string h = to_hex(bytes);
  size_t first = h.find_first_not_of('0');
  return first == std::string::npos ? "0" : h.substr(first);
}

// Each case runs on the multiply-add instruction form of the arithmetic
// (where the processor has it) and on the 64-bit limb form.
class crypto_rsa_forms : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { montgomery::set_instructions_allowed(GetParam()); }
  void TearDown() override { montgomery::set_instructions_allowed(true); }
};

INSTANTIATE_TEST_SUITE_P(forms, crypto_rsa_forms, testing::Values(true, false),
                         [](testing::TestParamInfo<bool> const& param) {
                           return param.param ? std::string("instructions") : std::string("limbs");
                         });

// Random private and public operations with 1024-, 2048- and 4096-bit keys,
// with the Chinese-remainder values and without them, agree with python3's
// integers; some also with openssl pkeyutl's raw operations, and signatures
// with its PKCS #1 signatures.
TEST_P(crypto_rsa_forms, random_operations_agree_with_python_and_openssl) {
  if (!have_openssl()) GTEST_SKIP() << "openssl missing";
  // One set of keys for both forms (a fresh 4096-bit key can take seconds).
  static std::vector<openssl_key> keys = [] {
    std::vector<openssl_key> made;
    made.push_back(openssl_key(1024));
    made.push_back(openssl_key(2048));
    made.push_back(openssl_key::from_file(VANTREL_TEST_DATA "/crypto/rsa4096_key.pem"));
    return made;
  }();
  std::mt19937 rng(4242);
  std::vector<std::string> lines, ours_private, ours_public;
  for (openssl_key& k : keys) {
    ASSERT_TRUE(k.ok());
    rsa_keypair crt = k.keypair();
    rsa_keypair plain;  // d, e and n only
    rsa_set_private_key(plain, k.number("privateExponent"), k.number("publicExponent"),
                        k.number("modulus"), str(), str());
    ASSERT_TRUE(plain.dp.empty());
    str n = vint(k.number("modulus")).to_bytes(0);  // without openssl's leading zero byte
    int length = n.length();
    SCOPED_TRACE(8 * length);
    for (int i = 0; i < 5; ++i) {
      // Below the modulus: the top byte below the modulus's; some shorter.
      int size = i == 4 ? length / 2 : length;
      str m;
      for (int b = 0; b < size; ++b) m += static_cast<char>(rng() & 0xFF);
      if (size == length) m.set_char(0, static_cast<int>(rng() % n[0]));
      str signed_crt = rsa_private(crt, m);
      EXPECT_EQ(signed_crt, rsa_private(plain, m)) << i;
      str opened = rsa_public(crt, m);
      lines.push_back(to_hex(n) + " " + to_hex(k.number("privateExponent")) + " " +
                      to_hex(k.number("publicExponent")) + " " + bare_hex(m));
      ours_private.push_back(bare_hex(signed_crt));
      ours_public.push_back(bare_hex(opened));
      if (i == 0) {
        str block = str('\0', length - signed_crt.length()) + signed_crt;
        EXPECT_EQ(to_hex(block), to_hex(k.pkeyutl("-decrypt -pkeyopt rsa_padding_mode:none", m)));
        EXPECT_EQ(to_hex(opened), to_hex(k.pkeyutl("-encrypt -pkeyopt rsa_padding_mode:none", m)));
      }
    }
    str hash = sample(36, length);
    EXPECT_EQ(to_hex(rsa_sign(crt, hash)),
              to_hex(k.pkeyutl("-sign -pkeyopt rsa_padding_mode:pkcs1", hash)));
    EXPECT_EQ(rsa_sign(plain, hash), rsa_sign(crt, hash));
  }
  std::vector<std::string> reference = python_powers(lines);
  if (reference.empty()) GTEST_SKIP() << "python3 missing";
  ASSERT_EQ(reference.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(ours_private[i] + " " + ours_public[i], reference[i]) << lines[i];
  }
}

}  // namespace
}  // namespace vantrel
