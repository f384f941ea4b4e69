// Lines and header fields: breaks of every convention, folding, lookup and
// replacement of name lines.

#include <gtest/gtest.h>

#include <string>

#include "foundation/str.h"

namespace vantrel {
namespace {

str bytes(std::string const& s) { return str(s.data(), static_cast<int>(s.size())); }
std::string text(str const& s) { return std::string(s.view()); }

TEST(str_lines, line_n_for_every_break_convention) {
  struct {
    char const* in;
    int n;
    char const* want;
  } cases[] = {
      {"a\r\nb", 1, "b"}, {"a\n\rb", 1, "b"},   {"a\r\rb", 1, ""},      {"a\r\rb", 2, "b"},
      {"a\nb\n", 1, "b"}, {"a\nb\n", 2, ""},    {"a", 0, "a"},          {"a", 1, ""},
      {"\r\nx", 0, ""},   {"x\n\ny", 2, "y"},   {"a\r\n\r\nb", 2, "b"}, {"a\rb\nc", 2, "c"},
  };
  for (auto const& c : cases) EXPECT_EQ(text(bytes(c.in).line(c.n)), c.want) << c.in << " " << c.n;
}

TEST(str_lines, folding_joins_crlf_followed_by_blank_only) {
  str s("A: x\r\n y\r\nB: z");
  EXPECT_EQ(s.line_offset(1, 1) - s.buffer_start(), 10);  // the 'B'
  EXPECT_EQ(s.line_offset(1, 0) - s.buffer_start(), 6);   // the blank
  str lf("A: x\n y");
  EXPECT_EQ(lf.line_offset(1, 1) - lf.buffer_start(), 5);  // LF + blank is a break
  EXPECT_EQ(s.line_offset(0, 1), s.buffer_start());
  EXPECT_EQ(s.line_offset(9, 1), s.buffer_end());
}

TEST(str_lines, cut_line_takes_lines_in_turn) {
  struct {
    char const* in;
    char const* first;
    char const* rest;
  } cases[] = {{"ab\r\ncd", "ab", "cd"}, {"ab\r\n", "ab", ""}, {"ab", "ab", ""}};
  for (auto const& c : cases) {
    str s(c.in);
    EXPECT_EQ(text(s.cut_line()), c.first);
    EXPECT_EQ(text(s), c.rest);
  }
  str s("x\n\ny");
  EXPECT_EQ(text(s.cut_line()), "x");
  EXPECT_EQ(text(s.cut_line()), "");
  EXPECT_EQ(text(s.cut_line()), "y");
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.cut_line().empty());
}

TEST(str_lines, find_line_and_line_value) {
  str block("Via: x\r\nContent-Length:  42\r\nSubject:\r\n continued\r\nNoColon\r\n\r\nAfter: 1\r\n");
  EXPECT_EQ(text(block.line_value("content-length", ':', str_whitespace)), "42");
  EXPECT_EQ(text(block.line_value("subject", ':', str_whitespace)), "continued");
  EXPECT_TRUE(block.line_value("nocolon", ':', str_whitespace).empty());
  EXPECT_TRUE(block.line_value("missing", ':', str_whitespace).empty());
  // Lookup goes on past the empty line that ends a header block.
  EXPECT_EQ(text(block.line_value("after", ':', str_whitespace)), "1");
  EXPECT_EQ(text(block.find_line("l", "content-length", ':', str_whitespace)),
            "Content-Length:  42");
  str settings("a=1\nb= 2 \n");
  EXPECT_EQ(text(settings.line_value("b", '=', str())), " 2 ");
}

TEST(str_lines, set_line_value_replaces_or_inserts_before_the_empty_line) {
  str headers("To: a\r\nNAME: old\r\n\r\nbody: x\r\n");
  EXPECT_EQ(text(headers.set_line_value("name", " ", "new", ':')),
            "To: a\r\nNAME: new\r\n\r\nbody: x\r\n");
  EXPECT_EQ(text(headers.set_line_value("Other", " ", "v", ':')),
            "To: a\r\nNAME: old\r\nOther: v\r\n\r\nbody: x\r\n");
  EXPECT_EQ(text(str("x=1\r\n").set_line_value("y", "", "2", '=')), "x=1\r\ny=2\r\n");
  EXPECT_EQ(text(str("x=1").set_line_value("y", "", "2", '=')), "x=1\r\ny=2\r\n");
  EXPECT_EQ(text(str().set_line_value("y", "", "2", '=')), "y=2\r\n");
  EXPECT_EQ(text(str("i: 1\r\n").set_line_value("l", "i", " ", "9", ':')), "i: 9\r\n");
}

}  // namespace
}  // namespace vantrel
