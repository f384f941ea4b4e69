// What the digits typed at an auto attendant decide, routing to the dialled
// text and fax-tone detection.

#include "apps/attendant/digit_matching.h"

#include <string>
#include <utility>
#include <vector>

#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;

struct digits_case {
  char const* name;
  std::vector<std::pair<char const*, char const*>> columns;  // of the attendant
  char const* mb_prefix;
  char const* voicemail;
  std::vector<char const*> accounts;  // extensions beyond 100, 200, 300
  char const* keys;                   // each key in turn; "#" is not dialled
  char const* results;                // one letter per key, "-" = wait
  char const* target;                 // name of the final target, "" = 0
  char const* text;                   // the final dialled text
};

class digit_matching : public ringing_test, public ::testing::WithParamInterface<digits_case> {
 protected:
  void SetUp() override {
    tables::user_alias.clear();
    ringing_test::SetUp();
    tables::cobjs.set(call, "iu", decimal(aa), true);
  }
  static std::string name_of(int account) {
    if (account == 0) return "";
    return s(tables::user_alias.get(tables::users.get(account, "alias").to_int(), "name"));
  }
};

TEST_P(digit_matching, decides_after_each_key) {
  digits_case const& c = GetParam();
  for (auto const& [column, value] : c.columns) aa_set(column, value);
  tables::domains.set(domain, "mb_prefix", c.mb_prefix, true);
  tables::domains.set(domain, "voicemail", c.voicemail, true);
  for (char const* name : c.accounts) testing_rows::make_account(domain, name);
  attendant a(call, leg);
  std::string results;
  for (char const* k = c.keys; *k != 0; ++k) {
    str const key(std::string(1, *k).c_str());
    if (*k != '#') a.target_text = str_format("%s%s", str::arg_str(a.target_text), str::arg_str(key));
    str const r = attendant_match_digits(a, key);
    results += r.empty() ? "-" : s(r);
  }
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(name_of(a.target_account), c.target);
  EXPECT_EQ(s(a.target_text), c.text);
}

digits_case const digit_cases[] = {
    {"three_digits", {{"completion", "3"}}, "", "", {}, "123", "--c", "", "123"},
    {"three_digits_account", {{"completion", "3"}}, "", "", {"123"}, "123", "--c", "123", "123"},
    {"longer_entry_waits",
     {{"completion", "3"}, {"input_0", "1234"}, {"code_0", "200"}},
     "", "", {}, "1234", "---r", "", "200"},
    {"mailbox_prefix", {{"completion", "3"}}, "8", "", {"41"}, "841", "--m", "41", "841"},
    {"prefix_adds_length", {{"completion", "3"}}, "8", "", {}, "8123", "---c", "", "8123"},
    {"prefix_with_external_voicemail", {{"completion", "3"}}, "8", "mail.example", {"41"}, "8410",
     "---c", "", "8410"},
    {"pound_completes", {{"completion", "pound"}}, "", "", {}, "200#", "---c", "200", "200"},
    {"pound_without_account", {{"completion", "pound"}}, "", "", {}, "9#", "-c", "", "9"},
    {"automatic_short_first", {}, "", "", {"10"}, "10", "-c", "10", "10"},
    {"automatic_longer", {}, "", "", {}, "100", "--c", "100", "100"},
    {"automatic_no_alias", {}, "", "", {}, "9", "c", "", "9"},
    {"excluded_never_target", {{"completion", "3"}, {"excluded", "  300  200 "}}, "", "", {},
     "200", "--c", "", "200"},
    {"entry_code", {{"input_0", "0"}, {"code_0", "100"}}, "", "", {}, "0", "r", "", "100"},
    {"pound_entry", {{"input_4", "5#"}, {"code_4", "200"}}, "", "", {}, "5#", "-r", "", "200"},
    {"pattern_entry",
     {{"completion", "3"}, {"input_2", "9xx"}, {"code_2", "55*"}},
     "", "", {}, "912", "--r", "", "55912"},
    {"star_is_pattern", {{"completion", "2"}, {"input_0", "9*"}, {"code_0", "300"}}, "", "", {},
     "9", "r", "", "300"},
    {"star_is_key",
     {{"completion", "2"}, {"special_key", "false"}, {"input_0", "9*"}, {"code_0", "300"}},
     "", "", {}, "95", "-c", "", "95"},
    {"equal_entry_without_code", {{"completion", "2"}, {"input_0", "12"}}, "", "", {}, "12", "--",
     "", "12"},
    {"name_trigger", {{"completion", "2"}, {"name_trigger", "55"}}, "", "", {}, "55", "-n", "",
     "55"},
    {"empty_trigger", {{"completion", "1"}, {"name_trigger", ""}}, "", "", {}, "5", "c", "", "5"},
};

INSTANTIATE_TEST_SUITE_P(cases, digit_matching, ::testing::ValuesIn(digit_cases),
                         [](::testing::TestParamInfo<digits_case> const& p) { return std::string(p.param.name); });

class digit_actions : public digit_matching {};

TEST_F(digit_actions, external_voicemail_logs_and_ignores_the_prefix) {
  tables::domains.set(domain, "mb_prefix", "8", true);
  tables::domains.set(domain, "voicemail", "mail.example", true);
  testing_rows::make_account(domain, "41");
  attendant a(call, leg);
  a.target_text = str("841");
  testing_config::start_log_capture();
  // "41" is no mailbox here; an account name still begins with it.
  EXPECT_EQ(s(attendant_match_digits(a, str("1"))), "");
  EXPECT_EQ(a.target_account, 0);
  EXPECT_TRUE(testing_config::has_line(
      testing_config::logged_messages(),
      "Mailbox prefix ignored because external voicemail in use"));
}

TEST_F(digit_actions, language_entry_toggles_and_clears) {
  aa_set("input_1", "1");
  aa_set("prompt_1", "lang");
  aa_set("first_lang", "en");
  aa_set("second_lang", "de");
  tables::cobjs.set(call, "lang", "en", true);
  for (char const* expected : {"de", "en", "de"}) {
    attendant a(call, leg);
    a.target_text = str("1");
    EXPECT_EQ(s(attendant_match_digits(a, str("1"))), "l");
    EXPECT_EQ(s(a.target_text), "");
    EXPECT_EQ(s(tables::cobjs.get(call, "lang")), expected);
  }
}

TEST_F(digit_actions, routes_and_lets_go_of_the_call) {
  tables::legs.set(leg, "ext", decimal(caller), true);
  requests();
  attendant a(call, leg);
  a.account = aa;
  a.target_text = str("200");
  attendant_route_dialled(a);
  EXPECT_EQ(a.cobj, 0);
  EXPECT_EQ(calls("routed|"), std::vector<std::string>{"routed|" + std::to_string(call) + "|" +
                                                       std::to_string(called) + "|0"});
  // Fax detection goes off first.
  EXPECT_EQ(requests_of(requests(), "FaxDetection").size(), 1u);
}

TEST_F(digit_actions, fax_detection_only_with_an_f_entry) {
  for (char const* input : {"", "1", "F", "1f"}) {
    SCOPED_TRACE(input);
    aa_set("input_7", input);
    requests();
    attendant a(call, leg);
    attendant_arm_fax_detection(a);
    bool const wanted = std::string(input).find_first_of("fF") != std::string::npos;
    EXPECT_EQ(requests_of(requests(), "FaxDetection").size(), wanted ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vantrel
