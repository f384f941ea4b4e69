// The engine's FileWritten report: every message row naming the file is
// completed by its type (e-mails that waited, durations, the paging turn),
// the collector gets one MailboxFile POST (checked by xmllint), a recording
// ordered for a domain is reported and noticed, and a comment is joined in
// front of its message (soxi reads the sum).
#include "apps/voicemail/file_written.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "tests/apps/voicemail/mailbox_fixture.h"
#include "tests/fixtures/python_run.h"

namespace vantrel::testing_mailbox {
namespace {

struct posted {
  std::string host, path, headers, body;
};
std::vector<posted>& posts() {
  static std::vector<posted> list;
  return list;
}
void record_post(int, str const&, str const&, str const& host, str const& path, str const&,
                 str const& body, str const& headers, webclient_callback) {
  posts().push_back({s(host), s(path), s(headers), s(body)});
}
std::vector<std::string>& hoot_calls() {
  static std::vector<std::string> list;
  return list;
}
std::vector<std::string>& notice_subjects() {
  static std::vector<std::string> list;
  return list;
}
int record_notice(int, str const&, str const& to, str const&, str const&, str const&,
                  email_headers const& headers) {
  for (namepair const& h : headers) {
    if (h.name == "Subject") notice_subjects().push_back(s(to) + " " + s(h.value));
  }
  return 1;
}

// A WAV file of `tenths` tenths of a second of 8 kHz 16-bit silence.
void write_wav(std::string const& path, int tenths) {
  int const data = tenths * 1600;
  auto le = [](uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += static_cast<char>((v >> (8 * i)) & 255);
    return out;
  };
  testing_python::write_text(path, "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                                       le(1, 2) + le(8000, 4) + le(16000, 4) + le(2, 2) +
                                       le(16, 2) + "data" + le(data, 4) + std::string(data, '\0'));
}

class file_written_test : public mailbox_test {
 protected:
  void SetUp() override {
    mailbox_test::SetUp();
    install_entry(clients_hook, &clients_hooks::http_client_request, record_post);
    install_entry(clients_hook, &clients_hooks::send_email, record_notice);
    call_group_hook.install({.hoot_play_next = [](int account, int message) {
      hoot_calls().push_back(std::to_string(account) + "/" + std::to_string(message));
    }});
    posts().clear();
    hoot_calls().clear();
    notice_subjects().clear();
    ctrl_write_setting(setting::soap_mailbox_file, "http://collector.example:8080/files");
  }
  void TearDown() override {
    call_group_hook.reset();
    mailbox_test::TearDown();
  }
};

TEST_F(file_written_test, rows_naming_the_file_by_type) {
  int const copy_owner = testing_rows::make_account(domain, "102");
  ext(owner, "email_vmail", "plain");
  ext(copy_owner, "email_vmail", "plain");
  struct row {
    char const* name;
    char const* type;
    char const* when;
    bool shared;                  // a copy for 102 names the same file
    char const* message;          // the engine's text
    std::vector<std::string> rendered;
    char const* new_value;
    char const* duration;
    bool posted;
    bool hoot;
  };
  std::string const o = std::to_string(owner), c = std::to_string(copy_owner);
  row const rows[] = {
      {"vmail waiting", "vmail", "send", false, "", {"email_voicemail.htm " + o}, "true", "", true,
       false},
      {"vmail", "vmail", "", false, "", {}, "true", "", true, false},
      {"shared", "vmail", "send", true, "",
       {"email_voicemail.htm " + o, "email_voicemail.htm " + c}, "true", "", true, false},
      {"rec", "rec", "", false, "", {"email_voicemail.htm " + o}, "false", "5", true, false},
      {"msg", "msg", "", false, "", {}, "true", "5", true, false},
      {"fax", "fax", "", false, "3", {"email_fax.htm " + o}, "true", "", true, false},
      {"page", "page", "", false, "", {}, "to_be_played", "5", false, true},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    rendered_pages().clear();
    posts().clear();
    hoot_calls().clear();
    int const id = message(owner, r.type, "true");
    tables::messages.set(id, "when", r.when, true);
    int copy = 0;
    if (r.shared) {
      copy = message(copy_owner, r.type, "true", false);
      tables::messages.set(copy, "filename", tables::messages.get(id, "filename"));
      tables::messages.set(copy, "when", r.when, true);
    }
    step_ms(5000);
    handle_file_written(r.message, tables::messages.get(id, "filename"));
    EXPECT_EQ(rendered_pages(), r.rendered);
    for (int row_id : {id, copy}) {
      if (row_id == 0) continue;
      EXPECT_EQ(s(tables::messages.get(row_id, "avail")), "true");
      EXPECT_EQ(s(tables::messages.get(row_id, "when")), "");
    }
    EXPECT_EQ(s(tables::messages.get(id, "new")), r.new_value);
    EXPECT_EQ(s(tables::messages.get(id, "duration")), r.duration);
    if (std::string(r.type) == "fax") {
      EXPECT_EQ(s(rendered_values()["pages"]), "3");
    }
    EXPECT_EQ(hoot_calls(), r.hoot ? std::vector<std::string>{o + "/0"} : std::vector<std::string>{});
    ASSERT_EQ(posts().size(), r.posted ? 1u : 0u);
    if (r.posted) {
      posted const& p = posts()[0];
      EXPECT_EQ(p.host, "collector.example:8080");
      EXPECT_EQ(p.path, "/files");
      EXPECT_EQ(p.headers, "SOAPAction: MailboxFile\r\nContent-Type: text/xml\r\n");
      EXPECT_NE(p.body.find("<sns:MailboxFile><CallID>m" + std::to_string(id) + "</CallID><File>" +
                            s(tables::messages.get(id, "filename")) +
                            "</File><Purpose>mailbox</Purpose></sns:MailboxFile>"),
                std::string::npos)
          << p.body;
    }
  }
}

TEST_F(file_written_test, mailbox_file_request_is_well_formed_xml) {
  post_mailbox_file(domain, "a<b&c", "recordings/msg1.wav", "mailbox");
  ASSERT_EQ(posts().size(), 1u);
  testing_python::write_text("request.xml", posts()[0].body);
  EXPECT_EQ(testing_python::run_python(
                "import subprocess, sys\n"
                "r = subprocess.run([\"xmllint\", \"--xpath\", \"string(//*[local-name()=\\\"CallID\\\"])\","
                " sys.argv[1]], capture_output=True, text=True)\n"
                "print(r.returncode, r.stdout.strip())\n",
                "request.xml"),
            "0 a<b&c\n");
  ctrl_write_setting(setting::soap_mailbox_file, "");
  post_mailbox_file(domain, "c", "recordings/msg1.wav", "mailbox");
  EXPECT_EQ(posts().size(), 1u);
}

TEST_F(file_written_test, recording_of_a_domain_and_a_comment) {
  ctrl_write_setting(setting::email_from, "pbx@example.com");
  ctrl_write_setting(setting::email_list_performance, "ops@example.com");
  int const wiper = tables::wipers.create_row(false);
  tables::wipers.set(wiper, "name", "recordings/rec7.wav");
  tables::wipers.set(wiper, "context", "record");
  tables::wipers.set(wiper, "domain", "3");
  tables::wipers.set(wiper, "info", "call-7@host", true);
  handle_file_written("", "recordings/rec7.wav");
  EXPECT_FALSE(tables::wipers.has_row(wiper));
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_NE(posts()[0].body.find("<CallID>call-7@host</CallID><File>recordings/rec7.wav</File>"
                                 "<Purpose>record</Purpose>"),
            std::string::npos);
  EXPECT_EQ(notice_subjects(), std::vector<std::string>{"<ops@example.com> Recording available"});

  // A file nobody names, and a row of another context: nothing.
  int const other = tables::wipers.create_row(false);
  tables::wipers.set(other, "name", "conf/c1.wav");
  tables::wipers.set(other, "context", "conference", true);
  handle_file_written("", "conf/c1.wav");
  handle_file_written("", "recordings/unknown.wav");
  EXPECT_TRUE(tables::wipers.has_row(other));
  EXPECT_EQ(posts().size(), 1u);

  // The comment goes in front of its message: 1.0 s + 2.5 s.
  int const id = message(owner, "vmail", "true", false);
  std::string const file = s(tables::messages.get(id, "filename"));
  write_wav(file, 25);
  write_wav("recordings/com1.wav", 10);
  tables::messages.set(id, "comment", "recordings/com1.wav", true);
  handle_file_written("", "recordings/com1.wav");
  EXPECT_EQ(s(tables::messages.get(id, "comment")), "");
  EXPECT_FALSE(file_exists("recordings/com1.wav"));
  EXPECT_EQ(testing_python::run_python(
                "import subprocess, sys\n"
                "print(subprocess.run([\"soxi\", \"-D\", sys.argv[1]], capture_output=True,"
                " text=True).stdout.strip())\n",
                file),
            "3.500000\n");
}

}  // namespace
}  // namespace vantrel::testing_mailbox
