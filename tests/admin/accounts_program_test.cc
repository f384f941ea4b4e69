// Domains and accounts through the whole program in a private network
// namespace. The first start makes the default domain with its name row,
// defaults and star codes. A configuration made by administration (a
// domain, wizard extensions, a disabled one, a changed password, a name
// left in national form by an older version) is what the program serves:
// the changed password is the one a python3 phone must use, the disabled
// extension's REGISTER gets 404, and the national name is stored in global
// form after the start. A password changed from a page fetched with Basic
// credentials is the one the phone must use from then on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "admin/accounts/account_creation.h"
#include "admin/accounts/account_removal.h"
#include "admin/accounts/account_settings.h"
#include "admin/accounts/domain_lifecycle.h"
#include "admin/directory/account_directory.h"
#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

bool python_usable() { return system("command -v python3 >/dev/null 2>&1") == 0; }

std::string account_phones(fixture const& f, std::string const& commands) {
  return run("timeout 40 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
             "/admin/directory_phones.py " + commands + " 2>&1");
}

// The text of an element of a row file (enciphered ones carry an
// attribute); empty when absent.
std::string element(std::string const& row, std::string const& name) {
  std::smatch m;
  if (!std::regex_search(row, m, std::regex("<" + name + "( [^>]*)?>([^<]*)</" + name + ">")))
    return "";
  return m[2];
}

// Starts the program on the folder, waits for SIP, and stops it again.
void start_and_stop(fixture const& f, std::string const& phone_commands, std::string& answers) {
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  if (!phone_commands.empty()) answers = account_phones(f, phone_commands);
  server.stop(SIGTERM);
}

TEST(accounts_program, first_start_makes_the_default_domain) {
  if (!usable()) GTEST_SKIP() << "needs root, ip and ss";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  std::string none;
  start_and_stop(f, "", none);
  std::string const domain = read_file(f.dir + "/domains/1.xml");
  std::string const alias = read_file(f.dir + "/domain_alias/1.xml");
  EXPECT_EQ(element(domain, "name"), "localhost") << domain;
  EXPECT_EQ(element(alias, "name"), "localhost") << alias;
  EXPECT_EQ(element(alias, "domain"), "1") << alias;
  for (auto const& [column, value] : std::initializer_list<std::pair<char const*, char const*>>{
           {"prov_user", "admin"}, {"cfn_timeout", "10"}, {"mb_timeout", "20"},
           {"mb_pinsize", "4"}, {"mb_prefix", "8"}, {"mb_size", "20"}, {"code_callcell", "*00"},
           {"code_park", "*85"}, {"code_clrvm", "*99"}}) {
    EXPECT_EQ(element(domain, column), value) << column;
  }
  EXPECT_FALSE(element(domain, "prov_pass").empty());
  EXPECT_FALSE(element(domain, "prov_pin").empty());
  if (HasFailure()) ADD_FAILURE() << f.output();
}

TEST(accounts_program, configuration_made_here_is_what_phones_meet) {
  if (!usable() || !python_usable()) GTEST_SKIP() << "needs root, ip, ss and python3";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  ASSERT_EQ(chdir(f.dir.c_str()), 0);
  int national_alias = 0;
  {
    testing_config::ctrl_lock lock;
    set_setting_defaults();
    // A fresh folder gets a column key of its own, even after tests of this
    // process that enciphered values under another one.
    enciphered_values_seen = false;
    ctrl_write_registry(setting_index("log_event_register"), "9", false);
    declare_tables();
    install_admin_hooks();
    session page;
    page.type = session::administrator;
    ASSERT_EQ(save_domain(page, "localhost", ""), 1);
    page.variables["domain"] = "0";
    int const d = save_domain(page, "pbx.example", "");
    ASSERT_EQ(d, 2);
    tables::domains.set(d, "country_code", "1");
    tables::domains.set(d, "area_code", "978", true);
    session wizard;
    wizard.type = session::domain;
    ASSERT_EQ(wizard_create_extensions_from_xml(
                  wizard, "localhost",
                  "<extension><primary_name>100</primary_name><password>secret100</password>"
                  "</extension><extension><primary_name>101</primary_name>"
                  "<password>secret101</password></extension>"),
              1);
    ASSERT_EQ(wizard_create_extensions_from_xml(
                  wizard, "pbx.example",
                  "<extension><primary_name>978-555-0102</primary_name>"
                  "<password>secret102</password></extension>"),
              1);
    set_account_setting(find_account(1, "100", false, true), "password", "changed100");
    disable_account(find_account(1, "101", false, true));
    // An older version kept the name in national form.
    int const global = find_account(d, "+19785550102", false, true);
    ASSERT_NE(global, 0);
    national_alias = tables::users.get(global, "alias").to_int();
    tables::user_alias.set(national_alias, "name", "9785550102", true);
    ASSERT_EQ(save_config(), 1);
  }
  ASSERT_EQ(chdir(f.base.path.c_str()), 0);

  std::string answers;
  start_and_stop(f,
                 "register 100 localhost secret100 5071 -- "
                 "register 100 localhost changed100 5072 -- "
                 "register 101 localhost secret101 5073 -- "
                 "register 9785550102 pbx.example secret102 5074",
                 answers);
  std::smatch first;
  ASSERT_TRUE(std::regex_search(answers, first, std::regex("^register 100 (\\d+)\n"))) << answers;
  EXPECT_NE(first[1], "200") << "the old password";
  EXPECT_NE(answers.find("register 100 200\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("register 101 404\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("register 9785550102 200\n"), std::string::npos) << answers;
  std::string const alias =
      read_file(f.dir + "/user_alias/" + std::to_string(national_alias) + ".xml");
  EXPECT_EQ(element(alias, "name"), "+19785550102") << alias;
  EXPECT_EQ(element(alias, "display"), "978-555-0102") << alias;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// 100@localhost registers with its password, then sets a new one on a
// page with its Basic web credentials; the old password is refused from
// then on and the new one accepted, without a restart.
TEST(accounts_program, password_changed_from_a_page_is_what_the_phone_meets) {
  if (!usable() || !python_usable() || system("curl --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, python3 and curl";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  testing_login::write_login_configuration(f.dir, "");
  testing_login::login_tables_of(f.dir, [] {
    int const row = tables::users.get(1, "id").to_int();  // 100@localhost
    tables::extensions.set(row, "password", "sipold");
    tables::extensions.write_row(row, false);
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  EXPECT_EQ(account_phones(f, "register 100 localhost sipold 5070"), "register 100 200\n");

  std::string const page =
      run(f.ns.exec() +
          "curl -s -m 10 -o /dev/null -w '%{http_code}' -u 100@localhost:pw100 "
          "'http://127.0.0.1:8080/usr_page.htm?auth=basic&name=password&value=sipnew'");
  EXPECT_EQ(page, "404");  // the setting is written; there is no such page yet
  std::string const answers = account_phones(f,
                                             "register 100 localhost sipold 5071 -- "
                                             "register 100 localhost sipnew 5072");
  // The old one is challenged again, the new one accepted.
  EXPECT_EQ(answers, "register 100 401\nregister 100 200\n");
  server.stop(SIGTERM);
  // The new password is in no log.
  std::string const logs = testing_login::program_logs(f.dir) + f.output();
  EXPECT_EQ(logs.find("sipnew"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
