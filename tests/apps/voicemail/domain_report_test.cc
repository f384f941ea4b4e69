// The daily status report of a domain: its subject and date, the counts
// by type (disabled accounts left out, registrations of extensions), and
// which recipients get it.

#include "apps/voicemail/domain_report.h"

#include "config/setting_ids.h"
#include "foundation/encoding.h"
#include "server/timezone.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

struct report_mail {
  std::string to, subject, body;
};
std::vector<report_mail>& mails() {
  static std::vector<report_mail> list;
  return list;
}
int record_mail(int, str const&, str const& to, str const&, str const&, str const& body,
                email_headers const& headers) {
  report_mail m{s(to), "", s(body)};
  for (namepair const& h : headers) {
    if (h.name == "Subject") m.subject = s(h.value);
  }
  mails().push_back(m);
  return 1;
}
// The decoded texts of the Base64 parts of a message body, joined.
std::string decoded_parts(std::string const& body) {
  std::string out;
  std::string const start = "Content-Type: text/plain\r\n\r\n";
  for (size_t at = body.find(start); at != std::string::npos; at = body.find(start, at)) {
    at += start.size();
    size_t const end = body.find("\r\n--", at);
    std::string encoded;
    for (char c : body.substr(at, end - at)) {
      if (c != '\r' && c != '\n') encoded += c;
    }
    out += s(base64_decode(str(encoded.c_str()))) + "|";
  }
  return out;
}

class domain_report_test : public mailbox_test {
 protected:
  void SetUp() override {
    mailbox_test::SetUp();
    read_timezones();
    clients_hooks hooks = clients_hook.installed();
    hooks.send_email = record_mail;
    clients_hook.install(hooks);
    ctrl_write_setting(setting::email_from, "PBX <pbx@example.com>");
    mails().clear();
  }
  int registration(int account) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "contact", "sip:x@127.0.0.1");
    tables::registrations.set(row, "date", (rtimestamp::now() + int64_t{60000} * 1000000).to_hex(), true);
    return row;
  }
};

TEST_F(domain_report_test, counts_by_type) {
  testing_rows::make_account(domain, "300", "hunts");
  testing_rows::make_account(domain, "400", "acds");
  testing_rows::make_account(domain, "401", "acds");
  int const off = testing_rows::make_account(domain, "102");
  tables::users.set(off, "disabled", "true", true);
  int const other = testing_rows::make_domain("b.example");
  testing_rows::make_account(other, "100");
  registration(owner);
  registration(owner);
  registration(caller);
  EXPECT_EQ(s(domain_report_text(domain, "Status of a.example", "2013/08/17")),
            "Status of a.example on 2013/08/17\n\n"
            "Domain Name: a.example\r\n\r\n"
            "Total: 5\r\n\r\n"
            "Extensions: 2\r\nAttendants: 0\r\nConferences: 0\r\nPark Orbits: 0\r\n"
            "HuntGroups: 1\r\nACDs: 2\r\nCallingCards: 0\r\nPaging: 0\r\nServiceFlags: 0\r\n"
            "IVRnodes: 0\r\nCOlines: 0\r\n\r\n"
            "Registrations: 3\r\n");
  int const empty = testing_rows::make_domain("c.example");
  std::string const none = s(domain_report_text(empty, "S", "D"));
  EXPECT_NE(none.find("Total: 0\r\n"), std::string::npos);
  EXPECT_NE(none.find("Extensions: 0\r\n"), std::string::npos);
  EXPECT_NE(none.find("Registrations: 0\r\n"), std::string::npos);
}

TEST_F(domain_report_test, subject_date_and_recipients) {
  struct row {
    uint64_t now_s;  // UTC; the domain's zone is the system's (GMT)
    char const* display;
    char const* recipients;
    std::vector<std::string> to;
    char const* subject;
  };
  row const rows[] = {
      {1376784300, "", "ops@example.com", {"<ops@example.com>"}, "Status of a.example"},  // 00:05, 18 Aug
      {1376783880, "Acme", "Ops <ops@example.com>", {"Ops<ops@example.com>"},
       "Status of Acme (a.example)"},  // 23:58, 17 Aug
      {1376784300, "", "a@x; junk", {"<a@x>"}, "Status of a.example"},
      {1376784300, "", " \tb@x\r\n;;", {"<b@x>"}, "Status of a.example"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.recipients);
    mails().clear();
    testing_config::start_log_capture();
    clock_ms() = r.now_s * 1000;
    dom("display", r.display);
    email_domain_report(domain, r.recipients);
    ASSERT_EQ(mails().size(), r.to.size());
    for (size_t i = 0; i < mails().size(); ++i) {
      EXPECT_EQ(mails()[i].to, r.to[i]);
      EXPECT_EQ(mails()[i].subject, r.subject);
      EXPECT_TRUE(log_has("Sending CDR email to " + r.to[i]));
    }
    // Both the message and the attachment carry the date.
    std::string const parts = decoded_parts(mails().at(0).body);
    EXPECT_NE(parts.find("registration status on 2013/08/17|"), std::string::npos) << parts;
    EXPECT_NE(parts.find(std::string(r.subject) + " on 2013/08/17\n\nDomain Name: "), std::string::npos)
        << parts;
  }
}

}  // namespace
}  // namespace vantrel::testing_mailbox
