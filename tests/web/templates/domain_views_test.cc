// The domain, account, mailbox, call and black-list views over fixture
// tables: what each command writes for the session types and edge rows,
// the escapes of stored names, the refusals and their log lines, and the
// JSON and CSV outputs read back by python3.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/server/dictionary.h"
#include "web/templates/black_list.h"
#include "web/templates/neighbours.h"
#include "web/templates/users_csv.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::joined;
using testing_templates::log_count;
using testing_templates::s;

bool python_reads_json(std::string const& text) {
  return testing_templates::python_reads_json({text});
}
bool python_reads_json(std::vector<std::string> const& texts) {
  return testing_templates::python_reads_json(texts);
}

class web_templates_domain_views : public ::testing::Test {
 protected:
  web_templates_domain_views() {
    // The call records are declared late; their rows outlive declare_tables.
    declare_cdr_tables();
    tables::recs.clear();
    domain_ = testing_rows::make_domain("pbx.example");
    other_domain_ = testing_rows::make_domain("other.example");
    account_ = testing_rows::make_account(domain_, "100");
  }
  // Expands the text for a session of the type with the page variables
  // (the domain and account of the fixture unless given); `fields` are the
  // request's form fields.
  std::string expand(std::string const& text, session::session_t type,
                     std::map<str, str> variables = {}, std::map<str, str> fields = {}) {
    variables.emplace(str("domain"), decimal(domain_));
    variables.emplace(str("id"), decimal(account_));
    http_request request;
    request.session_id = testing_templates::add_session(type, variables);
    request.parameters = fields;
    expand_template(request, str(text.c_str()), str("page.htm"));
    variables_ = sessions[request.session_id].variables;
    return joined(request.body_parts);
  }
  int row(table& t, std::map<char const*, std::string> const& columns) {
    int const id = t.create_row(false);
    for (auto const& [column, value] : columns) t.set(id, column, str(value.c_str()));
    t.write_row(id, false);
    return id;
  }

  testing_templates::templates_env env;
  int domain_ = 0;
  int other_domain_ = 0;
  int account_ = 0;
  std::map<str, str> variables_;
};

TEST_F(web_templates_domain_views, domain_data_tables) {
  row(tables::admins, {{"name", "root"}, {"domain", ""}, {"email", "r@x"}, {"phone", "1"}});
  row(tables::admins, {{"name", "Dom \"A\""}, {"domain", std::to_string(domain_)}, {"email", ""}});
  row(tables::certificates, {{"subject", "<i>x</i>"}, {"type", "a&b"}});
  int const loc12 = 12, loc9 = 9;
  for (int id : {1, 2, 3, 4, 5, 6, 7, 8, loc9, 10, 11, loc12}) {
    ASSERT_EQ(tables::locations.create_row(false), id);
  }
  auto location = [&](int id, char const* name, int user, int domain) {
    tables::locations.set(id, "name", name);
    tables::locations.set(id, "user", user ? decimal(user) : str());
    tables::locations.set(id, "domain", domain ? decimal(domain) : str());
  };
  location(loc9, "Hall", 0, domain_);
  location(loc12, "Hall", account_, domain_);
  location(3, "Desk <b>", account_, domain_);
  location(4, "Elsewhere", 0, other_domain_);
  auto cell = [](int id, char const* name) {
    return "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
           "onMouseOut=\"this.className='normal'\"><td><input type=\"checkbox\" name=loc_" +
           std::to_string(id) + " /></td><td>" + name + "</td><td>pbx.example</td>" +
           "<td></td><td></td><td></td><td></td><td></td></tr>\r\n";
  };
  std::string const no_account = "0";
  std::string const admins_of_domain = "[ {\"name\":\"Dom \\\"A\\\"\", \"email\":\"\", \"phone\":\"\"} ]";
  struct {
    char const* what;
    std::string text;
    session::session_t type;
    std::map<str, str> variables;
    std::string expected;
    int unknown_logged;
  } const cases[] = {
      {"dom_data, system administrators", "{ssi dom_data}", session::administrator, {},
       "[ {\"name\":\"root\", \"email\":\"r@x\", \"phone\":\"1\"} ]", 0},
      {"dom_data, admin with empty VAR", "{ssi dom_data}", session::admin, {}, "", 0},
      {"dom_data, admin with the domain", "{ssi dom_data d}", session::admin,
       {{str("d"), decimal(domain_)}}, admins_of_domain, 0},
      {"dom_data, admin with a missing domain", "{ssi dom_data d}", session::admin,
       {{str("d"), str("999")}}, "", 0},
      {"dom_data, no administrators", "{ssi dom_data d}", session::administrator,
       {{str("d"), decimal(other_domain_)}}, "[  ]", 0},
      {"dom_data, domain session: silent", "{ssi dom_data d}", session::domain,
       {{str("d"), decimal(domain_)}}, "", 0},
      {"list_certs escaped", "{ssi list_certs odd}", session::user, {},
       "<tr class=\"odd\"><td>&#60;i&#62;x&#60;/i&#62;</td><td>a&#38;b</td><td><a "
       "href=\"page.htm?deletecert=1\"><img src=\"img/delete.gif\" /></a><a "
       "href=\"certificate.cert?id=1\"><img src=\"img/certificate.png\" /></a></td></tr>\r\n",
       0},
      {"locations of the user, 12 before 9 only among the domain's", "{ssi locations_list}",
       session::user, {}, cell(3, "Desk &#60;b&#62;") + cell(loc12, "Hall"), 0},
      {"locations of the domain", "{ssi locations_list}", session::domain,
       {{str("id"), str(no_account.c_str())}},
       cell(3, "Desk &#60;b&#62;") + cell(loc12, "Hall") + cell(loc9, "Hall"), 0},
      {"list_trunks, missing domain", "{ssi list_trunks}", session::domain,
       {{str("domain"), str("999")}}, "", 0},
      {"list_registrations, missing domain", "{ssi list_registrations}", session::domain,
       {{str("domain"), str("999")}}, "", 0},
      {"list_recordings COUNT 0", "{ssi list_recordings 0}", session::user, {}, "[]", 0},
      {"list_recordings no account", "{ssi list_recordings 5}", session::user,
       {{str("id"), str("0")}}, "", 0},
      {"list_access for a domain session", "{ssi list_access}", session::domain, {}, "", 1},
      {"json_access for a user", "{ssi json_access}", session::user, {}, "", 1},
      {"json_access, empty list", "{ssi json_access}", session::admin, {}, "[]", 0},
  };
  std::vector<std::string> json_answers;
  for (auto const& c : cases) {
    testing_templates::fresh_log();
    EXPECT_EQ(expand(c.text, c.type, c.variables), c.expected) << c.what;
    EXPECT_EQ(log_count("Unknown SSI command"), c.unknown_logged) << c.what;
    if (!c.expected.empty() && c.expected[0] == '[') json_answers.push_back(c.expected);
  }
  EXPECT_TRUE(python_reads_json(json_answers));
  // The recordings of a domain, counted; none once the domain is gone.
  for (int n = 0; n < 3; n++) row(tables::recs, {{"d", std::to_string(domain_)}});
  EXPECT_EQ(expand("{ssi count_domain_recordings}", session::domain), "3");
  tables::domains.delete_row(domain_);
  EXPECT_EQ(expand("{ssi count_domain_recordings}", session::domain), "");
}

TEST_F(web_templates_domain_views, domain_and_account_views) {
  testing_rows::make_account(domain_, "101");
  testing_rows::make_account(domain_, "sales", "hunts");
  int const disabled = testing_rows::make_account(domain_, "102");
  tables::users.set(disabled, "disabled", "true");
  int const foreign = testing_rows::make_account(other_domain_, "41");
  tables::user_alias.set(tables::users.get(foreign, "alias").to_int(), "display", "41");
  int const second = row(tables::user_alias, {{"user", std::to_string(foreign)},
                                              {"domain", std::to_string(other_domain_)},
                                              {"name", "4100"}, {"display", "Q \"x\""}});
  static_cast<void>(second);
  dict_set(str("page.htm"), str("adr"), str("en"), str("Address"));
  dict_set(str("page.htm"), str("f"), str("en"), str("Sixth"));
  int const reg = row(tables::registrations,
                      {{"fuser", std::to_string(account_)}, {"tuser", std::to_string(account_)},
                       {"adr", "udp:127.0.0.1:5060"}});
  tables::registrations.set(reg, "date", (rtimestamp::now() + int64_t{60000} * 1000000).to_hex());
  testing_rows::set_ext(account_, "dnd", "true");
  int const quiet = testing_rows::make_account(domain_, "103");

  std::string const five = expand("{ssi registrations adr b c d e}", session::user);
  std::string const six = expand("{ssi registrations adr b c d e f}", session::user);
  EXPECT_NE(five.find("<td>Address</td>"), std::string::npos) << five;
  EXPECT_NE(six.find("<td>Sixth</td></tr>"), std::string::npos) << six;
  EXPECT_NE(five.find("<td></td></tr>"), std::string::npos) << "sixth title empty: " << five;

  struct {
    char const* what;
    std::string text;
    session::session_t type;
    std::map<str, str> variables;
    std::string expected;
  } const cases[] = {
      {"num_regs", "{ssi num_regs}", session::user, {}, "1"},
      {"num_regs without registration", "{ssi num_regs}", session::user,
       {{str("id"), decimal(quiet)}}, "0"},
      {"num_regs with id 0", "{ssi num_regs}", session::user, {{str("id"), str("0")}}, ""},
      {"enabled accounts", "{ssi dom_user_count total}", session::domain, {}, "4"},
      {"enabled extensions", "{ssi dom_user_count extensions}", session::domain, {}, "3"},
      {"registrations of the domain", "{ssi dom_reg_count}", session::domain, {}, "1"},
      {"domain name", "{ssi domain}", session::domain, {}, "pbx.example"},
      {"missing domain", "{ssi domain}", session::domain, {{str("domain"), str("999")}}, ""},
      {"dnd on", "{ssi dnd on off}", session::user, {}, "on"},
      {"dnd off", "{ssi dnd on off}", session::user, {{str("id"), decimal(quiet)}}, "off"},
      {"dnd without account", "{ssi dnd on off}", session::user, {{str("id"), str("0")}}, ""},
      {"pname primary alias", "{ssi pname v true}", session::user, {{str("v"), decimal(foreign)}},
       "41"},
      {"pname every alias, escaped", "{ssi pname v false}", session::user,
       {{str("v"), decimal(foreign)}}, "41 Q \\\"x\\\""},
  };
  for (auto const& c : cases) EXPECT_EQ(expand(c.text, c.type, c.variables), c.expected) << c.what;

  // The account list: "all" and the view type list every type.
  std::string const all = expand("{ssi json_user_list all}", session::domain);
  EXPECT_EQ(expand("{ssi json_user_list}", session::domain, {{str("view_type"), str("all")}}), all);
  EXPECT_NE(all.find("\"sales\""), std::string::npos) << all;
  std::string const hunts =
      expand("{ssi json_user_list}", session::domain, {{str("view_type"), str("hunts")}});
  EXPECT_TRUE(python_reads_json({all, hunts})) << all;
  EXPECT_NE(hunts.find("\"sales\""), std::string::npos) << hunts;
  EXPECT_EQ(hunts.find("\"101\""), std::string::npos) << hunts;
}

TEST_F(web_templates_domain_views, tenant_wide_lists_by_session_type) {
  testing_rows::set_ext(account_, "mac", "001122334455");
  struct {
    char const* text;
    session::session_t type;
    bool shown;
  } const cases[] = {
      {"{ssi json_domains}", session::administrator, true},
      {"{ssi json_domains}", session::domain, false},
      {"{ssi json_domains}", session::user, false},
      {"{ssi domain_list a.htm b.htm}", session::admin, true},
      {"{ssi domain_list a.htm b.htm}", session::domain, false},
      {"{ssi domain_other_name_list a.htm b}", session::admin, true},
      {"{ssi domain_other_name_list a.htm b}", session::domain, false},
      {"{ssi did_list}", session::administrator, true},
      {"{ssi did_list}", session::domain, false},
      {"{ssi mac_list}", session::domain, true},
      {"{ssi mac_list}", session::user, false},
      {"{ssi reg_list}", session::administrator, true},
      {"{ssi reg_list}", session::domain, false},
  };
  // A phone's User-Agent is its own text.
  row(tables::registrations, {{"domain", std::to_string(domain_)},
                              {"tuser", std::to_string(account_)},
                              {"contact", "<sip:100@127.0.0.1:5072>"},
                              {"user_agent", "<script>alert(1)</script>"}});
  // did_list shows numbers of seven digits and more.
  testing_rows::make_account(domain_, "+19785550100");
  for (auto const& c : cases) {
    testing_templates::fresh_log();
    std::string const out = expand(c.text, c.type);
    EXPECT_EQ(!out.empty(), c.shown) << c.text << " type " << c.type << ": " << out;
    EXPECT_EQ(log_count("Unknown SSI command"), c.shown ? 0 : 1) << c.text << " type " << c.type;
  }
  EXPECT_TRUE(python_reads_json(expand("{ssi json_domains}", session::administrator)));
  EXPECT_EQ(expand("{ssi reg_list}", session::administrator),
            "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
            "onMouseOut=\"this.className='normal'\"><td>pbx.example</td><td>100</td>"
            "<td>&#60;sip:100@127.0.0.1:5072&#62;</td><td>&#60;script&#62;alert(1)&#60;/script&#62;"
            "</td><td></td></tr>\r\n");
}

TEST_F(web_templates_domain_views, deleting_an_alias_needs_its_domain) {
  int const victim = testing_rows::make_account(domain_, "200");
  int const second_alias = tables::user_alias.create_row(false);
  tables::user_alias.set(second_alias, "user", decimal(victim));
  tables::user_alias.set(second_alias, "domain", decimal(domain_));
  tables::user_alias.set(second_alias, "name", "201", true);
  std::map<str, str> const field{{str("delalias"), decimal(second_alias)}};

  std::map<str, str> const other_domain{{str("domain"), decimal(other_domain_)}};
  testing_templates::fresh_log();
  EXPECT_EQ(expand("{ssi delete_user_alias}", session::domain, other_domain, field), "");
  EXPECT_TRUE(tables::user_alias.has_row(second_alias)) << "another domain's session";
  EXPECT_EQ(log_count("Deleting alias"), 1);
  expand("{ssi delete_user_alias}", session::user, {}, field);
  EXPECT_TRUE(tables::user_alias.has_row(second_alias)) << "a user session";
  expand("{ssi delete_user_alias}", session::domain);
  EXPECT_TRUE(tables::user_alias.has_row(second_alias)) << "no field";

  expand("{ssi delete_user_alias}", session::domain, {}, field);
  EXPECT_FALSE(tables::user_alias.has_row(second_alias)) << "its own domain's session";
  EXPECT_TRUE(tables::users.has_row(victim)) << "the account keeps its other alias";
}

TEST_F(web_templates_domain_views, mailbox_and_recording_views) {
  int const hunt = testing_rows::make_account(domain_, "sales", "hunts");
  int const attendant = testing_rows::make_account(domain_, "aa", "attendants");
  struct {
    char const* what;
    std::string text;
    std::map<str, str> variables;
    std::string expected;
  } const cases[] = {
      {"hunt group links and files", "{ssi wavlink wavfile}{ssi wavfile wavfile}",
       {{str("id"), decimal(hunt)}}, ""},
      {"attendant's missing third recording", "{ssi wavfile wf3}",
       {{str("id"), decimal(attendant)}}, ""},
      {"attendant's picture", "{ssi picfile picture}{ssi piclink picture}",
       {{str("id"), decimal(attendant)}}, ""},
      {"no messages", "{ssi json_messages}", {}, "[]"},
      {"mailbox of an id without row", "{ssi mailbox}{ssi mailbox_legend}",
       {{str("id"), str("999")}}, ""},
      {"portal mailbox of an id without row", "{ssi pac_mailbox}", {{str("id"), str("999")}}, ""},
  };
  for (auto const& c : cases) {
    testing_templates::fresh_log();
    EXPECT_EQ(expand(c.text, session::domain, c.variables), c.expected) << c.what;
    EXPECT_EQ(log_count(""), 0) << c.what << ": nothing logged";
  }
}

// Records what the call history producer was asked for.
int asked_limit = -1;
str record_history(session const&, bool, int, int limit) {
  asked_limit = limit;
  return str("rows");
}

TEST_F(web_templates_domain_views, call_and_queue_views) {
  templates_admin_hooks hooks = templates_admin_hook.installed();
  hooks.trunk_call_history_rows = record_history;
  templates_admin_hook.install(hooks);
  for (auto const& [setting_value, limit] :
       std::vector<std::pair<char const*, int>>{{"50", 50}, {"x", 30}, {"", 30}}) {
    ctrl_write_setting(setting::cdr_list_size, setting_value);
    asked_limit = -1;
    EXPECT_EQ(expand("{ssi call_history d}", session::domain), "rows");
    EXPECT_EQ(asked_limit, limit) << "cdr_list_size \"" << setting_value << "\"";
  }

  int const hunt = testing_rows::make_account(domain_, "sales", "hunts");
  std::map<str, str> const as_hunt{{str("id"), decimal(hunt)}};
  EXPECT_EQ(expand("{ssi queue_list a b c}", session::user, {{str("queue"), str("")}}), "");
  std::size_t const before = expand("", session::domain, as_hunt).size();
  EXPECT_EQ(expand("{ssi queue_agents}", session::domain, as_hunt), "");
  EXPECT_EQ(variables_.size(), 2u + before) << "no page variable written";
  EXPECT_EQ(expand("{ssi queue_history}", session::domain, {{str("id"), str("0")}}), "");
}

// The black list: expiries, notes, order and escapes.
TEST_F(web_templates_domain_views, black_list) {
  EXPECT_EQ(s(blacklist_html_rows(str("acc.htm"), str("en"))), "");
  ctrl_write_setting(setting::blacklist_expires, "3600");
  dict_set(str("acc.htm"), str("auto"), str("en"), str("Blocked"));
  uint64_t const now_s = atimestamp::now().ms() / 1000;
  auto entry = [&](char const* adr, char const* mask, std::string const& start,
                   char const* comment = "", char const* reason = "") {
    return row(tables::accesslist, {{"adr", adr}, {"mask", mask}, {"type", "auto"},
                                    {"expires", start}, {"comment", comment}, {"reason", reason}});
  };
  int const recent = entry("192.168.1.10", "32", std::to_string(now_s - 600) + ".0", "",
                           "<script>");
  int const old = entry("192.168.1.9", "32", std::to_string(now_s - 7200) + ".0");
  int const net = entry("10.0.0.0", "8", "", "by <hand>", "ignored");
  int const v6 = entry("2001:db8::1", "128", "");
  int const first_equal = entry("10.0.0.0", "8", "", "first");

  std::string const json = s(blacklist_json());
  ASSERT_TRUE(python_reads_json(json)) << json;
  auto object = [&](int id) {
    std::string const head = "{\"id\":" + std::to_string(id) + ",";
    std::size_t const at = json.find(head);
    return at == std::string::npos ? std::string() : json.substr(at, json.find('}', at) - at + 1);
  };
  // Seconds left, read a moment after the rows were made (a second may
  // pass in between on a loaded machine).
  auto expires_in = [&](int id, int most) {
    std::string const o = object(id);
    return o.find("\"expires\":" + std::to_string(most) + "}") != std::string::npos ||
           o.find("\"expires\":" + std::to_string(most - 1) + "}") != std::string::npos;
  };
  EXPECT_TRUE(expires_in(recent, 3000)) << object(recent);
  EXPECT_TRUE(expires_in(old, -3600)) << object(old);
  EXPECT_EQ(object(net).find("expires"), std::string::npos) << "hand-made: " << object(net);
  EXPECT_NE(object(first_equal), "") << "equal keys: both in the JSON";
  EXPECT_NE(object(recent).find("\"reason\":\"<script>\""), std::string::npos);

  std::string const html = s(blacklist_html_rows(str("acc.htm"), str("en")));
  std::size_t const p_v6 = html.find("<td>2001:db8::1/128</td>");
  std::size_t const p_net = html.find("<td>10.0.0.0/8</td>");
  std::size_t const p_10 = html.find("<td>192.168.1.10/32</td>");
  std::size_t const p_9 = html.find("<td>192.168.1.9/32</td>");
  ASSERT_NE(p_9, std::string::npos) << html;
  EXPECT_TRUE(p_net < p_v6 && p_v6 < p_10 && p_10 < p_9) << "08, 128, 32 keys as text: " << html;
  EXPECT_EQ(html.find("/8</td>", p_net + 20), std::string::npos) << "equal keys: one row";
  EXPECT_NE(html.find("<td>Blocked [first]</td><td>-</td><td><a href=\"acc.htm?da=" +
                      std::to_string(first_equal) + "\">"),
            std::string::npos)
      << "the later row, comment only, no expiry: " << html;
  EXPECT_NE(html.find("<td>Blocked (&#60;script&#62;)</td>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  // The expiry of the recent entry: start + lifetime as MM/DD/YYYY hh:mm:ss.
  std::size_t const cells = html.find("</td><td>", html.find("(&#60;script&#62;)"));
  std::string const date = html.substr(cells + 9, 19);
  EXPECT_EQ(date.size(), 19u);
  EXPECT_TRUE(date[2] == '/' && date[5] == '/' && date[10] == ' ' && date[13] == ':') << date;
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 4) << "one row per key";
  static_cast<void>(v6);
}

TEST_F(web_templates_domain_views, users_csv) {
  int const nine = testing_rows::make_account(domain_, "9");
  int const ten = testing_rows::make_account(domain_, "10");
  for (int account : {account_, nine, ten}) {
    testing_rows::set_ext(account, "mac", "0004f2000001");
    tables::users.set(account, "epid", "ep;1");
  }
  testing_rows::set_ext(ten, "display_name", "Smith; \"J\"");
  testing_rows::make_account(domain_, "sales", "hunts");
  testing_rows::make_account(other_domain_, "7");
  std::map<str, str> const types{{str("extensions"), str("Ext;ension")}};
  std::string const csv = s(get_users_csv(domain_, types));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < csv.size();) {
    std::size_t const end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << csv;
    lines.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u) << csv;
  EXPECT_EQ(lines[0].substr(0, 2), "9;");
  EXPECT_EQ(lines[1].substr(0, 3), "10;");
  EXPECT_EQ(lines[2].substr(0, 4), "100;");
  EXPECT_EQ(lines[3], "sales;;;\"\";\"\"") << "a hunt group: no type text, empty quote pairs";
  EXPECT_NE(lines[1].find(";\"Smith; \"\"J\"\"\";Ext;ension;\"0004f2000001\";\"ep;1\""),
            std::string::npos)
      << lines[1];
  // python3's csv reads every line back into five fields (the type text
  // and the display name hold no separator here).
  std::map<str, str> const plain{{str("extensions"), str("Extension")}};
  {
    std::ofstream out("users.csv", std::ios::binary);
    out << s(get_users_csv(domain_, plain));
  }
  EXPECT_EQ(std::system("/usr/bin/python3 -S -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1], "
                        "newline=\"\"), delimiter=\";\")); sys.exit(0 if len(rows)==4 and "
                        "all(len(r)==5 for r in rows) and rows[1][1]==\"Smith; \\\"J\\\"\" "
                        "else 1)' users.csv"),
            0)
      << s(get_users_csv(domain_, plain));
  // The page command takes its type names from the dictionary.
  dict_set(str("types"), str("ext"), str("en"), str("Extension"));
  EXPECT_EQ(expand("{ssi list_users types extensions x ext}", session::domain),
            s(get_users_csv(domain_, plain)));
}

TEST_F(web_templates_domain_views, administrator_log_in_completion) {
  ctrl_write_setting(setting::language_web, "en");
  struct {
    char const* languages_web;
    char const* language;
    int kind;
    char const* lang;
    char const* langsel;
  } const cases[] = {
      {"de fr", "", 0, "en", "de"},
      {"de fr", "fr", 1, "fr", "fr"},
      {"", "de", 0, "de", ""},
  };
  for (auto const& c : cases) {
    ctrl_write_setting(setting::languages_web, c.languages_web);
    session s_;
    s_.variables[str("reg_link")] = "reg_index.htm";
    http_request request;
    EXPECT_EQ(s(admin_login_finish(request, s_, str(c.language), c.kind)), "reg_index.htm");
    EXPECT_EQ(s_.type, c.kind == 0 ? session::administrator : session::admin);
    EXPECT_EQ(s(s_.variables[str("lang")]), c.lang) << c.languages_web << "/" << c.language;
    EXPECT_EQ(s(s_.variables[str("langsel")]), c.langsel) << c.languages_web << "/" << c.language;
  }
}

}  // namespace
}  // namespace vantrel
