// What the list pages show: domains and registrations, recordings,
// messages and direct numbers, stored templates, music on hold and audio
// files, phones, pictures, the active calls as XML, the call history and
// the record file; and the permission lists and DND the pages read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "admin/accounts/account_creation.h"
#include "admin/install.h"
#include "apps/features/service_flags.h"
#include "admin/neighbours.h"
#include "admin/pages/account_page_data.h"
#include "admin/pages/audio_lists.h"
#include "admin/pages/call_lists.h"
#include "admin/pages/domain_lists.h"
#include "admin/pages/recording_lists.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "routing/outbound/neighbours.h"
#include "server/timezone.h"
#include "tests/admin/admin_test_util.h"
#include "tests/admin/page_lists_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::session_of;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::set_ext;

std::string joined(std::vector<str> const& pieces) {
  std::string out;
  for (str const& p : pieces) out += s(p);
  return out;
}

int count_of(std::string const& text, std::string const& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

class page_lists : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    load_timezone_list(str(builtin_timezones_xml));
    declare_tables();
    testing_pages::declare_late_tables();
    install_admin_hooks();
    // The flags' state as the program reads it.
    outbound_features_hook.install({.srvflag_state = srvflag_state});
    testing_pages::install_dictionary();
    d = make_domain("pbx.example");
  }
  void TearDown() override { testing_pages::remove_dictionary(); }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0;
};

TEST_F(page_lists, domain_list_counts_each_domain_once_and_sorts_names) {
  int const other = make_domain("b.example");
  testing_pages::add_domain_alias(d, "z.example");
  testing_pages::add_domain_alias(d, "a.example");
  int const ext = make_account(d, "100");
  make_account(d, "101");
  make_account(other, "200");
  testing_pages::add_registration(d, ext, "", true);
  testing_pages::add_registration(d, ext, "", true);
  std::string const rows = s(domain_list_rows("dom.htm", "edit.htm"));
  EXPECT_EQ(count_of(rows, "<tr class=\"normal\""), 4);
  // Sorted by alias name; every name of a domain shows its own name.
  size_t const a = rows.find("<td>a.example</td>"), b = rows.find("<td>b.example</td>"),
               p = rows.find("<td>pbx.example</td>"), z = rows.find("<td>z.example</td>");
  ASSERT_TRUE(a != std::string::npos && b != std::string::npos && p != std::string::npos &&
              z != std::string::npos);
  EXPECT_TRUE(a < b && b < p && p < z);
  EXPECT_EQ(count_of(rows, ">pbx.example</a><td>2</td><td>2</td>"), 0);
  EXPECT_EQ(count_of(rows, ">pbx.example</a></td><td>2</td><td>2</td>"), 3);
  // The total row: two domains, three accounts, two registrations.
  EXPECT_NE(rows.find("<td class=\"cStatusText\">2</td><td class=\"cStatusText\">3</td>"
                      "<td class=\"cStatusText\">2</td>"),
            std::string::npos)
      << rows;
}

TEST_F(page_lists, other_domains_select_lists_only_the_others) {
  EXPECT_EQ(s(other_domains_select(d, "dom.htm")), "");
  testing_pages::add_domain_alias(d, "second-name.example");
  EXPECT_EQ(s(other_domains_select(d, "dom.htm")), "");
  int const other = make_domain("b.example");
  std::string const select = s(other_domains_select(d, "dom.htm"));
  EXPECT_EQ(select,
            "<select class=\"cCombo\" onchange=\"location = "
            "this.options[this.selectedIndex].value;\"><option>Other Domains </option>"
            "<option value=\"dom.htm?gotodomain=" +
                s(decimal(other)) + "\">b.example</option>\r\n</select>");
}

TEST_F(page_lists, domains_json_names_every_alias_and_counts_disabled_accounts) {
  testing_pages::add_domain_alias(d, "alt.example");
  tables::domains.set(d, "country_code", "49", true);
  int const a = make_account(d, "100");
  make_account(d, "q", "acds");
  tables::users.set(a, "disabled", "true", true);
  testing_pages::add_registration(d, a, "", false);
  testing_pages::add_registration(d, a, "presence", false);
  EXPECT_EQ(s(domains_json()),
            "[{\"id\":" + s(decimal(d)) +
                ",\"name\":\"pbx.example\",\"alias\":[\"pbx.example\",\"alt.example\"],"
                "\"country\":\"49\",\"extensions\":1,\"accounts\":2,\"registrations\":1}]");
}

TEST_F(page_lists, account_list_keys_by_type) {
  ctrl_write_registry(setting::password_policy, "medium", false);
  ctrl_write_registry(setting::ac_dom_admin, "false", false);
  int const weak = make_account(d, "100");
  set_ext(weak, "password", "1234");
  set_ext(weak, "web_pass", "Xk9#mQ2$vL7!pR4&");
  set_ext(weak, "mb_pin", "1111");
  set_ext(weak, "dnd", "true");
  // A plug-and-play window that closed a minute ago.
  set_ext(weak, "pnp_open", rtimestamp(rtimestamp::now().ns() - sec_to_ns(60)).to_hex().c_str());
  int const strong = make_account(d, "101");
  set_ext(strong, "password", "Xk9#mQ2$vL7!pR4&");
  set_ext(strong, "web_pass", "Xk9#mQ2$vL7!pR4&");
  set_ext(strong, "pnp_open", rtimestamp(rtimestamp::now().ns() + sec_to_ns(600)).to_hex().c_str());
  int const flag = make_account(d, "sf", "srvflags");
  tables::srvflags.set(tables::users.get(flag, "id").to_int(), "state", "true", true);
  testing_pages::add_registration(d, strong, "", true);

  std::string const all = s(account_list_json(d, "all"));
  EXPECT_EQ(count_of(all, "\"id\":"), 3);
  EXPECT_EQ(all.find("\"pnp\""), std::string::npos);
  EXPECT_EQ(all.find("\"state\""), std::string::npos);
  EXPECT_EQ(all.substr(all.size() - 19), "],\"change\":\"false\"}");

  std::string const ext = s(account_list_json(d, "extensions"));
  EXPECT_EQ(count_of(ext, "\"id\":"), 2);
  size_t const second = ext.find("\"account\":\"101\"");
  std::string const first_object = ext.substr(0, second), second_object = ext.substr(second);
  EXPECT_NE(first_object.find("\"pnp\":0,"), std::string::npos);
  EXPECT_NE(first_object.find("\"dnd\":true"), std::string::npos);
  EXPECT_NE(first_object.find("\"secure_sip_pass\":false"), std::string::npos);
  EXPECT_EQ(first_object.find("\"secure_web_pass\""), std::string::npos);
  EXPECT_NE(first_object.find("\"secure_pin\":false"), std::string::npos);
  EXPECT_EQ(second_object.find("\"secure_"), std::string::npos) << second_object;
  EXPECT_EQ(second_object.find("\"pnp\":0,"), std::string::npos);
  EXPECT_NE(second_object.find("\"regs\":1,"), std::string::npos);
  EXPECT_NE(second_object.find("\"dnd\":false"), std::string::npos);

  std::string const flags = s(account_list_json(d, "srvflags"));
  EXPECT_NE(flags.find("\"state\":\"true\"}"), std::string::npos) << flags;
  EXPECT_EQ(s(account_list_json(d, "hunts")),
            "{\"action\":\"domain-list\",\"accounts\":[],\"change\":\"false\"}");
}

// The list of every account is kept between requests; each change of what
// its objects show (a new account, an extension's name, an account's
// alias, a hunt group's display name, the domain's name format) is in the
// next one, and a change of any other column of an extension (its last
// call) leaves it as it was.
TEST_F(page_lists, a_kept_account_list_follows_every_change_it_shows) {
  int const account = make_account(d, "100");
  int const group = make_account(d, "700", "hunts");
  std::string const before = s(account_list_json(d, "all"));
  EXPECT_EQ(count_of(before, "\"id\":"), 2);
  tables::extensions.set(tables::users.get(account, "id").to_int(), "lastcall", "x", true);
  EXPECT_EQ(s(account_list_json(d, "all")), before);

  struct change {
    char const* what;
    void (*make)(int domain, int ext, int hunt);
    char const* shown;
  } const changes[] = {
      {"new account", [](int domain, int, int) { make_account(domain, "101"); }, "\"account\":\"101\""},
      {"first name",
       [](int, int ext, int) { set_ext(ext, "first_name", "Ada"); }, "\"name\":\"Ada\""},
      {"name format",
       [](int domain, int ext, int) {
         set_ext(ext, "display_name", "Lovelace");
         tables::domains.set(domain, "display_format", "l_comma_f", true);
       },
       "\"name\":\"Lovelace, Ada\""},
      {"alias",
       [](int domain, int ext, int) {
         int const alias = tables::user_alias.create_row(true);
         tables::user_alias.set(alias, "user", decimal(ext), true);
         tables::user_alias.set(alias, "domain", decimal(domain), true);
         tables::user_alias.set(alias, "name", "4711", true);
       },
       "\"4711\""},
      {"hunt group",
       [](int, int, int hunt) {
         tables::hunts.set(tables::users.get(hunt, "id").to_int(), "display", "Sales", true);
       },
       "\"name\":\"Sales\""},
  };
  for (change const& c : changes) {
    c.make(d, account, group);
    std::string const now = s(account_list_json(d, "all"));
    EXPECT_NE(now.find(c.shown), std::string::npos) << c.what << "\n" << now;
  }
}

TEST_F(page_lists, account_list_after_a_wizard_range_reads_with_jq) {
  if (system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs jq";
  session caller = session_of(session::administrator, d);
  ASSERT_EQ(wizard_create_extensions_from_xml(caller, "pbx.example", "<range>100-199</range>"), 1);
  std::ofstream(dir.path + "/list.json") << s(account_list_json(d, "extensions"));
  EXPECT_EQ(testing_config::run_command("jq -r '.accounts | length, .[0].account, .[99].account' " +
                                        dir.path + "/list.json"),
            "100\n100\n199\n");
}

TEST_F(page_lists, registration_times_and_addresses) {
  int const ext = make_account(d, "100");
  int const other = make_domain("b.example");
  int const remote = make_account(other, "200");
  int const r = testing_pages::add_registration(d, ext, "", true);
  rtimestamp const now = rtimestamp::now();
  tables::registrations.set(r, "start", rtimestamp(now.ns() - sec_to_ns(100)).to_hex(), true);
  std::vector<str> pieces;
  domain_registrations_json(d, pieces);
  std::string const json = joined(pieces);
  // The test registration expires an hour from now and began 100 s ago.
  EXPECT_NE(json.find("\"duration\":3600,\"total\":100,"), std::string::npos) << json;
  EXPECT_EQ(s(pieces.front()), "[");
  EXPECT_EQ(s(pieces.back()), "]");

  int const sub = testing_pages::add_registration(other, remote, "dialog", true);
  tables::registrations.set(sub, "adr", "", true);
  std::string const rows = s(registration_rows());
  EXPECT_EQ(count_of(rows, "<tr"), 2);
  // `contact` stands in for a missing `adr`; sorted by domain name.
  EXPECT_LT(rows.find("<td>b.example</td><td>200</td><td>sip:200@192.0.2.10:5060</td>"),
            rows.find("<td>pbx.example</td><td>100</td><td>192.0.2.10:5060</td>"));
}

TEST_F(page_lists, cdr_file_header_once_and_again_when_empty) {
  ctrl_write_registry(setting::cdr_field_seperator, ";", false);
  std::string const path = dir.path + "/cdr/calls.csv";
  std::string const header =
      "domain;primary_cid;call_id;from;to;dir;type;start;connect;end;trunk;local;remote;recloc;"
      "cmc;ipadr;cqdr;ivr_ext;ivr_user\r\n";
  ::umask(022);
  EXPECT_EQ(append_cdr_to_file(str((" " + path + "\r\n").c_str()), "a;1\r\n"), 1);
  EXPECT_EQ(append_cdr_to_file(str(path.c_str()), "b;2\r\n"), 1);
  EXPECT_EQ(testing_config::read_bytes(path), header + "a;1\r\nb;2\r\n");
  // Billing programs read it as CSV with the configured separator.
  if (system("python3 --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(testing_config::run_command(
                  "python3 -c 'import csv,sys\nfor r in csv.reader(open(sys.argv[1]), "
                  "delimiter=\";\"): print(len(r), r[0])' " +
                  path),
              "19 domain\n2 a\n2 b\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::string const empty = dir.path + "/empty.csv";
  FILE* f = std::fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(append_cdr_to_file(str(empty.c_str()), "c;3\r\n"), 1);
  EXPECT_EQ(testing_config::read_bytes(empty), header + "c;3\r\n");
  EXPECT_EQ(append_cdr_to_file(" \t\r\n", "x"), 0);
  // A folder where the file should be: no write, 0.
  EXPECT_EQ(append_cdr_to_file(str(dir.path.c_str()), "x"), 0);
}

TEST_F(page_lists, domain_part_of_address) {
  struct row {
    char const* text;
    char const* expected;
  } const one_name[] = {
      {"alice@host.example", "host.example"},
      {"alice@@host.example", "host.example"},
      {"alice", "pbx.example"},
      {"", "pbx.example"},
  };
  for (auto const& r : one_name) EXPECT_EQ(s(domain_part_of_address(r.text)), r.expected) << r.text;
  testing_pages::add_domain_alias(d, "alt.example");
  EXPECT_EQ(s(domain_part_of_address("alice")), "");
  EXPECT_EQ(s(domain_part_of_address("alice@h")), "h");
  tables::domain_alias.clear();
  EXPECT_EQ(s(domain_part_of_address("alice")), "");
}

TEST_F(page_lists, recordings_by_agent_group_permission) {
  int const agent = make_account(d, "100");
  int const group = make_account(d, "q", "acds");
  int const other_group = make_account(d, "r", "acds");
  set_ext(agent, "playrec", "q");
  int const own = testing_pages::add_recording(d, "c1", 0, agent);
  int const by_group = testing_pages::add_recording(d, "c2", group, 0);
  testing_pages::add_recording(d, "c3", other_group, 0);
  testing_pages::add_recording(d, "gone", group, 0);  // its cdri record is gone
  for (char const* cid : {"c1", "c2", "c3"}) testing_pages::add_call_record(d, cid);

  std::vector<str> out;
  recordings_json(agent, 10, out);
  std::string const json = joined(out);
  EXPECT_EQ(count_of(json, "\"file\":"), 2) << json;
  EXPECT_NE(json.find(str_format("{\"file\":%d,", str::arg_int(by_group)).c_str()), std::string::npos);
  EXPECT_NE(json.find(str_format("\"file\":%d,\"from\":\"<sip:c1@pbx.example>\",\"to\":\"<sip:100@pbx.example>\",\"agent\":%d,\"group\":0,",
                                 str::arg_int(own), str::arg_int(agent))
                          .c_str()),
            std::string::npos)
      << json;
  // Only the newest two are looked at: the one without its record and c3.
  out.clear();
  recordings_json(agent, 2, out);
  EXPECT_EQ(joined(out), "[]");
  out.clear();
  recordings_json(group, 10, out);
  EXPECT_EQ(count_of(joined(out), "\"file\":"), 1);
  out.clear();
  recordings_json(agent, 0, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(joined(out), "[]");
  out.clear();
  domain_recordings_json(d, 0, 2, out);  // the one without its record and c3
  EXPECT_EQ(count_of(joined(out), "\"file\":"), 1) << joined(out);
  out.clear();
  domain_recordings_json(d, 1, 2, out);  // c3 and c2
  EXPECT_EQ(count_of(joined(out), "\"file\":"), 2) << joined(out);
}

TEST_F(page_lists, messages_of_an_extension_only) {
  int const ext = make_account(d, "100");
  int const group = make_account(d, "q", "acds");
  for (int account : {ext, group}) {
    int const m = tables::messages.create_row(false);
    tables::messages.set(m, "user", decimal(account));
    tables::messages.set(m, "from", "\"A\" <sip:1@x>");
    tables::messages.set(m, "duration", "12");
    tables::messages.set(m, "urgent", "true", true);
  }
  std::vector<str> out;
  messages_json(ext, out);
  EXPECT_EQ(joined(out),
            "[{\"id\":1,\"type\":\"\",\"from\":\"\\\"A\\\" <sip:1@x>\",\"to\":\"\",\"start\":\"\","
            "\"duration\":12,\"new\":\"\",\"attribute\":\"true\"}]");
  out.clear();
  messages_json(group, out);
  EXPECT_EQ(joined(out), "[]");
}

TEST_F(page_lists, direct_numbers_of_seven_characters_and_more) {
  int const other = make_domain("a.example");
  make_account(d, "+4930123");
  make_account(d, "123456");
  make_account(d, "1234567");
  make_account(d, "12345x7");
  int const named = make_account(other, "+1555012");
  tables::extensions.set(tables::users.get(named, "id").to_int(), "first_name", "Ann", true);
  std::string const rows = s(did_rows());
  EXPECT_EQ(count_of(rows, "<tr"), 3) << rows;
  EXPECT_NE(rows.find("<td>1</td><td>+1555012</td><td>a.example</td><td>Ann(+1555012)</td>"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("<td>3</td><td>1234567</td><td>pbx.example</td><td>1234567(1234567)</td>"),
            std::string::npos);
}

TEST_F(page_lists, stored_templates_by_scope) {
  EXPECT_EQ(s(custom_template_rows(true, false, d, 0, "de")),
            "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
            "onMouseOut=\"this.className='normal'\"><td>Keine Änderung</td><td></td><td></td>"
            "<td></td></tr>\r\n");
  int const user = make_account(d, "100");
  auto add = [](char const* name, char const* domain, char const* account) {
    int const p = tables::webpages.create_row(false);
    tables::webpages.set(p, "name", name);
    tables::webpages.set(p, "domain", domain);
    tables::webpages.set(p, "user", account, true);
  };
  add("system.htm", "", "");
  add("b.htm", decimal(d).c_str(), "");
  add("a'.htm", decimal(d).c_str(), "");
  add("mine.htm", decimal(d).c_str(), decimal(user).c_str());
  std::string const system = s(custom_template_rows(false, false, d, user, "en"));
  EXPECT_EQ(count_of(system, "<tr"), 1);
  EXPECT_NE(system.find("system.htm"), std::string::npos);
  std::string const domain = s(custom_template_rows(true, false, d, user, "en"));
  EXPECT_EQ(count_of(domain, "<tr"), 2);
  // The name inside the script string of the handler: a quote cannot end it.
  EXPECT_NE(domain.find("modify_template('a\\047.htm')"), std::string::npos) << domain;
  EXPECT_LT(domain.find("<td>a&#39;.htm</td>"), domain.find("b.htm"));
  std::string const mine = s(custom_template_rows(false, true, d, user, "en"));
  EXPECT_EQ(count_of(mine, "<tr"), 1);
  EXPECT_NE(mine.find("mine.htm"), std::string::npos);
}

TEST_F(page_lists, music_on_hold_and_audio_lists) {
  session const admin = session_of(session::administrator, d);
  // Jazz12 comes before Jazz3: keys are texts.
  int ids[13] = {};
  for (int i = 1; i <= 12; i++) {
    ids[i] = tables::mohs.create_row(false);
    tables::mohs.set(ids[i], "name", i == 3 || i == 12 ? "Jazz" : "Other", true);
  }
  tables::mohs.set(ids[3], "domain", decimal(d), true);
  std::string const rows = s(moh_rows(admin, "moh.htm"));
  size_t const j12 = rows.find("editmoh=12\""), j3 = rows.find("editmoh=3\"");
  ASSERT_NE(j12, std::string::npos);
  EXPECT_LT(j12, j3);
  EXPECT_NE(rows.find("<td>pbx.example</td>"), std::string::npos);
  EXPECT_EQ(count_of(rows, "<td>Alle</td>"), 0);  // the system language is English
  EXPECT_EQ(count_of(rows, "<td>All</td>"), 11);

  int const file = tables::audiofiles.create_row(false);
  tables::audiofiles.set(file, "name", "a.wav");
  tables::audiofiles.set(file, "atype", "true", true);
  int const plain = tables::audiofiles.create_row(false);
  tables::audiofiles.set(plain, "name", "b.wav");
  tables::audiofiles.set(plain, "atype", "false", true);
  std::string const audio = s(audio_file_rows(admin, "x"));
  EXPECT_NE(audio.find("<td>a.wav</td><td>Yes</td><td></td><td>All</td>"), std::string::npos)
      << audio;
  EXPECT_NE(audio.find("<td>b.wav</td><td>No</td>"), std::string::npos);
  EXPECT_NE(audio.find("href=\"playback.wav?file=audiofile_1\" target=\"_blank\""),
            std::string::npos);

  // The lists of every tenant are the system administrators' only.
  for (auto type : {session::domain, session::user, session::login}) {
    EXPECT_EQ(s(moh_rows(session_of(type, d), "moh.htm")), "") << type;
    EXPECT_EQ(s(audio_file_rows(session_of(type, d), "x")), "") << type;
  }
  EXPECT_NE(s(moh_rows(session_of(session::admin, d), "moh.htm")), "");
}

TEST_F(page_lists, music_on_hold_form_variables) {
  int const moh = tables::mohs.create_row(false);
  tables::mohs.set(moh, "name", "Jazz");
  tables::mohs.set(moh, "type", "file");
  tables::mohs.set(moh, "file", "jazz.wav");
  tables::mohs.set(moh, "domain", decimal(d), true);
  session sess = session_of(session::administrator, d);
  load_moh_vars(sess, moh);
  EXPECT_EQ(s(sess.variables["moh_id"]), s(decimal(moh)));
  EXPECT_EQ(s(sess.variables["moh_file"]), "jazz.wav");
  EXPECT_EQ(s(sess.variables["moh_domain"]), s(decimal(d)));
  // "newmoh" leaves an empty form.
  load_moh_vars(sess, 0);
  for (char const* v : {"moh_id", "moh_name", "moh_type", "moh_file", "moh_domain"})
    EXPECT_EQ(s(sess.variables[v]), "") << v;
}

TEST_F(page_lists, phones_pictures_and_domain_names) {
  int const with_mac = make_account(d, "100");
  set_ext(with_mac, "mac", "0004f2aabbcc");
  make_account(d, "101");  // no MAC
  int const hunt = make_account(d, "h", "hunts");
  tables::hunts.set(tables::users.get(hunt, "id").to_int(), "mac", "0004f2000001", true);
  EXPECT_EQ(s(mac_rows(d)), "<tr><td>100</td><td>0004f2aabbcc</td></tr>");

  set_ext(with_mac, "picture", "{x-pre-http}/pic/{x-pre-http}.png");
  EXPECT_EQ(s(account_picture_url("http://192.0.2.1", with_mac)),
            "http://192.0.2.1/pic/{x-pre-http}.png");
  EXPECT_EQ(s(account_picture_img("http://192.0.2.1", with_mac)),
            "<img src=\"http://192.0.2.1/pic/{x-pre-http}.png\" class=\"tiny\" "
            "onmouseover=\"this.className='thumbnail'\" onmouseout=\"this.className='tiny'\">");
  set_ext(with_mac, "picture", "x\" onerror=\"alert(1)");
  EXPECT_EQ(s(account_picture_img("", with_mac)).substr(0, 40),
            "<img src=\"x&#34; onerror=&#34;alert(1)\" ");
  EXPECT_EQ(s(account_picture_img("", make_account(d, "102"))), "");

  session sess = session_of(session::domain, d);
  tables::domains.set(d, "display", "PBX", true);
  load_domain_name_vars(sess);
  EXPECT_EQ(s(sess.variables["domains_name"]), "pbx.example");
  EXPECT_EQ(s(sess.variables["domains_display_name"]), "PBX");
  session none = session_of(session::domain, 0);
  load_domain_name_vars(none);
  EXPECT_EQ(none.variables.count("domains_name"), 0u);
}

TEST_F(page_lists, active_calls_as_xml) {
  EXPECT_EQ(s(call_list_xml(true, d)), "<Calls><Total>0</Total></Calls>");
  int const a = testing_rows::make_trunk(d, "A");
  int const b = testing_rows::make_trunk(d, "B");
  int const call = testing_pages::add_call(d, "\" &x\" <sip:1@x.example>", "<sip:100@pbx.example>");
  testing_pages::add_leg(call, a, "PCMU/8000");
  testing_pages::add_leg(call, b, "G729/8000");
  testing_pages::add_leg(call, 0, "");
  std::string const xml = s(call_list_xml(true, d));
  EXPECT_NE(xml.find("<Trunk>A/B</Trunk><Codec>PCMU:G729</Codec></Call><Total>1</Total>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<From> &amp;x (1@x.example)</From>"), std::string::npos) << xml;
}

TEST_F(page_lists, call_history_spans_tenants_for_administrators_only) {
  int const other = make_domain("b.example");
  testing_pages::add_trunk_record(d, "in-1");
  testing_pages::add_trunk_record(other, "in-2");
  session const admin = session_of(session::administrator, d);
  std::string const all = s(trunk_call_history_rows(admin, false, 0, 30));
  EXPECT_EQ(count_of(all, "<td class=\"dom\">"), 2);
  EXPECT_LT(all.find("in-2"), all.find("in-1"));  // newest first
  std::string const mine = s(trunk_call_history_rows(session_of(session::domain, d), true, d, 30));
  EXPECT_EQ(count_of(mine, "<tr"), 1);
  EXPECT_EQ(mine.find("class=\"dom\""), std::string::npos);
  EXPECT_EQ(s(trunk_call_history_rows(session_of(session::domain, d), false, d, 30)), "");
  EXPECT_EQ(s(active_call_rows(session_of(session::domain, d), false, "c.htm", d)), "");
}

TEST_F(page_lists, call_list_lengths_and_limits) {
  ctrl_write_registry(setting::cdr_list_size, "x", false);
  EXPECT_EQ(cdr_list_limit(), 30);
  ctrl_write_registry(setting::cdr_list_size, "5", false);
  EXPECT_EQ(cdr_list_limit(), 5);
  for (int i = 0; i < 8; i++) testing_pages::add_trunk_record(d, "c");
  EXPECT_EQ(count_of(s(trunk_call_history_rows(session_of(session::domain, d), true, d, 5)), "<tr"),
            5);
}

TEST_F(page_lists, extension_call_log_by_kind) {
  int const ext = make_account(d, "100");
  make_account(d, "200");
  EXPECT_EQ(s(ext_call_log(0, call_log_kind::missed)), "");
  // Only missed calls: newest first, no answered ones.
  testing_pages::add_extension_record(ext, 1772913900, true);
  testing_pages::add_extension_record(ext, 1772914000, true);
  std::string const missed = s(ext_call_log(ext, call_log_kind::missed));
  EXPECT_EQ(count_of(missed, "<tr>"), 2);
  EXPECT_LT(missed.find("<td>03/07 20:06</td>"), missed.find("<td>03/07 20:05</td>")) << missed;
  EXPECT_EQ(missed.find("<td>00:"), std::string::npos);
  EXPECT_EQ(s(ext_call_log(ext, call_log_kind::others)), "");
  // The limit applies before the kind: ten older answered calls behind 30
  // newer missed ones are not shown.
  for (int i = 0; i < 10; i++) testing_pages::add_extension_record(ext, 1772920000 + i, false);
  for (int i = 0; i < 30; i++) testing_pages::add_extension_record(ext, 1772930000 + i, true);
  EXPECT_EQ(count_of(s(ext_call_log(ext, call_log_kind::missed)), "<tr>"), 30);
  EXPECT_EQ(s(ext_call_log(ext, call_log_kind::others)), "");
  ctrl_write_registry(setting::cdr_list_size, "50", false);
  std::string const others = s(ext_call_log(ext, call_log_kind::others));
  EXPECT_EQ(count_of(others, "<tr>"), 10);
  EXPECT_EQ(count_of(others, "<td>01:15</td></tr>\r\n"), 10) << others;
}

TEST_F(page_lists, extension_call_log_talk_time_edges) {
  int const ext = make_account(d, "100");
  int const no_connect = testing_pages::add_extension_record(ext, 1772913900, false);
  tables::cdre.set(no_connect, "c", "", true);
  int const backwards = testing_pages::add_extension_record(ext, 1772914000, false);
  tables::cdre.set(backwards, "e", "1772913000", true);
  int const no_end = testing_pages::add_extension_record(ext, 1772915000, false);
  tables::cdre.set(no_end, "e", "", true);
  // Two records with the same start text give one row.
  testing_pages::add_extension_record(ext, 1772916000, false);
  testing_pages::add_extension_record(ext, 1772916000, false);
  std::string const rows = s(ext_call_log(ext, call_log_kind::others));
  EXPECT_EQ(count_of(rows, "<tr>"), 4) << rows;
  EXPECT_EQ(count_of(rows, "<td></td></tr>"), 3) << rows;
  EXPECT_EQ(count_of(rows, "<td>01:15</td></tr>"), 1);
}

TEST_F(page_lists, outbound_list_needs_a_table_name) {
  int const ext = make_account(d, "100");
  int const r = tables::outbounds.create_row(false);
  tables::outbounds.set(r, "user", decimal(ext));
  tables::outbounds.set(r, "number", "<b>123");
  tables::outbounds.set(r, "time", "1772913900", true);
  std::string const rows = s(outbound_list_rows("outbounds", ext, d));
  EXPECT_NE(rows.find("<td><input type=\"checkbox\" name=\"ob_1\"></td><td>&#60;b&#62;123</td>"
                      "<td></td><td>2026/03/07 20:05:00</td>"),
            std::string::npos)
      << rows;
  testing_config::start_log_capture();
  EXPECT_EQ(s(outbound_list_rows("no_such_table", ext, d)), "");
  bool logged = false;
  for (std::string const& line : testing_config::logged_messages())
    logged = logged || line == "Table no_such_table does not exist";
  EXPECT_TRUE(logged);
}

// The pages read permission lists and DND through the owners' rules that
// install_admin_hooks puts in the admin groups.
TEST_F(page_lists, permission_lists_and_dnd_follow_the_owners_rules) {
  int const holder = make_account(d, "10");
  int const n150 = make_account(d, "150");
  int const n42 = make_account(d, "42");
  int const alice = make_account(d, "alice");
  struct row {
    char const* list;
    int target;
    bool fallback, expected;
  } const rows[] = {
      {"", n150, false, false},
      {"", n150, true, true},
      {"*", alice, false, true},
      {"100-199", n150, false, true},
      {"100-199", n42, false, false},
      {"100-199", alice, false, false},
      // The first range decides; a pattern before it may still admit.
      {"1-99 150", n150, false, false},
      {"15% 1-99", n150, false, true},
      {"al*", alice, false, true},
      {"bob 4?", n42, false, true},
      {"bob", alice, true, false},
  };
  for (auto const& r : rows) {
    set_ext(holder, "playrec", r.list);
    EXPECT_EQ(call_hook(admin_features_hook, &admin_features_hooks::has_permission, holder,
                        r.target, str("playrec"), r.fallback),
              r.expected)
        << r.list << " for " << s(tables::user_alias.get(tables::users.get(r.target, "alias").to_int(), "name"));
  }
  auto in_dnd = [&](int extension) {
    return call_hook(admin_attendant_hook, &admin_attendant_hooks::extension_in_dnd, extension, 0);
  };
  set_ext(holder, "dnd", "true");
  EXPECT_TRUE(in_dnd(holder));
  set_ext(holder, "dnd", "false");
  EXPECT_FALSE(in_dnd(holder));
}

}  // namespace
}  // namespace vantrel
