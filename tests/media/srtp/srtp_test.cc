#include "media/srtp/srtp.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/media/srtp/srtp_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using srtp_test::be32;
using srtp_test::from_hex;
using srtp_test::rtcp_packet;
using srtp_test::rtp_packet;
using srtp_test::test_key;
using srtp_test::to_hex;

constexpr uint32_t ssrc_a = 0x11223344;

// A sending and a receiving context on one key, as two legs would have.
struct srtp_pair {
  explicit srtp_pair(int tag_length, int seed = 1) {
    str key = test_key(seed);
    tx.set_key(key.leftstr(16), key.midstr(16), be32(ssrc_a));
    rx.set_key(key.leftstr(16), key.midstr(16), str('\0', 4));
    tx.set_tag_length(tag_length);
    rx.set_tag_length(tag_length);
  }
  str send(uint64_t index, int payload_bytes = 160) {
    return tx.protect_rtp(rtp_packet(static_cast<uint16_t>(index), ssrc_a, payload_bytes), 12,
                          index);
  }
  // The index the receiver gave the packet, or -1 when it dropped it; the
  // payload must come out as sent.
  int64_t take(str const& datagram, bool new_source = false) {
    str payload;
    uint64_t index = 0;
    bool ok = new_source ? rx.unprotect_rtp_new_source(datagram, 12, payload, index)
                         : rx.unprotect_rtp(datagram, 12, payload, index);
    if (!ok) return -1;
    str expected = rtp_packet(datagram[2] << 8 | datagram[3], ssrc_a, payload.length()).midstr(12);
    EXPECT_EQ(to_hex(payload), to_hex(expected)) << "index " << index;
    return static_cast<int64_t>(index);
  }
  srtp_ctx tx;
  srtp_ctx rx;
};

// RFC 3711 Appendix B.3: the session keys of the SRTP and SRTCP contexts.
// Appendix B.2: with the session key and salt of that vector in place, a
// packet of SSRC 0, ROC 0, sequence 0 is XORed with the key stream given
// there.
TEST(media_srtp, rfc3711_vectors) {
  srtp_ctx c;
  c.set_key(from_hex("E1F97A0D3E018BE0D64FA32C06DE4139"), from_hex("0EC675AD498AFEEBB6960B3AABE6"),
            str('\0', 4));
  EXPECT_EQ(c.keyed, 1);
  EXPECT_EQ(to_hex(c.rtp.session_key), "c61e7a93744f39ee10734afe3ff7a087");
  EXPECT_EQ(to_hex(c.rtp.session_salt.leftstr(14)), "30cbbc08863d8c85d49db34a9ae1");
  EXPECT_EQ(to_hex(c.rtp.session_auth_key), "cebe321f6ff7716b6fd4ab49af256a156d38baa4");
  EXPECT_EQ(to_hex(c.rtcp.session_key), "4c1aa45a81f73d61c800bbb00fbb1eaa");
  EXPECT_EQ(to_hex(c.rtcp.session_salt.leftstr(14)), "9581c7ad87b3e530bf3e4454a8b3");
  EXPECT_EQ(to_hex(c.rtcp.session_auth_key), "8d54534feb49ae8e7993a6bd0b844fc323a93dfd");

  aes_cm_set_key(c.rtp, from_hex("2B7E151628AED2A6ABF7158809CF4F3C"),
                 from_hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD"));
  c.rtp.session_salt = from_hex("F0F1F2F3F4F5F6F7F8F9FAFBFCFD0000");
  c.ssrc = str('\0', 4);
  EXPECT_EQ(to_hex(c.crypt(str('\0', 48), 0)),
            "e03ead0935c95e80e166b16dd92b4eb4d23513162b02d0f72a43a2fe4a5f97ab"
            "41e95b3bb0a2e8dd477901e4fca894c0");
}

TEST(media_srtp, suite_names) {
  struct row {
    char const* name;
    int tag;
  } const rows[] = {{"AES_CM_128_HMAC_SHA1_80", 10}, {"AES_CM_128_HMAC_SHA1_32", 4},
                    {"AES_CM_128_HMAC_SHA1_0", 0},   {"AES_CM_128_HMAC_SHA1_3", -1},
                    {"aes_cm_128_hmac_sha1_80", -1}, {"", -1}};
  for (auto const& r : rows) {
    EXPECT_EQ(srtp_suite_tag_length(r.name), r.tag) << r.name;
    srtp_ctx c;
    c.set_tag_length(7);
    EXPECT_EQ(c.set_suite(r.name), r.tag >= 0) << r.name;
    EXPECT_EQ(c.tag_length, r.tag >= 0 ? r.tag : 7) << r.name;
    // SRTCP keeps the 80-bit tag under both tagged suites.
    EXPECT_EQ(c.rtcp_tag_length(), r.tag == 0 ? 0 : 10) << r.name;
  }
}

// The counter block of index 131071 holds ROC 1 and sequence 65535, that
// of 131072 ROC 2 and sequence 0; the tag covers the ROC of the packet.
TEST(media_srtp, sender_roll_over) {
  srtp_pair p(10);
  struct row {
    uint64_t index;
    char const* roc_seq;
  } const rows[] = {{131071, "00000001ffff"}, {131072, "000000020000"}};
  for (auto const& r : rows) {
    str payload = rtp_packet(static_cast<uint16_t>(r.index), ssrc_a).midstr(12);
    str sealed = p.tx.crypt(payload, r.index);
    EXPECT_EQ(p.tx.roc, r.index >> 16);
    aes_cm_context manual = p.tx.rtp;
    str block = p.tx.rtp.session_salt.leftstr(14) + str('\0', 2);
    block = str_xor(block, str('\0', 4) + be32(ssrc_a) + from_hex(r.roc_seq) + str('\0', 2));
    v128_copy_octet_string(manual.counter, block);
    EXPECT_EQ(to_hex(sealed), to_hex(aes_cm_crypt(manual, payload))) << r.index;
  }
  // The receiver follows the stream across the wrap.
  for (uint64_t i = 131060; i < 131090; ++i) EXPECT_EQ(p.take(p.send(i)), int64_t(i));
}

// How the receiving context guesses the ROC: from the sequence number
// first, then by the deltas +1, -1, +2, +3 and the restart at 0, each
// judged by the replay window before any tag is computed.
TEST(media_srtp, receiver_roll_over_cases) {
  {
    // At ROC 5 near the end of a cycle, a packet of ROC 6 is taken.
    srtp_pair p(4);
    p.rx.roc = 5;
    uint64_t top = 5ull * 65536 + 65530;
    ASSERT_EQ(p.take(p.send(top)), int64_t(top));
    EXPECT_EQ(p.take(p.send(6ull * 65536 + 3)), int64_t(6ull * 65536 + 3));
    EXPECT_EQ(p.rx.roc, 6u);
    // A late packet of ROC 5 is still decrypted under its own ROC.
    EXPECT_EQ(p.take(p.send(top + 2)), int64_t(top + 2));
    EXPECT_EQ(p.rx.roc, 6u);
  }
  for (int jump : {2, 3}) {
    // A sender that skipped whole cycles is found by the +2 and +3 tries.
    srtp_pair p(10);
    p.rx.roc = 5;
    ASSERT_EQ(p.take(p.send(5ull * 65536 + 100)), int64_t(5ull * 65536 + 100));
    uint64_t far = (5ull + jump) * 65536 + 100;
    EXPECT_EQ(p.take(p.send(far)), int64_t(far)) << jump;
    EXPECT_EQ(p.rx.roc, 5u + jump);
  }
  {
    // Four cycles ahead is beyond every guess.
    srtp_pair p(10);
    ASSERT_EQ(p.take(p.send(100)), 100);
    EXPECT_EQ(p.take(p.send(4ull * 65536 + 100)), -1);
    EXPECT_EQ(p.take(p.send(101)), 101);
  }
}

// A sender that restarts at ROC 0 under the same key and SSRC is followed
// while its indexes are inside the window, and refused once they are not.
TEST(media_srtp, restart_at_roc_zero_only_inside_the_window) {
  srtp_pair p(10);
  for (uint64_t i = 65500; i <= 65556; ++i) ASSERT_EQ(p.take(p.send(i)), int64_t(i));
  EXPECT_EQ(p.rx.roc, 1u);
  // Index 65530 was received already: a replay. 65460 lies inside the
  // window and was not: taken under ROC 0.
  EXPECT_EQ(p.take(p.send(65530)), -1);
  EXPECT_EQ(p.take(p.send(65460)), 65460);
  // 65556 - 128 and older are outside the window.
  EXPECT_EQ(p.take(p.send(65428)), -1);
  EXPECT_EQ(p.take(p.send(5)), -1);
  EXPECT_EQ(p.rx.roc, 1u);
  EXPECT_EQ(p.take(p.send(65557)), 65557);
}

// Replays, forgeries and an early packet replayed four cycles later are
// dropped, and the genuine stream goes on undisturbed.
TEST(media_srtp, replays_and_forgeries_are_dropped) {
  for (int tag : {10, 4}) {
    SCOPED_TRACE(tag);
    srtp_pair p(tag);
    str early = p.send(10);
    ASSERT_EQ(p.take(early), 10);
    EXPECT_EQ(p.take(early), -1);
    str next = p.send(11);
    str forged = next;
    forged.set_char(40, forged[40] ^ 1);
    EXPECT_EQ(p.take(forged), -1);
    str bad_tag = next;
    bad_tag.set_char(bad_tag.length() - 1, bad_tag[bad_tag.length() - 1] ^ 0x80);
    EXPECT_EQ(p.take(bad_tag), -1);
    EXPECT_EQ(p.take(next), 11);
    // Run up to ROC 4 in steps the sequence-number guess follows.
    uint64_t i = 11;
    while (i < 4ull * 65536 + 50) {
      i += 30000;
      ASSERT_EQ(p.take(p.send(i)), int64_t(i));
    }
    EXPECT_EQ(p.rx.roc, 4u);
    EXPECT_EQ(p.take(early), -1);
    EXPECT_EQ(p.rx.roc, 4u);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(p.take(p.send(i + k)), int64_t(i + k));
    // A truncated datagram: too short for header and tag.
    EXPECT_EQ(p.take(p.send(i + 4).leftstr(12 + tag - 1)), -1);
  }
}

// A new SSRC is tried under ROC 0 without touching the live stream; only a
// packet that verifies switches the context over.
TEST(media_srtp, new_source_switches_only_when_verified) {
  srtp_pair p(10);
  for (uint64_t i = 3ull * 65536; i < 3ull * 65536 + 5; ++i) {
    if (i == 3ull * 65536) p.rx.roc = 3;
    ASSERT_EQ(p.take(p.send(i)), int64_t(i));
  }
  str forged = p.send(7);
  forged.set_char(20, forged[20] ^ 4);
  EXPECT_EQ(p.take(forged, true), -1);
  EXPECT_EQ(p.rx.roc, 3u);
  EXPECT_EQ(p.take(p.send(3ull * 65536 + 5)), int64_t(3ull * 65536 + 5));
  // The genuine new stream (here: the same key restarting at 0).
  EXPECT_EQ(p.take(p.send(7), true), 7);
  EXPECT_EQ(p.rx.roc, 0u);
  EXPECT_EQ(p.take(p.send(8)), 8);
}

// "AES_CM_128_HMAC_SHA1_0": no tag on the wire, every packet taken, and
// the ROC still follows the sequence numbers across a wrap.
TEST(media_srtp, untagged_suite) {
  srtp_pair p(0);
  str d = p.send(65535);
  EXPECT_EQ(d.length(), 172);
  EXPECT_EQ(p.take(d), 65535);
  EXPECT_EQ(p.take(d), 65535);
  EXPECT_EQ(p.take(p.send(65536)), 65536);
  EXPECT_EQ(p.take(p.send(65537)), 65537);
  // A late packet far behind the window is still taken.
  EXPECT_EQ(p.take(p.send(65837)), 65837);
  EXPECT_EQ(p.take(p.send(65586)), 65586);
  EXPECT_EQ(p.rx.roc, 1u);
  str rtcp = p.tx.protect_rtcp(rtcp_packet(ssrc_a, 1), 1);
  EXPECT_EQ(rtcp.length(), 48 + 4);
  str plain;
  EXPECT_TRUE(p.rx.unprotect_rtcp(rtcp, plain));
  EXPECT_EQ(to_hex(plain), to_hex(rtcp_packet(ssrc_a, 1)));
}

// The Part's check_tag primitive: a tag of the wrong length never
// verifies, the ROC tried is roc + delta (255: 0), and the window applies.
TEST(media_srtp, check_tag_primitive) {
  srtp_pair p(4);
  str d = p.send(70000);
  str tag = d.rightstr(4);
  str body = d.leftstr(d.length() - 4);
  EXPECT_FALSE(p.rx.check_tag(str(), body, 1));
  EXPECT_FALSE(p.rx.check_tag(tag.leftstr(2), body, 1));
  EXPECT_FALSE(p.rx.check_tag(tag, body, 0));
  EXPECT_FALSE(p.rx.check_tag(tag, body, 255));
  EXPECT_TRUE(p.rx.check_tag(tag, body, 1));
  EXPECT_EQ(p.rx.roc, 1u);
  EXPECT_FALSE(p.rx.check_tag(tag, body, 0));  // now a replay
  p.rx.set_rtp_index(70000);
  EXPECT_EQ(to_hex(p.rx.decrypt(body.midstr(12), d.midstr(8, 4))),
            to_hex(rtp_packet(static_cast<uint16_t>(70000), ssrc_a).midstr(12)));
}

// SRTCP: 10-byte tags under both tagged suites, a 4-byte MKI between
// index and tag that is skipped (not authenticated), an E flag of 0 taken
// as plain, and a mismatch logged with both tags and nothing of the keys.
TEST(media_srtp, srtcp) {
  for (int tag : {10, 4}) {
    SCOPED_TRACE(tag);
    srtp_pair p(tag);
    str plain = rtcp_packet(ssrc_a, 9);
    str sealed = p.tx.protect_rtcp(plain, 0x12345);
    ASSERT_EQ(sealed.length(), plain.length() + 4 + 10);
    EXPECT_EQ(to_hex(sealed.midstr(plain.length(), 4)), "80012345");
    EXPECT_NE(to_hex(sealed.midstr(8, plain.length() - 8)), to_hex(plain.midstr(8)));
    str out;
    ASSERT_TRUE(p.rx.unprotect_rtcp(sealed, out));
    EXPECT_EQ(to_hex(out), to_hex(plain));

    p.tx.tx_mki_length = 4;
    p.tx.tx_mki = 0x0A0B0C0D;
    str with_mki = p.tx.protect_rtcp(plain, 7);
    EXPECT_EQ(to_hex(with_mki.midstr(plain.length() + 4, 4)), "0a0b0c0d");
    EXPECT_FALSE(p.rx.unprotect_rtcp(with_mki, out));
    p.rx.rx_mki_length = 4;
    ASSERT_TRUE(p.rx.unprotect_rtcp(with_mki, out));
    EXPECT_EQ(to_hex(out), to_hex(plain));
    // The MKI is stored, not compared, and lies outside the tag.
    with_mki.set_char(plain.length() + 4, 0xEE);
    EXPECT_TRUE(p.rx.unprotect_rtcp(with_mki, out));
    p.rx.rx_mki_length = 0;
    p.tx.tx_mki_length = 0;

    // E flag clear: the body travels in clear.
    str clear = plain + be32(3);
    p.tx.rtcp_tag(clear);
    ASSERT_TRUE(p.rx.unprotect_rtcp(clear, out));
    EXPECT_EQ(to_hex(out), to_hex(plain));

    log_capture log;
    str broken = sealed;
    broken.set_char(broken.length() - 1, broken[broken.length() - 1] ^ 0xFF);
    EXPECT_FALSE(p.rx.unprotect_rtcp(broken, out));
    auto lines = log.messages();
    ASSERT_EQ(lines.size(), 1u);
    std::string expected =
        "SRTP MAC mismatch: " + to_hex(sealed.rightstr(10)) + " != " + to_hex(broken.rightstr(10));
    EXPECT_EQ(lines[0], expected);
    for (str const* key : {&p.rx.rtcp.session_auth_key, &p.rx.rtcp.session_key}) {
      EXPECT_EQ(lines[0].find(to_hex(key->leftstr(4))), std::string::npos);
    }
    EXPECT_FALSE(p.rx.unprotect_rtcp(sealed.leftstr(21), out));
  }
}

// RTP with an MKI announced by the peer: the MKI sits between payload and
// tag and is left out of the authenticated part.
TEST(media_srtp, rtp_with_mki) {
  srtp_pair p(10);
  str d = p.send(42);
  str with_mki = d.leftstr(d.length() - 10) + from_hex("00000001") + d.rightstr(10);
  p.rx.rx_mki_length = 4;
  EXPECT_EQ(p.take(with_mki), 42);
}

}  // namespace
}  // namespace vantrel
