// Starting the attendant: black list, call permission, night service, the
// name trigger, the first state of an auto attendant and the restart.

#include "apps/attendant/entry.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/neighbours.h"
#include "call_control/applications.h"
#include "config/setting_ids.h"
#include "tests/apps/attendant/attendant_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::attendant_test;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::set_ext;

class entry : public attendant_test {
 protected:
  void SetUp() override {
    attendant_test::SetUp();
    // Calls handed on by routing are recorded, not started again.
    register_call_applications({.attendant_new_call = [](int c, int extension, int to_attendant) {
      call_standin_calls.push_back("routed|" + std::to_string(c) + "|" +
                                   std::to_string(extension) + "|" + std::to_string(to_attendant));
    }});
    attendant_neighbour_hook.install(
        {.email_black_call =
             [](int account, int c, str const& number) {
               call_standin_calls.push_back("black|" + std::to_string(account) + "|" +
                                            std::to_string(c) + "|" + s(number));
             },
         .email_domain_black_call =
             [](int c, str const& number, int d) {
               call_standin_calls.push_back("domain_black|" + std::to_string(c) + "|" +
                                            s(number) + "|" + std::to_string(d));
             }});
    // The install above replaced the whole group.
    testing_attendant_neighbours::install_attendant_neighbours();
  }
  void TearDown() override {
    attendant_neighbour_hook.reset();
    attendant_test::TearDown();
  }
  void book(char const* owner, char const* number, char const* type) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "user", owner);
    tables::adrbook.set(row, "domain", decimal(domain));
    tables::adrbook.set(row, "number", number);
    tables::adrbook.set(row, "type", type, true);
  }
  // Runs the entry for the extension (0: the auto attendant).
  void enter(int extension) {
    if (extension != 0) tables::cobjs.set(call, "iu", "", true);
    attendant a(call, 0);
    attendant_new_call(a, extension, extension == 0 ? 1 : 0);
  }
  static std::string sent(std::vector<std::string> const& all, char const* element_name) {
    auto const states = requests_of(all, "SetDialogState");
    return states.empty() ? "<none>" : element(states.back(), element_name);
  }
};

TEST_F(entry, black_list) {
  EXPECT_EQ(s(caller_list_type(0, "100", domain)), "");
  book("", "100", "white");
  book(s(decimal(called)).c_str(), "100", "black");
  EXPECT_EQ(s(caller_list_type(called, "100", 0)), "black");  // the personal entry first
  EXPECT_EQ(s(caller_list_type(0, "100", domain)), "white");
  enter(called);
  EXPECT_EQ(calls("black|"), std::vector<std::string>{"black|" + std::to_string(called) + "|" +
                                                       std::to_string(call) + "|100"});
  EXPECT_EQ(calls("SetDialogState"),
            std::vector<std::string>{"SetDialogState|d1|486|Black listed Number||0|0|0|||0"});
  EXPECT_TRUE(testing_config::logged("Attendant: Caller 100 is on black list, dropping the call"));
}

TEST_F(entry, black_listed_caller_of_an_auto_attendant) {
  book("", "100", "black");
  enter(0);
  EXPECT_EQ(calls("domain_black|"),
            std::vector<std::string>{"domain_black|" + std::to_string(call) + "|100|" +
                                     std::to_string(domain)});
  EXPECT_EQ(sent(requests(), "StateCode"), "<none>");  // no welcome
  EXPECT_EQ(calls("SetDialogState"),
            std::vector<std::string>{"SetDialogState|d1|486|Black listed Number||0|0|0|||0"});
}

TEST_F(entry, call_permission_of_the_called_extension) {
  int const third = testing_rows::make_account(domain, "300");
  testing_attendant_calls::permitted().insert("deny:" + std::to_string(called) + "|" +
                                              std::to_string(caller) + "|pcall");
  struct row {
    char const* cfb;
    bool redirected;
  };
  row const rows[] = {{"300", true}, {"100", false}, {"200", false}, {"", false}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.cfb);
    set_ext(called, "cfb", r.cfb);
    clear_call_standin_calls();
    enter(called);
    if (r.redirected) {
      EXPECT_EQ(calls("routed|"), std::vector<std::string>{"routed|" + std::to_string(call) +
                                                           "|" + std::to_string(third) + "|0"});
    } else {
      EXPECT_TRUE(calls("routed|").empty());
      EXPECT_EQ(calls("SetDialogState"),
                std::vector<std::string>{"SetDialogState|d1|403|Forbidden||0|0|0|||0"});
      // The call is gone with its legs; start again for the next row.
      tables::legs.set(leg, "state", "", true);
    }
  }
}

TEST_F(entry, night_service) {
  struct row {
    char const* name;
    char const* flag;
    char const* night;
    char const* flag_state;
    bool redirected;
  };
  row const rows[] = {
      {"redirect all", "#T", "100", "", true},
      {"redirect all without destination", "#t", "", "", false},
      {"flag on", "night1", "100", "true", true},
      {"flag off", "night1", "100", "false", false},
      {"second pair without destination", "night1 night1", "100", "false", false},
      {"not a flag", "200 #t", "300 100", "", true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    aa_set("flag", r.flag);
    aa_set("night", r.night);
    flag_state(r.flag_state);
    clear_call_standin_calls();
    tables::cobjs.set(call, "iu", decimal(aa), true);
    tables::cobjs.set(call, "is", "", true);
    enter(0);
    auto const all = requests();
    if (r.redirected) {
      EXPECT_EQ(calls("routed|"), std::vector<std::string>{"routed|" + std::to_string(call) +
                                                           "|" + std::to_string(caller) + "|0"});
      EXPECT_EQ(sent(all, "StateCode"), "<none>");  // nothing played first
    } else {
      EXPECT_TRUE(calls("routed|").empty());
      EXPECT_EQ(sent(all, "StateCode"), "200");
      EXPECT_EQ(s(tables::cobjs.get(call, "is")), "welcome");
    }
  }
  EXPECT_TRUE(testing_config::logged("Attendant: Redirect all calls to 100"));
  EXPECT_TRUE(testing_config::logged("Attendant: Goto night service 100"));
  EXPECT_TRUE(testing_config::logged("Attendant: Account 200 is not a Service Flag"));
}

TEST_F(entry, first_state_of_an_auto_attendant) {
  ctrl_write_registry(setting::ring180, "false", false);
  int const trunk = testing_rows::make_trunk(domain, "t1");
  struct row {
    char const* name;
    char const* name_trigger;
    int trunk;
    char const* ring180;
    char const* state;
    char const* code;
    char const* phase;
    char const* call_state;
  };
  row const rows[] = {
      {"internal caller", "", 0, "", "welcome", "200", "dt", "connected"},
      {"trunk caller", "", trunk, "", "wait", "183", "", "connected"},
      {"trunk caller, 180", "", trunk, "true", "wait", "180", "", "connected"},
      {"name search", "START", 0, "", "search_name", "200", "dw", "idle"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    aa_set("name_trigger", r.name_trigger);
    tables::trunks.set(trunk, "ring180", r.ring180, true);
    tables::legs.set(leg, "trunk", r.trunk ? decimal(r.trunk) : str(), true);
    tables::cobjs.set(call, "is", "", true);
    tables::cobjs.set(call, "st", "", true);
    enter(0);
    auto const all = requests();
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), r.state);
    EXPECT_EQ(sent(all, "StateCode"), r.code);
    EXPECT_EQ(s(tables::cobjs.get(call, "st")), r.phase);
    EXPECT_EQ(s(tables::cobjs.get(call, "state")), r.call_state);
    if (r.trunk) {
      auto const timers = requests_of(all, "SetDialogTimeout");
      ASSERT_FALSE(timers.empty());
      EXPECT_NE(timers.back().find("wait"), std::string::npos);
      EXPECT_NE(sent(all, "PlayFile").find("noise.wav"), std::string::npos);
    }
  }
}

TEST_F(entry, restart_takes_the_first_language_again) {
  aa_set("first_lang", "de");
  tables::cobjs.set(call, "lang", "en", true);
  aa_set("hangup", "60");
  {
    attendant a(call, 0);
    a.key_text = "123";
    attendant_restart(a, "", 0);
  }
  EXPECT_EQ(s(tables::cobjs.get(call, "lang")), "de");
  EXPECT_EQ(s(tables::cobjs.get(call, "is")), "welcome");
  EXPECT_EQ(s(tables::cobjs.get(call, "i4")), "");
  auto const timers = requests_of(requests(), "SetDialogTimeout");
  bool hangup_timer = false;
  for (auto const& t : timers) {
    hangup_timer |= t.find("60000") != std::string::npos && t.find("timeout") != std::string::npos;
  }
  EXPECT_TRUE(hangup_timer);
  // A destination is dialled: an unknown name plays not_existing.
  {
    attendant a(call, 0);
    attendant_restart(a, "999", 0);
  }
  EXPECT_EQ(s(tables::cobjs.get(call, "is")), "not_existing");
  EXPECT_EQ(s(tables::cobjs.get(call, "i1")), "0 999");
}

}  // namespace
}  // namespace vantrel
