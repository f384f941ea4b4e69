// Call screening: what the called party hears, its keys by state, and the
// callback list.

#include "apps/attendant/screening.h"

#include <map>
#include <string>
#include <vector>

#include "call_control/applications.h"
#include "call_control/dispatch.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;

std::string& escape() {
  static std::string v;
  return v;
}

class screening : public ringing_test {
 protected:
  void SetUp() override {
    ringing_test::SetUp();
    escape().clear();
    attendant_neighbour_hooks neighbours = attendant_neighbour_hook.installed();
    neighbours.mailbox_escape_destination = [](int, int) { return str(escape()); };
    attendant_neighbour_hook.install(neighbours);
    call_group_hooks group = call_group_hook.installed();
    group.park_cobj_on_orbit = [](int parker, int c, int park_leg, int other_leg, int orbit,
                                  int keep) {
      call_standin_calls.push_back("park|" + std::to_string(parker) + "|" + std::to_string(c) +
                                   "|" + std::to_string(park_leg) + "|" +
                                   std::to_string(other_leg) + "|" + std::to_string(orbit) + "|" +
                                   std::to_string(keep));
      return c;
    };
    call_group_hook.install(group);
    register_call_applications({.starcode_execute = [](int c, str const& code, int trusted) {
      call_standin_calls.push_back("starcode|" + std::to_string(c) + "|" + s(code) + "|" +
                                   std::to_string(trusted));
    }});
    tables::domains.set(domain, "code_cm", "*88", true);
    tables::cobjs.set(call, "ia", decimal(called), true);
    tables::cobjs.set(call, "from", "<sip:+4930555123@a.example>;tag=t", true);
    tables::legs.set(leg, "ext", "");
    tables::legs.set(leg, "trunk", "1", true);
  }
  void TearDown() override {
    call_group_hook.reset();
    ringing_test::TearDown();
  }
  // The caller's trunk leg alone in the call: legs of an earlier row, also
  // those moved to a call of their own, are gone.
  void fresh_caller_leg() {
    tables::legs.clear();
    leg = create_leg(1, "d1", "c1@host", "<sip:+4930555123@a.example>", "<sip:200@a.example>",
                     call, 0, 0);
    tables::legs.set(leg, "trunk", "1", true);
    tables::cobjs.set(call, "type", "attendant");
    tables::cobjs.set(call, "leg", decimal(leg), true);
  }
  // A called leg of the target, a cell-phone leg in the given state.
  int called_leg(char const* dialog, char const* cell_leg) {
    int const l = create_leg(1, dialog, (std::string(dialog) + "@host").c_str(),
                             "<sip:+4930555123@a.example>", "<sip:200@a.example>", call, 0, 0);
    tables::legs.set(l, "ext", decimal(called));
    tables::legs.set(l, "cell_leg", cell_leg, true);
    return l;
  }
  void at(char const* state, char const* recorded, char const* external) {
    tables::cobjs.set(call, "is", state);
    tables::cobjs.set(call, "i1", str_format("%d 200", str::arg_int(called)));
    tables::cobjs.set(call, "i2", recorded);
    tables::cobjs.set(call, "i3", external, true);
    requests();
    clear_call_standin_calls();
  }
  void keys(char const* dialog, char const* text) {
    for (char const* k = text; *k != 0; ++k) {
      attendant a(call, 0);
      attendant_on_called_dtmf(a, str(dialog), str(std::string(1, *k)));
    }
  }
  std::string state() { return s(tables::cobjs.get(call, "is")); }
  std::string external() { return s(tables::cobjs.get(call, "i3")); }
  // The hand-overs recorded: mailbox, park, star code, routing, hang-ups.
  static std::string handed() {
    std::string out;
    for (auto const& c : call_standin_calls) {
      std::string item;
      if (c.rfind("mailbox|", 0) == 0) item = "mailbox";
      if (c.rfind("park|", 0) == 0) item = "park";
      if (c.rfind("starcode|", 0) == 0) item = "code_cm";
      if (c.rfind("routed|", 0) == 0) item = "routed";
      if (c.rfind("diversion|", 0) == 0) item = "diversion:" + c.substr(c.rfind('|') + 1);
      if (item.empty()) continue;
      if (!out.empty()) out += ",";
      out += item;
    }
    return out.empty() ? "-" : out;
  }
};

TEST_F(screening, announcement_by_state) {
  struct row {
    char const* state;
    char const* recorded;
    char const* mb_enable;
    char const* escape;
    char const* from;
    char const* words;
  } const rows[] = {
      {"ask4", "recordings/n1.wav", "", "",
       "<sip:+4930555123@a.example>",
       "$a/aa_incoming_anonymous.wav recordings/n1.wav $a/aa_trying_to_reach.wav "
       "$a/aa_connect_call.wav $a/aa_reject_call.wav $a/aa_voicemail_call.wav "
       "$a/aa_redirect_call.wav $a/aa_park_call.wav $a/aa_add_callback.wav space50"},
      // No mailbox, an operator, a caller without a number.
      {"ask3", "recordings/n1.wav", "false", "0",
       "<sip:anonymous@anonymous.invalid>",
       "$a/aa_incoming_anonymous.wav recordings/n1.wav $a/aa_trying_to_reach.wav "
       "$a/aa_connect_call.wav $a/aa_reject_call.wav $a/aa_redirect_call.wav "
       "$a/aa_park_call.wav $a/aa_send_operator.wav space50"},
      {"ringing", "", "false", "", "<sip:123@a.example>",
       "$a/bi_1.wav $a/bi_2.wav $a/bi_3.wav $a/aa_trying_to_reach.wav $a/aa_connect_call.wav "
       "$a/aa_reject_call.wav $a/aa_redirect_call.wav $a/aa_park_call.wav "
       "$a/aa_add_callback.wav space50"},
      {"ring_regirect", "", "", "0", "<sip:123@a.example>", "$a/aa_redirect_dest.wav"},
      {"callback_added", "", "", "0", "<sip:123@a.example>", "$a/aa_callback_added.wav"},
      {"noise", "", "false", "", "<sip:123@a.example>",
       "$a/aa_connect_call.wav $a/aa_reject_call.wav $a/aa_redirect_call.wav "
       "$a/aa_park_call.wav $a/aa_add_callback.wav space50"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.from);
    testing_rows::set_ext(called, "mb_enable", r.mb_enable);
    escape() = r.escape;
    tables::cobjs.set(call, "from", r.from, true);
    at(r.state, r.recorded, "");
    attendant a(call, 0);
    EXPECT_EQ(words(screening_announcement(a)), r.words);
  }
}

TEST_F(screening, menu_keys_of_an_alerting_cell_leg) {
  struct row {
    char const* keys;
    char const* mb_enable;
    char const* escape;
    char const* state;
    char const* handed;
  } const rows[] = {
      // The busy outcome: here the target's mailbox.
      {"2", "", "", "ask4", "code_cm,diversion:user-busy,mailbox"},
      {"3", "", "", "ask4", "code_cm,diversion:deflection,mailbox"},
      {"3", "false", "", "ask4", "-"},
      {"1", "", "", "connected", "-"},
      {"4", "", "", "ring_regirect", "-"},
      {"5", "", "", "ask4", "park,code_cm"},
      {"6", "", "", "callback_added", "code_cm"},
      {"0", "", "300", "ask4", "diversion:deflection,routed"},
      {"0", "", "", "ask4", "-"},
      // Any other key confirms the leg and cancels the others, nothing more.
      {"9", "", "", "ask4", "-"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.keys) + " " + r.mb_enable + " " + r.escape);
    fresh_caller_leg();
    int const cell = called_leg("cell1", "alerting");
    int const desk = called_leg("desk1", "");
    testing_rows::set_ext(called, "mb_enable", r.mb_enable);
    escape() = r.escape;
    at("ask4", "", "");
    keys("cell1", r.keys);
    if (tables::cobjs.has_row(call) && s(tables::cobjs.get(call, "is")) != "") {
      EXPECT_EQ(state(), r.state);
    }
    EXPECT_EQ(handed(), r.handed);
    EXPECT_EQ(s(tables::legs.get(cell, "cell_leg")), "confirmed");
    EXPECT_EQ(s(tables::legs.get(desk, "state")), "terminated");
  }
}

TEST_F(screening, keys_that_do_not_count) {
  int const desk = called_leg("desk1", "");
  int const cell = called_leg("cell1", "confirmed");
  at("ask4", "", "");
  testing_config::start_log_capture();
  keys("desk1", "1");
  keys("cell1", "2");
  // A key of another call's leg, and a state without a menu.
  keys("nobody", "1");
  at("noise", "", "");
  int const alerting = called_leg("cell2", "alerting");
  keys("cell2", "1");
  EXPECT_EQ(s(tables::legs.get(alerting, "cell_leg")), "alerting");
  EXPECT_EQ(handed(), "-");
  EXPECT_EQ(s(tables::legs.get(desk, "cell_leg")), "");
  EXPECT_EQ(s(tables::legs.get(cell, "cell_leg")), "confirmed");
  {
    attendant a(call, 0);
    attendant_on_called_dtmf(a, str("cell2"), str("12"));
  }
  EXPECT_TRUE(testing_config::logged("Attendant: Received unknown DTMF 12"));
  EXPECT_EQ(s(tables::legs.get(alerting, "cell_leg")), "alerting");
}

TEST_F(screening, the_called_party_types_the_redirection) {
  struct row {
    char const* external;  // typed so far
    char const* keys;
    char const* state;
    char const* next_external;
  } const rows[] = {
      {"", "123#", "redirecting", "123"},
      {"", "*", "ring_regirect", "*"},
      {"", "12*", "ask4", "12"},
      {"", "A", "ring_regirect", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.keys);
    called_leg("cell1", "confirmed");
    at("ring_regirect", "", r.external);
    keys("cell1", r.keys);
    EXPECT_EQ(state(), r.state);
    EXPECT_EQ(external(), r.next_external);
    tables::legs.delete_rows(str("id"), str("cell1"));
  }
}

TEST_F(screening, callback_list_holds_each_number_once) {
  testing_rows::set_ext(called, "callback", "");
  for (char const* dialog : {"cell1", "cell2"}) {
    called_leg(dialog, "alerting");
    at("ask4", "", "");
    keys(dialog, "6");
    EXPECT_EQ(state(), "callback_added");
  }
  tables::cobjs.set(call, "from", "<sip:+4930555777@a.example>", true);
  called_leg("cell3", "alerting");
  at("ringing", "", "");
  keys("cell3", "6");
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(called, "id").to_int(), "callback")),
            "+4930555123 +4930555777");
}

// The caller leaves a call its target took on a cell phone with key 1: the
// cell leg (a paid trunk call) goes to the cell-phone code, or without one
// is hung up; it never stays up alone.
TEST_F(screening, a_caller_leaving_ends_the_confirmed_cell_leg) {
  struct row {
    char const* code_cm;
    char const* handed;
  } const rows[] = {{"", "-"}, {"*88", "code_cm"}};
  std::map<str, str> columns;
  tables::cobjs.get_row(call, columns);
  for (row const& r : rows) {
    SCOPED_TRACE(r.code_cm);
    tables::domains.set(domain, "code_cm", r.code_cm, true);
    // The earlier round ended its call.
    if (!tables::cobjs.has_row(call)) {
      call = tables::cobjs.create_row(false);
      tables::cobjs.set_row(call, columns);
    }
    fresh_caller_leg();
    int const cell = called_leg("cell1", "alerting");
    at("ringing", "", "");
    keys("cell1", "1");
    ASSERT_EQ(state(), "connected");
    clear_call_standin_calls();
    testing_config::start_log_capture();
    handle_dialog_hangup({.call_id = "d1", .reason = "bye"});
    EXPECT_FALSE(testing_config::logged("Hangup: Call d1 not found"));
    EXPECT_FALSE(tables::legs.has_row(leg));
    EXPECT_EQ(handed(), r.handed);
    if (*r.code_cm == 0) {
      EXPECT_EQ(s(tables::legs.get(cell, "state")), "terminated");
    } else {
      EXPECT_NE(s(tables::legs.get(cell, "ref")), std::to_string(call));
    }
  }
}

TEST_F(screening, key_one_while_connected_connects_the_leg) {
  int const cell = called_leg("cell1", "confirmed");
  at("connected", "recordings/n1.wav", "");
  tables::cobjs.set(call, "i6", "12", true);
  keys("cell1", "5");
  auto timers = requests_of(requests(), "SetDialogTimeout");
  ASSERT_FALSE(timers.empty());
  EXPECT_EQ(element(timers.back(), "Arg1"), "on_dtmf_timeout");
  EXPECT_EQ(s(tables::cobjs.get(call, "i6")), "12");
  keys("cell1", "1");
  EXPECT_EQ(s(tables::cobjs.get(call, "i6")), "");
  EXPECT_EQ(s(tables::cobjs.get(call, "i2")), "");
  (void)cell;
}

}  // namespace
}  // namespace vantrel
