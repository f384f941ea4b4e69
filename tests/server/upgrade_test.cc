// Configuration load: the upgrade of an older configuration folder, the
// database sanity rules, the run-time reset, and the rules that keep rows
// when their referenced folder cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "server/upgrade.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;
using testing_server::decimal;

// Copies a fixture folder into the working folder.
void copy_fixture(char const* name) {
  std::string const command =
      std::string("cp -a ") + VANTREL_TEST_DATA + "/server/" + name + "/. .";
  ASSERT_EQ(system(command.c_str()), 0)
      << "missing test data folder " << VANTREL_TEST_DATA << "/server/" << name;
}

// The address list's answer for an address text in both families: "web sip".
std::string access_of(char const* address) {
  str const a = parse_ip_adr(address);
  return std::to_string(bw_lookup(a, bw_family_web)) + " " +
         std::to_string(bw_lookup(a, bw_family_sip));
}

TEST(server_upgrade, version_1_configuration) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  bw_clear();
  install_admin_hooks();
  copy_fixture("config-1.5");
  // A binding that expires 90 seconds from now.
  atimestamp expiry = atimestamp::now();
  expiry.add_seconds(90);
  ASSERT_TRUE(save_file(str("<?xml version=\"1.0\"?>\n<row><date>0000000000000001</date><ad>") +
                            expiry.to_str() + "</ad></row>\n",
                        "registrations/2.xml"));
  testing_config::start_log_capture();
  load_configuration();
  using namespace tables;

  // Settings: versions raised, footer year, old settings moved into domains.
  EXPECT_EQ(s(ctrl_read_registry(setting::version)), "5.1.0");
  EXPECT_EQ(s(setting_stored_value(setting::app_footer)), "Copyright &copy; 2010 Example Telephone Inc.");
  str const saved = load_file("pbx.xml");
  EXPECT_LT(saved.find("record_start"), 0);
  EXPECT_LT(saved.find("mailbox_call"), 0);
  EXPECT_GE(saved.find("<version>5.1.0</version>"), 0);
  for (int d : {1, 2}) {
    EXPECT_EQ(s(domains.get(d, "record_start")), "*81");
    EXPECT_EQ(s(domains.get(d, "record_end")), "");
    EXPECT_EQ(s(domains.get(d, "mailbox_call")), "*97");
    EXPECT_EQ(s(domains.get(d, "code_connect")), "*601");
    EXPECT_EQ(s(domains.get(d, "prov_user")), "admin");
    EXPECT_EQ(domains.get(d, "prov_pass").length(), 16);
    EXPECT_EQ(domains.get(d, "prov_pin").length(), 10);
    EXPECT_EQ(button_lists.count("domain", decimal(d)), 10);
  }
  EXPECT_EQ(s(domains.get(1, "code_cm")), "*54");
  EXPECT_EQ(s(domains.get(2, "code_cm")), "*55");

  // Aliases: a dangling one logs both lines and goes; tel: names become
  // global numbers with a display form.
  EXPECT_TRUE(logged("User alias ghost points to non-existing user 9: Removing alias."));
  EXPECT_TRUE(logged("User alias ghost points to non-existing domain 7: Removing alias."));
  EXPECT_FALSE(user_alias.has_row(3));
  EXPECT_EQ(s(user_alias.get(2, "name")), "+4930123");
  EXPECT_EQ(s(user_alias.get(2, "display")), "+4930123");
  EXPECT_EQ(s(user_alias.get(1, "display")), "40");

  // The extension of version 1: names split, web password from the
  // password, random PIN, voice-mail options, MAC rows, administrator row.
  EXPECT_EQ(s(extensions.get(1, "first_name")), "John");
  EXPECT_EQ(s(extensions.get(1, "display_name")), "Smith");
  EXPECT_EQ(s(extensions.get(1, "web_pass")), "secret");
  EXPECT_EQ(extensions.get(1, "mb_pin").length(), 10);
  EXPECT_EQ(s(extensions.get(1, "mwi")), "false");
  EXPECT_EQ(s(extensions.get(1, "email_vmail")), "attach");
  EXPECT_EQ(s(extensions.get(1, "vmail_option")), "delete");
  EXPECT_EQ(s(extensions.get(1, "mac")), "0004F2AABBCC");
  EXPECT_EQ(macs.count("adr", "0004F2AABBCC"), 1);
  EXPECT_EQ(s(extensions.get(1, "admin")), "");
  EXPECT_EQ(s(extensions.get(1, "dial_plan")), "");
  EXPECT_EQ(s(users.get(1, "dial_plan")), "3");
  int const admin = admins.find("name", "40");
  ASSERT_NE(admin, 0);
  EXPECT_EQ(s(admins.get(admin, "domain")), "1");
  EXPECT_EQ(s(admins.get(admin, "password")), "secret");
  EXPECT_TRUE(logged("Upgrading from 1.x to 2.0"));

  // Accounts and rows that point nowhere.
  EXPECT_EQ(s(acds.get(1, "speed_limit")), "5");
  EXPECT_EQ(s(acds.get(1, "delay")), "10");
  EXPECT_FALSE(users.has_row(3));
  EXPECT_FALSE(user_alias.has_row(5));
  EXPECT_TRUE(logged("Database sanity check: Deleting user 3 (5)"));
  EXPECT_FALSE(extensions.has_row(7));
  EXPECT_TRUE(logged("Database sanity check: Deleting account 7 (type extensions)"));
  EXPECT_FALSE(colines.has_row(1));
  EXPECT_FALSE(users.has_row(4));
  EXPECT_TRUE(logged("Database sanity check: Deleting coline 1"));

  // Trunks: header defaults only where `hf` was empty; status cleared.
  EXPECT_EQ(s(trunks.get(1, "hru")), "{request-uri}");
  EXPECT_EQ(s(trunks.get(1, "ht")), "{to}");
  EXPECT_EQ(s(trunks.get(2, "hru")), "");
  EXPECT_EQ(s(trunks.get(2, "status")), "");

  // Music on hold, messages, temporary files.
  ASSERT_EQ(mohs.size(), 1);
  EXPECT_EQ(s(mohs.get(mohs.first_id(), "name")), "File moh.wav");
  EXPECT_EQ(s(mohs.get(mohs.first_id(), "string")), "file:moh.wav");
  EXPECT_FALSE(messages.has_row(1));
  EXPECT_TRUE(messages.has_row(2));
  EXPECT_TRUE(logged("Deleting message 1 because the associated file recordings/m1.wav is not present"));
  EXPECT_EQ(wipers.size(), 0);
  EXPECT_FALSE(file_exists("tmp1.txt"));
  EXPECT_TRUE(file_exists("keep.txt"));
  EXPECT_EQ(s(load_file("recordings/index.txt")), " ");

  // Registrations: expired and date-less ones as the rules say.
  EXPECT_FALSE(registrations.has_row(1));
  EXPECT_TRUE(registrations.has_row(2));
  int64_t const left = rtimestamp::from_hex(registrations.get(2, "date")).ns() - rtimestamp::now().ns();
  EXPECT_GT(left, sec_to_ns(80));
  EXPECT_LE(left, sec_to_ns(91));
  EXPECT_TRUE(registrations.has_row(3));
  EXPECT_EQ(regidx.size(), 0);

  // Access list: "http" rows only for the web list (0), "sip" rows only for
  // SIP (1), others for both.
  EXPECT_EQ(access_of("192.0.2.77"), "1 0");
  EXPECT_EQ(access_of("2001:db8::5"), "0 -1");
  EXPECT_EQ(access_of("198.51.100.7"), "-1 -1");
  EXPECT_EQ(access_of("198.51.100.8"), "0 0");
  bw_clear();

  // A second load changes nothing any more.
  str const before = load_file("extensions/1.xml");
  load_configuration();
  EXPECT_EQ(button_lists.size(), 20);
  EXPECT_EQ(admins.size(), 1);
  EXPECT_EQ(s(extensions.get(1, "web_pass")), "secret");
  EXPECT_EQ(s(ctrl_read_registry(setting::version)), "5.1.0");
}

// A table folder that cannot be read keeps every row that refers to it.
TEST(server_upgrade, unreadable_folders_delete_nothing) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  install_admin_hooks();
  copy_fixture("config-1.5");
  // The users folder becomes a plain file: it cannot be opened as a folder.
  ASSERT_EQ(system("rm -rf users recordings && echo x > users && echo x > recordings"), 0);
  testing_config::start_log_capture();
  load_configuration();
  using namespace tables;
  EXPECT_TRUE(user_alias.has_row(1));
  EXPECT_TRUE(user_alias.has_row(5));
  EXPECT_TRUE(extensions.has_row(7));
  EXPECT_TRUE(messages.has_row(1));
  EXPECT_TRUE(logged("the folder users cannot be read"));
  EXPECT_TRUE(logged("the folder recordings cannot be read"));
  // The alias of a missing domain still goes: the domains were read.
  EXPECT_FALSE(user_alias.has_row(3));
}

TEST(server_upgrade, version_numbers_and_small_rules) {
  EXPECT_EQ(config_version_number(""), 0);
  EXPECT_EQ(config_version_number("2.0.3"), 203);
  EXPECT_EQ(config_version_number("5.1.0"), 510);
  EXPECT_EQ(config_version_number("5.x"), 500);

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  using namespace tables;
  int const domain = testing_server::make_domain("example.com");
  struct row {
    char const* version;
    char const* web_pass;
    char const* password;
    char const* want_web_pass;
  } const rows[] = {
      {"2.0.3", "", "pw1", "pw1"},
      {"2.0.4", "", "pw2", ""},
      {"5.1.0", "**", "x", "**"},
  };
  for (row const& r : rows) {
    ctrl_write_setting(setting::version, r.version);
    int const account = testing_server::make_account(domain, "100");
    int const ext = users.get(account, "id").to_int();
    extensions.set(ext, "web_pass", r.web_pass);
    extensions.set(ext, "password", r.password, true);
    upgrade_configuration();
    EXPECT_EQ(s(extensions.get(ext, "web_pass")), r.want_web_pass) << r.version;
  }
  // A "*" password becomes a random one; an ACD limit without a second
  // field stays.
  int const account = testing_server::make_account(domain, "200");
  int const ext = users.get(account, "id").to_int();
  extensions.set(ext, "password", "*", true);
  int const acd_account = testing_server::make_account(domain, "300", "acds");
  int const acd = acds.create_row(true);
  users.set(acd_account, "id", decimal(acd), true);
  acds.set(acd, "speed_limit", "5/", true);
  upgrade_configuration();
  EXPECT_EQ(extensions.get(ext, "password").length(), 16);
  EXPECT_EQ(s(acds.get(acd, "speed_limit")), "5/");
  // A footer of another year stays; "2005-2008" becomes "2005-2010".
  ctrl_write_setting(setting::app_footer, "(c) by 2008 x");
  upgrade_configuration();
  EXPECT_EQ(s(setting_stored_value(setting::app_footer)), "(c) by 2008 x");
  ctrl_write_setting(setting::app_footer, "(c) by 2005-2008");
  upgrade_configuration();
  EXPECT_EQ(s(setting_stored_value(setting::app_footer)), "(c) by 2005-2010 ");
}

}  // namespace
}  // namespace vantrel
