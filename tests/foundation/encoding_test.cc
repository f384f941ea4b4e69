#include "foundation/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }

// RFC 4648 §10 test vectors.
TEST(encoding_base64, rfc4648_vectors) {
  struct row {
    char const* plain;
    char const* encoded;
  };
  row const rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                      {"foobar", "Zm9vYmFy"}};
  for (row const& r : rows) {
    EXPECT_EQ(text(base64_encode(str(r.plain), 2147483647)), r.encoded) << r.plain;
    EXPECT_EQ(text(base64_decode(str(r.encoded))), r.plain) << r.encoded;
  }
  str all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64_decode(base64_encode(all, 18)), all);
}

TEST(encoding_base64, lines_and_lenient_decoding) {
  EXPECT_EQ(text(base64_encode(str("abc"), 18)), "YWJj");
  str sixty('x', 60);
  str enc = base64_encode(sixty, 18);
  EXPECT_EQ(enc.length(), 72 + 2 + 8);
  EXPECT_EQ(text(enc.midstr(72, 2)), "\r\n");
  EXPECT_EQ(text(base64_encode(str('x', 54), 18)).size(), 72u);  // no break at the end
  EXPECT_EQ(text(base64_encode(str("abcdef"), 0)), "YWJjZGVm");
  EXPECT_EQ(text(base64_decode(str("YW\r\nJj"))), "abc");
  EXPECT_EQ(text(base64_decode(str("YQ==garbage"))), "a");
  EXPECT_EQ(text(base64_decode(str("Y-W_J j"))), "abc");
  EXPECT_TRUE(base64_decode(str("Y")).empty());
}

// RFC 4648 §10 base16 vectors and the lenient forms of the readers.
TEST(encoding_hex, conversions) {
  EXPECT_EQ(text(bytes_to_hex(str("foobar"), 1)), "666F6F626172");
  EXPECT_EQ(text(bytes_to_hex(str("\x0a\xff"), 0)), "0aff");
  EXPECT_EQ(text(bytes_to_hex(str("\x0a\xff"), 1)), "0AFF");
  EXPECT_TRUE(bytes_to_hex(str(), 1).empty());
  EXPECT_EQ(text(hex_to_bytes(str("666F6F626172"))), "foobar");
  EXPECT_EQ(hex_to_bytes(str("0aFf")), str("\x0a\xff"));
  EXPECT_EQ(hex_to_bytes(str("abc")), str("\xab"));
  EXPECT_TRUE(hex_to_bytes(str("0a 0b")).empty());
  EXPECT_EQ(hex_to_bytes(str("0a\0zz", 5)), str("\x0a"));
  EXPECT_EQ(hex_to_int(str("1F")), 31);
  EXPECT_EQ(hex_to_int(str("1F ")), 0);
  EXPECT_EQ(hex_to_int(str("")), 0);
  EXPECT_EQ(hex_to_int(str("FFFFFFFF")), -1);
  EXPECT_EQ(hex_to_int(str("123456789")), 0x23456789);
  EXPECT_EQ(text(int64_to_hex(0, 74565, 8)), "00012345");
  EXPECT_EQ(text(int64_to_hex(0, 74565, 4)), "2345");
  EXPECT_EQ(text(int64_to_hex(0, 0, 0)), "0");
  EXPECT_EQ(text(int64_to_hex(1, 0, 0)), "100000000");
  EXPECT_EQ(unix_time_hex().length(), 8);
}

TEST(encoding_integers, big_endian) {
  EXPECT_EQ(bytes_to_int(str("\x01\x02\x03\x04\x05")), 0x02030405);
  EXPECT_EQ(bytes_to_int(str("\x80\x00\x00\x00", 4)), static_cast<int>(0x80000000u));
  EXPECT_EQ(bytes_to_int(str()), 0);
  EXPECT_EQ(int_to_bytes(0x01020304, 2), str("\x03\x04"));
  EXPECT_EQ(int_to_bytes(0x01020304, 4), str("\x01\x02\x03\x04"));
  EXPECT_TRUE(int_to_bytes(5, 0).empty());
  EXPECT_EQ(long_to_bytes(0, 0x1234, 4), str("\x12\x34"));
  EXPECT_EQ(long_to_bytes(0x01020304, 0x05060708, 16), str("\x01\x02\x03\x04\x05\x06\x07\x08"));
  EXPECT_EQ(text(strip_trailing_slash(str("a/b/"))), "a/b");
  EXPECT_EQ(text(strip_trailing_slash(str("a\\"))), "a");
  EXPECT_EQ(text(strip_trailing_slash(str("a"))), "a");
}

}  // namespace
}  // namespace vantrel
