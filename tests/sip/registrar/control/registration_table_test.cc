// The registration table of the user portal, byte for byte.
#include "sip/registrar/control/registration_table.h"

#include <cstdio>
#include <fstream>

#include "foundation/timestamp.h"
#include "tests/foundation/temp_folder.h"
#include "tests/sip/registrar/control/registrar_fixture.h"

namespace vantrel {
namespace {

using testing_registrar::decimal;
using testing_registrar::s;

class registration_table : public testing_registrar::registrar_test {
 protected:
  void SetUp() override {
    registrar_test::SetUp();
    d = make_domain("pbx.example");
    ann = make_account(d, "100");
    bob = make_account(d, "101");
  }
  // A row made by `ann`; `offset_ms` from now as its date (none when
  // `dated` is 0). The time left is read in whole seconds, so the offsets
  // keep half a second away from the rounding points.
  int add_row(char const* event, int tuser, char const* adr, char const* agent, int64_t offset_ms,
              int dated = 1) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "fuser", decimal(ann));
    tables::registrations.set(row, "tuser", tuser ? decimal(tuser) : str());
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "adr", adr);
    tables::registrations.set(row, "user_agent", agent);
    if (dated) {
      tables::registrations.set(row, "date", (rtimestamp::now() + offset_ms * 1000000).to_hex());
    }
    return row;
  }
  static std::string page(int account, char const* action) {
    return s(registration_table_html(account, "/reg.htm", "Address", "User <b>Agent</b>", "Left",
                                     "Type", "Account", action));
  }
  int d = 0, ann = 0, bob = 0;
};

TEST_F(registration_table, exact_bytes) {
  EXPECT_EQ(page(ann, "Action"), "") << "no rows: no table at all";
  int const r1 = add_row("", ann, "udp:10.0.0.5:5060", "Desk <1> & co", 10200);
  int const r2 = add_row("dialog", bob, "tls:[2001:db8::5]:5061", "Soft", 0, 0);
  int const r3 = add_row("presence", 0, "tcp:10.0.0.6:4000", "", 120400);
  int const gone = add_row("message-summary", ann, "udp:1.1.1.1:5060", "Old", 300);
  std::string const header =
      "<tr class=\"header5Text\"><td>Type</td><td>Account</td><td>Address</td>"
      "<td>User <b>Agent</b></td><td>Left</td>";
  std::string const rows =
      "<tr><td>REGISTER</td><td>100</td><td>udp:10.0.0.5:5060</td>"
      "<td>Desk &#60;1&#62; &#38; co</td><td>10</td>";
  std::string const rows2 =
      "<tr><td>dialog</td><td>101</td><td>tls:[2001:db8::5]:5061</td>"
      "<td>Soft</td><td></td>";
  std::string const rows3 =
      "<tr><td>presence</td><td></td><td>tcp:10.0.0.6:4000</td>"
      "<td></td><td>120</td>";
  auto link = [](int row) {
    return "<td><a href=\"/reg.htm?checksync=" + std::to_string(row) +
           "\">check-sync</a></td></tr>\r\n";
  };
  EXPECT_EQ(page(ann, "Action"), "<table id=\"reg_table\"><TBODY>\r\n" + header +
                                     "<td>Action</td></tr>\r\n" + rows + link(r1) + rows2 +
                                     link(r2) + rows3 + link(r3) + "</TBODY></table>\r\n");
  EXPECT_FALSE(tables::registrations.has_row(gone)) << "0.3 s left counts as expired";
  // Without an action caption: an empty header cell, no links, no row ends.
  EXPECT_EQ(page(ann, ""), "<table id=\"reg_table\"><TBODY>\r\n" + header + "<td></td></tr>\r\n" +
                               rows + rows2 + rows3 + "</TBODY></table>\r\n");
  EXPECT_EQ(page(bob, "Action"), "") << "only rows the account made";
}

TEST_F(registration_table, all_expired) {
  int const a = add_row("", ann, "udp:1.1.1.1:5060", "x", -5000);
  int const b = add_row("dialog", ann, "udp:1.1.1.1:5060", "x", 200);
  EXPECT_EQ(page(ann, "Action"), "<table id=\"reg_table\"><TBODY>\r\n</TBODY></table>\r\n");
  EXPECT_FALSE(tables::registrations.has_row(a));
  EXPECT_FALSE(tables::registrations.has_row(b));
  EXPECT_EQ(page(ann, "Action"), "");
}

// Python's HTML parser reads the fragment as the table a browser shows.
TEST_F(registration_table, read_by_html_parser) {
  add_row("", ann, "udp:10.0.0.5:5060", "Desk <1> & co\r\n  second line", 10200);
  add_row("dialog", bob, "tls:[2001:db8::5]:5061", "<script>alert(1)</script>", 0, 0);
  temp_folder folder;
  std::string const file = folder.path + "/table.html";
  std::ofstream(file, std::ios::binary) << page(ann, "Action");
  std::string const script =
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    def __init__(s):\n"
      "        super().__init__(convert_charrefs=True); s.rows=[]; s.cell=None; s.tags=[]\n"
      "    def handle_starttag(s, t, a):\n"
      "        s.tags.append(t)\n"
      "        if t == 'tr': s.rows.append([])\n"
      "        if t == 'td': s.cell=''\n"
      "        if t == 'br' and s.cell is not None: s.cell += '|'\n"
      "    def handle_endtag(s, t):\n"
      "        if t == 'td': s.rows[-1].append(s.cell); s.cell=None\n"
      "    def handle_data(s, d):\n"
      "        if s.cell is not None: s.cell += d\n"
      "p = P(); p.feed(open(sys.argv[1]).read()); p.close()\n"
      "print(sorted(set(p.tags)))\n"
      "for r in p.rows: print(repr(r))\n";
  std::string const script_file = folder.path + "/read.py";
  std::ofstream(script_file) << script;
  FILE* pipe = popen(("python3 " + script_file + " " + file).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out,
            "['a', 'b', 'br', 'table', 'tbody', 'td', 'tr']\n"
            "['Type', 'Account', 'Address', 'User Agent', 'Left', 'Action']\n"
            // The page text's line break is "<br>" and a line feed.
            "['REGISTER', '100', 'udp:10.0.0.5:5060', 'Desk <1> & co|\\n\\xa0\\xa0second line', "
            "'10', 'check-sync']\n"
            "['dialog', '101', 'tls:[2001:db8::5]:5061', '<script>alert(1)</script>', '', "
            "'check-sync']\n");
}

}  // namespace
}  // namespace vantrel
