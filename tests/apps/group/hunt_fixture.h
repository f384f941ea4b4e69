#pragma once
// Fixture of the hunt-group tests: call control's incoming-call fixture
// (domain "a.example" with extensions 201 and 202, a trunk, the posted
// engine requests) with hunt group 600, members 203 and 204, a phone
// registered for every member, a dial plan that sends "0*" out through the
// trunk, and a hunt call whose caller's leg is "d1".

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "apps/group/hunt_group.h"
#include "apps/group/install.h"
#include "apps/group/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "tests/call_control/incoming_fixture.h"
#include "tests/fixtures/attendant_neighbour_recorders.h"
#include "tests/fixtures/group_neighbour_recorders.h"
#include "tests/fixtures/outbound_recorders.h"

namespace vantrel::testing_group {

using testing_calls::posted_request;
using testing_config::s;
using testing_rows::decimal;

class hunt_test : public testing_calls::incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    reset_apps_group_hooks();
    reset_outbound_hooks();
    testing_outbound_recorders::install_outbound_recorders();
    clear_outbound_standin_records();
    install_apps_group_hooks();
    testing_group_neighbours::install_group_neighbour_recorders();
    // Ring melodies, picture addresses and the rest of the attendant's
    // neighbours.
    testing_attendant_neighbours::install_attendant_neighbours();
    group_standin_calls.clear();
    group = make_account(a, "600", "hunts");
    ext203 = make_account(a, "203");
    ext204 = make_account(a, "204");
    int n = 0;
    for (int member : {ext201, ext202, ext203, ext204}) {
      std::string const contact = "sip:m@127.0.0.1:" + std::to_string(5070 + n);
      std::string const id = "reg-" + std::to_string(++n);
      registration[member] = make_registration(member, contact.c_str(), id.c_str());
    }
    plan = tables::dial_plan.create_row(false);
    tables::dial_plan.set(plan, "domain", decimal(a), true);
    add_plan_entry(10, trunk);
    tables::domains.set(a, "default_dialplan", decimal(plan), true);
  }
  void TearDown() override {
    reset_apps_group_hooks();
    reset_outbound_hooks();
    incoming_test::TearDown();
  }

  void add_plan_entry(int preference, int through) {
    int const entry = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entry, "id", decimal(plan));
    tables::dial_plan_entry.set(entry, "preference", decimal(preference));
    tables::dial_plan_entry.set(entry, "trunk", decimal(through));
    tables::dial_plan_entry.set(entry, "pattern", "0*");
    tables::dial_plan_entry.set(entry, "replacement", "+49*", true);
  }

  void set_group(char const* column, char const* value) const {
    tables::hunts.set(tables::users.get(group, "id").to_int(), column, value, true);
  }

  // A call of the group from an outside caller, not yet started.
  int make_hunt_call() {
    int const call = make_call(a, "h1@host");
    tables::cobjs.set(call, "type", "hunt");
    tables::cobjs.set(call, "iu", decimal(group));
    tables::cobjs.set(call, "from", "\"Bob\" <sip:01701234@a.example>;tag=9");
    tables::cobjs.set(call, "to", "<sip:600@a.example>");
    add_leg(call, "d1", "c1@x");
    tables::cobjs.write_row(call, false);
    return call;
  }
  int start_call() {
    int const call = make_hunt_call();
    take_posted();
    testing_config::start_log_capture();
    hunt_new_call(call);
    return call;
  }

  static std::string hunt_state(int call) { return s(tables::cobjs.get(call, "is")); }

  // The member legs of the call by `party`, ascending; an ended leg is
  // marked with "-", a cell-phone leg with "cell".
  static std::vector<std::string> member_legs(int call) {
    std::vector<std::string> out;
    int const primary = tables::cobjs.get(call, "leg").to_int();
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      if (leg == primary) continue;
      std::string text = s(tables::legs.get(leg, "party"));
      if (!tables::legs.get(leg, "cell_leg").empty()) text += " cell";
      if (tables::legs.get(leg, "state") == "terminated") text += " -";
      out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The leg of the call started for the member text (the last one).
  static int member_leg(int call, char const* party) {
    int found = 0;
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      if (tables::legs.get(leg, "party") == party) found = leg;
    }
    return found;
  }

  // The requests of one kind posted since the last take, as
  // "CallID StateCode StateReason" or "CallID Arg1 Expires".
  static std::vector<std::string> summary(std::vector<posted_request> const& posted,
                                          char const* name) {
    std::vector<std::string> out;
    for (auto const& p : posted) {
      if (p.name != name) continue;
      if (p.name == "SetDialogTimeout") {
        out.push_back(p.text("CallID") + " " + p.text("Arg1") + " " + p.text("Expires"));
      } else {
        out.push_back(p.text("CallID") + " " + p.text("StateCode") + " " + p.text("StateReason"));
      }
    }
    return out;
  }

  // The log since the last call, as "<level> <message>".
  static std::vector<std::string> take_log() { return testing_config::take_leveled_log(); }
  static bool has_line(std::vector<std::string> const& lines, std::string const& line) {
    return testing_config::has_line(lines, line);
  }

  // Legs call control ended since the last take, as
  // "SetDialogState|dialog|code|reason" (the dialog is the SIP Call-ID for a
  // leg the engine has not reported yet).
  static std::vector<std::string> take_hangups() {
    std::vector<std::string> out;
    for (std::string const& c : calls("SetDialogState|")) {
      size_t end = 0;
      for (int field = 0; field < 4 && end != std::string::npos; ++field) {
        end = c.find('|', end == 0 ? 0 : end + 1);
      }
      out.push_back(c.substr(0, end));
    }
    clear_call_standin_calls();
    return out;
  }

  static dialog_response_input response(int leg, int code) {
    dialog_response_input in;
    in.call_id = tables::legs.get(leg, "id");
    in.code = code;
    return in;
  }

  int group = 0, ext203 = 0, ext204 = 0, plan = 0;
  std::map<int, int> registration;
};

}  // namespace vantrel::testing_group
