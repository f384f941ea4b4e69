// Cell phones and intercom: who makes the cell phones ring, whose cell phone
// a calling number is, the caller assistant a known cell phone reaches, the
// intercom and cell-phone star codes, and whether an extension is
// reachable.

#include "apps/attendant/cell_phones.h"

#include <string>
#include <vector>

#include "apps/attendant/entry.h"
#include "call_control/applications.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;

int& hours_cover() {
  static int v = 0;
  return v;
}

std::vector<std::string>& star_codes() {
  static std::vector<std::string> v;
  return v;
}

class cell_phones : public ringing_test {
 protected:
  void SetUp() override {
    ringing_test::SetUp();
    hours_cover() = 0;
    star_codes().clear();
    attendant_neighbour_hooks neighbours = attendant_neighbour_hook.installed();
    neighbours.office_hours_cover_now = [](int) { return hours_cover(); };
    attendant_neighbour_hook.install(neighbours);
    register_call_applications({.starcode_execute = [](int c, str const& code, int trusted) {
      star_codes().push_back(std::to_string(c) + " " + s(code) + " trusted=" +
                             std::to_string(trusted));
    }});
  }
  int cell(int account, char const* number) {
    int const row = tables::cells.create_row(false);
    tables::cells.set(row, "user", decimal(account));
    tables::cells.set(row, "number", number, true);
    return row;
  }
  // The call comes in from a trunk with the number.
  void from_trunk(char const* number) {
    tables::legs.set(leg, "ext", "");
    tables::legs.set(leg, "trunk", "1", true);
    tables::cobjs.set(call, "from", ("<sip:" + std::string(number) + "@a.example>;tag=t").c_str(),
                      true);
  }
};

TEST_F(cell_phones, included_by_lists_and_night_rule) {
  struct row {
    char const* never;
    char const* always;
    char const* night;
    int covered;             // the office hours cover now
    char const* flag;        // the service flag's state
    bool included;
  } const rows[] = {
      {"", "", "", 0, "", true},
      {"+4930*", "", "", 0, "", false},
      // cell_never wins over cell_always.
      {"+4930*", "+49305*", "", 0, "", false},
      {"+4940*", "+49305*", "specify", 1, "", true},
      // By the office hours: silent while they cover now (a holiday too).
      {"", "", "specify", 1, "", false},
      {"", "", "specify", 0, "", true},
      // By a service flag: silent while it is on.
      {"", "", "FLAG", 0, "true", false},
      {"", "", "FLAG", 0, "false", true},
      {"", "", "FLAG", 0, "", false},
      {"", "", "other", 1, "true", true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.never) + "|" + r.always + "|" + r.night + "|" + r.flag);
    testing_rows::set_ext(called, "cell_never", r.never);
    testing_rows::set_ext(called, "cell_always", r.always);
    std::string const night = std::string(r.night) == "FLAG" ? s(decimal(flag)) : r.night;
    testing_rows::set_ext(called, "cell_night", night.c_str());
    hours_cover() = r.covered;
    flag_state(r.flag);
    EXPECT_EQ(cell_phone_included(called, str("+4930555123")), r.included);
  }
}

TEST_F(cell_phones, owner_of_a_calling_number) {
  int const other_domain = testing_rows::make_domain("b.example");
  int const stranger = testing_rows::make_account(other_domain, "500");
  cell(stranger, "+4930555123");
  cell(stranger, "7771234");
  cell(called, "5551234");
  cell(other, "+4930555999");
  struct row {
    char const* seven_digits;
    char const* number;
    int owner;
  } const rows[] = {
      {"", "+4930555999", other},
      // Another domain's row is never found.
      {"", "+4930555123", 0},
      {"true", "+4930555123", 0},
      // The last seven digits only where the domain asks for it.
      {"", "+49305551234", 0},
      {"true", "+49305551234", called},
      {"true", "+49307771234", 0},
      {"true", "", 0},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.seven_digits) + " " + r.number);
    tables::domains.set(domain, "seven_digits", r.seven_digits, true);
    EXPECT_EQ(find_cell_phone_owner(domain, str(r.number)), r.owner);
  }
}

TEST_F(cell_phones, caller_assistant_acts_for_the_owner) {
  struct row {
    char const* mb_pin;
    char const* no_vpa;
    char const* code_cm;
    char const* trust_callerid;
    int taken;
    char const* star_code;  // "" = none
    char const* cell_leg;   // of the caller's leg afterwards
    char const* log;        // "" = none
  } const rows[] = {
      {"", "", "*88", "true", 0, "", "", ""},
      {"1234", "true", "*88", "true", 0, "", "",
       "but VPA is turned off for extension 200@a.example"},
      // Without a code the attendant goes on, the leg already the owner's.
      {"1234", "", "", "true", 0, "", "confirmed", "Received call from cell phone +4930555123"},
      {"1234", "", "*88", "true", 1, "*88 trusted=1", "confirmed", ""},
      // A caller number alone does not prove the owner: the PIN is asked.
      {"1234", "", "*88", "", 1, "*88 trusted=0", "confirmed", ""},
      {"1234", "", "*88", "false", 1, "*88 trusted=0", "confirmed", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.mb_pin) + "|" + r.no_vpa + "|" + r.code_cm + "|" +
                 r.trust_callerid);
    tables::cells.clear();
    cell(called, "+4930555123");
    from_trunk("+4930555123");
    tables::legs.set(leg, "cell_leg", "", true);
    tables::cobjs.set(call, "iu", decimal(aa), true);
    testing_rows::set_ext(called, "mb_pin", r.mb_pin);
    testing_rows::set_ext(called, "no_vpa", r.no_vpa);
    tables::domains.set(domain, "code_cm", r.code_cm);
    tables::domains.set(domain, "trust_callerid", r.trust_callerid, true);
    star_codes().clear();
    testing_config::start_log_capture();
    int taken = 0;
    {
      attendant a(call, leg);
      taken = cell_phone_caller_assistant(a);
      if (taken == 1) {
        EXPECT_EQ(a.cobj, 0);
      } else {
        a.cobj = 0;
      }
    }
    EXPECT_EQ(taken, r.taken);
    std::vector<std::string> expected;
    if (*r.star_code) expected.push_back(std::to_string(call) + " " + r.star_code);
    EXPECT_EQ(star_codes(), expected);
    EXPECT_EQ(s(tables::legs.get(leg, "cell_leg")), r.cell_leg);
    if (*r.log) {
      EXPECT_TRUE(testing_config::logged(r.log));
    }
    if (taken == 1) {
      EXPECT_EQ(s(tables::cobjs.get(call, "i3")), s(decimal(aa)));
      EXPECT_EQ(s(tables::legs.get(leg, "ext")), s(decimal(called)));
    }
  }
  // A caller that is an extension, or no cell phone, is left alone.
  tables::legs.set(leg, "cell_leg", "", true);
  tables::legs.set(leg, "ext", decimal(caller), true);
  attendant a(call, leg);
  EXPECT_EQ(cell_phone_caller_assistant(a), 0);
  from_trunk("+4930555000");
  EXPECT_EQ(cell_phone_caller_assistant(a), 0);
  EXPECT_EQ(s(tables::legs.get(leg, "cell_leg")), "");
}

TEST_F(cell_phones, entry_offers_the_call_to_the_assistant_only_with_the_flag) {
  cell(called, "+4930555123");
  from_trunk("+4930555123");
  testing_rows::set_ext(called, "mb_pin", "1234");
  tables::domains.set(domain, "code_cm", "*88", true);
  tables::cobjs.set(call, "iu", decimal(aa), true);
  {
    attendant a(call, leg);
    attendant_new_call(a, 0, 0);
  }
  EXPECT_TRUE(star_codes().empty());
  {
    attendant a(call, leg);
    attendant_new_call(a, 0, 1);
  }
  EXPECT_EQ(star_codes().size(), 1u);
}

TEST_F(cell_phones, intercom_melody_by_registrations) {
  struct row {
    int registrations;
    char const* melody;
    char const* alert_info;
    bool logged;
  } const rows[] = {
      {1, "", "intercom", false},
      {1, "bells", "intercom", false},
      {2, "bells", "bells", false},
      {2, "", "internal", true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::to_string(r.registrations) + " " + r.melody);
    tables::registrations.clear();
    tables::legs.delete_rows(str("ref"), decimal(call));
    leg = create_leg(1, "d1", "c1@host", "<sip:100@a.example>", "<sip:200@a.example>", call, 0, 0);
    tables::legs.set(leg, "ext", decimal(caller), true);
    tables::cobjs.set(call, "leg", decimal(leg), true);
    for (int i = 0; i < r.registrations; ++i) registration(called, ("reg-" + std::to_string(i)).c_str());
    testing_rows::set_ext(called, "melody", r.melody);
    testing_config::start_log_capture();
    requests();
    {
      attendant a(call, leg);
      attendant_intercom(a, str("200"));
    }
    auto const starts = requests_of(requests(), "StartDialog");
    ASSERT_EQ(starts.size(), static_cast<size_t>(r.registrations));
    for (auto const& start : starts) EXPECT_EQ(element(start, "AlertInfo"), r.alert_info);
    EXPECT_EQ(testing_config::logged("Extension 200 has more than 1 regs, not performing intercom"),
              r.logged);
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), "noise");
  }
}

TEST_F(cell_phones, star_codes_without_anyone_to_ring) {
  struct row {
    bool intercom;
    char const* extension;
    char const* dnd;
    std::string outcome;  // ringing_test::outcome
  } const rows[] = {
      // No `cells` row, no registration: the target is unavailable (here
      // its mailbox).
      {false, "200", "", "- - " + std::to_string(called) + "|unavailable - mailbox"},
      {true, "200", "", "- - " + std::to_string(called) + "|unavailable - mailbox"},
      {false, "999", "", "not_existing - - - -"},
      {true, "200", "true", "- - " + std::to_string(called) + "|user-busy - mailbox"},
      {false, "200", "true", "- - " + std::to_string(called) + "|user-busy - mailbox"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.intercom ? "intercom " : "cells ") + r.extension + r.dnd);
    testing_rows::set_ext(called, "dnd", r.dnd);
    tables::cobjs.set(call, "is", "", true);
    clear_call_standin_calls();
    requests();
    {
      attendant a(call, leg);
      if (r.intercom) {
        attendant_intercom(a, str(r.extension));
      } else {
        attendant_call_cell_phones(a, str(r.extension));
      }
    }
    EXPECT_EQ(outcome(), r.outcome);
  }
}

TEST_F(cell_phones, call_cell_phones_tries_every_row) {
  cell(called, "+4930555001");
  cell(called, "+4930555002");
  testing_config::start_log_capture();
  attendant a(call, leg);
  attendant_call_cell_phones(a, str("200"));
  // Without a dial plan no leg can be placed; each row is still tried.
  EXPECT_TRUE(testing_config::logged("cell phone +4930555001 of account"));
  EXPECT_TRUE(testing_config::logged("cell phone +4930555002 of account"));
  EXPECT_EQ(s(a.external_number), "+4930555002");
  EXPECT_EQ(s(tables::cobjs.get(call, "to")).find("sip:200@a.example") != std::string::npos, true);
}

TEST_F(cell_phones, extension_reachable_needs_registration_free_line_and_no_dnd) {
  struct row {
    char const* dnd;
    int registrations;
    char const* lines;
    int busy_legs;
    bool reachable;
  } const rows[] = {
      {"", 1, "", 0, true},
      {"true", 1, "", 0, false},
      {"", 0, "", 0, false},
      {"", 1, "1", 1, false},
      {"", 1, "2", 1, true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.dnd) + " " + std::to_string(r.registrations) + " " + r.lines);
    tables::registrations.clear();
    tables::legs.delete_rows(str("ext"), decimal(called));
    testing_rows::set_ext(called, "dnd", r.dnd);
    tables::users.set(called, "lines", r.lines, true);
    testing_rows::set_ext(called, "lines", r.lines);
    for (int i = 0; i < r.registrations; ++i) registration(called, "reg-x");
    for (int i = 0; i < r.busy_legs; ++i) {
      int const busy = create_leg(1, "db", "busy@host", "<sip:200@a.example>", "<sip:1@a>", 99, 0, 0);
      tables::legs.set(busy, "ext", decimal(called), true);
    }
    EXPECT_EQ(extension_reachable(called), r.reachable);
  }
}

}  // namespace
}  // namespace vantrel
