// The multipart half of the form intake: bodies into field maps, file
// parts kept byte for byte, the whitespace line without content, and the
// 400 answer of a body cut before its closing delimiter.
#include "web/forms/multipart.h"

#include <gtest/gtest.h>

#include "tests/web/forms/forms_test_util.h"
#include "web/server/dispatcher.h"

namespace vantrel {
namespace {

using testing_web::s;

std::string field_list(std::map<str, str> const& fields) {
  std::string out;
  for (auto const& [name, value] : fields) out += "[" + s(name) + "=" + s(value) + "]";
  return out;
}

str bytes(std::string const& text) { return str(text.data(), static_cast<int>(text.size())); }

std::string part(std::string const& disposition, std::string const& content) {
  return "--B\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + content + "\r\n";
}

TEST(web_forms_multipart, bodies_to_fields) {
  testing_forms::forms_env env;
  struct {
    char const* what;
    std::string body;
    bool complete;
    char const* fields;
  } const cases[] = {
      {"two fields", part("name=\"a\"", "1") + part("name=\"b\"", "two words") + "--B--\r\n",
       true, "[a=1][b=two words]"},
      {"the same name twice: the later wins",
       part("name=\"a\"", "1") + part("name=\"a\"", "2") + "--B--", true, "[a=2]"},
      {"[] lists collect with a blank before each value",
       part("name=\"ids[]\"", "3") + part("name=\"ids[]\"", "7") + "--B--", true, "[ids= 3 7]"},
      {"names are not lower-cased", part("name=\"Mixed\"", "x") + "--B--", true, "[Mixed=x]"},
      {"a part without name is stored under the empty name",
       "--B\r\nContent-Disposition: form-data\r\n\r\nv\r\n--B--", true, "[=v]"},
      {"a semicolon inside quotes does not separate",
       part("name=\"a;b\"; x=1", "v") + "--B--", true, "[a;b=v]"},
      {"header name case and blanks", "--B\r\ncontent-DISPOSITION :  form-data;name=q\r\n\r\nv\r\n--B--",
       true, "[q=v]"},
      {"a part without an empty line: empty name and value",
       "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n--B--", true, "[=]"},
      {"LF LF ends the header block too", "--B\r\nContent-Disposition: form-data; name=n\n\nv\r\n--B--",
       true, "[n=v]"},
      {"a text part keeps CR LF inside and is trimmed of blanks and tabs",
       part("name=\"t\"", " \tline1\r\nline2 \t") + "--B--", true, "[t=line1\r\nline2]"},
      {"only the closing delimiter: no fields", "\r\n--B--", true, ""},
      {"a preamble and the closing delimiter", "junk\r\n--B--", true, ""},
      {"a preamble before the first part", "junk\r\n" + part("name=\"a\"", "1") + "--B--", true,
       "[a=1]"},
      {"starts with --B--: no closing delimiter", "--B--\r\n", false, ""},
      {"cut before the closing delimiter", part("name=\"a\"", "1"), false, ""},
      {"closing delimiter of another boundary", part("name=\"a\"", "1") + "--C--", false, ""},
      {"parts after the closing delimiter are not read",
       part("name=\"a\"", "1") + "--B--\r\n" + part("name=\"b\"", "2"), true, "[a=1]"},
  };
  for (auto const& c : cases) {
    std::map<str, str> fields;
    bool const complete = split_multipart(bytes(c.body), str("B"), fields, 0);
    EXPECT_EQ(complete, c.complete) << c.what;
    EXPECT_EQ(field_list(fields), c.fields) << c.what;
  }
  // No boundary: nothing can end the body.
  std::map<str, str> fields;
  EXPECT_FALSE(split_multipart(bytes("\r\n----"), str(), fields, 0));
}

TEST(web_forms_multipart, file_parts_keep_every_byte_and_the_log_holds_no_content) {
  testing_forms::forms_env env;
  std::string const content = std::string(" \t\x00secret-key\xff\r\n \t", 19);
  std::string const body = part("name=\"cert\"; filename=\"a.pem\"", content) +
                           part("name=\"pw\"", " \tsecret-password\t ") + "--B--\r\n";
  std::map<str, str> fields;
  ASSERT_TRUE(split_multipart(bytes(body), str("B"), fields, 0));
  EXPECT_EQ(s(fields[str("cert")]), content);
  EXPECT_EQ(s(fields[str("pw")]), "secret-password");
  EXPECT_EQ(testing_forms::log_count("Removing 4 bytes of whitespace in field \"pw\"", 0, 6), 1);
  EXPECT_EQ(testing_forms::log_count("cert"), 0);
  for (std::string const& line : testing_config::logged_messages()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

// Through the dispatcher of a logged-in session: a body that stops before
// its closing delimiter gets 400 at once and runs no command; a whole one
// reaches the handler.
TEST(web_forms_multipart, truncated_body_gets_400) {
  testing_forms::forms_env env;
  str const id = testing_forms::add_session(session::administrator);
  int saves = 0;
  static int* counter = nullptr;
  counter = &saves;
  form_command_swap swap("save", [](form_call&) { ++*counter; });
  for (bool whole : {false, true}) {
    std::string const body =
        "--B\r\nContent-Disposition: form-data; name=\"save\"\r\n\r\n1\r\n" +
        std::string(whole ? "--B--\r\n" : "--B");
    std::string const request =
        "POST /settings.htm HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=" + s(id) +
        "\r\nContent-Type: multipart/form-data; boundary=\"B\"\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    testing_web::web_peer peer;
    testing_forms::served_pages.clear();
    std::string const answer = testing_web::dispatch_now(peer, request);
    if (whole) {
      EXPECT_EQ(saves, 1);
      EXPECT_EQ(testing_forms::served_pages, std::vector<std::string>{"settings.htm"});
    } else {
      EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
      EXPECT_EQ(saves, 0);
      EXPECT_TRUE(testing_forms::served_pages.empty());
      EXPECT_EQ(testing_forms::log_count("multipart/form-data: Could not find end B in body", 0, 3),
                1);
    }
  }
}

}  // namespace
}  // namespace vantrel
