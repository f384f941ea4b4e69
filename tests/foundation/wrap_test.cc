#include "foundation/wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }

// Undoes RFC 5545 folding: every CR LF followed by one blank goes away.
std::string unfold(std::string s) {
  for (size_t at; (at = s.find("\r\n ")) != std::string::npos;) s.erase(at, 3);
  return s;
}

TEST(line_wrapping, break_lines) {
  EXPECT_EQ(text(break_lines(str("\r\n"), 72)), "\r\n");
  EXPECT_EQ(text(break_lines(str("one two three"), 8)), "one two\r\nthree\r\n");
  EXPECT_EQ(text(break_lines(str("  - alpha beta gamma"), 14)), "  - alpha beta\r\n    gamma\r\n");
  EXPECT_EQ(text(break_lines(str("o item one two"), 9)), "o item\r\n  one two\r\n");
  std::string word(80, 'w');
  EXPECT_EQ(text(break_lines(str(word + " tail"), 72)), word + "\r\ntail\r\n");
  EXPECT_EQ(text(break_lines(str("a\nb"), 72)), "a\r\nb\r\n");
  std::string long_line;
  for (int i = 0; i < 40; ++i) long_line += "word ";
  str wrapped = break_lines(str(long_line), 72);
  for (str rest = wrapped; !rest.empty();) EXPECT_LE(rest.cut_line().length(), 72);
}

// An indent wider than the line must not keep the wrap from ending.
TEST(line_wrapping, indent_wider_than_the_line) {
  std::string indented = std::string(30, ' ') + "- abc def ghi";
  str out = break_lines(str(indented), 10);
  EXPECT_FALSE(out.empty());
  EXPECT_NE(text(out).find("ghi"), std::string::npos);
  EXPECT_EQ(text(break_lines(str("abc def"), 0)), "abc\r\ndef\r\n");
  EXPECT_EQ(text(break_lines(str("abc def"), -5)), "abc\r\ndef\r\n");
}

TEST(line_wrapping, fold_lines_rfc5545) {
  std::string t59(59, 'x');
  EXPECT_EQ(text(fold_lines(str(t59), 60)), t59);
  std::string t60(60, 'x');
  EXPECT_EQ(text(fold_lines(str(t60), 60)), t60);  // fits: no empty fold line
  std::string t61(61, 'x');
  EXPECT_EQ(text(fold_lines(str(t61), 60)), t60 + "\r\n x");
  std::string t70 = std::string(50, 'a') + " " + std::string(19, 'b');
  EXPECT_EQ(text(fold_lines(str(t70), 60)), std::string(50, 'a') + "\r\n  " + std::string(19, 'b'));

  std::string mixed;
  for (int i = 0; i < 30; ++i) mixed += "DESCRIPTION\xC3\xA4\xE2\x82\xAC word ";
  mixed += std::string(200, 'z');
  for (int w : {3, 7, 60, 75}) {
    std::string folded = text(fold_lines(str(mixed), w));
    EXPECT_EQ(unfold(folded), mixed) << w;
    size_t start = 0;
    for (size_t end; (end = folded.find("\r\n", start)) != std::string::npos; start = end + 2) {
      EXPECT_LE(end - start, static_cast<size_t>(w < 4 ? 4 : w)) << w;  // a 3-byte character and the fold blank
      EXPECT_NE(static_cast<unsigned char>(folded[end + 3]) & 0xC0, 0x80u) << w;  // not mid-character
    }
  }
  EXPECT_EQ(text(fold_lines(str("abcdef"), 0)), "abc\r\n de\r\n f");
}

}  // namespace
}  // namespace vantrel
