#include "crypto/aes_cm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "crypto/internal/aes_core.h"
#include "tests/crypto/crypto_test_util.h"

namespace vantrel {
namespace {

using crypto_test::from_hex;
using crypto_test::to_hex;

void set_counter(aes_cm_context& c, char const* hex) {
  v128_copy_octet_string(c.counter, from_hex(hex));
}

// RFC 3711 Appendix B.2: key stream blocks at counters 0, 1, 2 and FEFF,
// FF00, FF01 past the offset; with and without the AES instructions.
TEST(crypto_aes_cm, rfc3711_keystream) {
  aes_cm_init();
  for (bool instructions : {true, false}) {
    SCOPED_TRACE(instructions);
    aes_core::set_instructions_allowed(instructions);
    aes_cm_context c;
    aes_cm_set_key(c, from_hex("2B7E151628AED2A6ABF7158809CF4F3C"),
                   from_hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000"));
    EXPECT_EQ(to_hex(aes_cm_crypt(c, str('\0', 48))),
              "e03ead0935c95e80e166b16dd92b4eb4d23513162b02d0f72a43a2fe4a5f97ab"
              "41e95b3bb0a2e8dd477901e4fca894c0");
    set_counter(c, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF");
    EXPECT_EQ(to_hex(aes_cm_crypt(c, str('\0', 48))),
              "ec8cdf7398607cb0f2d21675ea9ea1e4362b7c3c6773516318a077d7fc5073ae"
              "6a2cc3787889374fbeb4c81b17ba6c44");
    // Five blocks in one call (checked with openssl enc -aes-128-ctr).
    set_counter(c, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFD");
    EXPECT_EQ(to_hex(aes_cm_crypt(c, str('\0', 80))),
              "6872c0b36f62ba7634b8eb9550babf3e688412675f6fc11e39c4ed0a2aa11d08"
              "ec8cdf7398607cb0f2d21675ea9ea1e4362b7c3c6773516318a077d7fc5073ae"
              "6a2cc3787889374fbeb4c81b17ba6c44");
  }
  aes_core::set_instructions_allowed(true);
}

// RFC 3711 Appendix B.3 for SRTP; the SRTCP labels give AES-CTR of the
// master salt with the label at byte 7 (checked with openssl enc).
TEST(crypto_aes_cm, rfc3711_key_derivation) {
  str master_key = from_hex("E1F97A0D3E018BE0D64FA32C06DE4139");
  str master_salt = from_hex("0EC675AD498AFEEBB6960B3AABE6");
  aes_cm_context c;
  aes_cm_set_key(c, master_key, master_salt);
  aes_cm_derive_srtp_keys(c, master_salt);
  EXPECT_EQ(to_hex(c.session_key), "c61e7a93744f39ee10734afe3ff7a087");
  EXPECT_EQ(to_hex(c.session_salt.leftstr(14)), "30cbbc08863d8c85d49db34a9ae1");
  EXPECT_EQ(to_hex(c.session_auth_key), "cebe321f6ff7716b6fd4ab49af256a156d38baa4");
  // The context now runs on the session key and salt.
  EXPECT_EQ(c.key, c.session_key);
  EXPECT_EQ(c.salt, c.session_salt);
  EXPECT_EQ(to_hex(str(c.counter.v8, 16)), to_hex(c.session_salt.leftstr(14)) + "0000");

  aes_cm_context r;
  aes_cm_set_key(r, master_key, master_salt);
  aes_cm_derive_srtcp_keys(r, master_salt);
  EXPECT_EQ(to_hex(r.session_key), "4c1aa45a81f73d61c800bbb00fbb1eaa");
  EXPECT_EQ(to_hex(r.session_salt.leftstr(14)), "9581c7ad87b3e530bf3e4454a8b3");
  EXPECT_EQ(to_hex(r.session_auth_key), "8d54534feb49ae8e7993a6bd0b844fc323a93dfd");
}

TEST(crypto_aes_cm, calls_start_fresh_blocks_and_invert) {
  str key = from_hex("2B7E151628AED2A6ABF7158809CF4F3C");
  char const* iv = "F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000";
  aes_cm_context c;
  aes_cm_set_key(c, key, from_hex(iv));
  // Two calls of 5 bytes use the first 5 bytes of two consecutive blocks.
  EXPECT_EQ(to_hex(aes_cm_crypt(c, str('\0', 5))), "e03ead0935");
  EXPECT_EQ(to_hex(aes_cm_crypt(c, str('\0', 5))), "d23513162b");
  EXPECT_TRUE(aes_cm_crypt(c, str()).empty());

  str text = "an RTP payload of some length that spans several blocks";
  set_counter(c, iv);
  str sealed = aes_cm_crypt(c, text);
  ASSERT_EQ(sealed.length(), text.length());
  EXPECT_NE(sealed, text);
  set_counter(c, iv);
  EXPECT_EQ(aes_cm_crypt(c, sealed), text);
}

// Texts that cross the instruction form's eight-block batches, with the
// block counter wrapping inside a batch, give the same bytes in both forms.
TEST(crypto_aes_cm, instructions_and_tables_agree_across_batches) {
  str text;
  for (int i = 0; i < 16 * 37 + 9; ++i) text += static_cast<char>(i * 13 + 5);
  for (int length : {16 * 37 + 9, 16 * 8, 16 * 9 + 1, 7}) {
    SCOPED_TRACE(length);
    str results[2];
    str counters[2];
    str keystreams[2];
    for (int form = 0; form < 2; ++form) {
      aes_core::set_instructions_allowed(form == 0);
      aes_cm_context c;
      aes_cm_set_key(c, from_hex("2B7E151628AED2A6ABF7158809CF4F3C"), str());
      set_counter(c, "F0F1F2F3F4F5F6F7F8F9FAFBFCFDFFFA");
      results[form] = aes_cm_crypt(c, text.leftstr(length));
      counters[form] = str(c.counter.v8, 16);
      keystreams[form] = str(c.keystream.v8, 16);
    }
    aes_core::set_instructions_allowed(true);
    EXPECT_EQ(to_hex(results[0]), to_hex(results[1]));
    EXPECT_EQ(to_hex(counters[0]), to_hex(counters[1]));
    EXPECT_EQ(to_hex(keystreams[0]), to_hex(keystreams[1]));
  }
}

TEST(crypto_aes_cm, block_counter_wraps_within_two_bytes) {
  aes_cm_context c;
  aes_cm_set_key(c, str('k', 16), str());
  set_counter(c, "000102030405060708090a0b0c0dffff");
  aes_cm_advance(c);
  EXPECT_EQ(to_hex(str(c.counter.v8, 16)), "000102030405060708090a0b0c0d0000");
  EXPECT_EQ(c.bytes_in_keystream, 16);
  set_counter(c, "000102030405060708090a0b0c0d00ff");
  aes_cm_advance(c);
  EXPECT_EQ(to_hex(str(c.counter.v8, 16)), "000102030405060708090a0b0c0d0100");
}

// Contexts on several threads at once share the tables, which are never
// written after they are built.
TEST(crypto_aes_cm, parallel_contexts_agree) {
  str key = from_hex("2B7E151628AED2A6ABF7158809CF4F3C");
  str iv = from_hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000");
  aes_cm_context reference;
  aes_cm_set_key(reference, key, iv);
  str expected = aes_cm_crypt(reference, str('\0', 160));
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      int ok = 1;
      for (int i = 0; i < 200; ++i) {
        aes_cm_init();
        aes_cm_context c;
        aes_cm_set_key(c, key, iv);
        uint8_t packet[160] = {};
        aes_cm_crypt(c, packet, 160);
        if (std::memcmp(packet, expected.get_bytes(), 160) != 0) ok = 0;
      }
      good[t] = ok;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(good[t], 1) << t;
}

}  // namespace
}  // namespace vantrel
