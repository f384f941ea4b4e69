// Call records of the running program in a private network namespace: a
// python3 phone 100 calls 101 (a python3 phone that answers), they talk
// for about two seconds and 100 hangs up. Each leg leaves its extension
// record, read back from the binary row files by python3; 101 asks for
// every record by e-mail, which reaches the mail queue. The installation's
// collectors (a JSON and a SOAP post, a TCP line and a CSV file) get each
// leg: the file below the working folder, the requests handed to the
// client. 100's display name is markup: 101's page of received calls shows
// it as text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/schema.h"
#include "tests/routing/records/records_program_util.h"
#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

void write_configuration(std::string const& dir) {
  testing_records_program::write_call_configuration(
      dir,
      "json://127.0.0.1:8081/cdr  soap:127.0.0.1:8081/soap cdr:127.0.0.1:12000 "
      "file:records/$m.csv",
      [](int, int row_101) {
        tables::extensions.set(row_101, "email_all", "true");
        tables::extensions.set(row_101, "email_address", "ext101@example.com");
        tables::extensions.set(row_101, "web_pass", "pw101");
        tables::extensions.write_row(row_101, false);
      });
}

// The rows of a table folder: column -> value per row file.
std::vector<std::map<std::string, std::string>> read_rows(std::string const& folder) {
  std::string const text =
      run("/usr/bin/python3 " + std::string(VANTREL_TEST_DATA) + "/routing/row_files.py " + folder + " 2>&1");
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::map<std::string, std::string> row;
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, '\t');  // the file name
    while (std::getline(cells, cell, '\t')) {
      size_t const eq = cell.find('=');
      if (eq != std::string::npos) row[cell.substr(0, eq)] = cell.substr(eq + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

char const hostile[] = "<img src=x onerror=alert(1)>";

long whole_seconds(std::string const& time_text) { return std::stol("0" + time_text.substr(0, time_text.find('.'))); }

TEST(routing_records_program, extension_records_of_a_call) {
  if (!usable() || system("/usr/bin/python3 -c '' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_configuration(f.dir);
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::vector<std::map<std::string, std::string>> rows;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    // No stop file: the phones talk for the two seconds the script is
    // given, then 100 hangs up.
    std::string const call = testing_records_program::recorded_call(f, out, hostile);
    EXPECT_EQ(call.substr(0, call.find("rtp sent")), "register 101 200\nanswered 200\nbye 200\n")
        << call;
    // Both legs are written when call control removes them.
    for (int i = 0; i < 50 && (rows = read_rows(f.dir + "/cdre")).size() < 2; ++i) usleep(100000);
    run("timeout 20 " + f.ns.exec() +
        "curl -s -m 10 -u 101@localhost:pw101 -o " + out +
        "/received.htm 'http://127.0.0.1:8080/usr_received.htm?auth=basic'");
    server.stop(SIGTERM);
  }
  ASSERT_EQ(rows.size(), 2u) << f.output();
  std::map<std::string, std::map<std::string, std::string>> by_kind;
  for (auto const& r : rows) by_kind[r.at("ct")] = r;
  // 100 set its leg up ("d"), the exchange rang 101 ("r").
  ASSERT_EQ(by_kind.count("d") + by_kind.count("r"), 2u);
  auto const& answered = by_kind["r"];
  EXPECT_EQ(answered.at("o"), "O");
  EXPECT_FALSE(answered.at("c").empty());
  long const talk = whole_seconds(answered.at("e")) - whole_seconds(answered.at("c"));
  EXPECT_GE(talk, 1);
  EXPECT_LE(talk, 3);
  EXPECT_EQ(by_kind["d"].at("o"), "I");
  EXPECT_EQ(answered.at("i"), by_kind["d"].at("i"));
  EXPECT_NE(answered.at("f").find("100@localhost"), std::string::npos);
  EXPECT_NE(answered.at("f").find(hostile), std::string::npos) << answered.at("f");

  // The received call on 101's page: the display name is text of the page,
  // no element or attribute of it (python3 html.parser).
  std::string const page = run(
      "/usr/bin/python3 -c 'import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    found = []\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        if any(n == \"onerror\" or v == \"x\" for n, v in attrs): self.found.append(tag)\n"
      "    def handle_data(self, data):\n"
      "        if \"onerror=alert(1)\" in data: self.found.append(\"text\")\n"
      "p = P(); p.feed(open(sys.argv[1], encoding=\"utf-8\", errors=\"replace\").read())\n"
      "print(\" \".join(p.found))' " + out + "/received.htm 2>&1");
  EXPECT_EQ(page, "text\n") << read_file(out + "/received.htm").substr(0, 4000);
  // 101's record waits in the mail spool (no mail server is set).
  std::string const spooled = run("cat " + f.dir + "/spool/* 2>/dev/null");
  EXPECT_NE(spooled.find("CDR for call with"), std::string::npos)
      << spooled.substr(0, 2000) << f.output();

  // Each leg: one line in the CSV file after its header, one JSON and one
  // SOAP post and one TCP line queued.
  std::string const csv =
      run("/usr/bin/python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\"))); "
          "print(len(r), r[0][0], sorted(x[5] for x in r[1:]), set(len(x) for x in r))' " +
          f.dir + "/records/localhost.csv 2>&1");
  EXPECT_EQ(csv, "3 domain ['I', 'O'] {19}\n");
  // The log files alone (the program's output repeats their lines).
  std::string const files = run("cat " + f.dir + "/log-* 2>/dev/null");
  auto count = [&](std::string const& needle) {
    size_t n = 0;
    for (size_t at = files.find(needle); at != std::string::npos; at = files.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("SOAP: Store CDR in http://127.0.0.1:8081/cdr"), 2u);
  EXPECT_EQ(count("SOAP: Store CDR in http://127.0.0.1:8081/soap"), 2u);
  EXPECT_EQ(count("SOAP: send CDR to cdr:127.0.0.1:12000"), 2u);
}

}  // namespace
}  // namespace vantrel
