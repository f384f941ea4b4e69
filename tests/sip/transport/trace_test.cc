// The SIP packet trace: which switch logs which CSeq method, the watch
// list, packets of a call leg, and SRTP keys masked in everything logged or
// traced.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "foundation/address.h"
#include "sip/message/sip_message.h"
#include "sip/transport/packet_trace.h"
#include "tests/fixtures/transport_leg_recorders.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

int const switches[] = {setting::log_sip_register, setting::log_sip_subnot, setting::log_sip_other,
                        setting::log_sip_dialog};

void all_switches_off() {
  for (int index : switches) ctrl_write_setting(index, "false");
  ctrl_write_setting(setting::log_sip_watchlist, "");
}

sip_message with_cseq_method(char const* method) {
  sip_message m;
  m.cseq_method = method;
  return m;
}

// Number of "SIP Rx <peer>:" entries logged for one packet.
int traced(char const* method, char const* peer) {
  testing_config::start_log_capture();
  trace_sip_packet(with_cseq_method(method), str(peer), str("Rx"), str("PACKET"));
  int n = 0;
  for (auto const& m : logged_messages()) n += m == std::string("SIP Rx ") + peer + ":";
  return n;
}

TEST(sip_trace, switches_methods_and_watch_list) {
  port_settings::set_setting_defaults_once();
  engine_lock lock;
  char const* const methods[] = {"REGISTER", "INVITE", "SUBSCRIBE", "NOTIFY", "OPTIONS", "MESSAGE"};
  // Which methods each switch logs when it is the only one on.
  struct row {
    int index;
    char const* value;
    int logged[6];  // per method above
  } const rows[] = {
      {setting::log_sip_register, "true", {1, 0, 0, 0, 0, 0}},
      {setting::log_sip_dialog, "true", {0, 1, 0, 0, 0, 0}},
      {setting::log_sip_subnot, "true", {0, 0, 1, 1, 0, 0}},
      {setting::log_sip_other, "true", {0, 0, 0, 0, 1, 1}},
      {setting::log_sip_other, "", {0, 0, 0, 0, 1, 1}},  // only "false" switches off
      {setting::log_sip_register, "FALSE", {1, 0, 0, 0, 0, 0}},
  };
  for (row const& r : rows) {
    all_switches_off();
    ctrl_write_setting(r.index, r.value);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(traced(methods[i], "udp:192.0.2.1:5060"), r.logged[i])
          << r.index << " " << methods[i];
    }
  }
  // All off: nothing, whatever the method.
  all_switches_off();
  for (char const* method : methods) EXPECT_EQ(traced(method, "udp:192.0.2.1:5060"), 0) << method;

  // The watch list logs its hosts on any port and transport, switches off.
  struct watch_row {
    char const* list;
    char const* peer;
    int logged;
  } const watch[] = {
      {"192.0.2.5", "udp:192.0.2.5:5060", 1},
      {"192.0.2.5", "tls:192.0.2.5:5061", 1},
      {"192.0.2.5:5060", "tcp:192.0.2.5:40000", 1},  // only the host counts
      {"192.0.2.50", "udp:192.0.2.5:5060", 0},
      {"10.0.0.1 192.0.2.5", "udp:192.0.2.5:5060", 1},
      {"[2001:db8::1]:5061", "tls:[2001:db8::1]:5061", 1},
      {"[2001:db8::1]", "udp:[2001:db8::2]:5060", 0},
  };
  for (watch_row const& w : watch) {
    all_switches_off();
    ctrl_write_setting(setting::log_sip_watchlist, w.list);
    EXPECT_EQ(on_sip_watchlist(str(w.peer)), w.logged) << w.list << " " << w.peer;
    EXPECT_EQ(traced("REGISTER", w.peer), w.logged) << w.list << " " << w.peer;
  }
  all_switches_off();
}

TEST(sip_trace, register_and_its_answer_both_logged_with_the_packet) {
  port_settings::set_setting_defaults_once();
  engine_lock lock;
  all_switches_off();
  ctrl_write_setting(setting::log_sip_register, "true");
  testing_config::start_log_capture();
  sip_message answer = with_cseq_method("REGISTER");
  answer.code = 200;
  trace_sip_packet(with_cseq_method("REGISTER"), str("udp:192.0.2.1:5060"), str("Rx"),
                   str("REGISTER sip:x"));
  trace_sip_packet(answer, str("udp:192.0.2.1:5060"), str("Tx"), str("SIP/2.0 200 OK"));
  mutex_guard guard(log_mutex, "test", __LINE__);
  auto const& entries = get_global_log().entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(s(entries.front().message), "SIP Rx udp:192.0.2.1:5060:");
  EXPECT_EQ(s(entries.front().extra), "REGISTER sip:x");
  EXPECT_EQ(s(entries.back().message), "SIP Tx udp:192.0.2.1:5060:");
  EXPECT_EQ(s(entries.back().extra), "SIP/2.0 200 OK");
  all_switches_off();
}

char const offer[] =
    "INVITE sip:100@pbx SIP/2.0\r\nCSeq: 1 INVITE\r\n\r\nv=0\r\nm=audio 4000 RTP/SAVP 0\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
    "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:32\r\n"
    "a=crypto:2 AES_CM_128_HMAC_SHA1_32 "
    "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj;inline:QUJD|2^20\r\n"
    "a=X-note:inline:notakey\r\n";

TEST(sip_trace, srtp_keys_are_masked) {
  struct row {
    char const* text;
    char const* want;
  } const rows[] = {
      {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY1|2^20|1:32\r\n",
       "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:****|2^20|1:32\r\n"},
      {"a=crypto:1 X inline:KEY1;inline:KEY22|2^20", "a=crypto:1 X inline:****;inline:*****|2^20"},
      {"A=CRYPTO:1 X inline:KEY1 FEC_ORDER=FEC_SRTP\n",
       "A=CRYPTO:1 X inline:**** FEC_ORDER=FEC_SRTP\n"},
      {"m=audio 1 RTP/SAVP 0\ra=crypto:1 X inline:K\r",
       "m=audio 1 RTP/SAVP 0\ra=crypto:1 X inline:*\r"},
      {"a=other:1 inline:KEY1\r\n", "a=other:1 inline:KEY1\r\n"},  // not a crypto line
      {"no attributes at all", "no attributes at all"},
  };
  for (row const& r : rows) EXPECT_EQ(s(mask_srtp_keys(str(r.text))), r.want) << r.text;
  str const plain("nothing to hide");
  EXPECT_TRUE(mask_srtp_keys(plain).shares_buffer_with(plain));

  // Logged and leg traces get the masked copy; the text itself is unchanged.
  port_settings::set_setting_defaults_once();
  engine_lock lock;
  all_switches_off();
  ctrl_write_setting(setting::log_sip_dialog, "true");
  testing_config::start_log_capture();
  str const packet(offer);
  trace_sip_packet(with_cseq_method("INVITE"), str("tls:192.0.2.1:5061"), str("Rx"), packet);
  install_transport_leg_recorders();
  int const leg = take_recorded_leg(str("c"), str("l"), str("r"));
  sip_message of_leg = with_cseq_method("INVITE");
  of_leg.port_index = leg;
  trace_sip_packet(of_leg, str("tls:192.0.2.1:5061"), str("Tx"), packet);
  EXPECT_EQ(s(packet), offer);
  std::string const trace = s(recorded_legs()[leg].trace);
  std::string logged_extra;
  {
    mutex_guard guard(log_mutex, "test", __LINE__);
    for (auto const& e : get_global_log().entries) logged_extra += s(e.extra);
  }
  for (std::string const& seen : {trace, logged_extra}) {
    EXPECT_EQ(seen.find("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"), std::string::npos);
    EXPECT_EQ(seen.find("NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj"), std::string::npos);
    EXPECT_EQ(seen.find("QUJD"), std::string::npos);
    EXPECT_NE(seen.find("inline:****************************************|2^20|1:32"),
              std::string::npos);
    EXPECT_NE(seen.find("a=X-note:inline:notakey"), std::string::npos);
  }
  EXPECT_TRUE(
      logged("SIP Tx tls:192.0.2.1:5061:"));  // the leg's trace logs under the dialog switch
  release_recorded_legs();
  all_switches_off();
}

}  // namespace
}  // namespace vantrel
