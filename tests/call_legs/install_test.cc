// The call legs installed into the layers below: the transport finds real
// ports, walks them and reaches their media; the mixer fills their buffers;
// the registrar keeps its challenge in the port.
#include "call_legs/install.h"

#include <gtest/gtest.h>

#include <vector>

#include "call_legs/rtp_receive.h"
#include "engine_control/lookup_index.h"
#include "media/codecs/codec_numbers.h"
#include "media/mixing/leg_buffers.h"
#include "sip/registrar/challenge.h"
#include "sip/transport/hooks.h"
#include "sip/transport/leg_media.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class installed_legs : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    install_call_legs_hooks();
  }
  void TearDown() override {
    call_leg_hook.reset();
    outgoing_buffer_hook.reset();
    challenge_holder_hook.reset();
    call_id_hook.reset();
    legs_receive_hook.reset();
    legs_sender_hook.reset();
    legs_session_hook.reset();
    legs_fixture::TearDown();
  }
};

TEST_F(installed_legs, transport_reaches_the_ports) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("ca", "la");
  int b = take("cb", "lb");
  port(b).remote_party.assign("<sip:x@y>;tag=rb");
  port(a).domain_id = 4;
  EXPECT_EQ(call_hook(call_leg_hook, &call_leg_hooks::find_port, str("ca"), str("la"), str()), a);
  EXPECT_EQ(call_hook(call_leg_hook, &call_leg_hooks::find_port, str("cb"), str(), str("rb")), b);
  EXPECT_EQ(call_hook(call_leg_hook, &call_leg_hooks::leg_domain, a), 4);
  std::vector<int> legs;
  call_hook(call_leg_hook, &call_leg_hooks::legs_in_use, legs);
  EXPECT_EQ(legs, (std::vector<int>{a, b}));
  EXPECT_EQ(call_hook(call_leg_hook, &call_leg_hooks::media, a), &port(a).media);
  EXPECT_EQ(call_hook(call_leg_hook, &call_leg_hooks::in_use, 9), 0);
  EXPECT_EQ(s(call_hook(call_leg_hook, &call_leg_hooks::leg_call_id, b)), "cb");
  // The engine control's requests find the port by its SIP Call-ID too.
  EXPECT_EQ(lookup_index("cb"), b);
  EXPECT_EQ(lookup_index("none"), -1);

  // Received RTP keeps the port's supervision informed.
  rtimestamp arrival = rtimestamp::now();
  ip_port source(str("\x7f\x00\x00\x01", 4), 4002);
  str const packet("\x80\x00\x00\x01" "\x00\x00\x00\xA0" "SSRC" "rtp", 15);
  call_hook(call_leg_hook, &call_leg_hooks::receive_rtp, a, packet, source, arrival, 0);
  EXPECT_EQ(port(a).last_rtp_time.ns(), arrival.ns());
  EXPECT_EQ(port(a).peer_address, source);
  EXPECT_EQ(port(a).media.packets_received, 1);
  EXPECT_EQ(port(a).media.bytes_received, 15);

  // A free port has no dialog to end.
  call_hook(call_leg_hook, &call_leg_hooks::disconnect_call_port, 9, str("bye"));
  EXPECT_EQ(port(9).disconnected, 0);
  EXPECT_FALSE(port(9).rtp_timer.pending());
  call_hook(call_leg_hook, &call_leg_hooks::disconnect_call_port, b, str("bye"));
  EXPECT_EQ(s(call_hook(call_leg_hook, &call_leg_hooks::disconnect_reason, b)), "bye");
  call_hook(call_leg_hook, &call_leg_hooks::erase_call_port, b);
  EXPECT_TRUE(port(b).empty());
}

// The report that goes with DialogHangup is the port's voice-quality
// summary; a port without a SIP dialog has none.
TEST_F(installed_legs, hangup_report_is_the_quality_summary_of_a_sip_port) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("qa", "la");
  EXPECT_EQ(s(call_hook(call_leg_hook, &call_leg_hooks::quality_report, a)), "");
  port(a).route_sets[str()];
  std::string const report = s(call_hook(call_leg_hook, &call_leg_hooks::quality_report, a));
  EXPECT_EQ(report.rfind("VQSessionReport: CallTerm\r\nLocalMetrics:\r\n", 0), 0u) << report;
  EXPECT_NE(report.find("CallID:qa\r\n"), std::string::npos) << report;
  EXPECT_EQ(s(call_hook(call_leg_hook, &call_leg_hooks::quality_report, 9)), "");  // a free port
}

TEST_F(installed_legs, mixer_fills_the_port_buffers) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("mix");
  call_hook(outgoing_buffer_hook, &outgoing_buffer_hooks::bind_outgoing_buffer, a, a,
            source_conference);
  for (int k = 0; k < 16; k++)
    call_hook(outgoing_buffer_hook, &outgoing_buffer_hooks::push_frame, a, a, source_conference, 0,
              str("f"));
  call_port::outgoing_buffer* b = port(a).find_buffer(a, source_conference);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->out_size(), 15);  // the sixteenth was refused
  uint32_t first = 0;
  uint32_t second = 0;
  b->pop_frame(nullptr, &first);
  b->pop_frame(nullptr, &second);
  EXPECT_EQ(second - first, 80u);
  call_hook(outgoing_buffer_hook, &outgoing_buffer_hooks::release_outgoing_buffer, a, a,
            source_conference);
  EXPECT_EQ(port(a).find_buffer(a, source_conference), nullptr);
}

// The receive path hands decoded audio to the ring that recordings and
// listeners read, frames and RFC 4733 events to a linked port's buffer.
TEST_F(installed_legs, received_media_reaches_the_ring_and_linked_buffers) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("ra", "la");
  int b = take("rb", "lb");
  port(a).payload_map.add(0, codec_pcmu);
  port(a).payload_map.add(101, codec_telephone_event);
  port(a).listeners.insert(b);
  port(a).linked_ports.insert(b);
  port(b).bind_outgoing_buffer(a, 0);
  ip_port source(str("\x7f\x00\x00\x01", 4), 4002);
  auto in = [&](int seq, int pt, str const& payload) {
    str packet("\x80", 1);
    packet += static_cast<char>(pt);
    packet += '\0';
    packet += static_cast<char>(seq);
    packet += str("\x00\x00\x01\x40" "SSRC", 8);
    packet += payload;
    call_hook(call_leg_hook, &call_leg_hooks::receive_rtp, a, packet, source, rtimestamp::now(), 0);
  };
  in(1, 0, str('\xFF', 160));
  EXPECT_EQ(port(a).rec_size(), 2);  // 20 ms decoded in two 10 ms pieces
  call_port::outgoing_buffer* buffer = port(b).find_buffer(a, 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->out_size(), 2);  // two 80-byte PCMU frames
  in(2, 101, str("\x05\x0A\x00\xA0", 4));
  EXPECT_EQ(buffer->out_size(), 1);  // the event replaced the frames
  EXPECT_EQ(buffer->codecs[buffer->read], codec_telephone_event);
  in(3, 101, str("\x05\x8A\x01\x40", 4));
  EXPECT_EQ(buffer->out_size(), 0);  // its end empties the buffer
}

TEST_F(installed_legs, challenge_lives_in_the_port) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int a = take("auth");
  challenge_state* state =
      call_hook(challenge_holder_hook, &challenge_holder_hooks::leg_challenge, a);
  EXPECT_EQ(state, &port(a).challenge);
  state->nonce = "n1";
  erase_call_port(a);
  EXPECT_TRUE(port(a).challenge.nonce.empty());  // release forgets it
}

}  // namespace
}  // namespace vantrel
