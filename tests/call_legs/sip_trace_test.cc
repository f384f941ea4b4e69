// The per-port SIP trace: the header line in the configured zone, the cap
// with its one marker, collection switched off, and no SRTP key kept.
#include "call_legs/sip_trace.h"

#include <gtest/gtest.h>

#include "server/timezone.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class sip_trace : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    read_timezones();
    ctrl_write_setting(setting::sip_log_collection, "true");
    ctrl_write_setting(setting::log_sip_dialog, "false");
    ctrl_write_setting(setting::log_sip_watchlist, "");
  }
};

TEST_F(sip_trace, header_time_in_the_configured_zone) {
  // 2024-03-04 22:08:09 UTC is 07:08:09 on 5 March in Tokyo (UTC+9).
  EXPECT_EQ(s(sip_trace_time(1709590089, "Asia/Tokyo")), "2024/3/5 07:08:09");
  EXPECT_EQ(s(sip_trace_time(1709590089, "GMT")), "2024/3/4 22:08:09");

  int i = take("hdr");
  add_sip_trace(port(i), "BYE sip:a@b SIP/2.0\r\n\r\n", "Rx", "udp:192.0.2.1:5060", 0);
  std::string t = s(port(i).sip_trace);
  std::string const tail = " Rx: udp:192.0.2.1:5060 (23 bytes)\r\nBYE sip:a@b SIP/2.0\r\n\r\n";
  ASSERT_GT(t.size(), tail.size());
  EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
  EXPECT_NE(t.find('/'), std::string::npos);
}

// The entry time is made once a second, but a new zone takes effect at
// once: two entries a moment apart in Tokyo and in GMT are 9 hours apart.
TEST_F(sip_trace, a_new_zone_changes_the_next_entry_time_at_once) {
  int const i = take("zones");
  str const zone_before = ctrl_read_registry(setting::timezone);
  auto entry_hour = [&](char const* zone) {
    ctrl_write_setting(setting::timezone, zone);
    port(i).sip_trace.clear();
    add_sip_trace(port(i), "OPTIONS sip:a@b SIP/2.0\r\n\r\n", "Rx", "udp:192.0.2.1:5060", 1);
    std::string const t = s(port(i).sip_trace);
    size_t const blank = t.find(' ');
    EXPECT_NE(blank, std::string::npos) << t;
    return std::stoi(t.substr(blank + 1, 2));
  };
  for (int attempt = 0; attempt < 3; attempt++) {
    int const tokyo = entry_hour("Asia/Tokyo");
    int const gmt = entry_hour("GMT");
    if (entry_hour("Asia/Tokyo") != tokyo) continue;  // the hour turned meanwhile
    EXPECT_EQ((gmt + 9) % 24, tokyo);
    break;
  }
  ctrl_write_setting(setting::timezone, zone_before);
}

TEST_F(sip_trace, cap_takes_one_more_message_then_one_marker) {
  int i = take("cap");
  call_port& p = port(i);
  p.sip_trace = str(std::string(65530, 'x').c_str());
  str const message = "OPTIONS sip:a@b SIP/2.0\r\n\r\n";
  add_sip_trace(p, message, "Tx", "udp:192.0.2.1:5060", 1);
  int const after_one = p.sip_trace.length();
  EXPECT_GT(after_one, 65530 + message.length());
  add_sip_trace(p, message, "Tx", "udp:192.0.2.1:5060", 1);
  EXPECT_EQ(p.sip_trace.length(), after_one + 7);
  EXPECT_EQ(s(p.sip_trace.rightstr(7)), "[...]\r\n");
  add_sip_trace(p, message, "Tr", "udp:192.0.2.1:5060", 1);
  add_sip_trace(p, "", "Tr", "udp:192.0.2.1:5060", 1);
  EXPECT_EQ(p.sip_trace.length(), after_one + 7);

  // An empty message on a short trace only adds the marker.
  int j = take("empty");
  add_sip_trace(port(j), "", "Rx", "udp:192.0.2.1:5060", 1);
  EXPECT_EQ(s(port(j).sip_trace), "[...]\r\n");
}

TEST_F(sip_trace, collection_off_still_logs_and_quiet_only_keeps) {
  struct row {
    char const* collection;
    char const* dialog_log;
    int quiet;
    bool kept;
    bool logged_line;
  } const rows[] = {
      {"false", "true", 0, false, true},
      {"true", "true", 0, true, true},
      {"true", "true", 1, true, false},
      {"true", "false", 0, true, false},  // not on the watch list either
      {"", "true", 0, true, true},        // only "false" switches collection off
  };
  for (row const& r : rows) {
    ctrl_write_setting(setting::sip_log_collection, r.collection);
    ctrl_write_setting(setting::log_sip_dialog, r.dialog_log);
    testing_config::start_log_capture();
    int i = take("coll");
    add_sip_trace(port(i), "INFO sip:a@b SIP/2.0\r\n\r\n", "Rx", "udp:192.0.2.9:5060", r.quiet);
    EXPECT_EQ(!port(i).sip_trace.empty(), r.kept) << r.collection << r.dialog_log << r.quiet;
    EXPECT_EQ(logged("SIP Rx udp:192.0.2.9:5060:"), r.logged_line)
        << r.collection << r.dialog_log << r.quiet;
    erase_call_port(i);
  }
}

TEST_F(sip_trace, no_srtp_key_is_kept) {
  int i = take("keys");
  str const sdp =
      "INVITE sip:a@b SIP/2.0\r\n\r\nv=0\r\nm=audio 4000 RTP/SAVP 0\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20\r\n";
  add_sip_trace(port(i), sdp, "Rx", "udp:192.0.2.1:5060", 0);
  std::string t = s(port(i).sip_trace);
  EXPECT_EQ(t.find("WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"), std::string::npos);
  EXPECT_NE(t.find("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:*"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
