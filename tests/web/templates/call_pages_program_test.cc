// Texts that strangers choose, through real calls and registrations of the
// running program, on the pages that show them. Extension 100 registers
// with SIPp, its User-Agent made of markup; a carrier on the gateway trunk
// "carrier" (127.0.0.2:5080) calls 100 twice with markup display names: 100
// rings and the carrier cancels (a missed call), then 100 answers and the
// carrier hangs up after a second. A music-on-hold entry has a quote and a
// "<" in its name. Then:
// - 100's missed-call page in headless Chromium: the name is its cell's
//   text, no element inside, no dialog, a clean console;
// - a page of 100 with "missed" and "allcalls", and an administrator's page
//   with "call_history", "reg_list" and "moh_list" (probe pages of the web
//   folder): each call in its list, every stranger's text shown as text
//   (python3 html.parser finds no element or attribute the lists do not
//   write), and Chromium opens no dialog (one browser shows the three
//   pages);
// - the call-record file, written with ";" between the fields, is read back
//   by python3 csv with that separator.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

char const agent[] = "<script>alert(1)</script>";
// The display names as the carrier's From headers quote them, and as shown.
char const missed_from[] = R"("\"><script>alert(1)</script>" <sip:4930555123@)";
char const missed_name[] = R"("><script>alert(1)</script>)";
char const answered_from[] = R"("\"><img src=x onerror=alert(1)>" <sip:4930555124@)";
char const answered_name[] = R"("><img src=x onerror=alert(1)>)";
char const moh_name[] = "a\"b<c";

// The login configuration (administrator "admin" with "adminpw", 100 with
// web password "pw100") with 100's SIP password, the gateway trunk, the
// music-on-hold entry and the record file with its separator.
void write_configuration(std::string const& dir) {
  testing_login::write_login_configuration(dir, std::string(md5_hex(str("adminpw")).view()));
  testing_login::login_tables_of(dir, [] {
    int const local = tables::domain_alias.get(
        tables::domain_alias.find(str("name"), str("localhost")), "domain").to_int();
    // The callers' own From texts are kept (display names included).
    tables::domains.set(local, "canon", "false", true);
    int const alias =
        tables::user_alias.find2(str("name"), str("100"), str("domain"), testing_rows::decimal(local));
    int const account = tables::user_alias.get(alias, "user").to_int();
    int const extension = tables::users.get(account, "id").to_int();
    tables::extensions.set(extension, "password", "secret100");
    tables::extensions.write_row(extension, false);
    int const trunk = testing_rows::make_trunk(local, "carrier");
    tables::trunks.set(trunk, "type", "gateway");
    tables::trunks.set(trunk, "reg_registrar", "127.0.0.2:5080");
    tables::trunks.set(trunk, "ring180", "true");
    tables::trunks.write_row(trunk, false);
    int const moh = tables::mohs.create_row(false);
    tables::mohs.set(moh, "name", moh_name);
    tables::mohs.set(moh, "type", "file");
    tables::mohs.set(moh, "file", "jazz.wav");
    tables::mohs.write_row(moh, false);
    for (auto const& [name, value] : std::initializer_list<std::pair<char const*, char const*>>{
             {"cdr_field_seperator", ";"},
             {"soap_cdr_adr", "file:records/$m.csv"},
             {"session_timeout", "300"},
             {"log_event_sip", "9"},
             {"log_event_trunk", "9"}}) {
      ctrl_write_setting(setting_index(str(name)), str(value));
    }
    (void)save_config();
  });
  std::string const html = dir + "/html/";
  mkdir(html.c_str(), 0700);
  std::ofstream(html + "calls_probe.htm")
      << "<html><body><table id=\"missed\">{ssi missed}</table>"
         "<table id=\"allcalls\">{ssi allcalls}</table></body></html>";
  std::ofstream(html + "lists_probe.htm")
      << "<html><body><table id=\"history\">{ssi call_history}</table>"
         "<table id=\"regs\">{ssi reg_list}</table>"
         "<table id=\"moh\">{ssi moh_list lists_probe.htm}</table></body></html>";
}

// What python3 html.parser makes of a page: the start tags and attribute
// names met anywhere, the rows of each table (by id) and the text of each
// table's cells, one line per cell.
char const page_reader[] = R"PY(import sys, html.parser
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tags, self.attrs, self.rows, self.cells = set(), set(), {}, []
        self.table, self.cell = None, None
    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        self.attrs.update(n for n, v in attrs)
        if tag == 'table':
            self.table = dict(attrs).get('id')
        elif tag == 'tr':
            self.rows[self.table] = self.rows.get(self.table, 0) + 1
        elif tag == 'td':
            self.cell = ''
    def handle_endtag(self, tag):
        if tag == 'td' and self.cell is not None:
            self.cells.append('cell %s %s' % (self.table, self.cell.strip()))
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
p = P()
p.feed(open(sys.argv[1], encoding='utf-8', errors='replace').read())
print('tags', ' '.join(sorted(p.tags)))
print('attrs', ' '.join(sorted(p.attrs)))
for t in sorted(p.rows):
    print('rows', t, p.rows[t])
print('\n'.join(p.cells))
)PY";

std::string parsed(fixture const& f, std::string const& page) {
  std::string const reader = f.base.path + "/page_reader.py";
  std::ofstream(reader) << page_reader;
  return run("python3 " + reader + " " + page + " 2>&1");
}

// The page after a log-in with the form (curl in the namespace), saved to
// `saved`.
void fetch_page(fixture const& f, std::string const& form, std::string const& page,
                std::string const& saved) {
  std::string const jar = saved + ".jar";
  std::string const script = saved + ".sh";
  std::ofstream(script) << testing_login::login_into_jar(jar, "http://127.0.0.1:8080", form)
                        << "curl -s -m 10 -b " << jar << " -o " << saved
                        << " 'http://127.0.0.1:8080/" << page << "'\n";
  run("timeout 40 " + f.ns.exec() + "sh " + script);
}

bool has(std::string const& text, std::string const& part) {
  return text.find(part) != std::string::npos;
}

TEST(web_templates_call_pages_program, trunk_calls_and_strangers_texts_in_pages) {
  if (!usable() || !browser_present() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, sipp, python3, chromium, chromium-driver and selenium";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_configuration(f.dir);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();

  sipp_run const reg = sipp(f, "register100", "register_digest.xml",
                            {{"password=secret", "password=secret100"},
                             {"Max-Forwards: 70", std::string("User-Agent: ") + agent +
                                                      "\n      Max-Forwards: 70"}},
                            5072, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
  ASSERT_EQ(reg.status, 0) << reg.messages << f.output();

  std::string const carrier_options =
      "-i 127.0.0.2 -mi 127.0.0.2 -mp 25490 127.0.0.1:5060 -timeout 15 -timeout_error "
      "-recv_timeout 8000";
  // The missed call: 100 rings, the carrier cancels after a second.
  {
    sipp_run rung;
    std::thread phone(
        [&] { rung = sipp(f, "ringing100", "call_uas_ringing.xml", {}, 5072, "-timeout 20 -timeout_error"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sipp_run const carrier =
        sipp(f, "carrier_missed", "trunk_call_early.xml",
             {{"EARLY", "180"}, {"sip:800@", "sip:100@"}, {"From: <sip:4930555123@", std::string("From: ") + missed_from}},
             5080, carrier_options);
    phone.join();
    EXPECT_EQ(carrier.status, 0) << carrier.messages;
    EXPECT_EQ(rung.status, 0) << rung.messages;
  }
  // The answered call: 100 answers, the carrier hangs up.
  {
    sipp_run answered;
    std::thread phone([&] {
      answered = sipp(f, "answering100", "call_uas.xml", {{"<!-- HANGUP -->", hangup(false, "", "")}},
                      5072, "-timeout 20 -timeout_error");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sipp_run const carrier =
        sipp(f, "carrier_answered", "trunk_call_answered.xml",
             {{"From: <sip:4930555124@", std::string("From: ") + answered_from}}, 5080,
             carrier_options);
    phone.join();
    EXPECT_EQ(carrier.status, 0) << carrier.messages;
    EXPECT_EQ(answered.status, 0) << answered.messages;
  }
  // Each leg leaves its line in the record file once call control removes
  // it: two legs per call.
  std::string const records = f.dir + "/records/localhost.csv";
  for (int i = 0; i < 100 && count_of(read_file(records), "\r\n") < 5; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // The probe pages: 100's "missed" and "allcalls" with one call each; the
  // administrator's trunk history with both calls, the registration with
  // its User-Agent, the music-on-hold entry. The start tags and attributes
  // are exactly those the lists write; the strangers' texts are cell text.
  browser_login const user{"http://127.0.0.1:8080", "100", "pw100"};
  struct probe {
    browser_login login;
    char const* form;
    char const* page;
    std::vector<std::string> parts;
  } const probes[] = {
      {user,
       "login=1&login_account=100@localhost&login_password=pw100",
       "calls_probe.htm",
       {"tags a body html img table td tr\n", "attrs alt class href id src target\n",
        "rows allcalls 1\nrows missed 1\n", std::string("cell missed ") + missed_name,
        std::string("cell allcalls ") + answered_name}},
      {{"http://127.0.0.1:8080", "admin", "adminpw"},
       "login=1&login_account=admin&login_password=adminpw",
       "lists_probe.htm",
       {"tags a body html input table td tr\n",
        "attrs class href id name onmouseout onmouseover type\n",
        "rows history 2\nrows moh 1\nrows regs 1\n", std::string("cell history ") + missed_name,
        std::string("cell history ") + answered_name, std::string("cell regs ") + agent + "\n",
        std::string("cell moh ") + moh_name + "\n"}},
  };
  for (probe const& p : probes) {
    std::string const saved = f.base.path + "/" + p.page;
    fetch_page(f, p.form, p.page, saved);
    std::string const cells = parsed(f, saved);
    for (std::string const& part : p.parts) EXPECT_TRUE(has(cells, part)) << part << "\n" << cells;
  }

  // In one browser: 100's missed calls, then the probe pages (no dialog, a
  // clean console).
  std::vector<browser_page> pages = {{user, "usr_missed.htm", "#calls td.name"}};
  for (probe const& p : probes) pages.push_back({p.login, p.page, "td"});
  std::vector<std::string> const shown = browser_shows(f, pages);
  EXPECT_EQ(shown[0], std::string("landed /usr_index.htm\nalerts 0\ntext ") + missed_name +
                          "\ninside 0\nalerts 0\npage /usr_missed.htm 200 ok\n");
  for (size_t i = 1; i < pages.size(); i++) {
    EXPECT_TRUE(has(shown[i], "alerts 0\n") && !has(shown[i], "alerts 1") &&
                has(shown[i], "page /" + pages[i].page + " 200 ok\n"))
        << shown[i];
  }

  // The record file with its own separator: the header and one line per
  // leg, each of 19 fields, the strangers' names read back whole.
  std::string const csv = run(
      "python3 -c 'import csv,sys\n"
      "r = list(csv.reader(open(sys.argv[1], newline=\"\"), delimiter=\";\"))\n"
      "print(len(r), r[0][0], r[0][18], set(len(x) for x in r))\n"
      "for x in r[1:]: print(x[0], x[3])' " + records + " 2>&1");
  EXPECT_TRUE(has(csv, "5 domain ivr_user {19}\n")) << csv << read_file(records);
  EXPECT_EQ(count_of(csv, std::string("localhost ") + missed_name), 2) << csv;
  EXPECT_EQ(count_of(csv, std::string("localhost ") + answered_name), 2) << csv;

  server.stop(SIGTERM);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
