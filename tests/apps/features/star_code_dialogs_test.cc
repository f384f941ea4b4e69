// The keys of the star-code dialogs on recorded engine requests: one table
// of dialogs (state, keys pressed, the state and fields left, what was
// written or asked for), the recording browser's speeds, and hot desking
// step by step.

#include "apps/features/star_code_dialogs.h"

#include <functional>

#include "apps/features/star_code_call.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/apps/features/star_code_fixture.h"
#include "tests/fixtures/call_control_recorders.h"

namespace vantrel {
namespace {

// The call applications installed before a case replaced one.
call_application_hooks& saved_applications() {
  static call_application_hooks saved;
  return saved;
}

using testing_config::s;
using testing_features::star_code_test;
using testing_rows::decimal;

class star_code_dialogs : public star_code_test {
 public:
  void start(char const* state, std::string const& i1 = "", char const* i2 = "",
             char const* i3 = "") {
    tables::cobjs.set(call, "type", "starcode");
    tables::cobjs.set(call, "iu", decimal(caller));
    tables::cobjs.set(call, "is", state);
    tables::cobjs.set(call, "i1", i1.c_str());
    tables::cobjs.set(call, "i2", i2);
    tables::cobjs.set(call, "i3", i3, true);
  }
  int registration(int account_row, char const* callid) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account_row));
    tables::registrations.set(row, "fuser", decimal(account_row));
    tables::registrations.set(row, "contact", "sip:x@127.0.0.1:5071");
    tables::registrations.set(row, "callid", callid);
    tables::registrations.set(row, "date",
                              (rtimestamp::now() + int64_t{60000} * 1000000).to_hex(), true);
    return row;
  }
  // The call parked on orbit 701 by the caller: an outside party waiting.
  int parked_call() {
    int const orbit = account("701", "orbits");
    int const waiting = make_call(domain, "pk@host");
    tables::cobjs.set(waiting, "type", "orbit");
    tables::cobjs.set(waiting, "iu", decimal(orbit), true);
    add_leg(waiting, "pk", "party@x");
    return parked = waiting;
  }
  int parked = 0;
  int hunt_row() { return tables::users.get(account("600", "hunts"), "id").to_int(); }
  bool hung_up() {
    for (auto const& d : dialog_states()) {
      if (d.rfind("486 ", 0) == 0) return true;
    }
    return false;
  }
};

using dialogs_fixture = star_code_dialogs;
using check = std::function<void(dialogs_fixture&)>;

struct dialog_row {
  char const* name;
  std::function<void(dialogs_fixture&)> setup;  // runs after the row's start state is set
  char const* state;
  char const* i1;
  char const* i2;
  char const* keys;
  char const* after;     // state afterwards ("" the call was handed over)
  char const* i1_after;  // nullptr: not checked
  check expect;
};

TEST_F(star_code_dialogs, keys_in_each_dialog) {
  auto none = [](dialogs_fixture&) {};
  auto cfa_is = [](char const* v) {
    return [v](dialogs_fixture& f) {
      EXPECT_EQ(f.ext(f.caller, "cfa"), v);
      EXPECT_FALSE(f.calls("send_extension_status|" + std::to_string(f.caller)).empty());
    };
  };
  auto column_is = [](char const* column, char const* v) {
    return [column, v](dialogs_fixture& f) { EXPECT_EQ(f.ext(f.caller, column), v) << column; };
  };
  auto night_700 = [](dialogs_fixture& f) {
    tables::hunts.set(f.hunt_row(), "flag", "");
    tables::hunts.set(f.hunt_row(), "night", "700", true);
  };
  auto predir = [=](dialogs_fixture& f) {
    f.set_ext(f.caller, "predir", "*");
    night_700(f);
  };
  auto night_is = [](char const* v) {
    return [v](dialogs_fixture& f) { EXPECT_EQ(s(tables::hunts.get(f.hunt_row(), "night")), v); };
  };
  // clang-format off
  dialog_row const rows[] = {
      // Forwarding: "*" first clears, digits and "#" store.
      {"cfae *", [](dialogs_fixture& f) { f.set_ext(f.caller, "cfa", "300"); }, "cfae", "", "", "*",
       "cfad", nullptr, cfa_is("")},
      {"cfae 50#", none, "cfae", "", "", "50#", "cfae2", "50", cfa_is("50")},
      {"cfae 5", none, "cfae", "", "", "5", "cfae1", "5", column_is("cfa", "")},
      {"cfae1 5*: the number is cleared, not the setting",
       [](dialogs_fixture& f) { f.set_ext(f.caller, "cfa", "300"); }, "cfae", "", "", "5*", "cfae1", "",
       column_is("cfa", "300")},
      {"cfbe *", [](dialogs_fixture& f) { f.set_ext(f.caller, "cfb", "300"); }, "cfbe", "", "", "*",
       "cfbd", nullptr, column_is("cfb", "")},
      {"cfbe 50#", none, "cfbe", "", "", "50#", "cfbe2", "50", column_is("cfb", "50")},
      {"cfne *", [](dialogs_fixture& f) { f.set_ext(f.caller, "cfn", "300"); }, "cfne", "", "", "*",
       "cfnd", nullptr, column_is("cfn", "")},
      {"cfne 50#", none, "cfne", "", "", "50#", "cfne2", "50", column_is("cfn", "50")},
      // Night destination of groups: all, one, not allowed.
      {"cfaa all 50#", predir, "cfaa", "", "", "50#", "cfae2", "50", night_is("50 700")},
      {"cfaa one 50#", predir, "cfaa", "", "600", "50#", "cfae2", "50", night_is("50 700")},
      {"cfaa not allowed", night_700, "cfaa", "", "", "50#", "not_allowed", nullptr,
       night_is("700")},
      {"cfaa * clears",
       [](dialogs_fixture& f) {
         f.set_ext(f.caller, "predir", "*");
         int const row = f.hunt_row();
         tables::hunts.set(row, "flag", "#t");
         tables::hunts.set(row, "night", "50 700", true);
       },
       "cfaa", "", "", "*", "cfad", nullptr, night_is("700")},
      {"cfaa * not allowed", [](dialogs_fixture& f) { f.hunt_row(); }, "cfaa", "", "", "*", "not_allowed",
       nullptr, none},
      // Wake-up time.
      {"wkw 730#", none, "wkw", "", "", "730#", "wkc", "7:30", column_is("wakeup", "7:30")},
      {"wkw 1330", none, "wkw", "", "", "1330", "wkc", "13:30", column_is("wakeup", "13:30")},
      {"wkw 2430", none, "wkw", "", "", "2430", "wkw", "", column_is("wakeup", "")},
      {"wkw 13#", none, "wkw", "", "", "13#", "wkw", "", column_is("wakeup", "")},
      {"wkw *", [](dialogs_fixture& f) { f.set_ext(f.caller, "wakeup", "7:30"); }, "wkw", "", "", "*",
       "wko", "", column_is("wakeup", "")},
      // Intercom: an extension the caller may call, refused, none, waiting.
      {"ie allowed",
       [](dialogs_fixture& f) {
         f.account("102");
         f.set_ext(f.caller, "picom", "102");
         // The attendant's intercom, recorded.
         saved_applications() = call_application_hook.installed();
         call_application_hooks apps{};
         apps.attendant_intercom = [](int c, str const& extension) {
           call_standin_calls.push_back("attendant_intercom|" + std::to_string(c) + "|" +
                                        std::string(extension.view()));
         };
         register_call_applications(apps);
       },
       "ie", "", "", "102", "", nullptr,
       [](dialogs_fixture& f) {
         EXPECT_EQ(f.calls("attendant_intercom|" + std::to_string(f.call) + "|102").size(), 1u);
         call_application_hook.install(saved_applications());
       }},
      {"ie refused", [](dialogs_fixture& f) { f.account("102"); }, "ie", "", "", "102", "not_allowed",
       nullptr, none},
      {"ie no such account", none, "ie", "", "", "5", "not_exist", "5", none},
      {"ie prefix waits", [](dialogs_fixture& f) { f.account("102"); }, "ie", "", "", "10", "ie", "10",
       none},
      {"ie # restarts", [](dialogs_fixture& f) { f.account("102"); }, "ie", "", "", "10#", "ie", "", none},
      // Park and retrieve name an orbit.
      {"pe on 701",
       [](dialogs_fixture& f) {
         f.account("701", "orbits");
         f.call_to_park();
       },
       "pe", "", "", "701", "park", "701", none},
      {"pe prefix waits", [](dialogs_fixture& f) { f.account("701", "orbits"); }, "pe", "", "", "70", "pe",
       "70", none},
      {"pe extension", [](dialogs_fixture& f) { f.account("102"); }, "pe", "", "", "102", "not_exist",
       nullptr, none},
      {"pe nothing to park", [](dialogs_fixture& f) { f.account("701", "orbits"); }, "pe", "", "", "701",
       "park_failed", nullptr, none},
      {"re empty orbit", [](dialogs_fixture& f) { f.account("701", "orbits"); }, "re", "", "", "701",
       "retrieve_failed", nullptr, none},
      // The caller's leg moves into the parked call, toward its party; the
      // star-code row is left as it was (the bridge ends it).
      {"re takes the parked call", [](dialogs_fixture& f) { f.parked_call(); }, "re", "", "",
       "701", "re", "",
       [](dialogs_fixture& f) {
         int const party = *tables::legs.search("ref", decimal(f.parked), table_max_row_id, 0,
                                                false).begin();
         EXPECT_EQ(f.calls("bridge_leg_into_call|" + std::to_string(f.parked) + "|" +
                           std::to_string(f.leg) + "|" + std::to_string(party))
                       .size(),
                   1u);
       }},
      {"re extension", [](dialogs_fixture& f) { f.account("102"); }, "re", "", "", "102", "not_exist",
       nullptr, none},
      // PIN of the recording code: right runs the code again, wrong asks again.
      {"pin right",
       [](dialogs_fixture& f) { f.set_ext(f.caller, "mb_pin", "1234"); }, "pin", "", "*98*3", "1234",
       "prerec", nullptr, none},
      {"pin wrong", [](dialogs_fixture& f) { f.set_ext(f.caller, "mb_pin", "1234"); }, "pin", "", "*98*3",
       "1111", "wrongpin", "", none},
      {"pin #", [](dialogs_fixture& f) { f.set_ext(f.caller, "mb_pin", "1234"); }, "pin", "12", "*98*3",
       "#", "wrongpin", "", none},
      {"wrongpin key starts the next attempt",
       [](dialogs_fixture& f) { f.set_ext(f.caller, "mb_pin", "1234"); }, "wrongpin", "", "*98*3", "1",
       "pin", "1",
       [](dialogs_fixture& f) {
         // Only the prompt is stopped; nothing new is played.
         EXPECT_EQ(f.dialog_states(), std::vector<std::string>{"200  0"});
       }},
      {"wrongpin then the PIN",
       [](dialogs_fixture& f) { f.set_ext(f.caller, "mb_pin", "1234"); }, "wrongpin", "", "*98*3", "1234",
       "prerec", nullptr, none},
      {"wrongpin #", none, "wrongpin", "", "*98*3", "#", "pin", "", none},
  };
  // clang-format on
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    for (char const* column : {"cfa", "cfb", "cfn", "wakeup", "predir", "picom", "mb_pin"}) {
      set_ext(caller, column, "");
    }
    start(r.state, r.i1, r.i2);
    r.setup(*this);
    clear_call_standin_calls();
    requests();
    press(r.keys);
    if (*r.after == 0) {
      EXPECT_NE(cobj("type"), "starcode");
    } else {
      EXPECT_EQ(cobj("is"), r.after);
    }
    if (r.i1_after != nullptr) {
      EXPECT_EQ(cobj("i1"), r.i1_after);
    }
    r.expect(*this);
    drop_other_calls();
  }
}

TEST_F(star_code_dialogs, recording_browser_speeds_and_steps) {
  set_ext(caller, "playrec", "*");
  start("rec_play", "", "", "");
  requests();
  std::vector<int> speeds;
  for (char key : std::string("111322")) {
    char const keys[2] = {key, 0};
    press(keys);
    for (auto const& r : requests()) {
      size_t const at = r.find("<Speed>");
      if (at != std::string::npos) speeds.push_back(std::stoi(r.substr(at + 7)));
    }
  }
  EXPECT_EQ(speeds, (std::vector<int>{-1, -2, -3, 2, 1, 0}));
  EXPECT_EQ(cobj("i3"), "0");
  // Browsing keys enter the step's state; others do nothing.
  int const rec = tables::recs.create_row(false);
  tables::recs.set(rec, "e", decimal(caller), true);
  press("#");
  EXPECT_EQ(cobj("is"), "rec_play");
  EXPECT_EQ(cobj("i2"), s(decimal(rec)));
  dialog_states();
  press("5");
  EXPECT_TRUE(dialog_states().empty());
  EXPECT_TRUE(requests().empty());
  tables::recs.delete_row(rec);
}

TEST_F(star_code_dialogs, clean_up_confirmed_and_stray_keys_ignored) {
  int const target = account("104");
  set_ext(target, "cfa", "500");
  set_ext(target, "vm_indicator", "2/0 (0/0)");
  registration(target, "reg-104");
  int const other = account("105");
  start("cleanup", s(decimal(target)));
  clear_call_standin_calls();
  requests();
  // Digits and "*" neither retarget nor clear the extension to clean up.
  press("105*");
  EXPECT_EQ(cobj("is"), "cleanup");
  EXPECT_EQ(cobj("i1"), s(decimal(target)));
  testing_config::start_log_capture();
  press("#");
  std::vector<std::string> const sent = requests();
  // The summary of no messages, whoever sends it, and the resynchronisation.
  EXPECT_GE(count_of(sent, "<Event>message-summary</Event>"), 1);
  EXPECT_EQ(count_of(sent, "Messages-Waiting: yes"), 0);
  EXPECT_EQ(count_of(sent, "check-sync;reboot=true"), 1);
  EXPECT_EQ(ext(target, "cfa"), "");  // emptied for its next user
  EXPECT_EQ(ext(other, "cfa"), "");
  EXPECT_TRUE(hung_up());
}

TEST_F(star_code_dialogs, recording_deleted_with_star) {
  int const attendant = account("41", "attendants");
  int const row = tables::users.get(attendant, "id").to_int();
  tables::attendants.set(row, "wf2", "recordings/att2_41.wav", true);
  std::string const descriptor = "attendants " + std::to_string(row) + " recordings/att2_41.wav wf2";
  for (char const* state : {"prerec", "record"}) {
    SCOPED_TRACE(state);
    start(state, descriptor);
    requests();
    // Digits do not change the target.
    press("77");
    EXPECT_EQ(cobj("i1"), descriptor);
    press("*");
    EXPECT_EQ(cobj("is"), "deleted");
    EXPECT_EQ(s(tables::attendants.get(row, "wf2")), "");
    std::vector<std::string> const sent = requests();
    // Every SetRecording stops (no file); the file is deleted once.
    EXPECT_GE(count_of(sent, "SetRecording"), 1);
    EXPECT_EQ(count_of(sent, "<RecordFile></RecordFile>"), count_of(sent, "SetRecording"));
    EXPECT_EQ(count_of(sent, "<Name>recordings/att2_41.wav</Name>"), 1);
  }
  // A greeting takes the "deleted" value of its descriptor.
  set_ext(caller, "personal_greetings", "1 3");
  int const own = tables::users.get(caller, "id").to_int();
  start("prerec", "extensions " + std::to_string(own) + " recordings/g3.wav personal_greetings 1+3 1");
  press("*");
  EXPECT_EQ(ext(caller, "personal_greetings"), "1");
}

TEST_F(star_code_dialogs, hot_desking) {
  int const e12 = account("12");
  int const e123 = account("123");
  int const e45 = account("45");
  int const no_pin = account("103");
  set_ext(e12, "mb_pin", "4321");
  set_ext(e123, "mb_pin", "9999");
  set_ext(e45, "mb_pin", "1111");
  registration(caller, "reg-101");
  auto desk = [&](char const* keys) {
    start("cfr1");
    requests();
    testing_config::start_log_capture();
    press(keys);
  };
  auto mwi_to_phone = [&] { return count_of(requests(), "message-summary"); };

  // 12 hides 123: the first extension the keys name is taken at once.
  desk("12");
  EXPECT_EQ(cobj("is"), "cfr2");
  EXPECT_EQ(cobj("i3"), s(decimal(e12)));
  EXPECT_EQ(cobj("i2"), "4321");
  // A wrong PIN, as often as the caller likes; then the right one.
  press("1111");
  EXPECT_EQ(cobj("is"), "cfr6");
  press("2222");
  EXPECT_EQ(cobj("is"), "cfr6");
  EXPECT_EQ(ext(e12, "cfr"), "");
  press("4321");
  EXPECT_EQ(cobj("is"), "cfr3");
  EXPECT_EQ(ext(e12, "cfr"), "101");
  EXPECT_TRUE(testing_config::logged("Extension 12 sets hot desking to 101"));
  EXPECT_EQ(mwi_to_phone(), 1);

  // The same extension again clears it.
  desk("124321");
  EXPECT_EQ(cobj("is"), "cfr4");
  EXPECT_EQ(ext(e12, "cfr"), "");
  EXPECT_TRUE(testing_config::logged("Extension 12 cleared hot desking"));

  // No PIN: not possible.
  desk("103");
  EXPECT_EQ(cobj("is"), "cfr5");
  EXPECT_TRUE(testing_config::logged(
      "Extension 103 has no PIN, hot desking not possible for that account"));
  EXPECT_EQ(ext(no_pin, "cfr"), "");

  // One extension at a phone: the second replaces the first.
  desk("124321");
  EXPECT_EQ(ext(e12, "cfr"), "101");
  ctrl_write_setting(setting::multiple_hot_destking, "false");
  desk("45");
  EXPECT_EQ(cobj("i3"), s(decimal(e45)));
  requests();
  press("1111");
  EXPECT_EQ(cobj("is"), "cfr3");
  EXPECT_EQ(ext(e12, "cfr"), "");
  EXPECT_EQ(ext(e45, "cfr"), "101");
  EXPECT_TRUE(testing_config::logged("Hot desking for extension 45 is being replaced"));
  EXPECT_EQ(mwi_to_phone(), 2);  // the phone's own summary back, then 45's

  // Several at one phone when the setting allows it.
  ctrl_write_setting(setting::multiple_hot_destking, "true");
  desk("124321");
  EXPECT_EQ(ext(e12, "cfr"), "101");
  EXPECT_EQ(ext(e45, "cfr"), "101");
  EXPECT_TRUE(testing_config::logged("Extension 12 sets hot desking to 101"));
  ctrl_write_setting(setting::multiple_hot_destking, "false");

  // The phone's own extension clears without a PIN.
  set_ext(caller, "cfr", "102");
  desk("101");
  EXPECT_EQ(cobj("is"), "cfr4");
  EXPECT_EQ(ext(caller, "cfr"), "");
  EXPECT_TRUE(testing_config::logged("Extension 101 cleared hot seating"));
}

}  // namespace
}  // namespace vantrel
