// Notices to a list of addresses: the sender, the subject's system name and
// which addresses are queued; the text notices, wrapped or as two Base64
// parts that python3's e-mail parser reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/voicemail/email_list.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/python_run.h"

namespace vantrel {
namespace {

struct queued_mail {
  std::string from, to, user, subject, encoding, content_type, body;
};

std::vector<queued_mail>& queued() {
  static std::vector<queued_mail> list;
  return list;
}

int record_mail(int, str const& from, str const& to, str const& user, str const&,
                str const& body, email_headers const& headers) {
  queued_mail m{std::string(from.view()), std::string(to.view()), std::string(user.view()),
                "", "", "", std::string(body.view())};
  for (namepair const& h : headers) {
    if (h.name == "Subject") m.subject = std::string(h.value.view());
    if (h.name == "Content-Transfer-Encoding") m.encoding = std::string(h.value.view());
    if (h.name.equal_nocase("Content-Type")) m.content_type += std::string(h.value.view());
  }
  queued().push_back(m);
  return 1;
}

class email_list : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    clients_hook.install({.send_email = record_mail});
    queued().clear();
    testing_config::start_log_capture();
  }
  void TearDown() override { clients_hook.reset(); }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST_F(email_list, every_parsed_address_gets_the_message_from_the_system_sender) {
  send_email_to_list("ops@example.com", "Trunk down", "text", "text/plain", "");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(testing_config::logged("No from address for sending text email"));

  ctrl_write_setting(setting::email_from, "PBX <pbx@example.com>");
  ctrl_write_setting(setting::email_user, "mailer");
  send_email_to_list("a@example.com; \"Unclosed <c@example.com> ;b@example.com", "Trunk down", "text",
                     "text/plain", "quoted-printable");
  ASSERT_EQ(queued().size(), 2u);
  EXPECT_NE(queued()[0].to.find("a@example.com"), std::string::npos);
  EXPECT_NE(queued()[1].to.find("b@example.com"), std::string::npos);
  EXPECT_NE(queued()[0].from.find("<pbx@example.com>"), std::string::npos);
  EXPECT_EQ(queued()[0].user, "mailer");
  EXPECT_EQ(queued()[0].subject, "Trunk down");
  EXPECT_EQ(queued()[0].encoding, "quoted-printable");

  queued().clear();
  ctrl_write_setting(setting::sys_name, "Head office");
  send_email_to_list("a@example.com", "Trunk down", "text", "text/plain", "");
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].subject, "Head office: Trunk down");
  EXPECT_EQ(queued()[0].encoding, "");
}

// The lines of a text split at CR LF; false when a line ends in a bare LF.
bool crlf_lines(std::string const& text, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t const end = text.find("\r\n", start);
    if (end == std::string::npos) return false;
    std::string const line = text.substr(start, end - start);
    if (line.find('\n') != std::string::npos) return false;
    lines.push_back(line);
    start = end + 2;
  }
  return true;
}

TEST_F(email_list, text_notice_wraps_at_72_and_keeps_a_long_word_whole) {
  ctrl_write_setting(setting::email_from, "pbx@example.com");
  std::string words;
  for (int i = 0; i < 100; i++) words += (i ? " w" : "w") + std::to_string(i);
  std::string const long_word(90, 'x');
  send_text_email("ops@example.com", "Report", str((words + " " + long_word + " end").c_str()), "");
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].content_type, "text/plain");
  EXPECT_EQ(queued()[0].encoding, "");
  std::vector<std::string> lines;
  ASSERT_TRUE(crlf_lines(queued()[0].body, lines)) << queued()[0].body;
  ASSERT_GT(lines.size(), 5u);
  std::string joined;
  for (auto const& line : lines) {
    if (line != long_word) {
      EXPECT_LE(line.size(), 72u) << line;
    }
    joined += (joined.empty() ? "" : " ") + line;
  }
  // Only blanks became line ends; the long word stands alone on its line.
  EXPECT_EQ(joined, words + " " + long_word + " end");
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), long_word) != lines.end());
  EXPECT_TRUE(testing_config::logged("Line break for"));
}

TEST_F(email_list, text_notice_with_attachment_is_two_unwrapped_base64_parts) {
  ctrl_write_setting(setting::email_from, "pbx@example.com");
  ctrl_write_setting(setting::sys_name, "Main");
  std::string words;
  for (int i = 0; i < 100; i++) words += (i ? " w" : "w") + std::to_string(i);
  std::string const attachment = "line one\r\n.\r\nline three \xc3\xa4\r\n";
  send_text_email("a@example.com;b@example.com", "Restart", str(words.c_str()),
                  str(attachment.c_str()));
  ASSERT_EQ(queued().size(), 2u);
  EXPECT_EQ(queued()[0].subject, "Main: Restart");
  EXPECT_NE(queued()[0].to, queued()[1].to);
  std::string const message = "Subject: " + queued()[0].subject +
                              "\r\nMIME-Version: 1.0\r\nContent-Type: " +
                              queued()[0].content_type + "\r\n\r\n" + queued()[0].body;
  std::string const script =
      "import sys, email, re\n"
      "raw = open(sys.argv[1], \"rb\").read()\n"
      "m = email.message_from_bytes(raw)\n"
      "b = m.get_boundary()\n"
      "print(m.get_content_type(), bool(re.fullmatch(\"b-[0-9a-z]{26}\", b)))\n"
      "for p in m.get_payload():\n"
      "  lines = p.get_payload().strip().split(\"\\r\\n\")\n"
      "  data = p.get_payload(decode=True)\n"
      "  print(p.get_content_type(), p[\"Content-Transfer-Encoding\"], "
      "all(len(l) == 72 for l in lines[:-1]), len(lines[-1]) <= 72, len(data))\n"
      "  print(repr(data[:12]), data.count(b\"\\r\\n\"))\n";
  std::string const out = testing_python::run_python_on(script, message);
  EXPECT_EQ(out,
            "multipart/mixed True\n"
            "text/plain base64 True True " + std::to_string(words.size()) + "\n"
            "b\x27w0 w1 w2 w3 \x27 0\n"
            "text/plain base64 True True " + std::to_string(attachment.size()) + "\n"
            "b\x27line one\\r\\n.\\r\x27 3\n");
}

TEST_F(email_list, multipart_replaces_the_callers_content_type_and_boundaries_differ) {
  ctrl_write_setting(setting::email_from, "pbx@example.com");
  email_headers headers{{"content-type", "text/plain"}, {"X-Report", "daily"}};
  send_multipart_email("a@example.com", "One", "p1", "text/plain", "p2", "text/csv", headers);
  send_multipart_email("a@example.com", "Two", "p1", "text/plain", "p2", "text/csv", headers);
  ASSERT_EQ(queued().size(), 2u);
  int content_types = 0;
  for (namepair const& h : headers) content_types += h.name.equal_nocase("Content-Type");
  EXPECT_EQ(content_types, 1);
  EXPECT_EQ(headers[1].name, "X-Report");
  // Made within one second, yet each message has a boundary of its own.
  EXPECT_EQ(queued()[0].content_type.rfind("multipart/mixed;boundary=\"b-", 0), 0u);
  EXPECT_NE(queued()[0].content_type, queued()[1].content_type);

  queued().clear();
  ctrl_write_setting(setting::email_from, "");
  send_multipart_email("a@example.com", "Three", "p1", "text/plain", "p2", "text/csv", headers);
  send_text_email("a@example.com", "Four", "body", "attached");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(testing_config::logged("No from address for sending text email"));
}

}  // namespace
}  // namespace vantrel
