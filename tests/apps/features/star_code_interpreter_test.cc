// The star-code interpreter over one table: a row per code of the domain,
// each checking the result token, the settings written (with or without the
// extension-status report), the log lines and the state left in the call.

#include "apps/features/star_code_interpreter.h"

#include <functional>

#include "apps/features/star_code_call.h"
#include "tests/apps/features/star_code_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_features::star_code_test;
using testing_rows::decimal;

class star_code_interpreter : public star_code_test {
 public:
  // The rows' set-ups reach these through the fixture.
  using star_code_test::call;
  using star_code_test::caller;
  using star_code_test::code;
  using star_code_test::set_ext;

  // The caller's legs in other calls leave the caller.
  void no_other_calls() {
    for (int l : tables::legs.search("ext", decimal(caller), table_max_row_id, 0, false)) {
      if (l != leg) tables::legs.set(l, "ext", "", true);
    }
  }
  void acd(int queue, char const* column, char const* value) {
    tables::acds.set(tables::users.get(queue, "id").to_int(), column, value, true);
  }
};

struct setting {
  char const* column;
  char const* value;
};

struct interpreter_row {
  char const* dialled;
  std::function<void(star_code_interpreter&)> setup;
  char const* result;
  std::vector<setting> settings;  // the caller's columns afterwards
  bool reported;                  // extension-status report sent
  char const* log;                // a line logged ("" none expected)
  char const* i1;                 // nullptr: not checked
  char const* owner;              // the call's account afterwards ("" the caller)
};

TEST_F(star_code_interpreter, every_code_in_its_order) {
  using t = star_code_interpreter;
  auto none = [](t&) {};
  // One row a code reads better than the formatter's one field a line.
  // clang-format off
  interpreter_row const rows[] = {
      // Settings switched by an exact code.
      {"*67", none, "bcide", {{"block_cid", "true"}}, true, "", nullptr, ""},
      {"*68", none, "bcidd", {{"block_cid", "false"}}, true, "", nullptr, ""},
      {"*72", [](t& f) { f.set_ext(f.caller, "cfa", "200"); }, "cfad", {{"cfa", ""}}, true, "",
       nullptr, ""},
      {"*74", [](t& f) { f.set_ext(f.caller, "cfb", "200"); }, "cfbd", {{"cfb", ""}}, true, "",
       nullptr, ""},
      {"*76", [](t& f) { f.set_ext(f.caller, "cfn", "200"); }, "cfnd", {{"cfn", ""}}, true, "",
       nullptr, ""},
      {"*88", none, "banoe", {{"anonymous", "true"}}, true, "", nullptr, ""},
      {"*89", none, "banod", {{"anonymous", "false"}}, true, "", nullptr, ""},
      {"*95", [](t& f) { f.set_ext(f.caller, "email_address", "a@b.example"); }, "vme",
       {{"vmail_option", "read"}, {"email_vmail", "attach"}}, false, "", nullptr, ""},
      {"*95", none, "unavail", {{"vmail_option", ""}}, false, "", nullptr, ""},
      // The trace mails the caller's newest call record (without one it is
      // unavailable, below).
      {"*63",
       [](t& f) {
         declare_cdr_tables();
         int const row = tables::cdre.create_row(false);
         tables::cdre.set(row, "u", std::to_string(f.caller).c_str(), true);
       },
       "trace", {}, false, "", nullptr, ""},
      {"*96", none, "vmd", {{"vmail_option", "keep"}, {"email_vmail", "none"}}, false, "",
       nullptr, ""},
      {"*99", [](t& f) { f.set_ext(f.caller, "vm_indicator", "2"); }, "clrvm",
       {{"vm_indicator", ""}}, false, "", nullptr, ""},
      // Do-not-disturb, also as a toggle of equal codes.
      {"*78", none, "dnde", {{"dnd", "true"}}, true, "", nullptr, ""},
      {"*79", [](t& f) { f.set_ext(f.caller, "dnd", "true"); }, "dndd", {{"dnd", "false"}}, true,
       "", nullptr, ""},
      {"*78",
       [](t& f) {
         f.code("code_dndd", "*78");
         f.set_ext(f.caller, "dnd", "true");
       },
       "dndd", {{"dnd", "false"}}, true, "", nullptr, ""},
      {"*78",
       [](t& f) {
         f.code("code_dndd", "*78");
         f.set_ext(f.caller, "dnd", "false");
       },
       "dnde", {{"dnd", "true"}}, true, "", nullptr, ""},
      // Dialogs chosen without changing anything.
      {"*70", none, "cfr1", {}, false, "", nullptr, ""},
      {"*90", none, "ie", {}, false, "", nullptr, ""},
      {"*9012", none, "not_allowed", {}, false, "", nullptr, ""},
      {"*97", none, "mailbox", {}, false, "", nullptr, ""},
      {"*60417", none, "readvm", {}, false, "", "17", ""},
      {"*86", none, "re", {}, false, "", nullptr, ""},
      {"*61", none, "credit", {}, false, "", nullptr, ""},
      {"*5499", [](t& f) { tables::cobjs.set(f.call, "i3", "x"); }, "cm", {}, false, "", nullptr, ""},
      // Forwarding.
      {"*71", none, "cfae", {{"cfa", ""}}, false, "", nullptr, ""},
      {"*71-123", none, "cfae2", {{"cfa", "123"}}, true, "", "123", ""},
      {"*71101", [](t& f) { f.set_ext(f.caller, "cfa", "200"); }, "cfad", {{"cfa", ""}}, true,
       "", "101", ""},
      {"*73-123", none, "cfbe2", {{"cfb", "-123"}}, true, "", "-123", ""},
      {"*73", none, "cfbe", {{"cfb", ""}}, false, "", nullptr, ""},
      {"*75200", none, "cfne2", {{"cfn", "200"}}, true, "", "200", ""},
      {"*75", none, "cfne", {}, false, "", nullptr, ""},
      // Redirection of groups.
      {"*80", none, "not_allowed", {}, false, "", nullptr, ""},
      {"*80", [](t& f) { f.set_ext(f.caller, "predir", "*"); }, "cfaa", {}, false, "", nullptr,
       ""},
      {"*80102",
       [](t& f) {
         f.set_ext(f.caller, "predir", "*");
         f.account("102");
       },
       "not_allowed", {}, false, "", nullptr, ""},
      {"*80555", [](t& f) { f.set_ext(f.caller, "predir", "*"); }, "not_exist", {}, false, "",
       nullptr, ""},
      {"*80600",
       [](t& f) {
         f.set_ext(f.caller, "predir", "*");
         f.account("600", "hunts");
       },
       "cfaa", {}, false, "", nullptr, ""},
      // Park: the position asked, or nothing to park.
      {"*85", [](t& f) { f.set_ext(f.caller, "orbits", "*"); }, "pe", {}, false, "", nullptr, ""},
      {"*85", none, "park_failed", {}, false, "", nullptr, ""},
      {"*85701",
       [](t& f) {
         f.account("701", "orbits");
         f.call_to_park();
       },
       "park", {}, false, "", "701", ""},
      {"*85", [](t& f) { f.code("code_park", ""); }, "unavail", {}, false, "", nullptr, ""},
      // A code that begins another: the earlier test wins.
      {"*55", [](t& f) { f.code("code_cm", "*5"); }, "cm", {}, false, "", nullptr, ""},
      {"*55103", [](t& f) { f.account("103"); }, "ob", {}, false, "", "#103", ""},
      {"*55", none, "unavail", {}, false, "", nullptr, ""},
      // Agent queues.
      {"*64",
       [](t& f) {
         int const q = f.account("800", "acds");
         f.acd(q, "jump", "*");
       },
       "agent_login", {}, true, "Agent 101@s.example logged in", nullptr, ""},
      {"*65", none, "agent_logout", {}, true, "Agent 101@s.example logged out", nullptr, ""},
      {"*65", none, "unavail", {}, false, "", nullptr, ""},
      {"*64800", none, "agent_login", {}, true, "Agent 101@s.example trying to log in to 800@s.example",
       nullptr, ""},
      {"*64",
       [](t& f) { f.code("code_agent_logout", "*64"); },
       "agent_logout", {}, true, "Agent 101@s.example logged out", nullptr, ""},
      {"*64",
       [](t& f) { f.code("code_agent_logout", "*64"); },
       "agent_login", {}, true, "Agent 101@s.example logged in", nullptr, ""},
      {"*64999", none, "unavail", {}, false, "", nullptr, ""},
      {"*65801",
       [](t& f) { f.account("801", "acds"); },
       "unavail", {}, false, "Agent 101@s.example could not log out of 801@s.example", nullptr, ""},
      // Wake-up and clean-up of the own or another extension.
      {"*62", none, "wkw", {}, false, "", nullptr, ""},
      {"*62104", [](t& f) { f.account("104"); }, "unavail", {}, false, "", nullptr, ""},
      {"*62104", [](t& f) { f.set_ext(f.caller, "cleanup", "104"); }, "wkw", {}, false, "",
       nullptr, "104"},
      {"*84104", none, "not_allowed", {}, false,
       "Cleaning up of extension 104 failed, permission denied", nullptr, ""},
      {"*84104", [](t& f) { f.set_ext(f.caller, "cleanup", "*"); }, "cleanup", {}, false, "",
       "#104", ""},
      {"*84800", none, "cleanup", {}, false, "", "#101", ""},
      {"*84", none, "cleanup", {}, false, "", "#101", ""},
      // Recordings of the caller.
      {"*56", none, "not_allowed", {}, false, "", nullptr, ""},
      {"*56", [](t& f) { f.set_ext(f.caller, "playrec", "101"); }, "rec_play", {}, false, "",
       "", ""},
      // The last caller on a list; without one the text matches nothing.
      {"*91", none, "unavail", {}, false, "", nullptr, ""},
      {"*92",
       [](t& f) { f.set_ext(f.caller, "call_return", "\"Bob\" <sip:0301234567@x.example>"); },
       "black", {}, false, "", "0301234567", ""},
      // The call and recording codes in their places: refusals go on and end
      // in "unavail".
      // The trace has no call record to mail.
      {"*63",
       [](t&) {
         declare_cdr_tables();
         tables::cdre.clear();
       },
       "unavail", {}, false, "", nullptr, ""},
      {"*98", none, "mailbox_rec", {}, false, "", nullptr, ""},
      {"*53", none, "unavail", {}, false, "Conference: No suitable conference room found",
       nullptr, ""},
      {"*77200", [](t& f) { f.no_other_calls(); }, "unavail", {}, false, "", nullptr, ""},
      {"*52", none, "unavail", {}, false, "", nullptr, ""},
      {"*81999", none, "unavail", {}, false, "Call barge in to 999 failed, user not found",
       nullptr, ""},
      {"*82999", none, "unavail", {}, false, "Teach to 999 failed, user not found", nullptr, ""},
      {"*83999", none, "unavail", {}, false, "Listen to 999 failed, user not found", nullptr, ""},
      {"*56102", [](t& f) { f.set_ext(f.caller, "playrec", "*"); }, "rec_play", {}, false, "",
       "102", ""},
      {"*56999", [](t& f) { f.set_ext(f.caller, "playrec", "*"); }, "not_exist", {}, false, "",
       "999", ""},
      {"*69", none, "unavail", {}, false, "", nullptr, ""},
      {"*7", none, "unavail", {}, false, "", nullptr, ""},
      // Bytes, not patterns; an empty text reads no code.
      {"*7X", [](t& f) { f.code("code_cfr", "*7X"); }, "cfr1", {}, false, "", nullptr, ""},
      {"*7x", [](t& f) { f.code("code_cfr", "*7X"); }, "unavail", {}, false, "", nullptr, ""},
      {"", [](t& f) { f.code("code_cm", ""); }, "unavail", {}, false, "", nullptr, ""},
  };
  // clang-format on
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string("dialled \"") + r.dialled + "\" -> " + r.result);
    for (auto const& [column, value] : testing_features::default_star_codes) {
      tables::domains.set(domain, column, value);
    }
    for (char const* column : {"predir", "orbits", "cleanup", "playrec", "call_return",
                               "email_address", "vmail_option", "email_vmail", "cfb", "cfn"}) {
      set_ext(caller, column, "");
    }
    tables::cobjs.set(call, "iu", decimal(caller));
    for (char const* column : {"i1", "i2", "i3"}) tables::cobjs.set(call, column, "");
    r.setup(*this);
    clear_call_standin_calls();
    testing_config::start_log_capture();
    std::string i1, i3;
    int owner = 0;
    str result;
    {
      starcode c(call);
      result = starcode_interpret(c, r.dialled, 0);
      i1 = s(c.i1);
      i3 = s(c.i3);
      owner = c.iu;
    }
    EXPECT_EQ(s(result), r.result);
    for (auto const& [column, value] : r.settings) {
      EXPECT_EQ(ext(caller, column), value) << column;
    }
    EXPECT_EQ(!calls("send_extension_status|" + std::to_string(caller)).empty(), r.reported);
    if (*r.log) {
      EXPECT_TRUE(testing_config::logged(r.log)) << r.log;
    }
    if (r.i1 != nullptr) {
      std::string expected = r.i1;
      if (!expected.empty() && expected[0] == '#') {
        expected = s(decimal(call_hook(accounts_hook, &accounts_hooks::find_account, domain,
                                       str(expected.substr(1).c_str()))));
      }
      EXPECT_EQ(i1, expected);
    }
    if (std::string(r.result) == "cm") {
      EXPECT_EQ(i3, "");
    }
    int const expected_owner =
        *r.owner ? call_hook(accounts_hook, &accounts_hooks::find_account, domain, str(r.owner))
                 : caller;
    EXPECT_EQ(owner, expected_owner);
    EXPECT_EQ(cobj("iu"), s(decimal(expected_owner)));
  }
}

}  // namespace
}  // namespace vantrel
