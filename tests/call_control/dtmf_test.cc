// Keys pressed on a call's legs: the digit sequence, the recording codes,
// "##" from a cell phone, and the digit handed to the application.

#include "call_control/dtmf.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/call_control/dispatch_fixture.h"

namespace vantrel::testing_calls {
namespace {

void step_ms(int ms) { clock_ms() += uint64_t(ms); }

class dtmf_test : public dispatch_test {
 protected:
  void press(char const* dialog, char const* digits) {
    handle_dialog_dtmf({.call_id = dialog, .dtmf = digits});
  }
  static std::vector<std::string> recording_ids_and_files() {
    std::vector<std::string> out;
    for (auto const& p : take_posted()) {
      if (p.name == "SetRecording") out.push_back(p.text("ID") + ":" + p.text("RecordFile"));
    }
    return out;
  }
};

// Primary and other leg per type; "" drops the digit.
TEST_F(dtmf_test, every_type_hears_its_digits) {
  struct row {
    char const* type;
    char const* primary;
    char const* other;
  } const rows[] = {
      {"attendant", "attendant_on_dtmf|{C}|5", "attendant_on_called_dtmf|{C}|11|5"},
      {"acd", "acd_on_dtmf|{C}|5|{P}", "acd_on_agent_dtmf|{C}|11|5"},
      {"conference", "conference_dtmf|{C}|5", ""},
      {"caller", "caller_dtmf|{C}|5", ""},
      {"hunt", "hunt_on_dtmf|{C}|5", "hunt_on_member_dtmf|{C}|11|5"},
      {"hoot", "", ""},
      {"mailbox", "mailbox_on_dtmf|{C}|5", ""},
      {"orbit", "orbit_on_dtmf|{C}|5", ""},
      {"starcode", "starcode_on_dtmf|{C}|5", ""},
      {"extcall", "extcall_on_dtmf|{C}|5", ""},
      {"srvflag", "srvflag_on_dtmf|{C}|5", ""},
      {"ivrnode", "ivrnode_on_dtmf|{C}|5", ""},
      {"bogus", "", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    make_typed_call(r.type);
    for (auto [dialog, expected] : {std::pair{"10", r.primary}, std::pair{"11", r.other}}) {
      press(dialog, "5");
      std::vector<std::string> want;
      if (*expected) want.push_back(expand(expected));
      EXPECT_EQ(handled(), want) << dialog;
      clear_call_standin_calls();
    }
    tables::legs.clear();
    tables::cobjs.clear();
  }
  press("99", "5");
  auto const log = testing_config::logged_messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "DTMF: Call 99 not found"), log.end());
}

TEST_F(dtmf_test, digits_within_two_seconds_form_one_sequence) {
  make_typed_call("attendant");
  press("10", "1");
  step_ms(1999);
  press("10", "2");
  EXPECT_EQ(tables::legs.get(primary, "last"), "12");
  step_ms(3000);
  press("10", "3");
  EXPECT_EQ(tables::legs.get(primary, "last"), "3");
  step_ms(2000);
  press("10", "4");
  EXPECT_EQ(tables::legs.get(primary, "last"), "4");
  EXPECT_EQ(tables::legs.get(primary, "stamp").length(), 16);
}

TEST_F(dtmf_test, recording_codes_switch_the_recording_on_demand) {
  make_typed_call("attendant");
  tables::domains.set(a, "record_start", "*1");
  tables::domains.set(a, "record_end", "*2", true);
  take_posted();
  // The code after a pause: on; the application still hears both keys.
  press("11", "*");
  step_ms(500);
  press("11", "1");
  auto const on = recording_ids_and_files();
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].rfind("record:recordings/msg", 0), 0u) << on[0];
  EXPECT_EQ(tables::legs.get(other, "rm"), "adhoc");
  EXPECT_EQ(handled(), (std::vector<std::string>{expand("attendant_on_called_dtmf|{C}|11|*"),
                                                 expand("attendant_on_called_dtmf|{C}|11|1")}));
  // A digit just before the code makes a longer sequence: no match.
  step_ms(3000);
  press("11", "5");
  press("11", "*");
  press("11", "2");
  EXPECT_TRUE(recording_ids_and_files().empty());
  // Off after a pause.
  step_ms(2500);
  press("11", "*");
  press("11", "2");
  EXPECT_EQ(recording_ids_and_files(), std::vector<std::string>{"record:"});
  EXPECT_EQ(tables::legs.get(other, "rm"), "");
  // A one-key code never matches.
  tables::domains.set(a, "record_start", "7", true);
  step_ms(2500);
  press("11", "7");
  EXPECT_TRUE(recording_ids_and_files().empty());
}

TEST_F(dtmf_test, a_cell_phone_parks_the_other_party_with_two_hashes) {
  make_typed_call("attendant");
  tables::legs.set(other, "cell_leg", "true", true);
  press("11", "#");
  press("11", "#");
  EXPECT_EQ(calls("park_cobj_on_orbit"),
            std::vector<std::string>{expand("park_cobj_on_orbit|" + std::to_string(ext202) +
                                            "|{C}|{P}|{O}|" + std::to_string(ext202) + "|1")});
  EXPECT_EQ(calls("start_code_cm_dialog"),
            std::vector<std::string>{expand("start_code_cm_dialog|" + std::to_string(a) +
                                            "|{C}|{O}")});
  // The application hears the first "#" only.
  EXPECT_EQ(handled(), std::vector<std::string>{expand("attendant_on_called_dtmf|{C}|11|#")});

  // Not an extension: both keys go on, nothing is parked.
  clear_call_standin_calls();
  tables::legs.set(other, "ext", decimal(att), true);
  step_ms(2500);
  press("11", "#");
  press("11", "#");
  EXPECT_TRUE(calls("park_cobj_on_orbit").empty());
  EXPECT_EQ(handled().size(), 2u);
}

}  // namespace
}  // namespace vantrel::testing_calls
