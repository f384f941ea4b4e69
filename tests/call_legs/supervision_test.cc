// Supervision of ports in use on the fake clock: the RTP time-out and its
// notices, RTCP that keeps a call, the maximum duration, the overload drop
// and the "not found" lines of timers for no port.
#include "call_legs/supervision.h"

#include <gtest/gtest.h>

#include "call_legs/port_life.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class supervision : public legs_fixture {
 protected:
  // A prepared port between alice and bob (RTP time-out 120 s).
  int call() {
    int i = take("sup-call");
    port(i).local_party.assign("<sip:alice@example.test>;tag=lt");
    port(i).remote_party.assign("<sip:bob@example.test>;tag=rt");
    port(i).domain_id = 0;
    return i;
  }
};

TEST_F(supervision, silence_ends_the_call_with_its_reason_and_notice) {
  struct row {
    char const* name;
    bool answered;
    int packets_sent;
    bool fax;
    bool tone;
    char const* reason;
    char const* bye_reason;
    char const* mail;  // the AdminEmail's Type, Subject and Body; empty: none
  } const rows[] = {
      {"sent media", true, 50, false, false, "nomedia", bye_reason_no_media,
       "<Type>email_rtp_timeout</Type><Domain>0</Domain><Subject>RTP timeout</Subject>"
       "<Body>The call between sip:alice@example.test and sip:bob@example.test has been "
       "disconnected because of media timeout (120 seconds), 7/50 packets have been "
       "received/sent\r\n</Body>"},
      {"sent nothing", true, 0, false, false, "oneway", bye_reason_media_timeout,
       "<Type>email_call_timeout</Type><Domain>0</Domain><Subject>Unconnected call</Subject>"
       "<Body>The call between sip:alice@example.test and sip:bob@example.test has been "
       "disconnected because media session was not established "
       "(source=192.0.2.7:4000).\r\n\r\n</Body>"},
      {"unanswered", false, 50, false, false, "", "", ""},
      {"fax", true, 50, true, false, "", "", ""},
      {"hang-up tone", true, 50, false, true, "busy", bye_reason_busy_tone, ""},
  };
  for (row const& r : rows) {
    int i = call();
    call_port& p = port(i);
    if (r.answered) p.connect_time = rtimestamp::now();
    p.media.packets_sent = r.packets_sent;
    p.media.packets_received = 7;
    p.peer_address = ip_port(str("\xc0\x00\x02\x07", 4), 4000);
    p.t38_active = r.fax;
    p.hangup_tone = r.tone;
    p.sip_trace = "INVITE sip:bob@example.test SIP/2.0\r\n";
    events();
    run_timers_for(119900);
    EXPECT_EQ(p.disconnected, 0) << r.name;
    run_timers_for(200);
    EXPECT_EQ(p.disconnected, 1) << r.name;
    EXPECT_EQ(s(p.disconnect_reason), r.reason) << r.name;
    EXPECT_EQ(s(p.bye_reason), r.bye_reason) << r.name;
    auto e = events();
    int mails = count_containing(e, "<sns:AdminEmail>");
    if (*r.mail) {
      EXPECT_EQ(mails, 1) << r.name;
      EXPECT_EQ(count_containing(e, r.mail), 1) << r.name << "\n" << (e.empty() ? "" : e[0]);
      EXPECT_EQ(count_containing(e, "<Attachment>INVITE sip:bob@example.test"), 1) << r.name;
    } else {
      EXPECT_EQ(mails, 0) << r.name;
    }
    if (r.fax) {
      EXPECT_TRUE(
          logged("Looks like a fax call. Need not generate the RTP hangup email for this..."));
    }
    if (r.tone) {
      EXPECT_TRUE(logged("Tone: Hangup tone detected on call from alice to bob"));
    }
    EXPECT_TRUE(p.rtp_timer.pending()) << r.name;  // the forced clean-up follows
    erase_call_port(i);
  }
}

TEST_F(supervision, arriving_media_or_rtcp_postpones_the_end) {
  int i = call();
  call_port& p = port(i);
  p.connect_time = rtimestamp::now();
  p.media.packets_sent = 1;
  // RTP until 100 s, then RTCP alone every 100 s up to 400 s.
  run_timers_for(100000);
  p.last_rtp_time = rtimestamp::now();
  for (int k = 0; k < 3; k++) {
    run_timers_for(100000);
    p.last_rtcp_time = rtimestamp::now();
  }
  EXPECT_EQ(p.disconnected, 0);
  EXPECT_TRUE(logged(
      str_format("rtp_hangup: call port %d, too early to disconnect", str::arg_int(i)).c_str()));
  // 120 s after the last RTCP packet the call ends.
  run_timers_for(119900);
  EXPECT_EQ(p.disconnected, 0);
  run_timers_for(200);
  EXPECT_EQ(s(p.disconnect_reason), "nomedia");
}

TEST_F(supervision, maximum_call_duration) {
  ctrl_write_setting(setting::max_call_duration, "60");
  int i = call();
  call_port& p = port(i);
  p.connect_time = rtimestamp::now();
  p.last_rtp_time = rtimestamp::now();
  run_timers_for(59900);
  EXPECT_EQ(p.disconnected, 0);
  run_timers_for(200);
  EXPECT_EQ(p.state_code, 580);
  EXPECT_EQ(s(p.disconnect_reason), "duration");
  EXPECT_EQ(s(p.bye_reason), bye_reason_max_duration);
  EXPECT_TRUE(sent(str_format("bye %d", str::arg_int(i)).c_str()));
  EXPECT_TRUE(logged("Maximum call duration on sup-call"));
}

TEST_F(supervision, overload_drop) {
  int i = call();
  port(i).sending_media = 1;
  drop_call_for_cpu(i, 91, 75, 40);
  EXPECT_EQ(s(port(i).disconnect_reason), "resource");
  EXPECT_EQ(s(port(i).bye_reason), bye_reason_resource);
  EXPECT_EQ(port(i).sending_media, 0);
  EXPECT_TRUE(logged(str_format("Media CPU usage 91, threshold 75: Dropping call %d, "
                                "last_numcalls 40",
                                str::arg_int(i))
                         .c_str()));
}

TEST_F(supervision, timers_for_no_port_only_log) {
  for (int index : {600, -1}) {
    rtp_hangup(index);
    duration_expired(index);
    drop_call_for_cpu(index, 90, 75, 1);
    ring_timer_expired(index);
    dialog_timer_expired(str_format("%d", str::arg_int(index)), "t", "a");
    dialog_timer_expired("x", "t", "a");
  }
  EXPECT_TRUE(logged("RTP Timeout: Call 600 not found"));
  EXPECT_TRUE(logged("Maximum call duration: Call 600 not found"));
  EXPECT_TRUE(logged("Resouce Exhaustion: Call 600 not found"));
  EXPECT_TRUE(logged("RTP Timeout: Call -1 not found"));
  EXPECT_TRUE(events().empty());
}

TEST_F(supervision, ring_time_out_disconnects_with_timeout) {
  int i = call();
  port(i).ring_timer.callback(sip_timeout_queue, sec_to_ns(60),
                              callback_argument(ring_timer_expired, i));
  run_timers_for(60100);
  EXPECT_EQ(s(port(i).disconnect_reason), "timeout");
  EXPECT_TRUE(sent(str_format("unanswered %d 0 ", str::arg_int(i)).c_str()));
}

}  // namespace
}  // namespace vantrel
