// The call port object: its built state, the setters that check their
// argument, the receive ring and the outgoing buffers, and leaving the
// conference on destruction.
#include "call_legs/call_port.h"

#include <gtest/gtest.h>

#include <memory>

#include "media/mixing/confmix.h"

namespace vantrel {
namespace {

TEST(call_port, built_state) {
  call_port port;
  EXPECT_TRUE(port.empty());
  EXPECT_EQ(port.get_state_code(), 0);
  EXPECT_EQ(port.get_send_codec(), -1);
  EXPECT_EQ(port.codec_hint, -1);
  EXPECT_EQ(port.rx_seq, 0x8000);
  EXPECT_EQ(port.rec_size(), 0);
  EXPECT_FALSE(port.is_sip());
  EXPECT_TRUE(port.get_send_codec_name().empty());
  for (auto const& b : port.outgoing) {
    EXPECT_EQ(b.key, -1);
    EXPECT_EQ(b.kind, -1);
    EXPECT_EQ(b.out_size(), 0);
  }
}

TEST(call_port, codec_hint_takes_only_port_indexes) {
  call_port port;
  port.set_codec_hint(512).set_codec_hint(-1);
  EXPECT_EQ(port.codec_hint, -1);
  port.set_codec_hint(511);
  EXPECT_EQ(port.codec_hint, 511);
  port.set_codec_hint(512);
  EXPECT_EQ(port.codec_hint, 511);
}

TEST(call_port, ring_sizes_wrap) {
  call_port port;
  port.rec_read = 14;
  port.rec_write = 2;
  EXPECT_EQ(port.rec_size(), 4);
  call_port::outgoing_buffer b;
  b.read = 15;
  b.write = 0;
  EXPECT_EQ(b.out_size(), 1);
}

TEST(call_port, buffer_refuses_the_sixteenth_frame_and_keeps_order) {
  call_port port;
  ASSERT_NE(port.bind_outgoing_buffer(7, 0), nullptr);
  for (int i = 0; i < 15; i++) EXPECT_EQ(port.push_frame(7, 0, 1, str(i, 1), i * 80), 1) << i;
  EXPECT_EQ(port.push_frame(7, 0, 1, "x", 0), 0);
  call_port::outgoing_buffer* b = port.find_buffer(7, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->out_size(), 15);
  uint32_t ts = 1;
  EXPECT_EQ(b->pop_frame(nullptr, &ts), "0");
  EXPECT_EQ(ts, 0u);
  // Once one frame left, the ring takes one more and wraps its write index.
  EXPECT_EQ(b->push_frame(1, "15", 1200), 1);
  EXPECT_EQ(b->out_size(), 15);
  for (int i = 1; i <= 15; i++) EXPECT_EQ(b->pop_frame(), str(i, 1));
  EXPECT_TRUE(b->pop_frame().empty());
}

TEST(call_port, buffers_bind_per_source) {
  call_port port;
  EXPECT_EQ(port.push_frame(3, 1, 0, "a", 0), 0);  // no buffer bound
  auto* first = port.bind_outgoing_buffer(3, 1);
  auto* second = port.bind_outgoing_buffer(4, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(port.bind_outgoing_buffer(3, 1), first);  // same source, same buffer
  EXPECT_EQ(port.bind_outgoing_buffer(5, 0), nullptr);  // both taken
  // set_oob on a source without a buffer touches nothing.
  port.set_oob(3, 2, true).set_oob(9, 1, true);
  EXPECT_EQ(first->oob, 0);
  EXPECT_EQ(second->oob, 0);
  port.set_oob(4, 2, true);
  EXPECT_EQ(second->oob, 1);
  port.release_outgoing_buffer(3, 1);
  EXPECT_EQ(first->key, -1);
  EXPECT_EQ(port.bind_outgoing_buffer(5, 0), first);
}

TEST(call_port, setters_of_an_ip_destination) {
  call_port port;
  port.local_key = "k";
  port.remote_key = "r";
  port.crypto_suite = "AES_CM_128_HMAC_SHA1_80";
  port.no_srtp().use_mc_ports().set_sdes("pager");
  EXPECT_TRUE(port.local_key.empty());
  EXPECT_TRUE(port.remote_key.empty());
  EXPECT_TRUE(port.crypto_suite.empty());
  EXPECT_EQ(port.mc_ports, 1);
  EXPECT_EQ(port.rtp_ipv4, 0);
  EXPECT_EQ(port.rtp_ipv6, 0);
  EXPECT_EQ(port.cname.length(), 6);
  EXPECT_EQ(port.cname[5], 0);
  EXPECT_FALSE(port.is_sip());
  port.route_sets["tag"];
  EXPECT_TRUE(port.is_sip());
}

TEST(call_port, destroyed_port_leaves_its_conference) {
  auto port = std::make_unique<call_port>();
  port->index = 17;
  port->conference = 4711;
  ASSERT_NE(conference_join(4711, 17), nullptr);
  ASSERT_EQ(conferences.count(4711), 1u);
  port.reset();
  EXPECT_EQ(conferences.count(4711), 0u);
}

}  // namespace
}  // namespace vantrel
