#include "foundation/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }

TEST(regex_engine, match_table) {
  struct row {
    char const* subject;
    char const* pattern;
    char const* want;
  };
  row const rows[] = {
      {"aaa", "a*a", "a"},
      {"aaa", "a*", "aaa"},
      {"a:b:c", ".*:", "a:"},
      {"abc", "(.*)", "abc"},
      {"alice:host", "(.*):(.*)", ""},
      {"alice:host", "([^:]*):(.*)", "alice:host"},
      {"b", "(a*)b", ""},
      {"b", "(a*)?b", "b"},
      {"ab", "ab|a", "ab"},
      {"ab", "a|ab", "a"},
      {"ABC", "[a-z]+", "ABC"},
      {"ABC", "abc", ""},
      {"x^a", "^a", "^a"},
      {"a$b", "a$b", "a$b"},
      {"abc", "x*", ""},
      {"abc", "^", ""},
      {"a^b", "^", "^"},
      {"xx", "x{,2}", "xx"},
      {"x", "x{,2}", ""},
      {"aaa", "a{2,1}", ""},
      {"abc", "[abc", ""},
      {"abc", "(abc", ""},
      {"ac", "ab*c", "ac"},
      {"", "", ""},
      {"abc", "", ""},
      {"123", "^12", "12"},
      {"a]b", "[]]", "]"},
      {"^x", "[\\^a]", "^"},
      {"q-", "[a\\-z]", "q"},
      {"Hello World", "W[a-z]+", "World"},
      {"aaaa", "a{2}", "aa"},
      {"aaaa", "a{2,}", "aaaa"},
      {"aaaa", "a{2,3}", "aaa"},
      {"abcabc", "(abc)+", "abcabc"},
      {"ab", "a{x}b", "b"},
      {"a{b", "a{b", "a{b"},
      {"a.b", "a\\.b", "a.b"},
      {"snom360/8.4", "snom3[0-9]+", "snom360"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(text(regex_match(str(r.subject), str(r.pattern), 1)), r.want)
        << "subject '" << r.subject << "' pattern '" << r.pattern << "'";
  }
}

TEST(regex_engine, substitution_table) {
  regex_escapes escapes;
  escapes['d'] = str("DOMAIN");
  struct row {
    char const* subject;
    char const* rule;
    char const* want;
  };
  row const rows[] = {
      {"alice:host", "!([^:]*):(.*)!\\2/\\1!", "host/alice"},
      {"123", "!^(1)?(.*)$!\\1!", "123"},
      {"aab", "!(a)+b!\\1\\2!", "aa"},
      {"ABC", "!abc!x!i", ""},
      {"ABC", "![a-z]+!x!i", "x"},
      {"ac", "!ab*c!x!", ""},
      {"9123", "!^9(.*)$!\\1!", "123"},
      {"8123", "!^9(.*)$!\\1!", ""},
      {"1923", "!9!x!", "x"},
      {"123", "^12", "12"},
      {"a", "!a!\\n!", "n"},
      {"a", "!a!\\0!", "0"},
      {"a", "!a!!", ""},
      {"x!a!!y", "!a!!", "!a!!"},
      {"100", "!(.*)!\\1@\\d!", "100@DOMAIN"},
      {"+4930", "/^\\+49(.*)$/0\\1/", "030"},
      {"", "", ""},
  };
  for (row const& r : rows) {
    EXPECT_EQ(text(regex_substitute(str(r.subject), str(r.rule), escapes)), r.want)
        << "subject '" << r.subject << "' rule '" << r.rule << "'";
  }
  EXPECT_EQ(regex_replace(str("a"), str("!a!x\\")), str("x\0", 2));
  EXPECT_EQ(text(regex_replace(str("100"), str("!(.*)!\\1@\\d!"))), "100@d");
}

TEST(regex_engine, rules_and_sets) {
  str pattern, replacement, flags;
  split_substitution_rule(str("!a!b!i!ignored"), pattern, replacement, flags);
  EXPECT_EQ(text(pattern), "a");
  EXPECT_EQ(text(replacement), "b");
  EXPECT_EQ(text(flags), "i");
  split_substitution_rule(str("#x"), pattern, replacement, flags);
  EXPECT_EQ(text(pattern), "x");
  EXPECT_TRUE(replacement.empty());
  EXPECT_TRUE(flags.empty());
  EXPECT_EQ(regex_set_contains('b', str("a-c"), 0), 1);
  EXPECT_EQ(regex_set_contains('B', str("a-c"), 0), 0);
  EXPECT_EQ(regex_set_contains('B', str("a-c"), 1), 1);
  EXPECT_EQ(regex_set_contains('b', str("^a-c"), 0), 0);
  EXPECT_EQ(regex_set_contains('-', str("a-"), 0), 1);
  EXPECT_EQ(regex_set_contains('b', str("c-a"), 0), 0);
  EXPECT_EQ(regex_set_contains(0xE4, str("\x80-z"), 0), 1);
}

TEST(regex_engine, enum_names) {
  EXPECT_EQ(text(enum_domain_name(str("+49 (30) 123"), str("d"))), "3.2.1.0.3.9.4.d");
  EXPECT_EQ(text(enum_domain_name(str("+1-800"), str("d"))), "0.0.8.1.d");
  EXPECT_TRUE(enum_domain_name(str("12a"), str("d")).empty());
  EXPECT_EQ(text(enum_domain_name(str("*#"), str("e164.arpa"))), "e164.arpa");
}

// Patterns whose trials nest without end give no match quickly.
TEST(regex_engine, bounded_work) {
  std::string subject(64, 'a');
  EXPECT_TRUE(regex_match(str(subject), str("a*a*a*a*a*a*a*a*a*a*a*a*b"), 1).empty());
  EXPECT_TRUE(regex_match(str(subject), str("(a|a)*(a|a)*(a|a)*(a|a)*b"), 1).empty());
  std::string deep(10000, '(');
  EXPECT_TRUE(regex_match(str("a"), str(deep + "a" + std::string(10000, ')')), 1).empty());
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "a*";
  EXPECT_TRUE(regex_match(str(subject), str(many + "b"), 1).empty());
  // Ordinary patterns on long subjects still match.
  std::string long_subject(5000, 'x');
  EXPECT_EQ(regex_match(str(long_subject + "@host"), str("@(.*)"), 1), str("@host"));
}

}  // namespace
}  // namespace vantrel
