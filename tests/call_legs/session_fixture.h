#pragma once
// Shared set-up of the offer/answer, re-INVITE and report tests: fresh
// ports, the built-in codecs with the default payload map, the settings
// these units read, and empty stand-in records and event queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_legs/call_port.h"
#include "call_legs/port_description.h"
#include "call_legs/port_table.h"
#include "call_legs/session_hooks.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "media/codecs/codec_numbers.h"
#include "tests/fixtures/call_legs_recorders.h"

namespace vantrel {

class session_test : public ::testing::Test {
 public:
  void SetUp() override {
    reset_call_port_table();
    codec_registry_reset();
    default_codec_map.clear();
    ctrl_write_setting(setting::codec_preference, str("0 8 9 18 2 3"));
    ctrl_write_setting(setting::packet_size, str("20"));
    ctrl_write_setting(setting::always_send_ptime, str("false"));
    ctrl_write_setting(setting::search_audio, str("false"));
    ctrl_write_setting(setting::support_update, str("true"));
    ctrl_write_setting(setting::trunk_reinvite, str("false"));
    ctrl_write_setting(setting::timeout_hold, str("5"));
    ctrl_write_setting(setting::timeout_connected, str("60"));
    ctrl_write_setting(setting::app_user_agent, str("Vantrel"));
    char const* xr[] = {"false", "false", "false", "true", "false", "true"};
    int const xr_ids[] = {setting::rtcp_loss_rle,   setting::rtcp_dup_rle,      setting::rtcp_rcpt_times,
                          setting::rtcp_rcvr_rtt,   setting::rtcp_stat_summary, setting::rtcp_voip_metrics};
    for (int i = 0; i < 6; i++) ctrl_write_setting(xr_ids[i], str(xr[i]));
    init_codec_table();
    legs_session_hook.reset();
    testing_call_legs_recorders::install_call_legs_recorders();
    legs_stand_in_session_calls().clear();
    clear_soap_queues();
  }
  void TearDown() override {
    clear_soap_queues();
    reset_call_port_table();
  }

  // Port i in use with a fresh description and the default preference.
  static call_port& port(int i) {
    call_port& p = *get_call_port(i);
    if (p.index < 0) {
      p.index = i;
      p.call_id = str("call-") + str(i, 0);
      init_local_sdp(p);
      p.codec_prefs = default_codec_list();
    }
    return p;
  }

  static std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (str const& s : legs_stand_in_session_calls()) out.emplace_back(s.view());
    return out;
  }

  static std::vector<std::string> events() {
    std::vector<std::string> out;
    for (str t = take_event_text(); !t.empty(); t = take_event_text()) out.emplace_back(t.view());
    return out;
  }

  static std::vector<std::string> names(codec_list const& list) {
    std::vector<std::string> out;
    for (int c : list) out.emplace_back(codec_name(c).word(0, '/').view());
    return out;
  }
};

// A description text from lines joined with CR LF.
inline str sdp_text(std::vector<std::string> const& lines) {
  std::string out;
  for (auto const& l : lines) out += l + "\r\n";
  return str(std::string_view(out));
}

}  // namespace vantrel
