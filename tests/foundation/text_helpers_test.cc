#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }

TEST(text_helpers_lists, split_and_join) {
  auto fields = split_list(str(",a,,b,"), ',');
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(text(fields[0]), "a");
  EXPECT_EQ(text(fields[1]), "b");
  EXPECT_TRUE(split_list(str(), ',').empty());
  EXPECT_TRUE(split_list(str(",,,"), ',').empty());
  ASSERT_EQ(split_list(str(" a\r\n"), ',').size(), 1u);
  EXPECT_EQ(text(split_list(str(" a\r\n"), ',')[0]), " a\r\n");

  EXPECT_EQ(text(join_list({str(), str("a"), str(), str("b")}, ',')), "a,,b");
  EXPECT_TRUE(join_words({}).empty());
  auto set = split_set(str("b a b"), ' ');
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(text(join_set(set)), "a b");
  EXPECT_EQ(text_list_contains(str("x,y"), str("y"), ','), 1);
  EXPECT_EQ(text_list_contains(str("x,y"), str("Y"), ','), 0);
  EXPECT_EQ(word_in_list(str("any"), str()), 1);
  EXPECT_EQ(word_in_list(str("b"), str("a  b")), 1);
  EXPECT_EQ(word_in_list(str("c"), str("a b")), 0);
}

TEST(text_helpers_views, trim_and_compare_without_case) {
  EXPECT_EQ(trim_blank_view(" \t x y\r\n"), "x y");
  EXPECT_EQ(trim_blank_view(" \r\n"), "");
  EXPECT_EQ(trim_blank_view(""), "");
  struct row {
    char const* a;
    char const* b;
    bool equal;
  } const rows[] = {
      {"Content-Length", "content-length", true}, {"L", "l", true}, {"", "", true},
      // Only letters fold: '-' is not CR with its case bit set, '@' not '`'.
      {"content\rlength", "content-length", false}, {"@", "`", false}, {"ab", "abc", false},
  };
  for (auto const& r : rows) EXPECT_EQ(equal_nocase_view(r.a, r.b), r.equal) << r.a << "/" << r.b;
}

TEST(text_helpers_lists, host_and_port) {
  struct row {
    char const* in;
    char const* host;
    char const* port;
    char const* address_host;
  };
  row const rows[] = {
      {"[::1]:514", "::1", "514", "::1"},
      {"syslog.example", "syslog.example", "", "syslog.example"},
      {" 10.0.0.1 : 514 ", "10.0.0.1", "514", "10.0.0.1"},
      {" host ", " host ", "", "host"},
      {"fe80::1", "fe80", ":1", "fe80"},
      {"[fe80::1", "fe80::1", "", "fe80::1"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(text(host_of_hostport(str(r.in))), r.host) << r.in;
    EXPECT_EQ(text(port_of_hostport(str(r.in))), r.port) << r.in;
    EXPECT_EQ(text(address_host_part(str(r.in))), r.address_host) << r.in;
    EXPECT_EQ(text(address_port_part(str(r.in))), r.port) << r.in;
  }
}

TEST(text_helpers_numbers, increment_and_seconds) {
  struct row {
    char const* in;
    char const* want;
  };
  row const rows[] = {{"0", "1"}, {"9", "10"},  {"41", "42"}, {"199", "200"}, {"99", "100"},
                      {"", "1"},  {"a9", "a9"}, {"ab", "ab"}, {"x19", "x20"}, {"x99", "x99"}};
  for (row const& r : rows) EXPECT_EQ(text(increment_number_text(str(r.in))), r.want) << r.in;
  EXPECT_EQ(ms_text_to_seconds(str("1499")), 1);
  EXPECT_EQ(ms_text_to_seconds(str("1500")), 2);
  EXPECT_EQ(ms_text_to_seconds(str()), 0);
  EXPECT_EQ(ms_text_to_seconds(str("-1600")), -1);
  struct duration {
    char const* text;
    int64_t seconds;
  } const durations[] = {{"", 0},        {" \t", 0},      {"90", 90},  {"45s", 45},
                         {"10m", 600},   {" 2 h\r\n", 7200}, {"7d", 604800},
                         {"2w", 1209600}, {"5D", 5},        {"0", 0},    {"d", 0}};
  for (duration const& d : durations) {
    EXPECT_EQ(parse_duration_text(str(d.text)), d.seconds) << d.text;
  }
}

TEST(text_helpers_encodings, utf8_utf16_and_html) {
  EXPECT_EQ(utf8_to_utf16(str("\xC3\xA4")), str("\xE4\x00", 2));
  EXPECT_TRUE(utf8_to_utf16(str("\xF0\x9F\x98\x80")).empty());
  EXPECT_EQ(utf8_to_utf16(str("a\xE2\x82\xAC")), str("a\x00\xAC\x20", 4));
  EXPECT_EQ(utf8_to_utf16(str("\x80\xFF")), str("\x80\x00\xFF\x00", 4));
  EXPECT_TRUE(utf8_to_utf16(str("\xC3"
                                "a"))
                  .empty());  // both bytes dropped
  EXPECT_EQ(utf16_to_utf8(str("\xE4\x00", 2)), str("\xC3\xA4"));
  EXPECT_EQ(utf16_to_utf8(str("A")), str("A"));  // odd byte pairs with a zero
  EXPECT_EQ(utf16_unit_to_utf8(0), str("\x00", 1));
  EXPECT_EQ(utf16_unit_to_utf8(0x7FF), str("\xDF\xBF"));
  EXPECT_EQ(utf16_unit_to_utf8(0xD83D), str("\xED\xA0\xBD"));
  EXPECT_EQ(utf16_unit_to_utf8(0xFFFF), str("\xEF\xBF\xBF"));
  EXPECT_EQ(utf16_unit_to_utf8(0x10000), str("\xF0\x90\x80\x80"));
  EXPECT_EQ(utf16_unit_to_utf8(0x1F600), str("\xF0\x9F\x98\x80"));
  EXPECT_EQ(utf16_unit_to_utf8(0x10FFFF), str("\xF4\x8F\xBF\xBF"));
  EXPECT_EQ(utf16_unit_to_utf8(0x110000), str("\xEF\xBF\xBD"));
  EXPECT_EQ(text(utf8_to_html_entities(str("<\xC3\xA4&\xE2\x82\xAC"))), "<&#228;&&#8364;");
  EXPECT_EQ(text(utf8_to_html_entities(str("\xF0\x9F\x98\x80"))), "&#128512;");
  EXPECT_EQ(
      text(html_element_text(str("<html><TITLE lang=x>My Page</TITLE></html>"), str("title"))),
      "my page");
  EXPECT_TRUE(html_element_text(str("</title><title>"), str("title")).empty());
  EXPECT_TRUE(html_element_text(str("<title"), str("title")).empty());
}

TEST(text_helpers_encodings, html_escape) {
  struct {
    char const* in;
    char const* out;
  } const cases[] = {
      {"", ""},
      {"a<b>&c", "a&#60;b&#62;&#38;c"},
      {"&#60;", "&#38;#60;"},  // a reference in the text is text
      // Quotes too: a text put into a quoted attribute cannot end it.
      {"\"quoted\" 'single'", "&#34;quoted&#34; &#39;single&#39;"},
      {"one\r\ntwo\nthree\rfour\n\rfive", "one<br>\ntwo<br>\nthree<br>\nfour<br>\nfive"},
      // Any two line-break bytes in a row are one break; a third starts another.
      {"a\n\nb", "a<br>\nb"},
      {"a\r\rb", "a<br>\nb"},
      {"\n\n\n", "<br>\n<br>\n"},
      {"  lead", "&nbsp;&nbsp;lead"},
      {"x\n  y  z ", "x<br>\n&nbsp;&nbsp;y  z "},
      {"  x\r\n y", "&nbsp;&nbsp;x<br>\n&nbsp;y"},
      {"\t tab", "\t tab"},  // only blanks count
  };
  for (auto const& c : cases) EXPECT_EQ(text(html_escape(str(c.in))), c.out) << c.in;
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(foundation_text_helpers, safe_file_names) {
  struct {
    std::string name;
    bool safe;
  } const cases[] = {
      {"phone.cfg", true},       {" phone.cfg \r\n", true}, {"dir/file.xml", true},
      {"a.cfg?mac=1&x=2", true}, {"c:", true},              {"c::", true},
      {":x", true},              {"", false},               {" \t", false},
      {"../x", false},           {"/etc/x", false},         {".hidden", false},
      {"a/../b", false},         {"C:x", false},            {"\\x", false},
      {"a::b", false},           {"c:x", false},            {"c:\\x", false},
      {std::string("a\0b", 3), false},                      {"a\x01" "b", false},
      {"a\tb", false},           {"a\x7f" "b", true},
  };
  for (auto const& c : cases)
    EXPECT_EQ(is_safe_file_name(str(c.name.data(), static_cast<int>(c.name.size()))), c.safe)
        << c.name;
}

}  // namespace
}  // namespace vantrel
