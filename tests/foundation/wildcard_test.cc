#include "foundation/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(wildcard_matcher, table) {
  struct row {
    char const* pattern;
    char const* text;
    int want;
  };
  row const rows[] = {
      {"", "", 1},          {"", "a", 0},         {"*", "", 1},          {"%", "", 1},
      {"$", "", 0},         {"?", "", 0},         {"[0-9]", "", 0},      {"%", "12#*", 1},
      {"%", "+49-30", 1},   {"%", "12a", 0},      {"%", "a", 0},         {"%a", "12a", 1},
      {"1%2", "12", 1},     {"1%2", "1342", 1},   {"1%2", "1x2", 0},     {"$$$", "123", 1},
      {"$$$", "+4-", 1},    {"$$$", "12", 0},     {"$$$", "1234", 0},    {"$$$", "12a", 0},
      {"+49*", "+49", 1},   {"+49*", "+4930", 1}, {"0[1-9]*", "0301", 1}, {"0[1-9]*", "0001", 0},
      {"0[1-9]*", "0", 0},  {"[a-a]", "a", 0},    {"[9-0]", "5", 0},     {"[a-]", "a", 0},
      {"[-a]", "-", 1},     {"[-a]", "a", 1},     {"[]", "]", 0},        {"[]a]", "a", 0},
      {"[]a]", "]", 0},     {"[abc", "a", 0},     {"[x-z1]", "1", 1},    {"[x-z1]", "y", 1},
      {"[x-z1]", "z", 1},   {"[x-z1]", "w", 0},   {"\\*", "*", 1},       {"\\*", "a", 0},
      {"\\$1", "$1", 1},    {"12\\", "12", 1},    {"12\\", "12\\", 0},   {"12\\", "123", 0},
      {"abc", "ABC", 0},    {"a?c", "abc", 1},    {"a*c", "abxyzc", 1},  {"a*c", "abxyzd", 0},
      {"*%*", "ab", 1},     {"[a-c]x", "bx", 1},  {"[^a]", "^", 1},      {"[\\]", "\\", 1},
      // A range stops the set as soon as it is read backwards.
      {"[z-ab]", "b", 0},
      // Bytes from 0x80 lie below every ASCII character inside ranges.
      {"[\x80-a]", "\xE4", 1}, {"[a-\x80]", "b", 0},
  };
  for (row const& r : rows) {
    EXPECT_EQ(wildcard_match(str(r.text), str(r.pattern)), r.want)
        << "pattern '" << r.pattern << "' text '" << r.text << "'";
  }
}

// Patterns that take exponential time when every split point is retried.
TEST(wildcard_matcher, no_exponential_backtracking) {
  std::string text(3000, '1');
  EXPECT_EQ(wildcard_match(str(text), str("*1*1*1*1*1*1*1*1*1*1*1*1*x")), 0);
  EXPECT_EQ(wildcard_match(str(text), str("%1%1%1%1%1%1%1%1%1%1%1%1%x")), 0);
  EXPECT_EQ(wildcard_match(str(text + "x"), str("*1*1*1*1*1*1*1*1*1*1*1*1*x")), 1);
  EXPECT_EQ(wildcard_match(str(text), str("%")), 1);
  // Beyond the size bound the matcher answers 0 without work.
  EXPECT_EQ(wildcard_match(str(std::string(1 << 20, '1')), str(std::string(64, '*'))), 0);
}

// The matcher written as plain recursion over the tails of text and pattern,
// step for step as the rules read; fine for short inputs.
int reference_match(std::string const& t, std::string const& p) {
  auto at = [](std::string const& s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
  auto tail = [](std::string const& s, size_t i) { return i < s.size() ? s.substr(i) : std::string(); };
  auto dial = [](int c) { return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == '-'; };
  if (p.empty()) return t.empty();
  int c = at(t, 0);
  switch (p[0]) {
    case '$':
      return dial(c) ? reference_match(tail(t, 1), tail(p, 1)) : 0;
    case '%':
      for (size_t n = 0; n <= t.size(); ++n) {
        if (reference_match(tail(t, n), tail(p, 1))) return 1;
        if (!dial(at(t, n))) return 0;
      }
      return 0;
    case '*':
      for (size_t n = 0; n <= t.size(); ++n) {
        if (reference_match(tail(t, n), tail(p, 1))) return 1;
      }
      return 0;
    case '?':
      return t.empty() ? 0 : reference_match(tail(t, 1), tail(p, 1));
    case '[': {
      size_t close = p.find(']');
      if (close == std::string::npos || close == 1) return 0;
      std::string members = p.substr(1, close - 1);
      std::string rest = tail(p, close + 1);
      for (size_t k = 0; k < members.size();) {
        if (at(members, k + 1) == '-') {
          int low = static_cast<signed char>(members[k]);
          int high = static_cast<signed char>(at(members, k + 2));
          if (!(low < high)) return 0;
          if (low <= static_cast<signed char>(c) && static_cast<signed char>(c) <= high) {
            return reference_match(tail(t, 1), rest);
          }
          k += 3;
        } else {
          if (static_cast<unsigned char>(members[k]) == c) return reference_match(tail(t, 1), rest);
          k += 1;
        }
      }
      return 0;
    }
    case '\\':
      return at(p, 1) == c ? reference_match(tail(t, 1), tail(p, 2)) : 0;
    default:
      return static_cast<unsigned char>(p[0]) == c ? reference_match(tail(t, 1), tail(p, 1)) : 0;
  }
}

TEST(wildcard_matcher, agrees_with_plain_recursion) {
  char const pattern_chars[] = "$%*?[]-\\1a#\x90";
  char const text_chars[] = "1a#-]\\\x90";
  unsigned seed = 12345;
  auto next = [&seed]() { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    std::string p, t;
    for (unsigned k = next() % 7; k > 0; --k) p += pattern_chars[next() % (sizeof pattern_chars - 1)];
    for (unsigned k = next() % 6; k > 0; --k) t += text_chars[next() % (sizeof text_chars - 1)];
    ASSERT_EQ(wildcard_match(str(t), str(p)), reference_match(t, p)) << "pattern '" << p << "' text '" << t << "'";
  }
}

struct fake_uri {
  str user, host;
  str get_user() const { return user; }
  str get_host() const { return host; }
};

int lookup_domain(str const& host) { return host == "example.com" ? 7 : 0; }

TEST(wildcard_matcher, uri_patterns) {
  fake_uri uri{str("100"), str("example.com")};
  EXPECT_EQ(wildcard_match_uri(uri, str("t:1*"), 7), 0);  // no lookup installed
  wildcard_hook.install({.domain_of_host = lookup_domain});
  EXPECT_EQ(wildcard_match_uri(uri, str("t:1*"), 7), 1);
  EXPECT_EQ(wildcard_match_uri(uri, str("t:2*"), 7), 0);
  EXPECT_EQ(wildcard_match_uri(uri, str("x:1*"), 7), 0);
  EXPECT_EQ(wildcard_match_uri(uri, str("t:1*"), 8), 0);
  fake_uri upper{str("100"), str("Example.COM")};
  EXPECT_EQ(wildcard_match_uri(upper, str("t:1*"), 7), 1);  // the lookup sees "example.com"
  fake_uri other{str("100"), str("other.org")};
  EXPECT_EQ(wildcard_match_uri(other, str("t:1*"), 7), 0);
  wildcard_hook.reset();
}

}  // namespace
}  // namespace vantrel
