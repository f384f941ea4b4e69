// The list pages' selections in headless Chromium through the whole
// program, in a private network namespace: a user deletes two of its three
// voice messages (rows and files), adds a registration by hand and sees it
// listed; a domain administrator ticks three accounts and deletes them with
// their aliases. Then the user adds a contact with a speed code, saves keys
// of its own and chooses its location, and the administrator copies the
// domain's key list; each shows on the pages and on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

TEST(web_forms_selections_program, messages_registrations_and_accounts_in_chromium) {
  if (!usable() || !testing_browser::browser_present())
    GTEST_SKIP() << "needs root, ip, ss, chromium, chromedriver, selenium";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  std::string const box = f.dir + "/voicemail";
  mkdir(box.c_str(), 0700);
  std::vector<int> messages;
  login_tables_of(f.dir, [&] {
    add_login_admin("ladmin", "1", "lpw");
    (void)testing_rows::make_account(1, "400");
    int const alias = tables::user_alias.find2("domain", "1", "name", "100");
    str const account = tables::user_alias.get(alias, "user");
    for (char const* name : {"m1", "m2", "m3"}) {
      std::ofstream(box + "/" + name + ".wav") << "RIFF";
      int const row = tables::messages.create_row(false);
      tables::messages.set(row, "user", account);
      tables::messages.set(row, "type", "vmail");
      tables::messages.set(row, "new", "true");
      tables::messages.set(row, "filename", str("voicemail/") + name + ".wav");
      tables::messages.write_row(row, false);
      messages.push_back(row);
    }
    // The domain's location and shared key list for the second walk.
    int const hall = tables::locations.create_row(false);
    tables::locations.set(hall, "name", "Hall");
    tables::locations.set(hall, "tvalue", "T-HALL");
    tables::locations.set(hall, "domain", "1", true);
    int const office = tables::button_lists.create_row(false);
    tables::button_lists.set(office, "name", "Office");
    tables::button_lists.set(office, "domain", "1", true);
    int const key = tables::buttons.create_row(false);
    tables::buttons.set(key, "profile", testing_rows::decimal(office));
    tables::buttons.set(key, "number", "1");
    tables::buttons.set(key, "type", "speed");
    tables::buttons.set(key, "parameter", "100", true);
    ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
    (void)save_config();
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const profile = f.base.path + "/selections-profile";
  mkdir(profile.c_str(), 0700);
  std::string const ids = std::to_string(messages[0]) + " " + std::to_string(messages[1]);
  // Both walks in one browser (the second, buttons_browser.py's, changes
  // nothing that the first one's checks read).
  std::string const out =
      run("timeout 400 " + f.ns.exec() + "env HOME=" + f.base.path + " /usr/bin/python3 " +
          VANTREL_SOURCE_DIR + "/tests/web/forms/selections_browser.py " + profile +
          " http://127.0.0.1:8080 '" + ids + "' '200 300 400' Hall Office 2>&1");
  EXPECT_NE(out.find("messages deleted\n"), std::string::npos) << out;
  EXPECT_NE(out.find("registration REGISTER 100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("accounts deleted\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("console "), std::string::npos) << out;
  // The deleted messages' files go once the engine has removed them.
  bool files_gone = false;
  for (int i = 0; i < 50 && !files_gone; i++) {
    struct stat st;
    files_gone =
        stat((box + "/m1.wav").c_str(), &st) != 0 && stat((box + "/m2.wav").c_str(), &st) != 0;
    if (!files_gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(files_gone);
  struct stat kept;
  EXPECT_EQ(stat((box + "/m3.wav").c_str(), &kept), 0);
  login_tables_of(f.dir, [&] {
    EXPECT_FALSE(tables::messages.has_row(messages[0]));
    EXPECT_FALSE(tables::messages.has_row(messages[1]));
    EXPECT_TRUE(tables::messages.has_row(messages[2]));
    for (char const* name : {"200", "300", "400"}) {
      EXPECT_EQ(tables::user_alias.find2("domain", "1", "name", name), 0) << name;
    }
    EXPECT_NE(tables::user_alias.find2("domain", "1", "name", "100"), 0);
    int users_of_domain = 0;
    for (int u = tables::users.first_id(); u != 0; u = tables::users.next_id(u))
      users_of_domain += tables::users.get(u, "domain") == "1";
    EXPECT_EQ(users_of_domain, 1);  // 100 alone
  });

  // The user's contact, keys and location, and the administrator's copy of
  // the shared key list, in the same browser.
  std::string const& walk = out;
  auto text = [](str const& value) { return std::string(value.view()); };
  auto line = [&](std::string const& start) {
    size_t const at = walk.find(start);
    return at == std::string::npos ? std::string() : walk.substr(at, walk.find('\n', at) - at);
  };
  EXPECT_NE(line("contacts ").find("Zed"), std::string::npos) << walk;
  EXPECT_NE(line("contacts ").find("*12"), std::string::npos) << walk;
  EXPECT_NE(line("directory ").find("Zed"), std::string::npos) << walk;
  EXPECT_EQ(line("keys "), "keys Boss") << walk;
  EXPECT_EQ(line("uses "), "uses Own keys") << walk;
  EXPECT_EQ(line("location "), "location Hall") << walk;
  EXPECT_NE(line("lists ").find("Office (Copy)"), std::string::npos) << walk;
  EXPECT_EQ(walk.find("console "), std::string::npos) << walk;
  EXPECT_EQ(walk.find("failed "), std::string::npos) << walk;
  login_tables_of(f.dir, [&] {
    int const alias = tables::user_alias.find2("domain", "1", "name", "100");
    str const account = tables::user_alias.get(alias, "user");
    // The address book's rows are stored in the binary row format.
    EXPECT_NE(run("grep -la Zed " + f.dir + "/adrbook/* | xargs -r grep -la '[*]12'"), "");
    int const own = tables::button_lists.find("user", account);
    ASSERT_NE(own, 0);
    EXPECT_EQ(text(tables::button_lists.get(own, "domain")), "1");
    int const key = tables::buttons.find2("profile", testing_rows::decimal(own), "label", "Boss");
    EXPECT_EQ(text(tables::buttons.get(key, "number")), "5");
    EXPECT_EQ(text(tables::buttons.get(key, "parameter")), "300");
    EXPECT_EQ(tables::users.get(account.to_int(), "location"),
              testing_rows::decimal(tables::locations.find("name", "Hall")));
    int const copy = tables::button_lists.find("name", "Office (Copy)");
    EXPECT_EQ(text(tables::button_lists.get(copy, "domain")), "1");
    EXPECT_EQ(tables::buttons.count("profile", testing_rows::decimal(copy)), 1);
  });
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
