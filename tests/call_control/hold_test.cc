// Hold and retrieve of a call's legs: leg states, hold times, music on hold
// per application, and the web phone's hold toggle.

#include "call_control/hold.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/call_control/dispatch_fixture.h"

namespace vantrel::testing_calls {
namespace {

class hold_test : public dispatch_test {
 protected:
  void hold(char const* dialog, char const* state) {
    handle_dialog_hold({.call_id = dialog, .state = state});
  }
  static std::vector<std::string> engine_calls() {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.rfind("app:", 0) != 0 && c.rfind("notify_", 0) != 0 && c.rfind("csta_", 0) != 0) {
        out.push_back(c);
      }
    }
    return out;
  }
};

TEST_F(hold_test, hold_plays_music_to_the_other_party_and_retrieve_joins_again) {
  make_typed_call("attendant");
  tables::legs.set(primary, "state", "connected");
  tables::legs.set(other, "state", "connected", true);
  hold("11", "recvonly");
  EXPECT_EQ(tables::legs.get(other, "state"), "holding");
  EXPECT_EQ(tables::legs.get(primary, "state"), "onhold");
  EXPECT_EQ(s(tables::cobjs.get(call, "hs")), s(call_time_now().to_str()));
  EXPECT_EQ(handled(), (std::vector<std::string>{
                           expand("attendant_hold_allowed|{C}"),
                           expand("music_on_hold_source|{O}|") + std::to_string(a)}));
  EXPECT_EQ(engine_calls(), (std::vector<std::string>{
                                "SetMohFile|10|music_on_hold_source|65536|4",
                                "SetDialogState|11|200|Ok||0|0|0|||0",
                                "SetDialogState|10|200|Ok||0|0|0|||0",
                            }));
  clear_call_standin_calls();
  clock_ms() += 1500;
  hold("11", "sendrecv");
  EXPECT_EQ(tables::cobjs.get(call, "dh"), "1500");
  EXPECT_EQ(tables::cobjs.get(call, "hs"), "");
  EXPECT_EQ(tables::legs.get(other, "state"), "connected");
  EXPECT_EQ(tables::legs.get(primary, "state"), "connected");
  EXPECT_EQ(engine_calls(), (std::vector<std::string>{
                                "SetMohFile|11||0|-512",
                                "SetMohFile|10||0|-512",
                                "SetDialogState|11|200|Ok||0|0|0|||0",
                                "SetDialogState|10|200|Ok||0|0|0|||0",
                                "ConnectCalls|11|10",
                            }));
  // A retrieve without hold leaves `dh` and still joins the parties.
  clear_call_standin_calls();
  hold("11", "");
  EXPECT_EQ(tables::cobjs.get(call, "dh"), "1500");
  auto const again = engine_calls();
  EXPECT_EQ(std::count(again.begin(), again.end(), "ConnectCalls|11|10"), 1);
}

TEST_F(hold_test, directions_and_hold_times) {
  struct row {
    char const* state;
    bool hold;
  } const rows[] = {{"recvonly", true}, {"sendonly", true}, {"inactive", true},
                    {"sendrecv", false}, {"", false},       {"bogus", false}};
  make_typed_call("conference");
  for (auto const& r : rows) {
    SCOPED_TRACE(r.state);
    hold("10", r.state);
    EXPECT_EQ(tables::legs.get(primary, "state"), r.hold ? "holding" : "connected");
    EXPECT_EQ(tables::cobjs.get(call, "hs").empty(), !r.hold);
    hold("10", "sendrecv");
  }
  // A second hold restarts the hold time; only the later part counts.
  tables::cobjs.set(call, "dh", "", true);
  hold("10", "recvonly");
  step_s(4);
  hold("10", "recvonly");
  step_s(2);
  hold("10", "sendrecv");
  EXPECT_EQ(tables::cobjs.get(call, "dh"), "2000");
  // A conference passes no hold on: the other party stays as it was.
  EXPECT_EQ(tables::legs.get(other, "state"), "");
}

// Which test each type asks and which music the held party hears.
TEST_F(hold_test, hold_test_and_music_per_type) {
  struct row {
    char const* type;
    std::vector<char const*> handlers;
    char const* music;  // nullptr: no music, the other party not held
  } const rows[] = {
      {"attendant", {"attendant_hold_allowed|{C}", "music_on_hold_source|{O}|{D}"},
       "music_on_hold_source"},
      {"acd", {"acd_hold_allowed|{C}", "acd_music_on_hold|{C}"}, "acd_music_on_hold"},
      {"hunt", {"hunt_hold_allowed|{C}", "hunt_music_on_hold|{C}"}, "hunt_music_on_hold"},
      {"extcall", {"extcall_hold_allowed|{C}"}, "moh.wav"},
      {"starcode", {"starcode_hold_allowed|{C}"}, "moh.wav"},
      {"hoot", {"hoot_hold_allowed|{C}"}, "moh.wav"},
      {"caller", {"caller_hold|{C}"}, "moh.wav"},
      {"mailbox", {}, nullptr},
      {"ivrnode", {}, nullptr},
      {"bogus", {}, nullptr},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    make_typed_call(r.type);
    hold("11", "inactive");
    std::vector<std::string> want;
    for (char const* h : r.handlers) {
      std::string line = expand(h);
      size_t at = line.find("{D}");
      if (at != std::string::npos) line.replace(at, 3, std::to_string(a));
      want.push_back(line);
    }
    EXPECT_EQ(handled(), want);
    auto const engine = engine_calls();
    if (r.music) {
      EXPECT_EQ(engine.front(), std::string("SetMohFile|10|") + r.music + "|65536|4");
      EXPECT_EQ(tables::legs.get(primary, "state"), "onhold");
    } else {
      EXPECT_TRUE(engine.empty());
      EXPECT_EQ(tables::legs.get(primary, "state"), "");
    }
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(hold_test, without_registered_tests_the_defaults_decide) {
  reset_call_control_hooks();
  testing_call_control::install_call_control_recorders();
  testing_attendant::install_attendant_recorders();
  struct row {
    char const* type;
    char const* primary_state;
    bool held;
  } const rows[] = {
      {"attendant", "connected", true}, {"attendant", "alerting", false},
      // A star-code call accepts holds through its own handler only.
      {"extcall", "connected", true},   {"starcode", "", false},
      {"hoot", "connected", false},     {"caller", "connected", false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + r.primary_state);
    make_typed_call(r.type);
    tables::legs.set(primary, "state", r.primary_state, true);
    hold("11", "recvonly");
    auto const engine = engine_calls();
    EXPECT_EQ(std::count(engine.begin(), engine.end(), "SetMohFile|10|moh.wav|65536|4"),
              r.held ? 1 : 0);
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(hold_test, an_extension_call_plays_the_holding_extension_s_music_else_its_domain_s) {
  // Held parties of calls between extensions heard the system's first music
  // whatever the domain or the extension had chosen.
  reset_call_control_hooks();
  testing_call_control::install_call_control_recorders();
  testing_attendant::install_attendant_recorders();
  install_admin_hooks();
  auto music = [](char const* file, int domain) {
    int const row = tables::mohs.create_row(false);
    tables::mohs.set(row, "string", file);
    tables::mohs.set(row, "domain", domain ? decimal(domain) : str(), true);
    return row;
  };
  int const system = music("file:system.wav", 0);
  int const own = music("file:own.wav", a);
  int const foreign = music("file:foreign.wav", b);
  int const domain_row = music("file:domain.wav", a);
  struct row {
    char const* name;
    int extension_choice;
    int domain_choice;
    char const* heard;
  } const rows[] = {
      {"the extension's own row", own, domain_row, "file:own.wav"},
      {"a system-wide row", system, domain_row, "file:system.wav"},
      {"another domain's row", foreign, domain_row, "file:domain.wav"},
      {"a row that is gone", 999, domain_row, "file:domain.wav"},
      {"no choice of the extension", 0, domain_row, "file:domain.wav"},
      {"no choice at all", 0, 0, "file:system.wav"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    set_ext(ext202, "moh", r.extension_choice ? decimal(r.extension_choice).c_str() : "");
    tables::domains.set(a, "moh", r.domain_choice ? decimal(r.domain_choice) : str(), true);
    make_typed_call("attendant");
    tables::legs.set(primary, "state", "connected", true);
    hold("11", "recvonly");  // 202 holds 201
    auto const engine = engine_calls();
    ASSERT_FALSE(engine.empty());
    EXPECT_EQ(engine.front(), std::string("SetMohFile|10|") + r.heard + "|65536|4");
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(hold_test, trunk_holds_change_nothing) {
  make_typed_call("attendant");
  tables::legs.set(other, "trunk", decimal(trunk), true);
  hold("11", "recvonly");
  EXPECT_EQ(tables::legs.get(other, "state"), "");
  EXPECT_EQ(tables::cobjs.get(call, "hs"), "");
  EXPECT_TRUE(call_standin_calls.empty());
  hold("99", "recvonly");
  auto const log = testing_config::logged_messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "Call hold from trunk"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Hold: Call 99 not found"), log.end());
}

TEST_F(hold_test, the_web_phone_toggles_hold_on_its_own_leg_only) {
  make_typed_call("attendant");
  take_posted();
  toggle_hold_by_extension(decimal(ext202), "sip-a@host");
  tables::legs.set(other, "state", "holding", true);
  toggle_hold_by_extension(decimal(ext202), "sip-b@host");
  // An account without a leg in the call, an unknown call.
  toggle_hold_by_extension(decimal(ext301), "sip-a@host");
  toggle_hold_by_extension(decimal(ext202), "nobody@host");
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "SendNotifyTalk");
  EXPECT_EQ(posted[0].text("CallID"), "11");
  EXPECT_EQ(posted[0].text("Event"), "hold");
  EXPECT_EQ(posted[1].text("Event"), "talk");

  EXPECT_EQ(find_extension_leg(decimal(ext202), primary, 0), other);
  EXPECT_EQ(find_extension_leg(decimal(ext202), primary, 1), primary);
  EXPECT_EQ(find_extension_leg(decimal(ext301), primary, 0), 0);
}

}  // namespace
}  // namespace vantrel::testing_calls
