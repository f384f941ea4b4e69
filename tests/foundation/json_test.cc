#include "foundation/json.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/log.h"

namespace vantrel {
namespace {

std::string text(str const& s) { return std::string(s.view()); }

TEST(json_reader, object_and_lookups) {
  json v(str("{'a':1,'b':'x','c':true,'d':[1,-2],'e':{}}"));
  ASSERT_EQ(v.get_type(), json::type_object);
  EXPECT_EQ(v.get_number("a"), 1);
  EXPECT_EQ(text(v.get_member_string("b")), "x");
  EXPECT_EQ(v.get_bool("c"), 1);
  ASSERT_EQ(v.get_member_array("d").get_array().size(), 2u);
  EXPECT_EQ(v.get_member_array("d").get_array()[1].number, -2);
  EXPECT_EQ(v.get_member_object("e").get_type(), json::type_object);
  EXPECT_TRUE(v.get_member_object("e").get_map().empty());
  // Wrong types and absent keys give the answers for absent members.
  EXPECT_EQ(v.get_number("c"), 0);
  EXPECT_EQ(v.get_bool("a"), 0);
  EXPECT_EQ(v.has_string("a"), 0);
  EXPECT_EQ(v.has_number("a"), 1);
  EXPECT_EQ(v.get_member_array("zz").get_type(), json::type_none);
  EXPECT_EQ(v.get_member_object("a").get_type(), json::type_none);
  EXPECT_TRUE(v.get_member_string("A").empty());  // keys are case-sensitive
  EXPECT_EQ(json(str("[1]")).get_number("a"), 0);
}

TEST(json_reader, values_and_malformed_input) {
  struct row {
    char const* in;
    int type;
    int count;   // items or members
    int number;  // the number, or the first item's number
  };
  row const rows[] = {
      {"", json::type_none, 0, 0},
      {"[1,2,]", json::type_array, 2, 1},
      {"[,1]", json::type_array, 2, 0},
      {"[]", json::type_array, 0, 0},
      {"{}", json::type_object, 0, 0},
      {"{'a':1,}", json::type_object, 1, 0},
      {"1.5", json::type_number, 0, 1},
      {"-7", json::type_number, 0, -7},
      {"+7", json::type_none, 0, 0},
      {"-", json::type_none, 0, 0},
      {"null", json::type_none, 0, 0},
      {"{'a':1 'b':2}", json::type_object, 1, 0},
      {"{1:2}", json::type_object, 0, 0},
      {"{'a' 1}", json::type_object, 0, 0},
      {"'abc", json::type_none, 0, 0},
      {"['abc]", json::type_array, 0, 0},
      {"truex", json::type_bool, 0, 0},
      {"[truex]", json::type_array, 1, 0},
      {"[1.5e3,2]", json::type_array, 2, 1},  // fractions do not end the array
      {"[1.5,2]", json::type_array, 2, 1},
      {"[1.,2]", json::type_array, 1, 1},
  };
  for (row const& r : rows) {
    json v{str(r.in)};
    EXPECT_EQ(v.get_type(), r.type) << r.in;
    int count = static_cast<int>(v.get_array().size() + v.get_map().size());
    EXPECT_EQ(count, r.count) << r.in;
    int number = r.type == json::type_array && count ? v.get_array()[0].number : v.number;
    if (r.type == json::type_number || (r.type == json::type_array && count)) {
      EXPECT_EQ(number, r.number) << r.in;
    }
  }
  EXPECT_EQ(json(str("{'a':1,'a':2}")).get_number("a"), 2);
  EXPECT_EQ(json(str("[truex]")).get_array()[0].truth, 1);
}

// A null member is a value of type none and the members after it are kept.
TEST(json_reader, null_keeps_following_members) {
  json v(str("{\"a\":null,\"b\":1}"));
  ASSERT_EQ(v.get_map().size(), 2u);
  EXPECT_EQ(v.get_map().at(str("a")).get_type(), json::type_none);
  EXPECT_EQ(v.get_number("b"), 1);
  json list(str("[null,2]"));
  ASSERT_EQ(list.get_array().size(), 2u);
  EXPECT_EQ(list.get_array()[1].number, 2);
}

TEST(json_reader, unquote_escapes) {
  struct row {
    char const* in;
    std::string want;
  };
  row const rows[] = {
      {"'a\\'b'", "a'b"},
      {"'\\x41\\101'", "AA"},
      {"'\\O'", std::string(1, '\0')},
      {"'\\q'", "q"},
      {"'\\/'", "/"},
      {"'\\u00e9'", "\xC3\xA9"},
      {"'\\u20AC'", "\xE2\x82\xAC"},
      {"\"\\b\\f\\n\\r\\t\\v\\\\\\\"\"", "\b\f\n\r\t\v\\\""},
      {"'\\x4'", "x4"},    // too close to the end: letter and digits as they are
      {"'\\u12'", "u12"},
      {"'\\xZZ'", std::string(1, '\0')},
      {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {"'\\uD83Dx'", "\xED\xA0\xBDx"},
  };
  for (row const& r : rows) {
    json v{str(r.in)};
    EXPECT_EQ(v.get_type(), json::type_string) << r.in;
    EXPECT_EQ(text(v.get_string()), r.want) << r.in;
  }
  EXPECT_TRUE(json_unquote(str("'a\"")).empty());
  EXPECT_TRUE(json_unquote(str("'")).empty());
  EXPECT_EQ(text(json_unquote(str("''"))), "");
}

TEST(json_reader, logs_what_it_expected) {
  set_log_level(log_general, str("5"));
  set_log_size(100);
  int was_running = server_running.exchange(1);
  struct row {
    char const* in;
    char const* line;
  };
  row const rows[] = {
      {"[1.5.]", "JSON: Expect comma but got ."},
      {"{'a':1 'b':2}", "JSON: Expect comma but got b"},
      {"{1:2}", "JSON: Expect name but got 1"},
      {"{'a' 1}", "JSON: Expect colon but got 1"},
  };
  for (row const& r : rows) {
    json v{str(r.in)};
    mutex_guard g(log_mutex, "json_test", __LINE__);
    ASSERT_FALSE(get_global_log().entries.empty());
    EXPECT_EQ(text(get_global_log().entries.back().message), r.line) << r.in;
  }
  server_running = was_running;
}

// Deep nesting and huge texts end quickly instead of exhausting the stack.
TEST(json_reader, bounded_depth_and_size) {
  std::string deep(200000, '[');
  json v{str(deep)};
  EXPECT_EQ(v.get_type(), json::type_array);
  int depth = 0;
  for (json const* p = &v; !p->get_array().empty(); p = &p->get_array()[0]) ++depth;
  EXPECT_LE(depth, json_max_depth);
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{'a':";
  EXPECT_EQ(json(str(objects)).get_type(), json::type_object);
}

// The strict check tells a whole value from a cut or malformed one, with
// where it stops.
TEST(json_syntax, whole_values_and_reasons) {
  struct row {
    std::string text;
    std::string error;
  } const rows[] = {
      {R"({"data":{"max_calls":"8"}})", ""},
      {" [1, -2.5e+3, 0, true, false, null, \"\\u00e9\\n\"]\r\n", ""},
      {R"("just a string")", ""},
      {"{}", ""},
      {"", "it is empty"},
      {" \n", "it is empty"},
      {R"({"data":{"max_calls":"8")", "it ends inside an object"},
      {"[1,2", "it ends inside an array"},
      {R"({"a":"b)", "it ends inside a string"},
      {R"({"a":)", "it ends inside an object"},
      {"[1,", "it ends inside an array"},
      {R"({"a":1}})", "text follows the value at byte 7"},
      {R"({"a":1} {"b":2})", "text follows the value at byte 8"},
      {"{'a':1}", "unexpected ''' at byte 1"},
      {"[1,]", "unexpected ']' at byte 3"},
      {"[01]", "unexpected '1' at byte 2"},
      {"[1.]", "unexpected ']' at byte 3"},
      {"tru", "it ends inside a literal"},
      {R"(["\x"])", "unexpected 'x' at byte 3"},
      {"[\"a\tb\"]", "unexpected byte 9 at byte 3"},
      {std::string(150, '['), "nesting deeper than 100 levels"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(text(json_syntax_error(str(r.text))), r.error) << r.text;
  }
}

}  // namespace
}  // namespace vantrel
