// The caller's keys by state, with the timers each key leaves.

#include "apps/attendant/keypad.h"

#include <string>
#include <vector>

#include "apps/attendant/timeouts.h"
#include "config/setting_ids.h"
#include "server/hooks.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;

std::vector<std::string>& door_gets() {
  static std::vector<std::string> v;
  return v;
}

class keypad : public ringing_test {
 protected:
  void SetUp() override {
    ringing_test::SetUp();
    tables::cobjs.set(call, "iu", decimal(aa), true);
    aa_set("hangup", "60");
    clients_hooks clients = clients_hook.installed();
    clients.http_client_get_url = [](int, str const& key, str const& url,
                                     void (*)(str const&, int, str const&)) {
      door_gets().push_back(s(key) + " " + s(url));
    };
    clients_hook.install(clients);
    door_gets().clear();
  }
  void TearDown() override {
    clients_hook.reset();
    ringing_test::TearDown();
  }
  // Puts the call in a state with a target and a dialled text.
  void at(char const* state, int target, char const* text) {
    tables::cobjs.set(call, "is", state, true);
    tables::cobjs.set(call, "i1", str_format("%d %s", str::arg_int(target), str::arg_str(str(text))),
                      true);
    requests();
    clear_call_standin_calls();
  }
  void press(char const* key) {
    attendant a(call, leg);
    attendant_on_dtmf(a, str(key));
  }
  // The timer requests in order: "name:ms", "name:-" for a cancel, "clear".
  static std::string timers(std::vector<std::string> const& all) {
    std::string out;
    for (auto const& r : all) {
      std::string item;
      if (r.find("<sns:ClearDialogTimeout>") != std::string::npos) item = "clear";
      if (r.find("<sns:SetDialogTimeout>") != std::string::npos) {
        std::string const expires = element(r, "Expires");
        item = element(r, "Arg1") + ":" + (expires == "<none>" ? "-" : expires);
      }
      if (item.empty()) continue;
      if (!out.empty()) out += ",";
      out += item;
    }
    return out;
  }
  std::string state() { return s(tables::cobjs.get(call, "is")); }
  std::string dialled() { return s(attendant_word(tables::cobjs.get(call, "i1"), 1)); }
};

constexpr char const* key_start = "operator:-,loopout:-,press:-,timeout:60000";

TEST_F(keypad, keys_by_state) {
  aa_set("input_0", "0");
  aa_set("code_0", "300");
  struct row {
    char const* state;
    char const* text;
    char const* key;
    char const* next_state;
    char const* next_text;
    std::string timers;  // after the key's own start
  };
  std::string const start = key_start;
  std::string const end_ignored = start + ",press:-";
  // A change of state cancels "press" as well.
  std::string const new_state_ignored = start + ",press:-,press:-";
  row const rows[] = {
      // A digit after a failed attempt starts a new number.
      {"busy", "12", "1", "wait_digits", "1", start + ",press:-,press:3000"},
      {"welcome", "", "2", "wait_digits", "2", start + ",press:-,press:3000"},
      {"wait_digits", "2", "0", "wait_digits", "20", start + ",press:3000"},
      {"wait_digits", "20", "*", "ask_extension", "", new_state_ignored},
      // "F" is no digit in wait_digits and leaves every timer alone.
      {"wait_digits", "2", "F", "wait_digits", "2", "press:3000"},
      // "*" and "#" lead into the maintenance code.
      {"ask_extension", "", "*", "ask_extension", "", end_ignored},
      {"ask_cb", "", "*", "ask_extension", "", new_state_ignored},
      {"ask_cb", "", "9", "ask_cb", "", end_ignored},
      // Keys that the state does not use.
      {"say_name", "", "5", "say_name", "", end_ignored},
      {"ask1", "", "#", "ask1", "", end_ignored},
      // The mend: a key while ringing keeps the ringing timers.
      {"ringing", "", "5", "ringing", "", end_ignored},
      {"connected", "", "1", "connected", "", start + ",on_dtmf_timeout:5000,press:-"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.key);
    at(r.state, 0, r.text);
    press(r.key);
    auto const all = requests();
    EXPECT_EQ(state(), r.next_state);
    EXPECT_EQ(dialled(), r.next_text);
    EXPECT_EQ(timers(all), r.timers);
  }
}

TEST_F(keypad, two_character_key_is_logged_and_touches_nothing) {
  at("wait_digits", 0, "2");
  press("10");
  EXPECT_EQ(timers(requests()), "");
  EXPECT_EQ(state(), "wait_digits");
  EXPECT_TRUE(testing_config::has_line(testing_config::logged_messages(),
                                       "Attendant: Received unknown DTMF 10"));
}

TEST_F(keypad, maintenance_code_needs_the_whole_sequence) {
  struct row {
    char const* code_ipadr;
    char const* keys;
    char const* state;
  };
  row const rows[] = {
      {"*#47#", "*#47#", "say_ip"},
      {"*#47#", "*#4#", "special"},
      {"", "*##", "special"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.keys);
    ctrl_write_registry(setting::code_ipadr, str(r.code_ipadr), false);
    at("ask_extension", 0, "");
    tables::cobjs.set(call, "i4", "", true);
    for (char const* k = r.keys; *k != 0; ++k) press(std::string(1, *k).c_str());
    EXPECT_EQ(state(), r.state);
  }
}

TEST_F(keypad, pound_or_silence_connects_the_number) {
  for (bool const silence : {false, true}) {
    SCOPED_TRACE(silence);
    at("wait_digits", 0, "200");
    if (silence) {
      attendant a(call, leg);
      attendant_on_timeout(a, str("press"), str("#"));
    } else {
      press("#");
    }
    EXPECT_EQ(state(), "say_name");
    EXPECT_EQ(s(attendant_word(tables::cobjs.get(call, "i1"), 0)), std::to_string(called));
  }
}

TEST_F(keypad, routed_key_leaves_press_alone) {
  aa_set("input_0", "0");
  aa_set("code_0", "300");
  at("ask_extension", 0, "");
  press("0");
  EXPECT_EQ(timers(requests()), key_start);
  EXPECT_EQ(calls("routed|").size(), 1u);
}

TEST_F(keypad, fax_tone_goes_through_the_input_table) {
  aa_set("input_3", "F");
  aa_set("code_3", "300");
  at("ask_extension", 0, "");
  press("F");
  auto const all = requests();
  EXPECT_EQ(timers(all), "");
  EXPECT_EQ(calls("routed|").size(), 1u);
}

TEST_F(keypad, star_while_ringing_stops_the_forks) {
  int const fork = create_leg(2, "d2", "c2@host", "<sip:800@a.example>", "<sip:200@a.example>",
                              call, 0, 0);
  at("ringing", called, "200");
  press("*");
  EXPECT_EQ(state(), "ask_extension");
  EXPECT_EQ(dialled(), "");
  EXPECT_NE(timers(requests()).find("clear"), std::string::npos);
  EXPECT_EQ(s(tables::legs.get(fork, "state")), "terminated");
}

TEST_F(keypad, callback_offer_notes_whether_the_target_is_busy) {
  for (bool const target_busy : {false, true}) {
    SCOPED_TRACE(target_busy);
    tables::autocallback.clear();
    if (target_busy) {
      int const other_leg = create_leg(3, "d3", "c3@host", "<sip:200@a.example>",
                                       "<sip:300@a.example>", 0, 0, 0);
      tables::legs.set(other_leg, "ext", decimal(called), true);
    }
    at("ask_cb", called, "200");
    press("1");
    EXPECT_EQ(state(), "callback_active");
    int const row = tables::autocallback.find(str("tuser"), decimal(called));
    ASSERT_NE(row, 0);
    EXPECT_EQ(s(tables::autocallback.get(row, "fuser")), std::to_string(caller));
    EXPECT_EQ(s(tables::autocallback.get(row, "number")), "100");
    EXPECT_EQ(s(tables::autocallback.get(row, "active")), target_busy ? "false" : "true");
  }
}

TEST_F(keypad, pound_in_connected_opens_the_door_except_from_a_cell_leg) {
  testing_rows::set_ext(called, "door_url", "http://127.0.0.1:9/open");
  for (bool const cell_leg : {false, true}) {
    SCOPED_TRACE(cell_leg);
    door_gets().clear();
    tables::legs.set(leg, "cell_leg", cell_leg ? "1" : "", true);
    at("connected", called, "200");
    press("#");
    EXPECT_EQ(door_gets(), cell_leg ? std::vector<std::string>{}
                                    : std::vector<std::string>{"100 http://127.0.0.1:9/open"});
    EXPECT_NE(timers(requests()).find("on_dtmf_timeout:5000"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST_F(keypad, mailbox_keys) {
  struct row {
    char const* state;
    char const* text;
    char const* key;
    char const* mb_enable;
    char const* mailbox;  // the mailbox call recorded, "" = none
  };
  row const rows[] = {
      {"ask_cb", "200", "2", "true", "deflection"},
      {"ask_cb2", "200", "2", "false", ""},
      // The mailbox prefix and an extension: straight to its mailbox.
      {"wait_digits", "820", "0", "true", "unconditional"},
  };
  tables::domains.set(domain, "mb_prefix", "8", true);
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.key);
    testing_rows::set_ext(called, "mb_enable", r.mb_enable);
    at(r.state, called, r.text);
    press(r.key);
    bool const reached = !calls("mailbox|").empty();
    EXPECT_EQ(reached, *r.mailbox != 0);
    if (*r.mailbox != 0) {
      EXPECT_EQ(calls("diversion|"), std::vector<std::string>{"diversion|" +
                                                              std::to_string(called) + "|" +
                                                              r.mailbox});
    }
  }
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

class keypad_cells : public keypad {
 protected:
  void SetUp() override {
    keypad::SetUp();
    tables::cells.clear();
    include_cells(0);
  }
  // The target's cell phones ring for every caller (1) or for none (0).
  void include_cells(int included) {
    testing_rows::set_ext(called, "cell_never", included ? "" : "*");
  }
  void cell(char const* number) {
    int const row = tables::cells.create_row(false);
    tables::cells.set(row, "user", decimal(called));
    tables::cells.set(row, "number", number, true);
  }
};

TEST_F(keypad_cells, key_three_calls_the_targets_first_cell_phone) {
  struct row {
    bool has_cells;
    int included;
    char const* extcall;  // the number routed to, "" = none
    bool key_end;         // the end of key handling ran
  };
  row const rows[] = {
      {false, 0, "", true},
      {true, 0, "", true},
      {true, 1, "015551", false},
      // Included, but no row to call: nothing at all.
      {false, 1, "", false},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::to_string(r.has_cells) + " " + std::to_string(r.included));
    tables::cells.clear();
    if (r.has_cells) {
      cell("015551");
      cell("015552");
    }
    include_cells(r.included);
    tables::cobjs.set(call, "type", "attendant");
    tables::cobjs.set(call, "iu", decimal(aa), true);
    at("ask_cb", called, "200");
    press("3");
    auto const routed = calls("extcall_route|");
    if (*r.extcall) {
      EXPECT_EQ(routed, std::vector<std::string>{"extcall_route|" + std::to_string(call) + "|" +
                                                 r.extcall});
      EXPECT_EQ(calls("set_cobj_account|").size(), 1u);
    } else {
      EXPECT_TRUE(routed.empty());
      EXPECT_EQ(state(), "ask_cb");
    }
    EXPECT_EQ(timers(requests()), r.key_end ? std::string(key_start) + ",press:-" : key_start);
  }
}

TEST_F(keypad_cells, pound_ends_the_name_and_rings_the_target) {
  struct row {
    bool registered;
    char const* cell_time;
    int included;
    std::string outcome;     // ringing_test::outcome (the key re-arms "timeout")
    bool cell_called_now;
  };
  row const rows[] = {
      {true, "", 0, "ask3 timeout=60000,mailbox=20000 - - -", false},
      // Cell phones with the registrations: at once with "0", after 10 s.
      {true, "0", 1, "ask3 timeout=60000,mailbox=20000 - - -", true},
      {true, "10", 1, "ask3 timeout=60000,mailbox=20000,cell=10000 - - -", false},
      // No registration: the cell phones alone.
      {false, "10", 1, "ask3 timeout=60000,mailbox=20000 - - -", true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::to_string(r.registered) + " " + r.cell_time);
    tables::registrations.clear();
    tables::cells.clear();
    cell("015551");
    testing_rows::set_ext(called, "cell_time", r.cell_time);
    include_cells(r.included);
    if (r.registered) registration(called, "reg-1");
    at("ask2", called, "200");
    testing_config::start_log_capture();
    press("#");
    EXPECT_EQ(outcome(), r.outcome);
    EXPECT_EQ(testing_config::logged("cell phone 015551"), r.cell_called_now);
    EXPECT_EQ(s(tables::cobjs.get(call, "state")), "alerting");
  }
  // Nobody to ring: the call goes on as for an unreachable target.
  tables::registrations.clear();
  include_cells(0);
  at("ask2", called, "200");
  press("#");
  EXPECT_TRUE(testing_config::logged("Attendant: Registration lost while anonymous call intercept"));
  EXPECT_NE(state(), "ask3");
}

}  // namespace
}  // namespace vantrel
