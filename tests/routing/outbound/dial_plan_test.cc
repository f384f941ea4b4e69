// Dial plans: the number notation and its regular expressions (checked
// against python3's re), the evaluation of a plan over fixture tables, an
// agent's plan through its ACD and the cmc flag of the matching entry.
#include "routing/outbound/dial_plan.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "routing/outbound/internal/number_match.h"
#include "tests/fixtures/features_recorders.h"
#include "tests/routing/outbound/outbound_fixture.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

TEST(dial_plan_notation, conversions) {
  struct row {
    char const* in;
    char const* out;
  };
  row const patterns[] = {
      {"*", "^(\\+?[0-9]*)@.*"},
      {"9*", "^9([0-9]*)@.*"},
      {"+49*", "^\\+49([0-9]*)@.*"},
      {"+1*", "^\\+1([0-9]*)@.*"},
      {"+*", "^\\+([0-9]*)@.*"},
      {"+4930", "^(\\+4930)@.*"},
      {"+", "^(\\+)@.*"},
      {"911", "^(911)@.*"},
      {"", "^()@.*"},
      {"1xxx|2xx", "^(1[0-9]{3}|2[0-9]{2})@.*"},
      {"[2-9]xxxxxx", "^([2-9][0-9]{6})@.*"},
      {"12|34", "^(12|34)@.*"},
      {"12||34", "^(12)@.*"},
      {"5x", "^(5[0-9])@.*"},
      {"5xx", "^(5[0-9]{2})@.*"},
      {"5XxX", "^(5[0-9]{3})@.*"},
      {"x|", "^([0-9])@.*"},
      {"1[2-", "^(1)@.*"},  // an unclosed set drops the rest of its alternative
      {"|12", "|12"},       // nothing converted: the pattern as it stands
      {"+1x", "+1x"},       // any other character: a regular expression
      {"9.*", "9.*"},
      {"(12)", "(12)"},
      {"9x*", "9x*"},
      {"^(12)@.*", "^(12)@.*"},
  };
  for (auto const& p : patterns) EXPECT_EQ(s(pattern_to_regex(p.in)), p.out) << p.in;
  row const replacements[] = {
      {"", "sip:\\1@\\r;user=phone"},
      {"*", "sip:\\1@\\r;user=phone"},
      {"0*", "sip:0\\1@\\r;user=phone"},
      {"+49*", "sip:\\+49\\1@\\r;user=phone"},
      {"+*", "sip:\\+\\1@\\r;user=phone"},
      {"+4930", "sip:\\+4930@\\r;user=phone"},
      {"911", "sip:911@\\r;user=phone"},
      {"+49x", "+49x"},
      {"sip:\\1@gw.example", "sip:\\1@gw.example"},
      {"9x*", "9x*"},
  };
  for (auto const& r : replacements) EXPECT_EQ(s(replacement_to_uri(r.in)), r.out) << r.in;
  EXPECT_TRUE(is_digits(""));
  EXPECT_TRUE(is_digits("0123"));
  EXPECT_FALSE(is_digits("12a"));
  EXPECT_FALSE(is_digits("+1"));

  // A replacement +49* builds the URI of the registrar with the group.
  regex_escapes v;
  v['r'] = "sip.carrier.example";
  EXPECT_EQ(s(dial_plan_substitute("0301234@pbx", "0*", replacement_to_uri("+49*"), v)),
            "sip:+49301234@sip.carrier.example;user=phone");
  EXPECT_EQ(s(dial_plan_substitute("9301234@pbx", "0*", replacement_to_uri("+49*"), v)), "");
}

char const* const notation_patterns[] = {
    "*",       "9*",       "+49*",     "+1*",  "+*",           "+4930",    "+",
    "911",     "",         "12|34",    "5x",   "5xx",          "1xx|1xxx", "12|1234",
    "1234|12", "[2-9]xxx", "0[1-9]xx", "x|xx", "[1-3]|[1-3]x", "12||34",   "[+]4930xx",
};
char const* const subjects[] = {
    "@pbx",      "9@pbx",    "91234@pbx", "+4930123@pbx", "+1212@pbx",   "4930@pbx",
    "12@pbx",    "34@pbx",   "1234@pbx",  "123@pbx",      "50@pbx",      "555@pbx",
    "2345@pbx",  "911@pbx",  "+@pbx",     "abc@pbx",      "9abc@pbx",    "5@pbx",
    "+4930@pbx", "0301@pbx", "3@pbx",     "12345@pbx",    "+493012@pbx", "0@pbx",
};

std::string python_binary() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Every regular expression converted from the notation finds in python3's re
// the same match and the same group 1 as the dial plan's matcher.
TEST(dial_plan_notation, converted_expressions_agree_with_python) {
  std::string const python = python_binary();
  if (std::system((python + " -c 'import re' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3 missing";
  }
  char dir_template[] = "/tmp/dial_plan_re_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string const dir = dir_template;
  std::ofstream cases(dir + "/cases.txt");
  std::vector<std::string> ours;
  regex_escapes const none;
  for (char const* p : notation_patterns) {
    str const expression = pattern_to_regex(p);
    ASSERT_NE(s(expression), p) << "not converted: " << p;
    for (char const* subject : subjects) {
      cases << s(expression) << "\t" << subject << "\n";
      str const whole = number_pattern_substitute(subject, expression, str(), 1, none);
      str const group = dial_plan_substitute(subject, p, "<\\1>", none);
      ours.push_back(whole.empty() ? std::string("-") : s(whole) + "\t" + s(group));
    }
  }
  cases.close();
  std::ofstream(dir + "/oracle.py") << "import re, sys\n"
                                       "for line in open(sys.argv[1]):\n"
                                       "    expression, subject = line.rstrip('\\n').split('\\t')\n"
                                       "    m = re.search(expression, subject, re.I)\n"
                                       "    print(m.group(0) + '\\t<' + (m.group(1) or '') + '>' "
                                       "if m and m.group(0) else '-')\n";
  std::string const cmd =
      python + " " + dir + "/oracle.py " + dir + "/cases.txt > " + dir + "/python.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream answers(dir + "/python.txt");
  std::string line;
  size_t i = 0, matches = 0;
  for (; std::getline(answers, line); ++i) {
    ASSERT_LT(i, ours.size());
    size_t const pattern = i / std::size(subjects);
    EXPECT_EQ(ours[i], line) << notation_patterns[pattern] << " on "
                             << subjects[i % std::size(subjects)];
    matches += line != "-";
  }
  EXPECT_EQ(i, ours.size());
  EXPECT_GT(matches, 60u);  // the table exercises matches, not only refusals
  std::system(("rm -rf " + dir).c_str());
}

// The system's own matcher settles a group without backtracking and refuses
// an empty group: number patterns are therefore matched exactly instead.
TEST(dial_plan_notation, notation_does_not_depend_on_the_system_matcher) {
  regex_escapes const none;
  struct row {
    char const* pattern;
    char const* subject;
    char const* group;
  };
  row const cases[] = {
      {"1xx|1xxx", "1234@pbx", "<1234>"},
      {"12|1234", "1234@pbx", "<1234>"},
      {"*", "@pbx", "<>"},
      {"9*", "9@pbx", "<>"},
  };
  for (auto const& c : cases) {
    str const rule = str("!") + pattern_to_regex(c.pattern) + "!<\\1>!i";
    EXPECT_EQ(s(regex_substitute(c.subject, rule, none)), "") << c.pattern;
    EXPECT_EQ(s(dial_plan_substitute(c.subject, c.pattern, "<\\1>", none)), c.group) << c.pattern;
  }
  // A regular expression written as such keeps the system matcher's answer.
  EXPECT_EQ(s(dial_plan_substitute("1234@pbx", "^(12|1234)@.*", "<\\1>", none)), "");
  EXPECT_EQ(s(dial_plan_substitute("1234@pbx", "^(1234|12)@.*", "<\\1>", none)), "<1234>");
}

class dial_plan : public outbound_test {
 protected:
  void SetUp() override {
    outbound_test::SetUp();
    d = make_domain("pbx.example", "49", "30");
    caller = make_account(d, "201");
    t1 = make_trunk(d, "carrier1", "sip.one.example");
    t2 = make_trunk(d, "carrier2", "sip.two.example:5070");
    plan = make_plan(d, "Office");
  }

  struct outcome {
    int result = -1;
    int trunk = -1;
    std::string routed;
    int preference = 0;
    int loopback = -1;
  };
  outcome run(str const& destination, int start = -2147483647 - 1, int co_line = 0, int p = -1) {
    str dialling, global;
    sip_uri const uri = dialled_destination(d, destination, dialling, global);
    outcome o;
    str routed;
    o.result = evaluate_dial_plan(p < 0 ? plan : p, d, caller, uri, co_line, start, o.trunk, routed,
                                  o.preference, o.loopback);
    o.routed = s(routed);
    return o;
  }

  int d = 0, caller = 0, t1 = 0, t2 = 0, plan = 0;
};

TEST_F(dial_plan, order_and_start_preference) {
  add_entry(plan, 20, decimal(t2).c_str(), "9*", "*");
  int const first = add_entry(plan, 10, decimal(t1).c_str(), "9*", "*");
  add_entry(plan, 10, decimal(t2).c_str(), "9*", "0*");
  add_entry(plan, 5, "-", "8*", "");
  tables::dial_plan_entry.set(add_entry(plan, 1, decimal(t1).c_str(), "9*", "*"), "dis", "true");
  ASSERT_GT(first, 0);

  outcome o = run("91234");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.trunk, t1);  // equal preferences: the lower row id first
  EXPECT_EQ(o.routed, "sip:1234@sip.one.example;user=phone");
  EXPECT_EQ(o.preference, 10);
  EXPECT_EQ(o.loopback, 0);

  o = run("91234", 10);  // failover after preference 10: only 20 is left
  EXPECT_EQ(o.trunk, t2);
  EXPECT_EQ(o.routed, "sip:1234@sip.two.example:5070;user=phone");
  EXPECT_EQ(o.preference, 20);

  o = run("91234", 20);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.preference, 20);  // unchanged start preference
  EXPECT_EQ(o.routed, "");

  // A global destination is matched in the domain's dialling form.
  add_entry(plan, 30, decimal(t1).c_str(), "0*", "+49*");
  o = run("+4989123456", 20);
  EXPECT_EQ(o.routed, "sip:+4989123456@sip.one.example;user=phone");
  o = run("sip:+4930555@pbx.example", 20);  // own area: dialled as 555
  EXPECT_EQ(o.result, 1);

  // Text that is not a number counts as preference 0.
  add_entry(plan, 0, decimal(t2).c_str(), "7*", "*");
  tables::dial_plan_entry.set(add_entry(plan, 99, decimal(t1).c_str(), "7*", "*"), "preference",
                              "low");
  EXPECT_EQ(run("71").trunk, t2);
  EXPECT_EQ(run("71", 0).result, 1);
}

TEST_F(dial_plan, forbidden_local_and_loopback_entries) {
  add_entry(plan, 10, "-", "900*", "");  // an empty replacement still forbids
  add_entry(plan, 20, "+", "3xx", "\\1");
  add_entry(plan, 30, "+", "2xx", "\\1");
  add_entry(plan, 40, "*", "0*", "+49*");
  add_entry(plan, 50, decimal(t1).c_str(), "*", "*");
  make_account(d, "202");
  int const other = make_domain("other.example", "49", "40");
  int const remote = make_account(other, "+494012345");

  outcome o = run("9001");
  EXPECT_EQ(o.result, 6);
  EXPECT_EQ(o.trunk, 0);
  EXPECT_TRUE(testing_config::logged("Dialplan Office: 9001@pbx.example is not allowed"));

  o = run("202");
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(o.routed, "202");
  EXPECT_EQ(o.trunk, 0);

  // A "+" entry naming no account goes on to the next entry.
  o = run("301");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.trunk, t1);
  EXPECT_TRUE(testing_config::logged("Dialplan \"Office\": 301 goes to extension"));
  EXPECT_TRUE(
      testing_config::logged("Dialplan \"Office\": 301 is not a known user in domain pbx.example"));

  // Try Loopback: the global number is an account of another domain.
  o = run("04012345");
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.loopback, 1);
  EXPECT_EQ(o.trunk, 0);
  EXPECT_EQ(o.preference, 40);
  EXPECT_EQ(o.routed, "sip:+494012345@other.example;user=phone");
  // A disabled account is not found; the plan goes on to the trunk.
  tables::users.set(remote, "disabled", "true");
  o = run("04012345");
  EXPECT_EQ(o.loopback, 0);
  EXPECT_EQ(o.trunk, t1);
  EXPECT_TRUE(testing_config::logged(
      "Dialplan \"Office\": 04012345@pbx.example not found in the local system for the Try "
      "Loopback"));
}

TEST_F(dial_plan, skipped_entries) {
  // The flag's stored state decides (the schedule is the features' own).
  outbound_features_hook.install({.srvflag_state = testing_features::stored_srvflag_state});
  int const flag = make_account(d, "night", "srvflags");
  int const flagged = add_entry(plan, 10, decimal(t1).c_str(), "9*", "*");
  tables::dial_plan_entry.set(flagged, "sf", decimal(flag));
  add_entry(plan, 20, decimal(t2).c_str(), "9*", "*");
  int const flag_row = tables::users.get(flag, "id").to_int();

  tables::srvflags.set(flag_row, "state", "true");
  EXPECT_EQ(run("91").trunk, t2);
  tables::srvflags.set(flag_row, "state", "false");
  EXPECT_EQ(run("91").trunk, t1);

  tables::trunks.set(t1, "dis", "true");
  EXPECT_EQ(run("91").trunk, t2);
  EXPECT_TRUE(testing_config::logged("The trunk carrier1 is disabled. Skipping it..."));
  tables::trunks.set(t1, "dis", "");
  tables::trunks.set(t1, "type", "register");
  EXPECT_EQ(run("91").trunk, t2);
  EXPECT_TRUE(testing_config::logged(
      "The registration type trunk carrier1 is not registered. Skipping it..."));
  // The status as TrunkStatus writes it: the code and the reason phrase.
  tables::trunks.set(t1, "status", "401 Unauthorized");
  EXPECT_EQ(run("91").trunk, t2);
  tables::trunks.set(t1, "status", "200 OK");
  EXPECT_EQ(run("91").trunk, t1);

  // A trunk row that no longer exists still matches (the placement then
  // finds no trunk).
  int const gone = add_entry(plan, 5, "99", "9*", "*");
  outcome o = run("91");
  EXPECT_EQ(o.trunk, 99);
  EXPECT_EQ(o.routed, "sip:1@;user=phone");
  tables::dial_plan_entry.delete_row(gone);

  // Any other text in the trunk cell makes the entry unusable, silently.
  add_entry(plan, 1, "carrier1", "9*", "*");
  EXPECT_EQ(run("91").trunk, t1);
}

TEST_F(dial_plan, co_lines_and_variables) {
  add_entry(plan, 10, decimal(t1).c_str(), "9*", "sip:\\1-\\c@\\r");
  add_entry(plan, 20, decimal(t2).c_str(), "9*", "sip:\\x\\y\\z-\\a-\\c@\\r");
  int const l1 = make_co_line(t1, "line1");
  make_co_line(t1, "line2");
  int const l3 = make_co_line(t2, "line3");
  tables::users.set(caller, "param1", "p1");
  tables::users.set(caller, "param2", "p2");
  tables::users.set(caller, "param3", "p3");
  tables::users.set(caller, "ani", "+4930999 carrier2:+4930777");

  // Unbound: the line that the allocation offers (none is seized).
  EXPECT_EQ(run("91").routed, "sip:1-line1@sip.one.example");
  EXPECT_EQ(tables::colines.get(l1, "leg"), "");
  // Bound to a line of another trunk: that trunk's entries only.
  outcome o = run("91", -2147483647 - 1, l3);
  EXPECT_EQ(o.trunk, t2);
  EXPECT_EQ(o.routed, "sip:p1p2p3-+4930777-line3@sip.two.example:5070");
  EXPECT_TRUE(testing_config::logged(
      "Skipping pattern match because CO-line is not available for trunk carrier1"));
  // The call's own line while it holds a leg: no entry is left.
  tables::colines.set(l3, "leg", "17");
  EXPECT_EQ(run("91", -2147483647 - 1, l3).result, 1);
  tables::colines.set(l3, "leg", "0");  // 0 is no leg
  EXPECT_EQ(run("91", -2147483647 - 1, l3).trunk, t2);
}

TEST_F(dial_plan, missing_plan) {
  outcome o = run("91", -2147483647 - 1, 0, 4711);
  EXPECT_EQ(o.result, 1);
  EXPECT_TRUE(testing_config::logged("No dial plan for user 201 available"));
  str routed;
  int trunk = 0, pref = 0, loop = 0;
  EXPECT_EQ(evaluate_dial_plan(4711, d, 0, sip_uri("sip:91@pbx.example"), 0, 3, trunk, routed, pref,
                               loop),
            1);
  EXPECT_EQ(pref, 3);
  EXPECT_TRUE(testing_config::logged("No dial plan available"));
}

// Each log line of the evaluation, with its category and level.
TEST_F(dial_plan, log_lines) {
  add_entry(plan, 10, "-", "900*", "");
  add_entry(plan, 20, "+", "3xx", "\\1");
  add_entry(plan, 30, "+", "2xx", "\\1");
  add_entry(plan, 35, "*", "05*", "+49*");
  add_entry(plan, 40, "*", "0*", "+49*");
  add_entry(plan, 50, decimal(t1).c_str(), "*", "*");
  make_account(d, "202");
  make_account(make_domain("other.example", "49", "40"), "+494012345");
  struct row {
    char const* destination;
    char const* message;
    int category;
    int level;
  };
  row const cases[] = {
      {"9001", "Dialplan: Evaluating !^900([0-9]*)@.*!*!i against 9001@pbx.example", log_app, 9},
      {"9001", "Dialplan Office: 9001@pbx.example is not allowed", log_app, 5},
      {"202", "Dialplan \"Office\": 202 goes to extension", log_app, 5},
      {"301", "Dialplan \"Office\": 301 is not a known user in domain pbx.example", log_app, 5},
      {"04012345",
       "Dialplan \"Office\": Match 04012345@pbx.example to sip:+494012345@other.example;user=phone "
       "on Try Loopback trunk",
       log_app, 5},
      {"0512",
       "Dialplan \"Office\": 0512@pbx.example not found in the local system for the Try "
       "Loopback",
       log_app, 8},
      {"12",
       "Dialplan \"Office\": Match 12@pbx.example to sip:12@sip.one.example;user=phone on "
       "trunk carrier1",
       log_app, 5},
  };
  for (auto const& c : cases) {
    EXPECT_TRUE(logged_as(c.message, c.category, c.level, [&] { run(c.destination); }))
        << c.destination;
  }
  EXPECT_TRUE(logged_as("No dial plan for user 201 available", log_app, 5,
                        [&] { run("1", -2147483647 - 1, 0, 4711); }));
  tables::trunks.set(t1, "dis", "true");
  EXPECT_TRUE(logged_as("The trunk carrier1 is disabled. Skipping it...", log_trunk, 6,
                        [&] { run("12"); }));
  tables::trunks.set(t1, "dis", "");
  tables::trunks.set(t1, "type", "register");
  EXPECT_TRUE(logged_as("The registration type trunk carrier1 is not registered. Skipping it...",
                        log_trunk, 6, [&] { run("12"); }));
  tables::trunks.set(t1, "type", "");
  int const line = make_co_line(t2, "line3");
  EXPECT_TRUE(
      logged_as("Skipping pattern match because CO-line is not available for trunk carrier1",
                log_app, 7, [&] { run("12", -2147483647 - 1, line); }));
}

// The queue the agent-queue lookup answers for every agent (0: none).
int listing_queue = 0;

TEST_F(dial_plan, acd_plan_and_cmc) {
  int const acd = make_account(d, "300", "acds");
  listing_queue = acd;
  outbound_acd_hook.install({.find_agent_acd = [](int) { return listing_queue; }});
  int const acd_plan = make_plan(d, "Queue");
  // ACD without a plan and a domain without a default.
  EXPECT_EQ(acd_dial_plan(caller, 0, d), 0);
  EXPECT_TRUE(logged_as("Agent 201 on ACD 300 trying to use domain default dialplan", log_app, 5,
                        [&] { EXPECT_EQ(acd_dial_plan(caller, acd, d), 0); }));
  EXPECT_TRUE(logged_as("Domain pbx.example does not have dialplan set", log_app, 5,
                        [&] { acd_dial_plan(caller, acd, d); }));
  tables::domains.set(d, "default_dialplan", decimal(plan));
  EXPECT_EQ(acd_dial_plan(caller, acd, d), plan);
  EXPECT_FALSE(testing_config::logged("does not have dialplan set"));
  tables::users.set(acd, "dial_plan", decimal(acd_plan));
  EXPECT_TRUE(logged_as("Agent 201 using ACD 300 dialplan", log_app, 5,
                        [&] { EXPECT_EQ(acd_dial_plan(caller, acd, d), acd_plan); }));

  // cmc: the first matching entry of the account's plan (domain default here).
  tables::dial_plan_entry.set(add_entry(plan, 10, decimal(t1).c_str(), "9*", "*"), "cmc", "c");
  tables::dial_plan_entry.set(add_entry(plan, 20, decimal(t2).c_str(), "8*", "*"), "cmc", "p");
  tables::dial_plan_entry.set(add_entry(plan, 30, decimal(t2).c_str(), "9*", "*"), "cmc", "p2");
  tables::dial_plan_entry.set(add_entry(acd_plan, 10, decimal(t1).c_str(), "9*", "*"), "cmc", "q");
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "91", 0)), "c");
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "81", 0)), "p");
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "71", 0)), "");
  // Bound to a line of the second trunk: the first trunk's entry is skipped.
  int const line = make_co_line(t2, "line3");
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "91", line)), "p2");
  // The account's own plan, and the ACD's plan for an agent that uses it.
  tables::users.set(caller, "dial_plan", decimal(acd_plan));
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "91", 0)), "q");
  tables::users.set(caller, "dial_plan", "");
  set_ext(caller, "use_acd_dp", "true");
  tables::acds.set(tables::users.get(acd, "id").to_int(), "agents", "199 201");
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "91", 0)), "q");
  tables::users.set(acd, "dial_plan", "");
  tables::domains.set(d, "default_dialplan", "");
  EXPECT_EQ(s(dial_plan_entry_cmc(caller, "91", 0)), "");
}

}  // namespace
}  // namespace vantrel
