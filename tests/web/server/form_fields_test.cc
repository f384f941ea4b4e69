// Url-encoded form fields: texts and the field maps they give.
#include "web/server/form_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace {

using testing_web::s;
using field_map = std::map<std::string, std::string>;

field_map decode(char const* text, std::map<str, str> fields = {}) {
  parse_form_urlencoded(str(text), fields);
  field_map out;
  for (auto const& [name, value] : fields) out[s(name)] = s(value);
  return out;
}

TEST(web_server_form_fields, urlencoded_texts) {
  struct {
    char const* text;
    field_map fields;
  } const rows[] = {
      {"A=1&a=2", {{"a", "2"}}},              // names lower-cased, the later wins
      {"x=+%41+", {{"x", "A"}}},              // blanks of '+' trimmed away
      {"p=50%", {{"p", "50%"}}},              // '%' without two bytes after it stays
      {"p=%4", {{"p", "%4"}}},
      {"p=%zz", {{"p", ""}}},                 // no hex digits: 16*32+32 = a blank
      {"p=%1z", {{"p", "0"}}},                // 16*1+32 = '0'
      {"ids[]=3&ids[]=7", {{"ids", " 3 7"}}},  // a list begins with a blank
      {"flag&name=x", {{"name", "x"}}},       // no '=': no name
      {"=v", {}},
      {"a=", {{"a", ""}}},
      {"a=1?b=2", {{"a", "1"}, {"b", "2"}}},  // '?' separates like '&'
      {"a=b=c", {{"b", "c"}}},                // the last '=' names the field
      {"%61%3D=1%262", {{"a=", "1&2"}}},      // escaped separators stay in the text
      {"", {}},
      {"&&&", {}},
      {"n=%C3%A9+%0D%0A", {{"n", "\xC3\xA9"}}},
  };
  for (auto const& r : rows) EXPECT_EQ(decode(r.text), r.fields) << r.text;
}

TEST(web_server_form_fields, body_fields_replace_query_fields) {
  // The dispatcher decodes the body into a map of its own and copies it over
  // the query's: a body field replaces a whole list of the query.
  std::map<str, str> query;
  parse_form_urlencoded(str("ids[]=3&ids[]=7&keep=1"), query);
  std::map<str, str> body;
  parse_form_urlencoded(str("ids=9"), body);
  for (auto const& [name, value] : body) query[name] = value;
  EXPECT_EQ(s(query[str("ids")]), "9");
  EXPECT_EQ(s(query[str("keep")]), "1");
  // add_form_field on its own: a list appends to what is there.
  add_form_field(query, str("IDS[]"), str("\t10 "));
  EXPECT_EQ(s(query[str("ids")]), "9 10");
}

}  // namespace
}  // namespace vantrel
