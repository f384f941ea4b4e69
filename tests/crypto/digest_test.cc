#include "crypto/digest.h"

#include <gtest/gtest.h>

#include "crypto/internal/digest_core.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::to_hex;

// Every case runs with the processor's SHA instructions (where it has them)
// and with the portable transform.
class crypto_digest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { digest_core::set_sha_instructions_allowed(GetParam()); }
  void TearDown() override { digest_core::set_sha_instructions_allowed(true); }
};

INSTANTIATE_TEST_SUITE_P(forms, crypto_digest, testing::Values(true, false),
                         [](testing::TestParamInfo<bool> const& param) {
                           return param.param ? std::string("instructions")
                                              : std::string("portable");
                         });

str const alphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
str const eighty_digits =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";

// RFC 1321 A.5 and RFC 1320 A.5 test suites.
TEST_P(crypto_digest, md5_and_md4_rfc_suites) {
  struct known {
    str text;
    char const* md5;
    char const* md4;
  };
  known const table[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "0cc175b9c0f1b6a831c399e269772661", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
       "d79e1c308aa5bbcdeea8ed63df412da9"},
      {alphanumeric, "d174ab98d277d9f5a5611c2c9f419d9f", "043f8582f241db351ce627e153e7f0e4"},
      {eighty_digits, "57edf4a22be3c955ac49da2e2107b67a", "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (known const& k : table) {
    SCOPED_TRACE(k.text.c_str());
    str hex = md5_hex(k.text);
    EXPECT_EQ(hex, k.md5);
    EXPECT_EQ(to_hex(md5_raw(k.text)), k.md5);
    EXPECT_EQ(to_hex(md4(k.text)), k.md4);
  }
}

TEST_P(crypto_digest, sha1_fips_examples) {
  EXPECT_EQ(to_hex(sha1_raw("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(to_hex(sha1_raw("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(to_hex(sha1_raw("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // One million 'a', fed in pieces that never line up with the blocks.
  sha1_context s;
  str piece('a', 999);
  for (int i = 0; i < 1001; ++i) s.update(piece);
  s.update(str('a', 1000000 - 999 * 1001));
  EXPECT_EQ(to_hex(s.final_raw()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(crypto_digest_sha256, fips_examples) {
  EXPECT_EQ(to_hex(sha256_raw("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256_raw("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha256_raw("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // One million 'a', fed in pieces that never line up with the blocks.
  sha256_context s;
  str piece('a', 999);
  for (int i = 0; i < 1001; ++i) s.update(piece);
  s.update(str('a', 1000000 - 999 * 1001));
  EXPECT_EQ(to_hex(s.final_raw()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(crypto_digest_sha512, fips_examples) {
  char const* two_blocks =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
      "mnopqrstnopqrstu";
  EXPECT_EQ(to_hex(sha384_raw("abc")),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134"
            "c825a7");
  EXPECT_EQ(to_hex(sha384_raw(two_blocks)),
            "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91"
            "746039");
  EXPECT_EQ(to_hex(sha512_raw("")),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d287"
            "7eec2f63b931bd47417a81a538327af927da3e");
  EXPECT_EQ(to_hex(sha512_raw(two_blocks)),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4"
            "b5433ac7d329eeb6dd26545e96e55b874be909");
  // One million 'a' in pieces that never line up with the 128-byte blocks.
  sha512_context s;
  str piece('a', 999);
  for (int i = 0; i < 1001; ++i) s.update(piece);
  s.update(str('a', 1000000 - 999 * 1001));
  EXPECT_EQ(to_hex(s.final_raw()).substr(0, 32), "e718483d0ce769644e2e42c7bc15b463");
}

// Lengths around the padding boundary (55/56 bytes, whole blocks) and the
// same texts fed in pieces that split a block.
TEST_P(crypto_digest, padding_boundaries_and_split_updates) {
  struct known {
    int n;
    char const* md5;
    char const* sha1;
  };
  known const table[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b", "ddf57317ef34bfee3b6df83d359098930eb278bc"},
      {56, "46c9907fc908ee68b1e7b8e71286a518", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {63, "a62f6d59e837867693f042f5b8f5a236", "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead", "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {65, "70bd662e7aefbda85a0f7244167b7897", "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
      {119, "e84905d4214f4d1ca56c2cdcc152b143", "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc", "82134b02fb3f702491be9bed581eeab59334acb2"},
      {128, "10b2da1a82f16d99a81a7203fe9f02cb", "a09133e6730ffe899efb70204cb5646cd5dc24ee"},
  };
  for (known const& k : table) {
    SCOPED_TRACE(k.n);
    str text;
    for (int i = 0; i < k.n; ++i) text += static_cast<char>((i * 7 + 3) & 255);
    EXPECT_EQ(md5_hex(text), k.md5);
    EXPECT_EQ(to_hex(sha1_raw(text)), k.sha1);
    for (int cut : {1, 13, 50, 63}) {
      if (cut >= k.n) continue;
      md5 m;
      m.update(text.leftstr(cut));
      m.update(str());
      m.update(text.midstr(cut));
      EXPECT_EQ(m.final_hex(), k.md5) << cut;
      sha1_context s;
      s.update(text.leftstr(cut));
      s.update(text.midstr(cut));
      EXPECT_EQ(to_hex(s.final_raw()), k.sha1) << cut;
      MD4 a;
      a.update(text.leftstr(cut));
      a.update(text.midstr(cut));
      EXPECT_EQ(a.final_raw(), md4(text)) << cut;
    }
  }
}

// A copy of a running digest finishes independently (running handshake hashes).
TEST_P(crypto_digest, copy_finishes_independently) {
  sha1_context s;
  s.update("ab");
  sha1_context early = s;
  s.update("c");
  EXPECT_EQ(to_hex(early.final_raw()), to_hex(sha1_raw("ab")));
  EXPECT_EQ(to_hex(s.final_raw()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_P(crypto_digest, digest_response_rfc2617_example) {
  str nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  // RFC 2617 section 3.5.
  EXPECT_EQ(digest_response(nonce, "Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                            "/dir/index.html", "auth", "00000001", "0a4f113b"),
            "6629fae49393a05397450978507c4ef1");
  // Without qop, nc and cnonce play no part.
  str plain = digest_response(nonce, "Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                              "/dir/index.html", "", "00000001", "0a4f113b");
  EXPECT_EQ(plain, "670fd8c2df070c60b045671b8b24ff02");
  EXPECT_EQ(plain, digest_response(nonce, "Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                                   "/dir/index.html", "", "x", "y"));
}

}  // namespace
}  // namespace vantrel
