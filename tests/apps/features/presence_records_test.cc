// Call-state records of every kind of account, the record of one call
// over its state and the account's side, the stored lamp rows and their
// comparison, the cell key and the account-state document.

#include <gtest/gtest.h>

#include <functional>

#include "apps/features/presence_records.h"
#include "call_control/calls.h"
#include "sip/registrar/control/accounts.h"
#include "tests/apps/features/presence_fixture.h"

namespace vantrel {
namespace {

using testing_features::presence_test;
using testing_rows::decimal;
using testing_calls::s;

class presence_records : public presence_test {
 protected:
  // "cobj leg state direction dialog from to" with the call of the case as
  // C, its primary leg as L and another of its legs as M; fields joined by blanks, records by " ; ".
  static std::string render(std::vector<blf_state> const& list, int c) {
    int const primary = c ? tables::cobjs.get(c, "leg").to_int() : 0;
    std::string out;
    for (blf_state const& r : list) {
      if (!out.empty()) out += " ; ";
      out += r.cobj == 0 ? "0" : r.cobj == c ? "C" : std::to_string(r.cobj);
      out += " ";
      out += r.leg == 0 ? "0" : r.leg == primary ? "L" : "M";
      for (str const* f : {&r.state, &r.direction, &r.dialog_id, &r.from, &r.to}) {
        out += " ";
        out += f->empty() ? "-" : s(*f);
      }
    }
    return out;
  }
  static rtimestamp in_seconds(int n) { return call_monotonic_now() + sec_to_ns(n); }
  // The account of a new CO line of domain a; `line` receives its row.
  int co_line(int& line) {
    line = make_co_line(make_trunk(a, "t1"), "line1");
    return tables::users.find2(str("type"), str("colines"), str("id"), decimal(line));
  }
};

TEST_F(presence_records, records_of_each_kind_of_account) {
  struct row {
    char const* name;
    // Makes the account and its calls; returns the account, `c` the call.
    std::function<int(int& c)> make;
    std::string records;
  };
  row const rows[] = {
      {"flag on",
       [this](int&) { return make_flag(a, "night", {{"state", "true"}}); },
       "0 0 on recipient dummy <sip:night@a.example> <sip:night@a.example>"},
      {"flag off",
       [this](int&) { return make_flag(a, "day", {{"state", "false"}}); },
       "0 0 - - - - -"},
      {"CO line ringing an external call",
       [this](int& c) {
         int line = 0;
         int const account = co_line(line);
         c = call(a, "alerting");
         tables::cobjs.set(c, "type", "extcall");
         tables::colines.set(line, "leg", decimal(leg(c, "co1")));
         return account;
       },
       "C L on - co1 sip:201@a.example sip:202@a.example"},
      {"CO line ringing another call",
       [this](int& c) {
         int line = 0;
         int const account = co_line(line);
         c = call(a, "ringback");
         tables::colines.set(line, "leg", decimal(leg(c, "co2")));
         return account;
       },
       "C L pickup - co2 sip:201@a.example sip:202@a.example"},
      {"CO line on hold, primary leg",
       [this](int& c) {
         int line = 0;
         int const account = co_line(line);
         c = call(a, "onhold");
         tables::colines.set(line, "leg", decimal(leg(c, "co3")));
         return account;
       },
       "C L hold - co3 sip:201@a.example sip:202@a.example"},
      {"CO line on hold, other leg",
       [this](int& c) {
         int line = 0;
         int const account = co_line(line);
         c = call(a, "onhold");
         leg(c, "first");
         int const second = leg(c, "co4");
         tables::colines.set(line, "leg", decimal(second));
         return account;
       },
       "C M on - co4 sip:201@a.example sip:202@a.example"},
      {"CO line without a call", [this](int&) {
         int line = 0;
         return co_line(line);
       },
       ""},
      {"queue call connected",
       [this](int& c) {
         int const q = make_account(a, "800", "acds");
         c = call(a, "connected");
         tables::cobjs.set(c, "type", "acd");
         tables::cobjs.set(c, "iu", decimal(q));
         tables::cobjs.set(c, "is", "connected");
         leg(c, "q1");
         return q;
       },
       "C L on recipient q1 sip:201@a.example sip:202@a.example"},
      {"queue call waiting",
       [this](int& c) {
         int const q = make_account(a, "801", "acds");
         c = call(a, "connected");
         tables::cobjs.set(c, "type", "acd");
         tables::cobjs.set(c, "iu", decimal(q));
         tables::cobjs.set(c, "is", "waiting");
         leg(c, "q2");
         int const other = call(a, "connected");  // not a queue call
         tables::cobjs.set(other, "iu", decimal(q));
         return q;
       },
       "C L pickup recipient q2 sip:201@a.example sip:202@a.example"},
      {"extension with an external call and a call",
       [this](int& c) {
         int const e = make_account(a, "102");
         set_ext(e, "extcall", "5551234");
         set_ext(e, "extts", in_seconds(60).to_hex().c_str());
         c = call(a, "connected");
         leg(c, "e1", e);
         return e;
       },
       "0 0 - - - - - ; C L on initiator e1 sip:201@a.example sip:202@a.example"},
      {"orbit",
       [this](int& c) {
         int const orbit = make_account(a, "700", "orbits");
         c = call(a, "connected");
         tables::cobjs.set(c, "iu", decimal(orbit));
         leg(c, "p1");
         int const later = call(a, "connected");
         tables::cobjs.set(later, "iu", decimal(orbit));
         return orbit;
       },
       "0 0 park recipient p1 201 <sip:700@a.example>"},
      {"idle call of a hunt group",
       [this](int& c) {
         int const hunt = make_account(a, "600", "hunts");
         c = call(a, "idle");
         tables::cobjs.set(c, "iu", decimal(hunt));
         leg(c, "h1");
         return hunt;
       },
       "C 0 - - - - -"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    int c = 0;
    int const account = r.make(c);
    EXPECT_EQ(render(account_blf_states(account), c), r.records);
  }
}

TEST_F(presence_records, external_call_stamps_that_passed_or_lie_too_far_ahead_are_cleared) {
  ctrl_write_registry(setting::max_call_duration, str("3600"), false);
  struct row {
    char const* name;
    int seconds;  // of the stamp from now
    char const* mark;
  } const rows[] = {
      {"ahead", 60, "5551234"},
      {"passed", -1, ""},
      // A monotonic stamp from before a reboot lies far ahead.
      {"from before a reboot", 3600 * 24 * 30, ""},
      {"just within the longest call", 3600, "5551234"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    int const e = make_account(a, "103");
    set_ext(e, "extcall", "5551234");
    set_ext(e, "extts", in_seconds(r.seconds).to_hex().c_str());
    EXPECT_EQ(s(external_call_mark(e)), r.mark);
    EXPECT_EQ(account_blf_states(e).size(), std::string(r.mark).empty() ? 0u : 1u);
    bool const cleared = std::string(r.mark).empty();
    EXPECT_EQ(tables::extensions.get(tables::users.get(e, "id").to_int(), "extts").empty(),
              cleared);
  }
}

TEST_F(presence_records, call_state_by_call_state_and_side) {
  struct row {
    char const* state;
    char const* initiator;  // state/direction seen by the extension that placed the call
    char const* recipient;  // seen by another account
  } const rows[] = {
      {"connected", "on initiator", "on recipient"},
      {"ringback", "on initiator", "on recipient"},
      {"alerting", "on initiator", "pickup recipient"},
      {"onhold", "hold initiator", "on recipient"},
      {"holding", "on initiator", "hold recipient"},
      {"terminated", "off recipient", "off recipient"},
      {"", "off recipient", "off recipient"},
  };
  int const caller = make_account(a, "201");
  int const callee = make_account(a, "202");
  for (row const& r : rows) {
    SCOPED_TRACE(r.state);
    int const c = call(a, r.state);
    leg(c, "x1", caller);
    for (auto [account, expected] : {std::pair{caller, r.initiator}, {callee, r.recipient}}) {
      blf_state const found = call_blf_state(c, account);
      EXPECT_EQ(s(found.state) + " " + s(found.direction), expected);
      EXPECT_EQ(s(found.dialog_id), "x1");
      EXPECT_EQ(s(found.from_display), "Ann");
    }
  }
  // A primary leg without a Call-ID stops after the ids.
  int const c = call(a, "connected");
  int const l = leg(c, "");
  blf_state const found = call_blf_state(c, caller);
  EXPECT_EQ(found.cobj, c);
  EXPECT_EQ(found.leg, l);
  EXPECT_TRUE(found.state.empty());
  EXPECT_TRUE(found.from.empty());
}

TEST_F(presence_records, two_legs_of_one_extension_in_one_call_give_one_record) {
  int const e = make_account(a, "101");
  int const c = call(a, "connected");
  leg(c, "one", e);
  leg(c, "two", e);
  int const other = call(a, "alerting");
  leg(other, "three");
  tables::legs.set(leg(other, "four", e), "ext", decimal(e), true);
  std::vector<blf_state> const list = account_blf_states(e);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].cobj, c);
  EXPECT_EQ(list[1].cobj, other);
}

TEST_F(presence_records, stored_lamps_compare_state_parties_and_order) {
  int const e = make_account(a, "101");
  auto record = [](char const* state, char const* direction, char const* from) {
    blf_state r;
    r.state = str(state);
    r.direction = str(direction);
    r.dialog_id = str("id1");
    r.from = str(from);
    r.to = str("sip:101@a.example");
    return r;
  };
  std::vector<blf_state> const stored = {record("on", "initiator", "sip:1@a"),
                                         record("pickup", "recipient", "sip:2@a")};
  EXPECT_TRUE(account_lamps_unchanged({}, e)) << "no rows equal an empty list";
  store_account_lamps(stored, e);
  struct row {
    char const* name;
    std::vector<blf_state> list;
    int unchanged;
  } const rows[] = {
      {"equal", stored, 1},
      {"another direction and dialog",
       {record("on", "recipient", "sip:1@a"), record("pickup", "", "sip:2@a")},
       1},
      {"reordered", {stored[1], stored[0]}, 0},
      {"another state", {record("hold", "initiator", "sip:1@a"), stored[1]}, 0},
      {"shorter", {stored[0]}, 0},
      {"empty", {}, 0},
  };
  for (row const& r : rows) EXPECT_EQ(account_lamps_unchanged(r.list, e), r.unchanged) << r.name;

  // Storing again replaces the rows; another account's rows stay.
  int const other = make_account(a, "102");
  store_account_lamps({stored[0]}, other);
  store_account_lamps({stored[1]}, e);
  EXPECT_TRUE(account_lamps_unchanged({stored[1]}, e));
  clear_account_lamps(e);
  EXPECT_TRUE(account_lamps_unchanged({}, e));
  EXPECT_TRUE(account_lamps_unchanged({stored[0]}, other));
}

TEST_F(presence_records, cell_key_by_the_legs_of_the_account) {
  tables::domains.set(a, "code_c1", "*61");
  tables::domains.set(a, "code_c2", "*62", true);
  int const e = make_account(a, "101");
  struct row {
    char const* name;
    char const* trunk;  // nullptr: no leg
    char const* expected;
  } const rows[] = {
      {"without legs", nullptr, "kept kept cell kept"},
      {"plain leg", "", "on *62 cell remote"},
      {"leg over a trunk", "3", "park *61 cell local"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    tables::legs.delete_rows(str("ext"), decimal(e));
    if (r.trunk != nullptr) {
      int const l = leg(call(a, "connected"), "c1", e);
      tables::legs.set(l, "trunk", r.trunk, true);
      leg(call(a, "connected"), "c2", e);  // a second, plain leg
    }
    str state("kept"), code("kept"), label("kept"), kind("kept");
    cell_button_state(e, state, code, label, kind);
    EXPECT_EQ(s(state) + " " + s(code) + " " + s(label) + " " + s(kind), r.expected);
  }
  str state("kept"), code, label, kind;
  cell_button_state(0, state, code, label, kind);
  EXPECT_EQ(s(state), "kept");
}

TEST_F(presence_records, account_state_document_escapes_the_name) {
  int const e = make_account(a, "Sales & Support");
  std::string const doc = s(account_state_document(e));
  EXPECT_EQ(doc.substr(0, 44), "<account-state name=\"Sales &amp; Support\">\r\n");
  EXPECT_EQ(doc.substr(doc.size() - 18), "</account-state>\r\n");
}

TEST_F(presence_records, button_helpers) {
  for (char const* t : {"dnd", "login", "redirect", "cell"}) EXPECT_TRUE(is_account_state_button(str(t)));
  for (char const* t : {"line", "speed", ""}) EXPECT_FALSE(is_account_state_button(str(t)));
  for (char const* t : {"none", "speed"}) EXPECT_TRUE(button_has_no_state(str(t)));
  EXPECT_FALSE(button_has_no_state(str("dnd")));
  int const l = leg(call(a, "connected"), "d1");
  tables::legs.set(l, "to", "\"Bob\" <sip:303@a.example>;tag=1");
  tables::legs.set(l, "inbound", "true", true);
  str user, direction;
  leg_direction_and_peer(l, user, direction);
  EXPECT_EQ(s(user) + " " + s(direction), "303 in");
  tables::legs.set(l, "inbound", "false", true);
  leg_direction_and_peer(l, user, direction);
  EXPECT_EQ(s(direction), "out");
}

}  // namespace
}  // namespace vantrel
