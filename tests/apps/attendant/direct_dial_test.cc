// Direct dial of an extension: the order of the rules, the timers armed,
// the Diversion passed on and the hang-up code; hand-overs to other
// applications.

#include "apps/attendant/direct_dial.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::set_ext;

class direct_dial : public ringing_test {
 protected:
  void dial(int account) {
    attendant a(call, 0);
    a.target_account = account;
    attendant_direct_dial(a);
  }
  int target = 0;
  void origin(char const* name) { tables::cobjs.set(call, "i5", name, true); }
  void anonymous_caller() {
    tables::cobjs.set(call, "from", "<sip:anonymous@anonymous.invalid>;tag=1", true);
    tables::legs.set(leg, "ext", "", true);
  }
  void trunk_caller(char const* from) {
    tables::cobjs.set(call, "from", from, true);
    tables::legs.set(leg, "ext", "", true);
    tables::legs.set(leg, "trunk", "1", true);
  }
};

struct dial_row {
  char const* name;
  std::function<void()> setup;
  bool registered;
  // "state timers diversion hangup application"; {o} is account 300,
  // {t} the target 200.
  std::string expected;
};

TEST_F(direct_dial, outcomes_by_rule) {
  auto const ring_called = "noise mailbox=20000 - - -";
  std::vector<dial_row> const rows = {
      {"own_mailbox", [this] { target = caller; }, true,
       "- - {c}|unconditional - mailbox"},
      {"dnd_cfb_busy",
       [this] {
         set_ext(called, "dnd", "true");
         set_ext(called, "cfb", "BUSY");
       },
       true, "- - - 486 -"},
      {"cfa_names_the_caller", [this] { set_ext(called, "cfa", "100"); }, true,
       ring_called},
      {"cfa_to_other", [this] { set_ext(called, "cfa", "300"); }, true,
       "- - {t}|unconditional - {o}|0"},
      {"unregistered_cfd", [this] { set_ext(called, "cfd", "300"); }, false,
       "- - {t}|out-of-service - {o}|0"},
      {"unregistered_nothing_set", [this] { set_ext(called, "mb_enable", "false"); },
       false, "- - - 480 -"},
      {"unregistered_mailbox", [] {}, false, "- - {t}|unavailable - mailbox"},
      {"timers_mailbox_only", [this] { set_ext(called, "mb_timeout", "15"); }, true,
       "noise mailbox=15000 - - -"},
      {"timers_noanswer_only", [this] { set_ext(called, "mb_enable", "false"); },
       true, "noise noanswer=20000 - - -"},
      {"timers_mailbox_and_cfn",
       [this] {
         set_ext(called, "cfn", "300");
         set_ext(called, "cfn_timeout", "8");
       },
       true, "noise mailbox=20000,extension=8000 - - -"},
      {"anonymous_all_trunk_number",
       [this] {
         set_ext(called, "anonymous", "all");
         trunk_caller("<sip:+4930123456@a.example>;tag=1");
       },
       true, "ask1 - - - -"},
      {"anonymous_all_extension", [this] { set_ext(called, "anonymous", "all"); },
       true, ring_called},
      {"anonymous_true_anonymous",
       [this] {
         set_ext(called, "anonymous", "true");
         anonymous_caller();
       },
       true, "blocked - - - -"},
      {"anonymous_true_numeric", [this] { set_ext(called, "anonymous", "true"); },
       true, ring_called},
      {"anonymous_ask_anonymous",
       [this] {
         set_ext(called, "anonymous", "ask");
         anonymous_caller();
       },
       true, "ask1 - - - -"},
      {"anonymous_ask_numeric", [this] { set_ext(called, "anonymous", "ask"); },
       true, ring_called},
      {"anonymous_reject_anonymous",
       [this] {
         set_ext(called, "anonymous", "reject");
         anonymous_caller();
       },
       true, "blocked - - - -"},
      {"anonymous_reject_numeric", [this] { set_ext(called, "anonymous", "reject"); },
       true, ring_called},
      {"anonymous_true_forwards_to_cfb",
       [this] {
         set_ext(called, "anonymous", "true");
         set_ext(called, "cfb", "300");
         anonymous_caller();
       },
       true, "- - {t}|user-busy - {o}|0"},
      {"busy_transfers_back",
       [this] {
         set_ext(called, "dnd", "true");
         set_ext(called, "mb_enable", "false");
         origin("300");
       },
       true, "- - {o}|unavailable - mailbox"},
      {"unavailable_transfers_back",
       [this] {
         set_ext(called, "mb_enable", "false");
         origin("300");
       },
       false, "- - {o}|unavailable - mailbox"},
      {"redirection_limit",
       [this] {
         set_ext(called, "cfa", "300");
         tables::cobjs.set(call, "loop", "99", true);
       },
       true, "- - - 482 -"},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    target = 0;
    if (row.registered) registration(called, "reg-1");
    row.setup();
    requests();
    clear_call_standin_calls();
    dial(target != 0 ? target : called);
    std::string expected = row.expected;
    for (auto [token, value] : {std::pair<std::string, int>{"{o}", other},
                                {"{t}", called},
                                {"{c}", caller}}) {
      for (size_t at; (at = expected.find(token)) != std::string::npos;) {
        expected.replace(at, token.size(), std::to_string(value));
      }
    }
    EXPECT_EQ(outcome(), expected);
  }
}

TEST_F(direct_dial, ringing_writes_the_call_and_rings_every_registration) {
  registration(called, "reg-1");
  registration(called, "reg-2");
  set_ext(called, "picture", "http://pics/200.png");
  dial(called);
  EXPECT_EQ(s(tables::cobjs.get(call, "ia")), s(decimal(called)));
  EXPECT_EQ(s(tables::cobjs.get(call, "state")), "alerting");
  EXPECT_EQ(s(tables::legs.get(leg, "pic")), "http://pics/200.png");
  EXPECT_EQ(tables::legs.count("ext", decimal(called)), 2);
  // The numeric caller is stored for call return.
  EXPECT_NE(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, called,
                        str("call_return")))
                .find("100@"),
            std::string::npos);
}

// The caller waits for the phones' INVITEs, and the engine takes requests
// in the order they were posted: after the caller's own state every
// StartDialog goes before the ringing timers of the caller's leg.
TEST_F(direct_dial, the_phones_start_before_the_timers) {
  registration(called, "reg-1");
  registration(called, "reg-2");
  requests();
  dial(called);
  std::vector<std::string> kinds;
  for (auto const& r : requests()) {
    size_t const a = r.find("<sns:");
    kinds.push_back(r.substr(a + 5, r.find('>', a) - a - 5));
  }
  // The caller's state (its INVITE waits for it), then the phones, then
  // the ringing timers.
  auto const first_start = std::find(kinds.begin(), kinds.end(), "StartDialog");
  ASSERT_LT(first_start + 1, kinds.end());
  EXPECT_EQ(first_start[1], "StartDialog");
  EXPECT_NE(std::find(kinds.begin(), first_start, "SetDialogState"), first_start);
  EXPECT_NE(std::find(first_start + 2, kinds.end(), "SetDialogTimeout"), kinds.end());
}

// The ringing phones' melody: the extension's own, else the catalogue's
// tone for callers of the system or from outside (the test catalogue names
// each tone by its type).
TEST_F(direct_dial, melody_by_caller) {
  struct row {
    char const* own;
    bool from_trunk;
    char const* alert_info;
  } const rows[] = {
      {"", false, "internal"},
      {"", true, "external"},
      {"bells", false, "bells"},
      {"bells", true, "bells"},
  };
  registration(called, "reg-1");
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.own) + (r.from_trunk ? " trunk" : " extension"));
    set_ext(called, "melody", r.own);
    if (r.from_trunk) trunk_caller("<sip:+4930123456@a.example>;tag=1");
    requests();
    dial(called);
    auto const starts = requests_of(requests(), "StartDialog");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(element(starts[0], "AlertInfo"), r.alert_info);
  }
}

TEST_F(direct_dial, callback_rows_between_the_two_go) {
  registration(called, "reg-1");
  auto callback = [](int from, int to) {
    int const row = tables::autocallback.create_row(false);
    tables::autocallback.set(row, "fuser", decimal(from));
    tables::autocallback.set(row, "tuser", decimal(to), true);
    return row;
  };
  int const there = callback(caller, called);
  int const back = callback(called, caller);
  int const kept = callback(other, called);
  dial(called);
  EXPECT_FALSE(tables::autocallback.has_row(there));
  EXPECT_FALSE(tables::autocallback.has_row(back));
  EXPECT_TRUE(tables::autocallback.has_row(kept));
}

TEST_F(direct_dial, external_redirect_while_ringing_announces_first) {
  tables::cobjs.set(call, "is", "ringing", true);
  {
    attendant a(call, 0);
    a.target_account = called;
    attendant_redirect(a, str("0301234567"), str("no-answer"));
  }
  EXPECT_EQ(s(tables::cobjs.get(call, "is")), "redirecting");
  EXPECT_EQ(s(tables::cobjs.get(call, "i3")), "0301234567");
  EXPECT_TRUE(calls("diversion|").empty());  // set when the routing follows
  bool announced = false;
  for (auto const& r : requests_of(requests(), "SetDialogState")) {
    if (r.find("pb_hold_redirect") != std::string::npos) announced = true;
  }
  EXPECT_TRUE(announced);
  EXPECT_TRUE(testing_config::logged("Attendant: Redirecting to external number 0301234567"));
}

TEST_F(direct_dial, other_account_types) {
  // Another auto attendant takes the call over; the first object writes
  // nothing, the second starts its dialog.
  dial(aa);
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "attendant");
  EXPECT_EQ(s(tables::cobjs.get(call, "iu")), s(decimal(aa)));
  EXPECT_EQ(s(attendant_word(tables::cobjs.get(call, "is"), 0)), "welcome");

  // A type without an application: 404 and a line naming account and type.
  TearDown();
  SetUp();
  int const odd = testing_rows::make_account(domain, "555", "gadgets");
  dial(odd);
  EXPECT_EQ(outcome(), "- - - 404 -");
  EXPECT_TRUE(testing_config::logged("account 555 of type gadgets has no application"));

  // A queue while its application is absent: the same 404.
  TearDown();
  SetUp();
  int const queue = testing_rows::make_account(domain, "700", "acds");
  dial(queue);
  EXPECT_EQ(outcome(), "- - - 404 -");
  EXPECT_TRUE(testing_config::logged("account 700 of type acds has no application"));

  // No target: not_existing.
  TearDown();
  SetUp();
  dial(0);
  EXPECT_EQ(outcome(), "not_existing - - - -");
}

}  // namespace
}  // namespace vantrel
