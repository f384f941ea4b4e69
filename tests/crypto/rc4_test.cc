#include "crypto/rc4.h"

#include <gtest/gtest.h>

#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

// RFC 6229 key stream at offsets 0, 16 and 1536.
TEST(crypto_rc4, rfc6229_keystreams) {
  cipher_rc4 a;
  a.set_key(from_hex("0102030405"));
  str stream = a.crypt(str('\0', 1552));
  EXPECT_EQ(to_hex(stream.leftstr(32)),
            "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
  EXPECT_EQ(to_hex(stream.midstr(1536, 16)), "d8729db41882259bee4f825325f5a130");
  cipher_rc4 b;
  b.set_key(from_hex("0102030405060708090a0b0c0d0e0f10"));
  EXPECT_EQ(to_hex(b.crypt(str('\0', 16))), "9ac7cc9a609d1ef7b2932899cde41b97");
}

TEST(crypto_rc4, streams_continue_and_round_trip) {
  str key = "record key";
  str data = "application data of one record, then another one";
  cipher_rc4 whole;
  whole.set_key(key);
  str sealed = whole.crypt(data);
  cipher_rc4 pieces;
  pieces.set_key(key);
  str joined = pieces.crypt(data.leftstr(7));
  joined += pieces.crypt(str());
  joined += pieces.crypt(data.midstr(7));
  EXPECT_EQ(joined, sealed);
  cipher_rc4 reader;
  reader.set_key(key);
  EXPECT_EQ(reader.crypt(sealed), data);
  // Keying again restarts the stream.
  reader.set_key(key);
  EXPECT_EQ(reader.crypt(sealed.leftstr(5)), data.leftstr(5));
}

TEST(crypto_rc4, empty_key_acts_as_one_zero_byte) {
  cipher_rc4 empty, zero;
  empty.set_key(str());
  zero.set_key(str('\0', 1));
  str a = empty.crypt(str('\0', 16));
  EXPECT_EQ(a, zero.crypt(str('\0', 16)));
  EXPECT_EQ(to_hex(a), "de188941a3375d3a8a061e67576e926d");
}

}  // namespace
}  // namespace vantrel
