// The e-mail of an extension's call record, read back by python3's email
// package as a mail program would show it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "routing/records/call_records.h"
#include "tests/routing/records/records_fixture.h"

namespace vantrel {
namespace {

using testing_records::mails;
using testing_config::s;
using testing_records::call_list_notices;
using testing_records::now_s;
using testing_rows::decimal;
using testing_records::records_test;
using testing_records::time_text;

// The lines the python3 reader prints per message, one list per message.
std::vector<std::vector<std::string>> read_mails(std::string const& folder,
                                                 std::vector<testing_records::sent_mail> const& ms) {
  std::string command = "python3 " + std::string(VANTREL_TEST_DATA) + "/routing/mail_parts.py";
  for (size_t i = 0; i < ms.size(); ++i) {
    std::string const file = folder + "/mail" + std::to_string(i) + ".eml";
    std::ofstream out(file, std::ios::binary);
    for (std::string const& name : ms[i].header_order) {
      out << name << ": " << ms[i].headers.at(name) << "\r\n";
    }
    out << "\r\n" << ms[i].body;
    command += " " + file;
  }
  std::string const text = testing_config::run_command(command);
  std::vector<std::vector<std::string>> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string const line = text.substr(at, end - at);
    if (line.compare(0, 3, "== ") == 0) {
      out.emplace_back();
    } else if (!out.empty()) {
      out.back().push_back(line);
    }
    at = end + 1;
  }
  return out;
}

TEST_F(records_test, extension_record_email) {
  tables::domains.set(domain, "tz", "Europe/Berlin");
  std::string const e100 = std::to_string(ext100);
  struct row {
    char const* name;
    char const* direction;
    bool answered;
    char const* report;
    char const* ip;
    char const* cmc;
    char const* idle;
    std::vector<std::string> want;
  } const rows[] = {
      {"the extension called", "I", true, "LocalMetrics:\r\nQualityEst:MOSCQ=4.1", "", "", "",
       {"subject: CDR for call with <sip:300@pbx.example>", "top-cte: ", "multipart: True",
        "parts: 2", "part0-type: text/plain", "part0: From: \"Ann\" <sip:200@pbx.example>",
        "part0: To: <sip:300@pbx.example>", "part0: Direction: O", "part0: Type: attendant",
        "part0: Domain: pbx.example", "part0: Extension: <sip:100@pbx.example>",
        "part0: Redirect: <sip:301@pbx.example>", "part0: LocalTime: 20240610135840",
        "part0: Start: 20240610115840", "part0: Connect: 20240610115850",
        "part0: DurationHHMMSS: 0:01:10", "part0: DurationSec: 70", "part0: End: 20240610120000",
        "part1-type: text/plain", "part1: LocalMetrics:", "part1: QualityEst:MOSCQ=4.1"}},
      {"the extension was called, never answered", "O", false, "", "", "", "",
       {"subject: CDR for call with \"Ann\" <sip:200@pbx.example>", "top-cte: ",
        "multipart: True", "parts: 1", "part0-type: text/plain",
        "part0: From: \"Ann\" <sip:200@pbx.example>", "part0: To: <sip:300@pbx.example>",
        "part0: Direction: I", "part0: Type: attendant", "part0: Domain: pbx.example",
        "part0: Extension: <sip:100@pbx.example>", "part0: Redirect: <sip:301@pbx.example>",
        "part0: LocalTime: 20240610135840", "part0: Start: 20240610115840",
        "part0: End: 20240610120000"}},
      {"idle after the address and code", "O", true, "", "192.0.2.7", "4711", "75",
       {"subject: CDR for call with \"Ann\" <sip:200@pbx.example>", "top-cte: ",
        "multipart: True", "parts: 1", "part0-type: text/plain",
        "part0: From: \"Ann\" <sip:200@pbx.example>", "part0: To: <sip:300@pbx.example>",
        "part0: Direction: I", "part0: Type: attendant", "part0: Domain: pbx.example",
        "part0: Extension: <sip:100@pbx.example>", "part0: Redirect: <sip:301@pbx.example>",
        "part0: LocalTime: 20240610135840", "part0: Start: 20240610115840",
        "part0: Connect: 20240610115850", "part0: DurationHHMMSS: 0:01:10",
        "part0: DurationSec: 70", "part0: End: 20240610120000", "part0: IPAdr: 192.0.2.7",
        "part0: CMC: 4711", "part0: Idle: 75"}},
  };
  mails().clear();
  for (row const& r : rows) {
    int const cdre = tables::cdre.create_row(false);
    tables::cdre.set(cdre, "o", r.direction);
    tables::cdre.set(cdre, "f", "\"Ann\" <sip:200@pbx.example>");
    tables::cdre.set(cdre, "t", "<sip:300@pbx.example>");
    tables::cdre.set(cdre, "r", "<sip:301@pbx.example>");
    tables::cdre.set(cdre, "u", e100.c_str());
    tables::cdre.set(cdre, "d", std::to_string(domain).c_str());
    tables::cdre.set(cdre, "y", "attendant");
    tables::cdre.set(cdre, "s", time_text(now_s - 80, 400));
    if (r.answered) tables::cdre.set(cdre, "c", time_text(now_s - 70, 100));
    tables::cdre.set(cdre, "e", time_text(now_s, 50));
    tables::cdre.set(cdre, "p", r.ip);
    tables::cdre.set(cdre, "cmc", r.cmc);
    tables::cdre.set(cdre, "idle", r.idle);
    tables::cdre.set(cdre, "vq", r.report);
    email_extension_cdr(cdre);
  }
  ASSERT_EQ(mails().size(), std::size(rows));
  std::vector<std::vector<std::string>> const read = read_mails(dir.path, mails());
  ASSERT_EQ(read.size(), std::size(rows));
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(mails()[i].account, ext100);
    // No top-level transfer encoding on the multipart message.
    EXPECT_EQ(mails()[i].header_order, (std::vector<std::string>{"Content-Type", "Subject"}));
    EXPECT_EQ(read[i], rows[i].want) << mails()[i].body;
  }
}

TEST_F(records_test, every_record_is_mailed_when_the_extension_asks) {
  testing_rows::set_ext(ext100, "email_all", "true");
  int const call = make_call();
  write_call_record(call, make_leg(call, 40, 30, ext100));
  write_call_record(call, make_leg(call, 40, 30, ext101));
  ASSERT_EQ(mails().size(), 1u);
  EXPECT_EQ(mails()[0].account, ext100);
  EXPECT_EQ(mails()[0].headers["Subject"], "CDR for call with \"Ann\" <sip:200@pbx.example>");
}

}  // namespace
}  // namespace vantrel
