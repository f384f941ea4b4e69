// The texts of the web pages: escapes (also read back by python3's own
// parsers over every byte value), form data, content types, keypad digits,
// CSV and the language choice.
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <string>

#include "foundation/text_helpers.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }
str bytes(std::string const& s) { return str(s.data(), static_cast<int>(s.size())); }

struct row {
  std::string in;
  std::string out;
};

template <class fn>
void check_table(char const* name, fn f, std::initializer_list<row> rows) {
  for (row const& r : rows) EXPECT_EQ(text(f(bytes(r.in))), r.out) << name << " of " << r.in;
}

TEST(text_helpers_web, escapes) {
  check_table("html_attr_escape", html_attr_escape,
              {{"", ""},
               {"a\"b<c>d&e'f", "a&#34;b&#60;c&#62;d&#38;e&#39;f"},
               {"  two\r\nlines ", "  two\r\nlines "},  // blanks and breaks stay
               {"&#38;", "&#38;#38;"}});
  check_table("js_escape", js_escape,
              {{"say \"hi\"\n", "say \\042hi\\042\\012"},
               {"<a href='x'>&", "\\074a href=\\047x\\047\\076\\046"},
               {std::string("\0\x1f \x7f\xff", 5), std::string("\\000\\037 \x7f\xff")},
               // A backslash would join the next byte (or the closing quote).
               {"back\\slash", "back\\134slash"}});
  check_table("escape_json_string", escape_json_string,
              {{"plain", "plain"},
               {"a\"b\\c", "a\\\"b\\\\c"},
               {std::string("\0\t\n\x1f", 4), "\\u0000\\u0009\\u000a\\u001f"},
               {"\xc3\xa4\x7f", "\xc3\xa4\x7f"}});
  check_table("url_encode", url_encode,
              {{" ~\xe4", "+%7e%e4"},
               {"Az09_.-", "Az09_.-"},
               {"a=b&c/d", "a%3db%26c%2fd"},
               {std::string("\0", 1), "%00"}});
  EXPECT_EQ(text(html_char_ref(0)), "&#0;");
  EXPECT_EQ(text(html_char_ref(39)), "&#39;");
  EXPECT_EQ(text(html_char_ref(255)), "&#255;");
  EXPECT_EQ(text(octal_escape(0)), "\\000");
  EXPECT_EQ(text(octal_escape(34)), "\\042");
  EXPECT_EQ(text(octal_escape(255)), "\\377");
}

// Every byte value through the attribute and JSON escapes, read back by
// python3's HTML parser and JSON reader: what they read is the original.
TEST(text_helpers_web, escapes_read_back_by_python) {
  temp_folder folder;
  ASSERT_TRUE(folder.ok());
  std::string all;
  for (int b = 0; b < 256; b++) all += static_cast<char>(b);
  str const original = bytes(all);
  {
    std::ofstream(folder.path + "/attr", std::ios::binary)
        << "<a title=\"" << text(html_attr_escape(original)) << "\">";
    std::ofstream(folder.path + "/json", std::ios::binary)
        << "\"" << text(escape_json_string(original)) << "\"";
    std::ofstream(folder.path + "/original", std::ios::binary) << all;
  }
  std::string const script =
      "import sys, json, html.parser\n"
      "d = sys.argv[1]\n"
      "orig = open(d + '/original', 'rb').read()\n"
      "class P(html.parser.HTMLParser):\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        self.value = dict(attrs)['title']\n"
      "p = P(convert_charrefs=True)\n"
      "p.feed(open(d + '/attr', 'rb').read().decode('latin-1'))\n"
      "attr = p.value.encode('latin-1')\n"
      "js = json.loads(open(d + '/json', 'rb').read().decode('latin-1')).encode('latin-1')\n"
      "print('attr', 'same' if attr == orig else 'differs', 'json',\n"
      "      'same' if js == orig else 'differs')\n";
  std::ofstream(folder.path + "/check.py") << script;
  std::string out;
  FILE* p = popen(("python3 " + folder.path + "/check.py " + folder.path + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  EXPECT_EQ(out, "attr same json same\n");
}

TEST(text_helpers_web, decode_query_lines) {
  check_table("decode_query_lines", decode_query_lines,
              {{"a=1&b=x%3Dy", "a:1\nb:x=y"},
               {"name=J+Doe%26Co", "name:J Doe&Co"},
               {"x=%4a%4A", "x:JJ"},
               {"x=%zz", "x: "},    // non-hex digits count as 32
               {"x=%4", "x:%4"},    // "%" among the last two bytes is kept
               {"x=%", "x:%"},
               {"%e4%FF", "\xe4\xff"}});
}

TEST(text_helpers_web, types_and_keypad) {
  check_table("mime_type_of", mime_type_of,
              {{"logo.gif", "image/gif"},
               {"a/b.jpg", "image/jpeg"},
               {"x.png", "image/png"},
               {"x.tif", "image/tiff"},
               {"x.bmp", "image/bmp"},
               {"favicon.ico", "image/x-icon"},
               {"s.css", "text/css"},
               {"m.wav", "audio/wav"},
               {"X.JPG", "application/octet-stream"},
               {"x.jpeg", "application/octet-stream"},
               {"gif", "application/octet-stream"},
               {"", "application/octet-stream"}});
  check_table("name_to_keypad_digits", name_to_keypad_digits,
              {{"Bob 7", "26200"},
               {"abcdefghijklmnopqrstuvwxyz", "22233344455566677778889999"},
               {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "22233344455566677778889999"},
               {"\xe4-*#", "0000"},
               {"", ""}});
  EXPECT_EQ(text(braces_to_empty(str("{}"))), "");
  EXPECT_EQ(text(braces_to_empty(str("{ }"))), "{ }");
  EXPECT_EQ(text(braces_to_empty(str("text"))), "text");
}

TEST(text_helpers_web, csv) {
  struct {
    std::string text;
    char separator;
  } const separators[] = {
      {"a;b,c", ';'},       {"a,b;c", ','},          {"a\tb,c", '\t'},
      {"abc\nx,y", ';'},    {"abc", ';'},            {"", ';'},
      {"\"a,b\",c", ','},   {"\"a;b\"\tc", '\t'},    {"\"a\\\",b\"\tc", '\t'},
      {"\"a\"x,b", ';'},    {"\"a\nb\",c", ';'},     {"\"\",x", ','},
  };
  for (auto const& c : separators) {
    EXPECT_EQ(csv_separator(bytes(c.text)), c.separator) << c.text;
  }

  // Records: a LF inside quotes is part of the field; CR LF ends are trimmed.
  str buffer("first,\"two\nlines\"\r\nsecond,\"a\"\"b\"\r\n\r\nlast");
  EXPECT_EQ(text(csv_next_line(buffer)), "first,\"two\nlines\"");
  EXPECT_EQ(text(csv_next_line(buffer)), "second,\"a\"\"b\"");
  EXPECT_EQ(text(csv_next_line(buffer)), "");
  EXPECT_EQ(text(csv_next_line(buffer)), "last");
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(text(csv_next_line(buffer)), "");

  struct {
    std::string record;
    char separator;
    std::string field;
    std::string rest;
  } const fields[] = {
      {"\"x\"\"y\"z;w", ';', "x\"y", "w"},  // bytes after the closing quote are lost
      {"a;b;c", ';', "a", "b;c"},
      {" a ,b", ',', " a ", "b"},
      {"last", ',', "last", ""},
      {"\"open,end", ',', "open,end", ""},
      {"\"q\"", ',', "q", ""},
      {";x", ';', "", "x"},
      {"", ';', "", ""},
  };
  for (auto const& c : fields) {
    str record = bytes(c.record);
    EXPECT_EQ(text(csv_next_field(record, c.separator)), c.field) << c.record;
    EXPECT_EQ(text(record), c.rest) << c.record;
  }

  struct {
    std::string field;
    std::string quoted;
  } const quotes[] = {
      {"  plain", "  plain"}, {"a,b", "\"a,b\""},       {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {"semi;colon", "semi;colon"},
  };
  for (auto const& c : quotes) EXPECT_EQ(text(csv_quote(bytes(c.field), ',')), c.quoted);

  // A quoted field read back gives the original.
  str line = csv_quote(str("a \"b\", c"), ',') + ",next";
  EXPECT_EQ(text(csv_next_field(line, ',')), "a \"b\", c");
  EXPECT_EQ(text(line), "next");
}

TEST(text_helpers_web, language_and_headers) {
  struct {
    char const* list;
    char const* wanted;
    char const* result;
  } const languages[] = {
      {"en de fr", "de", "de"}, {"en de fr", "it", "en"}, {"  de  en", "en", "en"},
      {"de en", "", "de"},      {"", "de", ""},
  };
  for (auto const& c : languages) {
    str result("stale");
    pick_web_language(str(c.list), str(c.wanted), result);
    EXPECT_EQ(text(result), c.result) << c.list << " / " << c.wanted;
  }

  str const head(
      "GET / HTTP/1.1\r\nHost: pbx\r\nif-modified-since:  Tue, 05 Mar 2013 10:00:00 GMT \t\r\n\r\n");
  EXPECT_EQ(text(if_modified_since(head)), "Tue, 05 Mar 2013 10:00:00 GMT");
  EXPECT_EQ(text(if_modified_since(str("GET / HTTP/1.1\r\nHost: pbx\r\n\r\n"))), "");
}

}  // namespace
}  // namespace vantrel
