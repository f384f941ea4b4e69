// The called legs of an attendant call: failures of forks, redirects,
// answers while screening or from cell phones, hang-ups, blind-transfer
// return, and failover to the next trunk.

#include "apps/attendant/called_party.h"

#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::set_ext;

class called_party : public ringing_test {
 protected:
  void SetUp() override {
    ringing_test::SetUp();
    tables::cobjs.set(call, "is", "noise", true);
    tables::cobjs.set(call, "i1", str_format("%d 200", str::arg_int(called)), true);
  }
  // A called leg ringing for the extension.
  int fork(char const* dialog) {
    int const l = create_leg(0, dialog, str(dialog) + "@x", "<sip:100@a.example>",
                             "<sip:200@a.example>", call, 0, 0);
    tables::legs.set(l, "ext", decimal(called), true);
    return l;
  }
  void fail(char const* dialog, int code, char const* contact = "") {
    attendant a(call, 0);
    attendant_on_failure(a, code, str(dialog), str(contact));
  }
  int answer(char const* dialog, int internal = 0) {
    attendant a(call, 0);
    return attendant_on_answer(a, str(dialog), internal);
  }
  void hang_up(int l) {
    attendant a(call, 0);
    attendant_on_hangup(a, l, leg);
  }
  // Codes the engine was told to end each dialog with.
  static std::vector<std::string> ended(char const* dialog) {
    std::vector<std::string> out;
    std::string const prefix = std::string("SetDialogState|") + dialog + "|";
    for (auto const& c : call_standin_calls) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size(), c.find('|', prefix.size()) - prefix.size()));
    }
    return out;
  }
  std::string state() { return s(tables::cobjs.get(call, "is")); }
  void start() {
    requests();
    clear_call_standin_calls();
  }
};

TEST_F(called_party, one_fork_failing_leaves_the_others_ringing) {
  fork("f1");
  fork("f2");
  start();
  fail("f1", 486);
  EXPECT_EQ(outcome(), "noise - - - -");
  EXPECT_TRUE(ended("f2").empty());

  // With 603 in `urc` the others stop (completed elsewhere), then the
  // unavailable outcome.
  tables::domains.set(domain, "urc", "486 603", true);
  set_ext(called, "mb_enable", "false");
  fork("f3");
  start();
  fail("f1", 603);
  EXPECT_EQ(ended("f2"), std::vector<std::string>{"1487"});
  EXPECT_EQ(ended("f3"), std::vector<std::string>{"1487"});
  EXPECT_FALSE(ended("d1").empty());
  EXPECT_EQ(outcome(), "noise - - 480 -");
  EXPECT_EQ(calls("missed|").size(), 1u);
}

TEST_F(called_party, redirects_of_the_only_fork) {
  struct row {
    char const* name;
    char const* contact;
    int code;
    char const* expected;
  };
  row const rows[] = {
      {"to_itself", "<sip:200@a.example>", 302, "noise - {t}|user-busy - mailbox"},
      {"to_govm", "<sip:999@a.example>", 302, "noise - {t}|user-busy - mailbox"},
      {"to_local_user", "<sip:300@a.example>", 302, "noise - {t}|user-busy - {o}|0"},
      {"to_other_domain", "<sip:300@b.example>", 302, "noise - {t}|unavailable - mailbox"},
      {"no_contact", "", 302, "noise - {t}|unavailable - mailbox"},
      {"busy", "", 486, "noise - {t}|user-busy - mailbox"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    testing_rows::make_domain("b.example");
    tables::domains.set(domain, "code_govm", "999", true);
    fork("f1");
    start();
    fail("f1", r.code, r.contact);
    std::string expected = r.expected;
    for (auto [token, value] : {std::pair<std::string, int>{"{o}", other}, {"{t}", called}}) {
      for (size_t at; (at = expected.find(token)) != std::string::npos;) {
        expected.replace(at, token.size(), std::to_string(value));
      }
    }
    EXPECT_EQ(outcome(), expected);
  }
}

TEST_F(called_party, answers) {
  // Screening: the first answer in ask3 cancels the others and is announced.
  tables::cobjs.set(call, "is", "ask3", true);
  fork("f1");
  fork("f2");
  fork("f3");
  start();
  EXPECT_EQ(answer("f2"), 0);
  EXPECT_EQ(state(), "ask4");
  EXPECT_EQ(ended("f1"), std::vector<std::string>{"1487"});
  EXPECT_EQ(ended("f3"), std::vector<std::string>{"1487"});
  EXPECT_TRUE(ended("f2").empty());
  // The answering leg hears the announcement, with its end reported.
  bool announced = false;
  for (auto const& r : requests_of(requests(), "SetDialogState")) {
    if (r.find(">f2<") != std::string::npos && r.find(">200<") != std::string::npos) {
      announced = true;
    }
  }
  EXPECT_TRUE(announced);
  // The screened party hangs up: back to ask3 for the next one.
  int const f2 = tables::legs.find("id", "f2");
  hang_up(f2);
  EXPECT_EQ(state(), "ask3");
  EXPECT_TRUE(call_object_exists(call));

  // A cell-phone leg whose extension wants confirmation is not connected;
  // the internal 200 for it is.
  TearDown();
  SetUp();
  set_ext(called, "cell_conn", "true");
  int const cell = fork("c1");
  tables::legs.set(cell, "trunk", "1", true);
  tables::legs.set(cell, "cell_leg", "alerting", true);
  EXPECT_EQ(answer("c1"), 0);
  EXPECT_EQ(state(), "noise");
  EXPECT_EQ(answer("c1", 1), 1);
  EXPECT_EQ(state(), "connected");
  EXPECT_FALSE(s(tables::cobjs.get(call, "t1")).empty());

  // An answer from a leg that is not found connects as usual.
  EXPECT_EQ(answer("gone"), 1);
}

TEST_F(called_party, hang_ups_and_hold) {
  fork("f1");
  start();
  hang_up(leg);  // the caller, while the target rings
  EXPECT_EQ(calls("missed|"), std::vector<std::string>{"missed|" + std::to_string(called)});
  EXPECT_EQ(s(tables::cobjs.get(call, "tr")), "missed");
  EXPECT_EQ(ended("f1"), std::vector<std::string>{"486"});

  TearDown();
  SetUp();
  fork("f1");
  {
    attendant a(call, 0);
    EXPECT_FALSE(attendant_hold_allowed(a));
  }
  answer("f1");
  attendant a(call, 0);
  EXPECT_TRUE(attendant_hold_allowed(a));
  EXPECT_TRUE(is_ringing_state(str("redirecting")));
  EXPECT_FALSE(is_ringing_state(str("ask4")));
}

TEST_F(called_party, blind_transfer_return_time) {
  for (char const* trback : {"0", "", "-5"}) {
    SCOPED_TRACE(trback);
    tables::domains.set(domain, "trback", trback, true);
    start();
    attendant a(call, 0);
    attendant_on_refer(a, other);
    EXPECT_TRUE(a.origin.empty());
    EXPECT_TRUE(requests_of(requests(), "SetDialogTimeout").empty());
  }
  tables::domains.set(domain, "trback", "30", true);
  start();
  {
    attendant a(call, 0);
    attendant_on_refer(a, other);
  }
  EXPECT_EQ(s(tables::cobjs.get(call, "i5")), "300");
  auto const timers = requests_of(requests(), "SetDialogTimeout");
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(element(timers[0], "Arg1"), "blind");
  EXPECT_EQ(element(timers[0], "Expires"), "30000");
}

TEST_F(called_party, trunk_failover_continues_after_the_legs_entry) {
  auto trunk = [this](char const* name) {
    int const t = tables::trunks.create_row(false);
    tables::trunks.set(t, "name", name);
    tables::trunks.set(t, "domain", decimal(domain));
    tables::trunks.set(t, "reg_registrar", str(name) + ".example", true);
    return t;
  };
  int const t1 = trunk("one");
  int const t2 = trunk("two");
  tables::trunks.set(t1, "failover", "always", true);
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "name", "Office");
  tables::dial_plan.set(plan, "domain", decimal(domain), true);
  int p = 10;
  for (int t : {t1, t2}) {
    int const e = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(e, "id", decimal(plan));
    tables::dial_plan_entry.set(e, "preference", decimal(p));
    tables::dial_plan_entry.set(e, "trunk", decimal(t));
    tables::dial_plan_entry.set(e, "pattern", "0*");
    tables::dial_plan_entry.set(e, "replacement", "*", true);
    p += 10;
  }
  tables::cobjs.set(call, "dialplan", decimal(plan), true);
  int const failed = fork("f1");
  tables::legs.set(failed, "trunk", decimal(t1));
  tables::legs.set(failed, "number", "0891234567");
  tables::legs.set(failed, "prio", "10", true);
  start();
  fail("f1", 503);
  int const next = tables::legs.find("prio", "20");
  ASSERT_NE(next, 0);
  EXPECT_EQ(s(tables::legs.get(next, "trunk")), s(decimal(t2)));
  EXPECT_EQ(s(tables::legs.get(next, "ext")), s(decimal(called)));
  EXPECT_EQ(s(tables::legs.get(next, "number")), "0891234567");
  EXPECT_EQ(outcome(), "noise - - - -");

  // The second trunk fails too: no entry is left, the attempt ends.
  set_ext(called, "mb_enable", "false");
  tables::legs.set(failed, "state", "terminated", true);
  tables::legs.delete_row(failed);
  tables::legs.set(next, "id", "f9", true);
  start();
  fail("f9", 503);
  EXPECT_EQ(outcome(), "noise - - 480 -");
}

}  // namespace
}  // namespace vantrel
