// Preparing, disconnecting, cancelling and releasing call ports: the
// clean-up of a dirty port, release across linked and listening ports, the
// forced clean-up of a disconnected port nobody releases, and every port
// back to free after a full table.
#include "call_legs/port_life.h"

#include <gtest/gtest.h>

#include "call_legs/port_requests.h"
#include "call_legs/rtp_send.h"
#include "call_legs/supervision.h"
#include "config/run_mutex.h"
#include "engine_control/queues.h"
#include "media/codecs/codec_numbers.h"
#include "media/srtp/srtp.h"
#include "sip/message/sip_message.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class port_life : public legs_fixture {};

TEST_F(port_life, preparing_a_dirty_port_cleans_up_and_arms_its_timers) {
  int i = allocate_call_port("dirty", "lt");
  call_port& p = port(i);
  p.linked_ports.insert(5);
  p.listeners.insert(6);
  ASSERT_NE(p.bind_outgoing_buffer(7, 0), nullptr);
  ASSERT_EQ(p.push_frame(7, 0, 0, str("frame")), 1);
  p.state_code = 486;
  p.disconnected = 1;
  p.domain_id = 3;
  init_call_port(p, "dirty");

  EXPECT_TRUE(logged("Dangling connection for call dirty, cleaning up"));
  EXPECT_TRUE(logged("Still other ports listening into call call dirty, cleaning up"));
  EXPECT_TRUE(logged("Still other ports sending into call call dirty, cleaning up"));
  EXPECT_TRUE(p.linked_ports.empty());
  EXPECT_TRUE(p.listeners.empty());
  for (auto const& b : p.outgoing) {
    EXPECT_EQ(b.key, -1);
    EXPECT_EQ(b.out_size(), 0);
  }
  EXPECT_EQ(p.state_code, 0);
  EXPECT_EQ(p.disconnected, 0);
  EXPECT_EQ(p.domain_id, 0);
  EXPECT_EQ(p.local_key.length(), 30);
  EXPECT_EQ(s(p.crypto_suite), "AES_CM_128_HMAC_SHA1_32");
  EXPECT_FALSE(p.start_time.empty());
}

TEST_F(port_life, preparation_gives_a_fresh_description_codecs_and_send_key) {
  build_default_codec_list();  // start-up builds it from the settings
  int i = allocate_call_port("fresh", "lt");
  call_port& p = port(i);
  p.sdp_state = 5;
  p.codec_prefs.clear();
  init_call_port(p, "fresh");
  str const first_key = p.local_key;
  str const first_ssrc = p.local_ssrc;
  str const first_session = p.local_sdp.session_id;

  EXPECT_EQ(p.sdp_state, 0);
  EXPECT_FALSE(p.codec_prefs.empty());
  EXPECT_EQ(s(p.media_profile), "RTP/AVP");
  ASSERT_EQ(p.local_sdp.media_lines.size(), 1u);
  EXPECT_EQ(s(p.local_sdp.media_lines[0].media), "audio");
  EXPECT_EQ(s(p.local_sdp.session_version), s(p.local_sdp.session_id));
  EXPECT_EQ(p.local_ssrc.length(), 4);
  EXPECT_TRUE(p.remote_sdp.media_lines.empty());
  // RTP numbers: sequence numbers far from the wrap, time stamps on the
  // 10 ms grid of 8 kHz.
  for (int n = 0; n < 200; n++) {
    init_call_port(p, "numbers");
    ASSERT_GE(p.tx_seq, 16384);
    ASSERT_LE(p.tx_seq, 49151);
    ASSERT_EQ(p.tx_timestamp % 80, 0u);
  }

  // The next call of the port draws everything anew.
  init_call_port(p, "fresh-2");
  EXPECT_NE(s(p.local_key), s(first_key));
  EXPECT_NE(s(p.local_ssrc), s(first_ssrc));
  EXPECT_NE(s(p.local_sdp.session_id), s(first_session));
}

TEST_F(port_life, the_send_context_is_keyed_only_for_a_port_that_keeps_its_srtp_key) {
  struct row {
    char const* what;
    bool plain;
  } const rows[] = {{"SRTP", false}, {"plain", true}};
  for (row const& r : rows) {
    int i = allocate_call_port(r.what, "lt");
    call_port& p = port(i);
    // Left keyed by the port's previous call.
    p.srtp.send.set_key(str('\x11', 16), str('\x22', 14), str('\0', 4));
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    init_call_port(p, r.what);
    EXPECT_EQ(p.srtp.send.keyed, 0) << r.what;
    if (r.plain) p.no_srtp();
    start_rtp(p);
    if (r.plain) {
      EXPECT_EQ(p.srtp.send.keyed, 0) << r.what;
      continue;
    }
    // Keyed from the port's own key and SSRC: a context keyed the same way
    // encrypts alike.
    ASSERT_EQ(p.srtp.send.keyed, 1) << r.what;
    EXPECT_EQ(s(p.srtp.send.ssrc), s(p.local_ssrc)) << r.what;
    srtp_ctx same;
    same.set_key(p.local_key.leftstr(16), p.local_key.midstr(16, 14), p.local_ssrc);
    EXPECT_EQ(s(p.srtp.send.crypt(str('\x55', 160), 7)), s(same.crypt(str('\x55', 160), 7)))
        << r.what;
  }
}

TEST_F(port_life, timers_armed_by_preparation_follow_the_settings) {
  struct row {
    char const* timeout_connected;
    char const* max_call_duration;
    int rtp_timeout;
    bool duration_armed;
  } const rows[] = {
      {"120", "7200", 120, true},
      {"5", "7200", 10, true},  // raised to 10 s
      {"", "0", 10, false},     // no maximum duration
      {"30", "-5", 30, false},
  };
  for (row const& r : rows) {
    ctrl_write_setting(setting::timeout_connected, r.timeout_connected);
    ctrl_write_setting(setting::max_call_duration, r.max_call_duration);
    int i = take("timers");
    EXPECT_EQ(port(i).rtp_timeout, r.rtp_timeout) << r.timeout_connected;
    EXPECT_TRUE(port(i).rtp_timer.pending());
    EXPECT_EQ(port(i).duration_timer.pending(), r.duration_armed) << r.max_call_duration;
    erase_call_port(i);
  }
}

TEST_F(port_life, release_leaves_no_reference_in_other_ports) {
  int a = take("call-a", "ta");
  int k = take("call-k", "tk");  // linked with a, each feeding the other
  int l = take("call-l", "tl");  // listens in on a
  port(a).linked_ports.insert(k);
  port(k).linked_ports.insert(a);
  ASSERT_NE(port(k).bind_outgoing_buffer(a, 0), nullptr);
  ASSERT_NE(port(a).bind_outgoing_buffer(k, 0), nullptr);
  ASSERT_EQ(port(k).push_frame(a, 0, 0, str("from a")), 1);
  ASSERT_EQ(port(a).push_frame(k, 0, 0, str("from k")), 1);
  port(a).listeners.insert(l);
  ASSERT_NE(port(l).bind_outgoing_buffer(a, 1), nullptr);
  ASSERT_EQ(port(l).push_frame(a, 1, 0, str("heard")), 1);
  port(l).connect_time = rtimestamp::now();
  int cseqs = 0;
  {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    cseqs = dialog_cseqs_size();
  }
  events();

  erase_call_port(a);

  EXPECT_TRUE(port(a).empty());
  EXPECT_EQ(find_port("call-a", "ta", ""), -1);
  EXPECT_EQ(call_port_map_size(), 2);
  for (int i = 0; i < call_port_count; i++) {
    if (i == a) continue;
    EXPECT_EQ(port(i).linked_ports.count(a), 0u) << i;
    EXPECT_EQ(port(i).listeners.count(a), 0u) << i;
    for (auto const& b : port(i).outgoing) EXPECT_NE(b.key, a) << i;
  }
  // The listener heard the end: BYE (it was answered) and the log line.
  EXPECT_TRUE(sent(str_format("remove_listener %d %d", str::arg_int(a), str::arg_int(l)).c_str()));
  EXPECT_TRUE(sent(str_format("bye %d", str::arg_int(l)).c_str()));
  EXPECT_EQ(s(port(l).disconnect_reason), "bye");
  EXPECT_TRUE(logged("Monitored call on call-l ended"));
  EXPECT_TRUE(sent(str_format("pass_through %d", str::arg_int(k)).c_str()));
  // The linked port lost only a's buffer and link.
  EXPECT_FALSE(port(k).empty());
  {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    EXPECT_EQ(dialog_cseqs_size(), cseqs - 1);
  }
  auto e = events();
  EXPECT_EQ(count_containing(
                e, str_format("<sns:DialogEND><Call-ID>%d</Call-ID>", str::arg_int(a)).c_str()),
            1);
}

TEST_F(port_life, full_table_released_index_reused_and_every_port_back_to_free) {
  for (int i = 0; i < call_port_count; i++)
    ASSERT_EQ(take(str_format("c%d", str::arg_int(i)).c_str()), i);
  EXPECT_EQ(allocate_call_port("one-more", "x"), -1);
  erase_call_port(200);
  EXPECT_EQ(take("again"), 200);
  EXPECT_EQ(allocate_call_port("one-more", "x"), -1);
  events();

  for (int i = 0; i < call_port_count; i++) erase_call_port(i);
  EXPECT_EQ(call_port_map_size(), 0);
  for (int i = 0; i < call_port_count; i++) {
    ASSERT_TRUE(port(i).empty()) << i;
    EXPECT_FALSE(port(i).rtp_timer.pending()) << i;
    EXPECT_FALSE(port(i).duration_timer.pending()) << i;
  }
  EXPECT_EQ(sip_timeout_queue.size(), 0);
  {
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    EXPECT_EQ(dialog_cseqs_size(), 0);
  }
  EXPECT_EQ(count_containing(events(), "<sns:DialogEND>"), call_port_count);
}

// A released port's unused nonces wait for its caller's late answer: only
// a new port of the same Call-ID and caller's tag takes them, and only once.
TEST_F(port_life, released_nonces_go_to_the_next_port_of_the_same_caller_once) {
  forget_issued_nonces();
  int const first = take("late@h");
  port(first).remote_party.set_tag(str("caller"));
  port(first).auth_nonces = {str("n1"), str("n2")};
  erase_call_port(first);
  EXPECT_TRUE(port(first).auth_nonces.empty());

  struct row {
    char const* call_id;
    char const* tag;
    size_t adopted;
  };
  for (row const& r : {row{"late@h", "other", 0}, row{"other@h", "caller", 0},
                       row{"late@h", "caller", 2}, row{"late@h", "caller", 0}}) {
    int const next = take(r.call_id);
    mutex_guard guard(srv_run_mutex, "test", __LINE__);
    adopt_issued_nonces(port(next), str(r.call_id), str(r.tag));
    EXPECT_EQ(port(next).auth_nonces.size(), r.adopted) << r.call_id << " " << r.tag;
    port(next).auth_nonces.clear();
    erase_call_port(next);
  }
}

TEST_F(port_life, released_nonces_are_bounded_and_the_oldest_go_first) {
  forget_issued_nonces();
  int const i = take("bound@h");
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  for (size_t n = 0; n <= max_kept_nonce_sets; n++) {
    port(i).call_id = str_format("c%d", str::arg_int(static_cast<int>(n)));
    port(i).auth_nonces = {str("n")};
    keep_issued_nonces(port(i));
  }
  port(i).auth_nonces.clear();
  adopt_issued_nonces(port(i), str("c0"), port(i).remote_party.tag());
  EXPECT_TRUE(port(i).auth_nonces.empty());
  adopt_issued_nonces(port(i), str("c1"), port(i).remote_party.tag());
  EXPECT_EQ(port(i).auth_nonces.size(), 1u);
  port(i).call_id = str("bound@h");
  forget_issued_nonces();
}

TEST_F(port_life, erasing_a_free_port_still_posts_dialog_end) {
  int i = take("busy");
  erase_call_port(17);   // free
  erase_call_port(600);  // no such port
  erase_call_port(-1);
  EXPECT_EQ(call_port_map_size(), 1);
  EXPECT_FALSE(port(i).empty());
  auto e = events();
  EXPECT_EQ(count_containing(e, "<sns:DialogEND><Call-ID>17</Call-ID>"), 1);
  EXPECT_EQ(count_containing(e, "<sns:DialogEND>"), 1);
}

TEST_F(port_life, disconnect_ends_the_dialog_by_its_state) {
  struct row {
    bool answered;
    int state_code;
    char const* expected;  // "%d" is the port's index
  } const rows[] = {
      {true, 200, "bye %d"},
      {false, 486, "unanswered %d 486 Busy Here"},
  };
  for (row const& r : rows) {
    legs_stand_in_sent().clear();
    int i = take("disc");
    call_port& p = port(i);
    if (r.answered) p.connect_time = rtimestamp::now();
    p.state_code = r.state_code;
    p.state_reason = "Busy Here";
    p.sending_media = 1;
    disconnect_call_port(p, "bye");
    EXPECT_TRUE(sent(str_format(r.expected, str::arg_int(i)).c_str())) << r.expected;
    EXPECT_TRUE(sent(str_format("rtcp_bye %d Disconnect Call", str::arg_int(i)).c_str()));
    EXPECT_EQ(p.disconnected, 1);
    EXPECT_EQ(s(p.disconnect_reason), "bye");
    EXPECT_EQ(p.sending_media, 0);
    EXPECT_EQ(p.media_timeout_notice, 0);
    EXPECT_EQ(p.rtp_timeout, 8);
    erase_call_port(i);
  }
}

TEST_F(port_life, second_disconnect_arms_the_forced_cleanup_third_only_logs) {
  int i = take("forced");
  call_port& p = port(i);
  p.connect_time = rtimestamp::now();
  disconnect_call_port(p, "bye");
  legs_stand_in_sent().clear();
  disconnect_call_port(p, "bye");
  EXPECT_EQ(s(p.disconnect_reason), "forced_cleanup");
  EXPECT_TRUE(logged(
      str_format("The call port %d - 30 seconds callback set for force cleanup", str::arg_int(i))
          .c_str()));
  disconnect_call_port(p, "bye");
  EXPECT_TRUE(
      logged(str_format("The call port %d was already in the forced_cleanup state", str::arg_int(i))
                 .c_str()));
  EXPECT_TRUE(legs_stand_in_sent().empty());  // no second BYE
  events();
  run_timers_for(29900);
  EXPECT_FALSE(p.empty());
  run_timers_for(200);
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(
      logged(str_format("The call port %d was erased forcefully", str::arg_int(i)).c_str()));
  EXPECT_EQ(count_containing(events(), "<sns:DialogEND>"), 1);
}

// Nobody releases a disconnected port: 8 s of silence, then 30 s of forced
// clean-up bring it back to free.
TEST_F(port_life, unreleased_port_is_freed_38_seconds_after_its_disconnect) {
  int i = take("left-alone");
  disconnect_call_port(port(i), "timeout");
  run_timers_for(37900);
  EXPECT_FALSE(port(i).empty());
  EXPECT_EQ(s(port(i).disconnect_reason), "forced_cleanup");
  run_timers_for(200);
  EXPECT_TRUE(port(i).empty());
  EXPECT_EQ(call_port_map_size(), 0);
}

TEST_F(port_life, cancel_of_the_invite) {
  sip_message cancel;
  int i = take("cancelled");
  events();
  handle_cancel(port(i), cancel);
  EXPECT_TRUE(sent(str_format("cancel_ok %d", str::arg_int(i)).c_str()));
  EXPECT_TRUE(sent(str_format("answer %d 487 Request Terminated", str::arg_int(i)).c_str()));
  EXPECT_EQ(port(i).state_code, 487);
  EXPECT_FALSE(port(i).empty());  // call control releases it
  EXPECT_EQ(count_containing(events(), str_format("<sns:DialogHangup><Call-ID>%d</Call-ID>"
                                                  "<Reason>cancel</Reason>",
                                                  str::arg_int(i))
                                           .c_str()),
            1);

  // After the answer a CANCEL can only end the call with a BYE.
  legs_stand_in_sent().clear();
  port(i).connect_time = rtimestamp::now();
  port(i).state_code = 200;
  handle_cancel(port(i), cancel);
  EXPECT_TRUE(sent(str_format("bye %d", str::arg_int(i)).c_str()));
  EXPECT_EQ(port(i).state_code, 200);
}

}  // namespace
}  // namespace vantrel
