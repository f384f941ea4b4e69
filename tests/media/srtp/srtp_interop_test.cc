// Our SRTP against libsrtp2 in both directions, RTP and RTCP, across a
// roll-over, with and without an MKI, and under attack.
#include <gtest/gtest.h>

#include "media/srtp/srtp.h"
#include "tests/media/srtp/libsrtp_peer.h"
#include "tests/media/srtp/srtp_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using srtp_test::be32;
using srtp_test::libsrtp_peer;
using srtp_test::rtcp_packet;
using srtp_test::rtp_packet;
using srtp_test::test_key;
using srtp_test::to_hex;

constexpr uint32_t ssrc_a = 0x5EED0001;
constexpr uint32_t ssrc_b = 0x5EED0002;

class media_srtp_interop : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!srtp_test::libsrtp_available()) GTEST_SKIP() << "libsrtp2 is not installed";
  }
  int tag() const { return GetParam(); }
  // Our receiving context for a peer key, keyed as a call leg does.
  srtp_ctx receiver(str const& key, int mki_length = 0) {
    srtp_ctx c;
    c.set_key(key.leftstr(16), key.midstr(16), str('\0', 4));
    c.set_tag_length(tag());
    c.rx_mki_length = mki_length;
    return c;
  }
  srtp_ctx sender(str const& key, uint32_t ssrc) {
    srtp_ctx c;
    c.set_key(key.leftstr(16), key.midstr(16), be32(ssrc));
    c.set_tag_length(tag());
    return c;
  }
  // -1 when dropped; otherwise the index, with the payload checked.
  static int64_t take(srtp_ctx& rx, str const& datagram, str const& plain) {
    str payload;
    uint64_t index = 0;
    if (!rx.unprotect_rtp(datagram, 12, payload, index)) return -1;
    EXPECT_EQ(to_hex(payload), to_hex(plain.midstr(12)));
    return static_cast<int64_t>(index);
  }
};

TEST_P(media_srtp_interop, libsrtp_to_us_across_a_roll_over) {
  for (int mki : {0, 4}) {
    SCOPED_TRACE(mki);
    str key = test_key(tag() + mki);
    libsrtp_peer peer(key, tag(), true, ssrc_a, mki, 0x01020304);
    ASSERT_TRUE(peer.ok());
    srtp_ctx rx = receiver(key, mki);
    for (uint32_t i = 65500; i < 65700; ++i) {
      str plain = rtp_packet(static_cast<uint16_t>(i), ssrc_a);
      str sealed = peer.protect(plain);
      ASSERT_EQ(sealed.length(), plain.length() + tag() + mki);
      ASSERT_EQ(take(rx, sealed, plain), int64_t(i));
    }
    EXPECT_EQ(rx.roc, 1u);
    for (int n = 1; n <= 3; ++n) {
      str plain = rtcp_packet(ssrc_a, n);
      str sealed = peer.protect_rtcp(plain);
      ASSERT_EQ(sealed.length(), plain.length() + 4 + mki + 10);
      str out;
      ASSERT_TRUE(rx.unprotect_rtcp(sealed, out));
      EXPECT_EQ(to_hex(out), to_hex(plain));
    }
  }
}

TEST_P(media_srtp_interop, us_to_libsrtp_across_a_roll_over) {
  for (int mki : {0, 4}) {
    SCOPED_TRACE(mki);
    str key = test_key(tag() + 7 + mki);
    // libsrtp2 2.5 looks for the MKI of a received SRTCP packet behind the
    // RTP tag length (it cannot read its own SRTCP with an MKI under a
    // 32-bit RTP policy); with an MKI only SRTCP is checked here, so its
    // RTP policy may use the 80-bit tag.
    libsrtp_peer peer(key, mki ? 10 : tag(), false, 0, mki, 0x0A0B0C0D);
    ASSERT_TRUE(peer.ok());
    srtp_ctx tx = sender(key, ssrc_a);
    tx.tx_mki_length = mki;
    tx.tx_mki = 0x0A0B0C0D;
    // Our RTP carries no MKI (our offers announce none); a peer with an
    // MKI policy reads it without one.
    if (mki == 0) {
      for (uint64_t i = 65500; i < 65700; ++i) {
        str plain = rtp_packet(static_cast<uint16_t>(i), ssrc_a);
        str sealed = tx.protect_rtp(plain, 12, i);
        ASSERT_EQ(sealed.length(), plain.length() + tag());
        ASSERT_EQ(to_hex(peer.unprotect(sealed)), to_hex(plain)) << i;
      }
    }
    for (uint32_t n = 1; n <= 3; ++n) {
      str plain = rtcp_packet(ssrc_a, n);
      str sealed = tx.protect_rtcp(plain, n);
      ASSERT_EQ(sealed.length(), plain.length() + 4 + mki + 10);
      EXPECT_EQ(to_hex(peer.unprotect_rtcp(sealed)), to_hex(plain));
    }
  }
}

// A replayed packet, a forged one, a new SSRC with a bad tag and an early
// packet replayed at ROC 4 are dropped; the stream goes on. A forged SRTCP
// packet is logged with both tags.
TEST_P(media_srtp_interop, attacks_on_a_libsrtp_stream) {
  str key = test_key(40 + tag());
  libsrtp_peer peer(key, tag(), true, ssrc_a);
  libsrtp_peer other(key, tag(), true, ssrc_b);
  ASSERT_TRUE(peer.ok() && other.ok());
  srtp_ctx rx = receiver(key);
  uint32_t i = 1000;
  auto step = [&](uint32_t index) {
    str plain = rtp_packet(static_cast<uint16_t>(index), ssrc_a);
    EXPECT_EQ(take(rx, peer.protect(plain), plain), int64_t(index));
  };
  str early_plain = rtp_packet(static_cast<uint16_t>(i), ssrc_a);
  str early = peer.protect(early_plain);
  ASSERT_EQ(take(rx, early, early_plain), int64_t(i));
  EXPECT_EQ(take(rx, early, early_plain), -1);
  step(++i);

  str plain = rtp_packet(static_cast<uint16_t>(++i), ssrc_a);
  str forged = peer.protect(plain);
  forged.set_char(30, forged[30] ^ 0x10);
  EXPECT_EQ(take(rx, forged, plain), -1);
  step(++i);

  str stranger_plain = rtp_packet(5, ssrc_b);
  str stranger = other.protect(stranger_plain);
  stranger.set_char(stranger.length() - 2, stranger[stranger.length() - 2] ^ 1);
  str payload;
  uint64_t index = 0;
  EXPECT_FALSE(rx.unprotect_rtp_new_source(stranger, 12, payload, index));
  step(++i);

  // To ROC 4 in steps the senders' guesses follow.
  while (i < 4u * 65536 + 500) step(i += 25000);
  EXPECT_EQ(rx.roc, 4u);
  EXPECT_EQ(take(rx, early, early_plain), -1);
  step(++i);
  step(++i);
  EXPECT_EQ(rx.roc, 4u);

  log_capture log;
  str report = peer.protect_rtcp(rtcp_packet(ssrc_a, 5));
  str bad = report;
  bad.set_char(bad.length() - 3, bad[bad.length() - 3] ^ 0x40);
  str out;
  EXPECT_FALSE(rx.unprotect_rtcp(bad, out));
  EXPECT_EQ(log.count("SRTP MAC mismatch: " + to_hex(report.rightstr(10)) +
                      " != " + to_hex(bad.rightstr(10))),
            1);
  EXPECT_TRUE(rx.unprotect_rtcp(report, out));
}

INSTANTIATE_TEST_SUITE_P(suites, media_srtp_interop, ::testing::Values(10, 4),
                         [](::testing::TestParamInfo<int> const& p) {
                           return p.param == 10 ? "sha1_80" : "sha1_32";
                         });

}  // namespace
}  // namespace vantrel
