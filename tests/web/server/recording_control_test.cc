// Recording control of a user's connected call: what the engine is asked,
// what the legs keep and what is logged, per command; and the page
// variables of the recording state.
#include "web/server/recording_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/voicemail/install.h"
#include "call_control/neighbours.h"
#include "engine_control/queues.h"
#include "foundation/log.h"
#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_web::s;

// The requests posted to the engine: the element name, then the text of
// each child element, joined with "|".
std::vector<std::string> posted_requests() {
  std::vector<std::string> out;
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
    std::string const text = s(t);
    size_t at = text.find("<sns:");
    if (at == std::string::npos) continue;
    size_t const name_end = text.find_first_of("> /", at);
    std::string const name = text.substr(at + 5, name_end - at - 5);
    std::string line = name;
    size_t const end = text.find("</sns:" + name + ">");
    size_t pos = text.find('>', at) + 1;
    while (pos < end) {
      size_t const open = text.find('<', pos);
      if (open >= end) break;
      size_t const close = text.find('>', open);
      if (text[open + 1] != '/' && text[close - 1] != '/') {
        size_t const value_end = text.find('<', close);
        line += "|" + text.substr(close + 1, value_end - close - 1);
      } else if (text[close - 1] == '/') {
        line += "|";
      }
      pos = close + 1;
    }
    out.push_back(line);
  }
  return out;
}

int leg(int call, int account, char const* dialog, bool connected, char const* rec,
        char const* modes) {
  int const row = tables::legs.create_row(false);
  tables::legs.set(row, "ref", decimal(call));
  tables::legs.set(row, "ext", account ? decimal(account) : str());
  tables::legs.set(row, "id", dialog);
  tables::legs.set(row, "connect", connected ? "1700000000.000" : "");
  tables::legs.set(row, "state", connected ? "connected" : "ringing");
  tables::legs.set(row, "rec", rec);
  tables::legs.set(row, "recu", *rec ? "9" : "");
  tables::legs.set(row, "rm", modes);
  return row;
}

std::string column(int row, char const* name) { return s(tables::legs.get(row, name)); }

class recording_fixture {
 public:
  recording_fixture() {
    testing_config::start_log_capture();
    clear_soap_queues();
    // A recording's file is named by its message row.
    install_apps_voicemail_hooks();
    domain = make_domain("pbx.example");
    user = make_account(domain, "100");
    other = make_account(domain, "101");
    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "domain", decimal(domain), true);
  }
  ~recording_fixture() {
    clear_soap_queues();
    call_voicemail_hook.reset();
  }
  testing_web::web_env env;
  int domain = 0, user = 0, other = 0, call = 0;
};

// How often a line was written: an identical line right after another is
// kept as a repeat count of the first.
int count_logged(std::string const& needle) {
  int n = 0;
  for (auto const& m : testing_config::logged_messages()) n += m.find(needle) != std::string::npos;
  log_mutex.lock("count_logged", __LINE__);
  log_domain& global = get_global_log();
  if (s(global.last_message).find(needle) != std::string::npos) n += global.repeat_count;
  log_mutex.unlock("count_logged", __LINE__);
  return n;
}

TEST(web_server_recording, commands) {
  struct row {
    char const* command;
    char const* own_rec;
    char const* own_modes;
    char const* other_rec;
    std::vector<std::string> requests;
    std::string own_modes_after;
    std::string other_modes_after;
    bool files_kept;
    std::string log;  // logged once per leg of the call
    int log_count;
  } const rows[] = {
      {"mute", "", "", "", {"SetMuteRecording|d1|true", "SetMuteRecording|d2|true"}, "mute", "mute",
       true, "User 100 muted recording", 2},
      {"mute", "", "adhoc mute", "", {"SetMuteRecording|d1|true", "SetMuteRecording|d2|true"},
       "adhoc mute", "mute", true, "User 100 muted recording", 2},
      {"unmute", "", "adhoc mute", "", {"SetMuteRecording|d1|false", "SetMuteRecording|d2|false"},
       "adhoc", "", true, "User 100 unmuted recording", 2},
      // Both stop requests go to the own dialog.
      {"abort", "recordings/a.wav recordings/b.wav", "", "",
       {"SetRecording|d1|tape|false||false", "DeleteFile|recordings/a.wav|false",
        "SetRecording|d1|tape|false||false", "DeleteFile|recordings/b.wav|false"},
       "", "", false, "User 100 aborted recording of recordings/a.wav", 1},
      {"abort", "", "", "", {}, "", "", false, "aborted recording", 0},
      {"pause", "recordings/a.wav", "mute", "", {}, "mute", "", true, "User 100", 0},
  };
  for (row const& r : rows) {
    recording_fixture f;
    int const own = leg(f.call, f.user, "d1", true, r.own_rec, r.own_modes);
    int const far = leg(f.call, f.other, "d2", true, r.other_rec, "");
    record_control(f.user, str(r.command));
    EXPECT_EQ(posted_requests(), r.requests) << r.command << " " << r.own_modes;
    EXPECT_EQ(column(own, "rm"), r.own_modes_after) << r.command;
    EXPECT_EQ(column(far, "rm"), r.other_modes_after) << r.command;
    EXPECT_EQ(column(own, "rec").empty(), !r.files_kept || !*r.own_rec) << r.command;
    if (!r.files_kept) {
      EXPECT_EQ(column(own, "recu"), "") << r.command;
      EXPECT_EQ(column(far, "recu"), "") << r.command;
    }
    EXPECT_EQ(count_logged(r.log), r.log_count) << r.command;
  }
}

TEST(web_server_recording, on_and_off_go_to_call_control) {
  recording_fixture f;
  int const own = leg(f.call, f.user, "d1", true, "", "");
  leg(f.call, f.other, "d2", true, "", "");
  record_control(f.user, str("on"));
  std::vector<std::string> const on = posted_requests();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].rfind("SetRecording|d1|record|true|recordings/", 0), 0u) << on[0];
  EXPECT_EQ(column(own, "rm"), "adhoc");
  EXPECT_TRUE(testing_config::logged("Turn recording on, user "));
  record_control(f.user, str("off"));
  std::vector<std::string> const off = posted_requests();
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].rfind("SetRecording|d1|record|true||", 0), 0u) << off[0];
  EXPECT_EQ(column(own, "rm"), "");
}

TEST(web_server_recording, no_connected_call_does_nothing) {
  recording_fixture f;
  leg(f.call, f.user, "d1", false, "recordings/a.wav", "");
  for (char const* command : {"on", "off", "abort", "mute", "unmute"}) {
    record_control(f.user, str(command));
    EXPECT_TRUE(posted_requests().empty()) << command;
  }
  EXPECT_EQ(count_logged("recording"), 0);
}

TEST(web_server_recording, state_variables) {
  struct row {
    char const* what;
    bool connected;
    char const* own_rec;
    char const* own_modes;
    char const* other_rec;
    std::string idle, rec, adhoc, mute;  // "-" not set
  } const rows[] = {
      {"no call", false, "", "", "", "true", "-", "-", "-"},
      {"recorded on the other leg", true, "", "adhoc", "recordings/x.wav", "false", "true", "true",
       "false"},
      {"muted", true, "recordings/x.wav", "mute", "", "false", "true", "false", "true"},
      {"neither recorded nor on demand", true, "", "mute", "", "false", "false", "false", ""},
  };
  for (row const& r : rows) {
    recording_fixture f;
    leg(f.call, f.user, "d1", r.connected, r.own_rec, r.own_modes);
    leg(f.call, f.other, "d2", true, r.other_rec, "");
    std::map<str, str> variables{{str("user"), decimal(f.user)}};
    recording_state_variables(variables);
    auto const value = [&](char const* name) {
      auto const it = variables.find(str(name));
      return it == variables.end() ? std::string("-") : s(it->second);
    };
    EXPECT_EQ(value("idle"), r.idle) << r.what;
    EXPECT_EQ(value("rec"), r.rec) << r.what;
    EXPECT_EQ(value("adhoc"), r.adhoc) << r.what;
    EXPECT_EQ(value("mute"), r.mute) << r.what;
  }
}

}  // namespace
}  // namespace vantrel
