// What the trunk pages show: the form's page variables, the status text,
// the domain's and the system's trunk tables, link rows and the JSON list;
// and the trunk text with its import.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "admin/trunks/trunk_pages.h"
#include "admin/trunks/trunk_text.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/co_lines.h"
#include "routing/outbound/neighbours.h"
#include "tests/admin/admin_test_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::session_of;
using testing_admin::set_columns;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_domain;
using testing_rows::make_trunk;

// The dictionary of these tests: "item@language", empty for any other item.
std::map<std::string, std::string>& dictionary() {
  static std::map<std::string, std::string> d;
  return d;
}
str dictionary_text(str const& page, str const& item, str const& language) {
  std::string const key = s(page) + "|" + s(item) + "@" + s(language);
  auto const it = dictionary().find(key);
  return it == dictionary().end() ? str() : str(it->second.c_str());
}

class trunk_pages : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    // CO-line accounts are made and deleted by administration, as in the
    // program.
    install_admin_hooks();
    dictionary().clear();
    outbound_web_hook.install({.translate = dictionary_text});
    testing_outbound_recorders::install_domain_web_language();
    d = make_domain("pbx.example");
    tables::domains.set(d, "lang_web", "de", true);
    other = make_domain("other.example");
  }
  void TearDown() override {
    outbound_web_hook.reset();
    outbound_provisioning_hook.reset();
    tables::trunks.set_change_callback(nullptr);
    clear_soap_queues();
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0, other = 0;
};

TEST_F(trunk_pages, form_variables_never_hold_the_password) {
  int const t = make_trunk(d, "Main");
  set_columns(t, {{"reg_pass", "secret"}, {"uuid", "urn:uuid:1"}, {"status", "200 OK"},
                  {"minor", "60 s"}, {"cur", "EUR"}, {"global", "true"}, {"type", "register"},
                  {"reg_registrar", "<reg>"}, {"codest", "100"}});
  session sess = session_of(session::domain, d);
  sess.variables["dis"] = "stale";
  load_trunk_vars(sess, decimal(t));
  std::map<str, str>& v = sess.variables;
  for (char const* hidden : {"reg_pass", "uuid", "status", "minor", "cur"})
    EXPECT_EQ(v.count(hidden), 0u) << hidden;
  EXPECT_EQ(s(v["domain"]), s(decimal(d)));  // the session's own, untouched
  EXPECT_EQ(s(v["trunk"]), s(decimal(t)));
  EXPECT_EQ(s(v["tname"]), "Main");
  EXPECT_EQ(s(v["reg_global"]), "true");
  EXPECT_EQ(s(v["type"]), "register");
  EXPECT_EQ(s(v["reg_registrar"]), "<reg>");  // raw: the template escapes
  EXPECT_EQ(s(v["codest"]), "100");
  EXPECT_EQ(s(v["dis"]), "");
  EXPECT_EQ(v.size(), 61u);  // domain, trunk, tname, reg_global and 57 columns
  for (auto const& [name, value] : v) EXPECT_NE(s(value), "secret") << s(name);
  // A trunk that does not exist: the id as given, every other text empty.
  load_trunk_vars(sess, "99x");
  EXPECT_EQ(s(v["trunk"]), "99x");
  EXPECT_EQ(s(v["tname"]), "");
  EXPECT_EQ(s(v["codest"]), "");
}

TEST_F(trunk_pages, status_texts) {
  struct row {
    char const* dis;
    char const* type;
    char const* status;
    char const* minor;
    bool translated;
    char const* expected;
  } const rows[] = {
      {"true", "register", "200 OK", "", true, "Aus"},
      {"true", "register", "200 OK", "", false, "Disabled"},
      {"", "register", "200 OK", "1800 s", true, "200 OK (1800 s)"},
      {"false", "register", "408 Timeout", "", true, "408 Timeout"},
      {"", "register", "", "", true, ""},
      {"", "gateway", "200 OK", "x", true, "An"},
      {"TRUE", "wrtc", "", "", false, "Enabled"},
  };
  int const t = make_trunk(d, "T");
  for (auto const& r : rows) {
    dictionary().clear();
    if (r.translated) {
      dictionary()["|disabled@de"] = "Aus";
      dictionary()["|enabled@de"] = "An";
    }
    set_columns(t, {{"dis", r.dis}, {"type", r.type}, {"status", r.status}, {"minor", r.minor}});
    EXPECT_EQ(s(trunk_status_text(t, "de")), r.expected) << r.expected;
  }
  // In the domain's table the status cell is escaped.
  set_columns(t, {{"dis", ""}, {"type", "register"}, {"status", "<b>Fail</b>"}, {"minor", "a&b"}});
  EXPECT_NE(s(trunk_list_rows(session_of(session::domain, d), d, "p.htm", "t.htm", true))
                .find("<td status=\"status\">&#60;b&#62;Fail&#60;/b&#62; (a&#38;b)</td>"),
            std::string::npos);
}

TEST_F(trunk_pages, domain_trunk_table) {
  dictionary()["p.htm|dom_trunks.htm#register@de"] = "Registrierung";
  dictionary()["p.htm|outbound@de"] = "ausgehend";
  dictionary()["|yes@de"] = "ja";
  dictionary()["|no@de"] = "nein";
  dictionary()["|enabled@de"] = "an";
  int ids[8] = {};
  for (int i = 1; i <= 7; i++) ids[i] = make_trunk(i == 5 ? other : d, "Filler");
  int const ab = ids[7];
  set_columns(ab, {{"name", "A&B"}, {"type", "register"}, {"dir", "o"}, {"global", "true"},
                   {"remote_party", "<b>"}, {"reg_account", "acc"}, {"outbound_proxy", "px"},
                   {"dial_extension", "100"}, {"codecs", "0 8"}, {"status", "200 OK"}});
  int const gen = make_trunk(d, "Web");
  set_columns(gen, {{"type", "wrtc"}, {"dis", "true"}});
  session const domain_admin = session_of(session::domain, d);
  std::string const rows = s(trunk_list_rows(domain_admin, d, "p.htm", "t.htm", true));
  // One row per name (the later "Filler" hides the earlier ones), by name;
  // none of the other domain.
  std::string const first = "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" onMouseOut=\"this.className='normal'\">";
  EXPECT_EQ(rows.find(first + "<td><input type=\"checkbox\" name=\"register_" + std::to_string(ab) +
                      "\" id=" + std::to_string(ab) + "/></td>"),
            0u)
      << rows;
  std::string const ab_cells =
      "<td class=\"name\"><a href=\"t.htm?trunk=7\">A&#38;B (7)</a></td>"
      "<td class=\"account\">acc</td><td class=\"proxy\">px</td>"
      "<td status=\"status\">200 OK</td>"
      "<td class=\"action\" align=center><a href=\"p.htm?trunkreg=7\">REGISTER</a></td>"
      "<td class=\"type\">Registrierung</td><td class=\"dir\">ausgehend</td>"
      "<td class=\"ani\">&#60;b&#62;</td><td class=\"global\">ja</td>"
      "<td class=\"send\">100</td><td class=\"codec\">ja</td></tr>\r\n";
  ASSERT_EQ(ab, 7);
  EXPECT_NE(rows.find(ab_cells), std::string::npos) << rows;
  EXPECT_NE(rows.find("<td class=\"name\"><a href=\"t.htm?trunk=6\">Filler (6)</a></td>"),
            std::string::npos);
  EXPECT_EQ(rows.find("Filler (4)"), std::string::npos);
  EXPECT_EQ(rows.find("Filler (5)"), std::string::npos);
  EXPECT_NE(rows.find("<td class=\"name\"><strike><a href=\"t.htm?trunk=8\">Web (8)</a></strike></td>"),
            std::string::npos);
  EXPECT_NE(rows.find("<a href=\"dom_gencode.htm?trunk=8\">GENERATE</a>"), std::string::npos);
  EXPECT_LT(rows.find("A&#38;B"), rows.find("Filler (6)"));
  EXPECT_LT(rows.find("Filler (6)"), rows.find("Web (8)"));
  // Without the edit permission no links; with ac_dom_admin "false" only an
  // administrator session gets the checkboxes.
  std::string const plain = s(trunk_list_rows(domain_admin, d, "p.htm", "t.htm", false));
  EXPECT_EQ(plain.find("t.htm"), std::string::npos);
  EXPECT_NE(plain.find("<td class=\"name\">A&#38;B (7)</td>"), std::string::npos);
  ctrl_write_setting(setting::ac_dom_admin, "false");
  EXPECT_EQ(s(trunk_list_rows(domain_admin, d, "p.htm", "t.htm", true)).find("checkbox"),
            std::string::npos);
  EXPECT_NE(s(trunk_list_rows(session_of(session::admin, d), d, "p.htm", "t.htm", true)).find("checkbox"),
            std::string::npos);
  EXPECT_EQ(s(trunk_list_rows(domain_admin, 999, "p.htm", "t.htm", true)), "");
}

TEST_F(trunk_pages, system_trunk_table_for_administrators_only) {
  ctrl_write_setting(setting::language_web, "fr");
  dictionary()["|enabled@fr"] = "actif";
  int const a = make_trunk(d, "Same");
  int const b = make_trunk(other, "Same");
  int const c = make_trunk(other, "<i>");
  set_columns(b, {{"reg_account", "b-acc"}, {"remote_party", "&"}});
  set_columns(c, {{"dis", "true"}});
  EXPECT_EQ(s(all_trunks_rows(session_of(session::domain, d))), "");
  EXPECT_EQ(s(all_trunks_rows(session_of(session::user, d))), "");
  std::string const rows = s(all_trunks_rows(session_of(session::admin, d)));
  EXPECT_EQ(rows.find("Same (" + std::to_string(a) + ")"), std::string::npos) << rows;
  EXPECT_NE(rows.find("<td>Same (" + std::to_string(b) +
                      ")</td><td>b-acc</td><td></td><td>&#38;</td><td>actif</td></tr>"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("<td><strike>&#60;i&#62; (" + std::to_string(c) + ")</strike></td>"),
            std::string::npos);
  EXPECT_EQ(s(all_trunks_rows(session_of(session::administrator, 0))), rows);
}

TEST_F(trunk_pages, link_rows_and_json_list) {
  // Trunks 1..9: 3 and 9 (disabled) of the domain, 8 global of the other
  // domain, the rest of the other domain and not global.
  for (int i = 1; i <= 9; i++) {
    int const t = make_trunk(i == 3 || i == 9 ? d : other, i == 3 ? "Three" : "T\"&");
    ASSERT_EQ(t, i);
  }
  set_columns(8, {{"global", "true"}, {"name", "Eight"}});
  set_columns(9, {{"dis", "true"}, {"name", "<Nine>"}});
  std::vector<str> pieces;
  list_trunks_json(d, pieces);
  std::vector<std::string> text;
  for (str const& p : pieces) text.push_back(s(p));
  EXPECT_EQ(text, (std::vector<std::string>{"[", "{\"id\":3,\"name\":\"Three\"}", ",",
                                            "{\"id\":8,\"name\":\"Eight\"}", "]"}));
  set_columns(3, {{"name", "Th\"ree\\"}});
  pieces.clear();
  list_trunks_json(d, pieces);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(s(pieces[1]), "{\"id\":3,\"name\":\"Th\\\"ree\\\\\"}");
  // A domain without trunks of its own has the global one; one that does
  // not exist has nothing.
  int const empty = make_domain("empty.example");
  pieces.clear();
  list_trunks_json(empty, pieces);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(s(pieces[1]), "{\"id\":8,\"name\":\"Eight\"}");
  pieces.clear();
  list_trunks_json(999, pieces);
  EXPECT_TRUE(pieces.empty());

  // Link rows of the domain's own trunks (the disabled one too), by name,
  // the name escaped for "$2".
  std::string const rows =
      s(trunk_link_rows(decimal(d), decode_query_lines("<a+href%3D%22t.htm?t%3D$1%22>$2</a>+$$+$3x$")));
  std::string const tr = "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" onMouseOut=\"this.className='normal'\">";
  EXPECT_EQ(rows, tr + "<a href=\"t.htm?t=9\">&#60;Nine&#62;</a> $ x</tr>\r\n" + tr +
                      "<a href=\"t.htm?t=3\">Th&#34;ree\\</a> $ x</tr>\r\n");
  EXPECT_EQ(s(trunk_link_rows("999", "$1")), "");
}

// A trunk with a text in every column the text carries.
int full_trunk(int domain) {
  int const t = make_trunk(domain, "Provider");
  static char const* const columns[] = {
      "type", "dir", "dis", "global", "reg_display", "reg_account", "reg_registrar",
      "wrtc_dest_name", "wrtc_dest_number", "reg_keep", "reg_user", "icid", "require",
      "outbound_proxy", "remote_party", "dial_extension", "trusted", "redirect", "rfcrtp",
      "rtcpxr", "analog", "rtp_begin", "rtp_end", "prack", "send_email", "use_uuid", "ring180",
      "failover", "hru", "hf", "ht", "hpai", "hppi", "hrpi", "hpr", "hcv", "bcp", "glob",
      "request_timeout", "codecs", "codec_lock", "dtmf_mode", "expires", "fraction", "minimum",
      "from_user", "tel", "dtmf", "aadr", "interoffice", "dialplan", "use_epid", "cid_update",
      "ignore_18x_sdp", "user_defined_hdr", "hd", "cobusy", "codest"};
  int n = 0;
  for (char const* column : columns)
    tables::trunks.set(t, column, str(column) + "-" + decimal(++n) + " <&'\">");
  tables::trunks.set(t, "reg_pass", "pa:ss word");
  tables::trunks.set(t, "uuid", "urn:uuid:7");
  tables::trunks.set(t, "status", "200 OK", true);
  return t;
}

TEST_F(trunk_pages, trunk_text_and_its_page_form) {
  int const t = full_trunk(d);
  int const line = testing_rows::make_co_line(t, "co1");
  tables::colines.set(line, "type", "i", true);
  testing_rows::make_co_line(t, "co2");
  tables::users.set(tables::users.find2("type", "colines", "id", decimal(line)), "dialog_subscribe",
                    "100", true);
  std::string const text = s(trunk_text(t));
  std::string const head = "# Trunk " + std::to_string(t) + " in domain pbx.example\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\r\nName: Provider\r\nType: type-1 <&'\">\r\nRegPass: ********\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nAni: remote_party-15 <&'\">\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nCoDest: codest-58 <&'\">\r\nColines: co1:i co2\r\nDialogPermission: 100\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("pa:ss"), std::string::npos);
  EXPECT_EQ(text.find("urn:uuid:7"), std::string::npos);
  EXPECT_EQ(text.find("200 OK"), std::string::npos);
  // 1 header, 60 keys, Colines and DialogPermission.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 63);
  // The page's script string: CR LF as octal escapes, quotes and markup too.
  std::string const page = s(js_escape(trunk_text(t)));
  EXPECT_EQ(page.find('\r'), std::string::npos);
  EXPECT_NE(page.find("pbx.example\\015\\012Name: Provider\\015\\012"), std::string::npos);
  EXPECT_NE(page.find("type-1 \\074\\046\\047\\042\\076"), std::string::npos);
  EXPECT_EQ(s(trunk_text(999)), "");
}

TEST_F(trunk_pages, export_then_import_keeps_the_row_file) {
  int const t = full_trunk(d);
  testing_rows::make_co_line(t, "co1");
  std::string const file_before = testing_config::read_bytes("trunks/" + std::to_string(t) + ".xml");
  tables::trunks.set_change_callback(on_trunk_changed);
  clear_soap_queues();
  session sess = session_of(session::domain, d);
  import_trunk_text(t, trunk_text(t), sess);
  EXPECT_EQ(testing_config::read_bytes("trunks/" + std::to_string(t) + ".xml"), file_before);
  read_table(tables::trunks, "trunks", 0, 0);
  EXPECT_EQ(s(tables::trunks.get(t, "reg_pass")), "pa:ss word");
  EXPECT_EQ(s(tables::trunks.get(t, "name")), "Provider");
  str list, permission;
  co_line_list(t, list, permission);
  EXPECT_EQ(s(list), "co1");
  // One SetupTrunk per applied line: 60 keys but the ignored Name and the
  // masked password.
  int setups = 0;
  for (str r = take_request_text(); !r.empty(); r = take_request_text())
    setups += s(r).find("<sns:SetupTrunk>") != std::string::npos;
  EXPECT_EQ(setups, 58);
}

TEST_F(trunk_pages, import_lines) {
  int const t = make_trunk(d, "Old");
  set_columns(t, {{"reg_pass", "secret"}, {"type", "gateway"}, {"uuid", "urn:uuid:5"}});
  testing_rows::make_co_line(t, "co1");
  testing_rows::make_co_line(t, "co2");
  session sess = session_of(session::domain, d);
  import_trunk_text(t,
                    "# Trunk 1 in domain x\r\n"
                    "Name: Ignored\r\n"
                    "  TNAME : New Name \r\n"
                    "WrtcDestName: a\n"
                    "wrtcdestname: b\r"
                    "WRTCDESTNAME:\tc d\t\r\n"
                    "RegPass: ********\r\n"
                    "uuid: urn:uuid:evil\r\n"
                    "domain: 2\r\n"
                    "#Type: register\r\n"
                    "Type\r\n"
                    ": value\r\n"
                    "Status: 200 OK\r\n"
                    "Colines: co2:o co3\r\n"
                    "Colines: co2 co4\r\n"
                    "Ani: +4930: 555",
                    sess);
  EXPECT_EQ(s(tables::trunks.get(t, "name")), "New Name");
  EXPECT_EQ(s(tables::trunks.get(t, "wrtc_dest_name")), "c d");
  EXPECT_EQ(s(tables::trunks.get(t, "reg_pass")), "secret");
  EXPECT_EQ(s(tables::trunks.get(t, "type")), "gateway");
  EXPECT_EQ(s(tables::trunks.get(t, "uuid")), "urn:uuid:5");
  EXPECT_EQ(s(tables::trunks.get(t, "domain")), s(decimal(d)));
  EXPECT_EQ(s(tables::trunks.get(t, "status")), "");
  EXPECT_EQ(s(tables::trunks.get(t, "remote_party")), "+4930: 555");
  str list, permission;
  co_line_list(t, list, permission);
  EXPECT_EQ(s(list), "co2 co4");
  // A new password replaces the stored one, an empty one empties it.
  import_trunk_text(t, "RegPass: fresh\r\nColines: co2 co4", sess);
  EXPECT_EQ(s(tables::trunks.get(t, "reg_pass")), "fresh");
  import_trunk_text(t, "RegPass:\r\nColines: co2 co4", sess);
  EXPECT_EQ(s(tables::trunks.get(t, "reg_pass")), "");
  // A text without Colines takes every CO line of the trunk away.
  int const accounts = tables::users.size();
  import_trunk_text(t, "Display: D", sess);
  co_line_list(t, list, permission);
  EXPECT_EQ(s(list), "");
  EXPECT_EQ(tables::users.size(), accounts - 2);
  // A trunk that does not exist: nothing at all.
  int const rows = tables::trunks.size();
  import_trunk_text(999, "tname: X\r\nColines: co9", sess);
  EXPECT_EQ(tables::trunks.size(), rows);
  EXPECT_EQ(tables::users.size(), accounts - 2);
}

}  // namespace
}  // namespace vantrel
