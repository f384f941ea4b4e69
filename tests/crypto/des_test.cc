#include "crypto/des.h"

#include <gtest/gtest.h>

#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

TEST(crypto_des, known_answers) {
  struct known {
    char const* key;
    char const* plain;
    char const* cipher;
  };
  known const table[] = {
      {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},  // "Now is t"
      {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
      {"ffffffffffffffff", "ffffffffffffffff", "7359b2163e4edc58"},
  };
  for (known const& k : table) {
    SCOPED_TRACE(k.key);
    SymmetricCbc des;
    ASSERT_TRUE(des.set_key(from_hex(k.key), 8, 0));
    str out;
    des.encrypt_block(from_hex(k.plain), out);
    EXPECT_EQ(to_hex(out), k.cipher);
  }
}

// The LAN Manager hash of "password": each 7-character half of "PASSWORD"
// padded with zeros is a key that encrypts "KGS!@#$%".
TEST(crypto_des, seven_byte_keys_as_ntlm_uses_them) {
  SymmetricCbc des;
  str out;
  ASSERT_TRUE(des_make_key(des, "PASSWOR"));
  des.encrypt_block("KGS!@#$%", out);
  EXPECT_EQ(to_hex(out), "e52cac67419a9a22");
  ASSERT_TRUE(des_make_key(des, str("D") + str('\0', 6)));
  str second;
  des.encrypt_block("KGS!@#$%", second);
  EXPECT_EQ(to_hex(second), "4a3b108f3fa6cb6d");

  // All-ones 7 bytes spread to eight 0xFE bytes.
  SymmetricCbc spread, direct;
  ASSERT_TRUE(des_make_key(spread, str(static_cast<char>(0xFF), 7)));
  ASSERT_TRUE(direct.set_key(str(static_cast<char>(0xFE), 8), 8, 16));
  str a, b;
  spread.encrypt_block("12345678", a);
  direct.encrypt_block("12345678", b);
  EXPECT_EQ(a, b);
}

TEST(crypto_des, wrong_key_forms_are_refused) {
  SymmetricCbc des;
  ASSERT_TRUE(des_make_key(des, "PASSWOR"));
  EXPECT_FALSE(des_make_key(des, "PASSWO"));
  EXPECT_FALSE(des_make_key(des, "PASSWORD"));
  EXPECT_FALSE(des.set_key("12345678", 7, 0));
  EXPECT_FALSE(des.set_key("12345678", 8, 8));
  EXPECT_FALSE(des.set_key("1234567", 8, 0));
  // The key from before is still in place.
  str out;
  des.encrypt_block("KGS!@#$%", out);
  EXPECT_EQ(to_hex(out), "e52cac67419a9a22");
  // A short block reads as zero-filled; the output keeps bytes past 8.
  str longer('x', 10);
  des.encrypt_block("KGS!@#$%", longer);
  EXPECT_EQ(to_hex(longer.leftstr(8)), "e52cac67419a9a22");
  EXPECT_EQ(longer.midstr(8), "xx");
  str from_short, from_padded;
  des.encrypt_block("ab", from_short);
  des.encrypt_block(str("ab") + str('\0', 6), from_padded);
  EXPECT_EQ(from_short, from_padded);
  SymmetricCbc none;
  str untouched = "keep";
  none.encrypt_block("12345678", untouched);
  EXPECT_EQ(untouched, "keep");
}

}  // namespace
}  // namespace vantrel
