#include "foundation/json_escape.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "foundation/format.h"

namespace vantrel {
namespace {

std::string bytes(str const& s) { return std::string(s.view()); }

TEST(json_escape_rules, table) {
  struct row {
    std::string in, want;
  };
  row const rows[] = {
      {"abc", "abc"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"\v", "\\u000B"},  // JSON has no \v escape
      {std::string("\0x", 2), "\\u0000x"},
      {"\x7F", "\\u007F"},
      {"\xC3\xA9", "\\u00E9"},
      {"\xE2\x82\xAC", "\\u20AC"},
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},  // beyond the BMP: surrogate pair
      {"\xF4\x8F\xBF\xBF", "\\uDBFF\\uDFFF"},
      // Malformed UTF-8 never swallows the bytes after it.
      {"\xC3\"", "\\u00C3\\\""},
      {"\xF0" "ab\"", "\\u00F0ab\\\""},
      {"\x80", "\\u0080"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(bytes(json_escape(str(r.in))), r.want) << r.in;
  }
  str same("plain text");
  EXPECT_TRUE(json_escape(same).shares_buffer_with(same));
}

TEST(json_escape_rules, script_string_escapes) {
  EXPECT_EQ(bytes(json_script_literal(str("it's"))), "JSON.parse('it\\'s')");
  EXPECT_EQ(bytes(escape_single_quotes(str("a'b"))), "a\\'b");
  // Everything that could end the script string or the script element.
  EXPECT_EQ(bytes(escape_single_quotes(str("\\\"\r\n</script>\xE2\x80\xA8\xE2\x80\xA9\xE2\x82\xAC"))),
            "\\\\\\\"\\r\\n\\x3C/script>\\u2028\\u2029\xE2\x82\xAC");
}

// What json_escape writes must be read back unchanged by an independent
// JSON parser.
TEST(json_escape_rules, python_json_reads_it_back) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::string inputs[] = {"plain", "q\"uote\\", "ctl\x01\x02\x1F\x7F\v\b\f\n\r\t",
                          "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", "</script>"};
  char dir_template[] = "/tmp/json_escape_XXXXXX";
  char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  std::string in_path = std::string(dir) + "/in.json";
  std::string out_path = std::string(dir) + "/out.txt";
  {
    std::ofstream f(in_path, std::ios::binary);
    f << "[";
    for (size_t i = 0; i < std::size(inputs); ++i) {
      str s(inputs[i]);
      f << (i ? "," : "") << bytes(str_format("%j", str::arg_str(s)));
    }
    f << "]";
  }
  std::string cmd = "python3 -c 'import json,sys; v=json.load(open(sys.argv[1],encoding=\"ascii\"));"
                    " open(sys.argv[2],\"wb\").write(\"\\0\".join(v).encode(\"utf-8\",\"surrogatepass\"))' " +
                    in_path + " " + out_path;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(out_path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string want;
  for (size_t i = 0; i < std::size(inputs); ++i) want += (i ? std::string(1, '\0') : "") + inputs[i];
  EXPECT_EQ(got, want);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace vantrel
