// A newcomer sets the system up in headless Chromium, through the whole
// program in a private network namespace, from a working folder that holds
// only the administrator's password: by clicks from the start page it sets
// a new administrator password, adds a domain with two more names, gives it
// an administrator (the other names stay), adds two extensions with their
// SIP and web passwords, opens each from the account list, saves one of two
// account pages open in two tabs (the save goes to the page's own account)
// and logs in as one of the users. Then two SIPp phones register with the
// SIP passwords given in the form and one calls the other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/server/call_util.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;
using testing_config::s;

// The hang-up fragment of the call scenarios: the side that sends the BYE
// or the side that takes it.
std::string hangup(bool send) {
  std::string text =
      read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" +
                (send ? "hangup_send_bye.xml" : "hangup_take_bye.xml"));
  replace_all(text, "FROM_LINE", "[last_From:]");
  replace_all(text, "TO_LINE", "[last_To:]");
  return text;
}

// Registers the extension of tel.example from the local port with the
// password of the form.
sipp_run register_extension(fixture const& f, std::string const& user, int port) {
  return sipp(f, "register" + user, "register_digest.xml",
              {{"@localhost", "@tel.example"}, {"100@", user + "@"},
               {"username=100", "username=" + user},
               {"password=secret", "password=Sip-pw-" + user + "x"}},
              port, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
}

TEST(web_forms_newcomer_program, set_up_by_clicks_then_phones_call) {
  if (!usable() || !testing_browser::browser_present() ||
      system("command -v sipp >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, chromium, chromedriver, selenium and sipp";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  set_setting_defaults();
  login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::pw_pass, md5_hex(str("adminpw")));
    ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
    ctrl_write_setting(setting_index(str("log_event_webserver")), str("9"));
    (void)save_config();
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const profile = f.base.path + "/newcomer-profile";
  mkdir(profile.c_str(), 0700);
  std::string const out = run("timeout 300 " + f.ns.exec() + "env HOME=" + f.base.path +
                              " /usr/bin/python3 " + VANTREL_SOURCE_DIR +
                              "/tests/web/forms/newcomer_browser.py " + profile +
                              " http://127.0.0.1:8080 http://tel.example:8080 2>&1");
  for (char const* line :
       {"landed /reg_index.htm\n",
        "result reg_settings.htm Settings saved. The administrator password is changed.\n",
        "result reg_domains.htm Domain tel.example added; the page now works in it.\n",
        "result reg_domains.htm Domain tel.example saved.\n",
        // The names the domain had before the administrator was saved.
        "aliases pbx.tel.example tel2.example\n", "result dom_accounts.htm Added: 201, 202.\n",
        "account 201\n", "account 202\n", "saved Account 201 saved.\n",
        "user landed /usr_index.htm\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("console "), std::string::npos) << out;

  // Two phones register with the SIP passwords of the form and call.
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  sipp_run const reg201 = register_extension(f, "201", 5071);
  EXPECT_EQ(reg201.status, 0) << reg201.messages;
  sipp_run const reg202 = register_extension(f, "202", 5072);
  EXPECT_EQ(reg202.status, 0) << reg202.messages;
  sipp_run callee;
  std::thread uas([&] {
    callee = sipp(f, "uas", "call_uas.xml",
                  {{"<!-- HANGUP -->", hangup(false)}},
                  5071, "-timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sipp_run const caller = sipp(
      f, "uac", "call_uac.xml",
      {{"40@localhost", "201@tel.example"}, {"41@localhost", "202@tel.example"},
       {"sip:41@", "sip:202@"}, {"username=41", "username=202"},
       {"password=secret41", "password=Sip-pw-202x"}, {"<!-- HANGUP -->", hangup(true)}},
      5072, "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
  uas.join();
  std::string missing;
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_TRUE(in_order(caller.messages, {"SIP/2.0 200", "ACK sip:", "BYE sip:", "SIP/2.0 200"},
                       missing))
      << "missing " << missing << "\n" << caller.messages;
  EXPECT_EQ(callee.status, 0) << callee.messages;

  server.stop(SIGTERM);
  // On disk: the domain with its three names and its administrator, the
  // first tab's name in its own account, the other account untouched.
  login_tables_of(f.dir, [] {
    int const alias = tables::domain_alias.find("name", "tel.example");
    ASSERT_NE(alias, 0);
    str const domain = tables::domain_alias.get(alias, "domain");
    EXPECT_EQ(tables::domain_alias.count("domain", domain), 3);
    EXPECT_NE(tables::admins.find2("domain", domain, "name", "boss"), 0);
    auto first_name = [&](char const* number) {
      int const a = tables::user_alias.find2("domain", domain, "name", number);
      int const account = tables::user_alias.get(a, "user").to_int();
      return s(tables::extensions.get(tables::users.get(account, "id").to_int(), "first_name"));
    };
    EXPECT_EQ(first_name("201"), "Tab-one");
    EXPECT_EQ(first_name("202"), "Bob");
  });
  if (HasFailure()) ADD_FAILURE() << f.output() << testing_login::program_logs(f.dir);
}

}  // namespace
}  // namespace vantrel
