// Account NOTIFYs through the whole program, in a private network namespace:
// a python3 phone registered as 100 gets NOTIFY "check-sync;reboot=false"
// when a domain administrator changes its web password on the account page,
// and again when the account list's "resync_selected" action names it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "tests/server/phone_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

std::string const notify_phone_script = std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mwi_phone.py";

TEST(account_notify_program, check_sync_reaches_the_phone) {
  if (!usable() || !have_tool("python3") || !have_tool("curl")) {
    GTEST_SKIP() << "needs root, ip, ss, python3 and curl";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    add_login_admin("ladmin", "1", "lpw");
    tables::extensions.set(1, "password", "secret100");  // localhost's 100
    tables::extensions.write_row(1, false);
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const notifies = f.base.path + "/notifies.txt";
  std::string const phone_log = f.base.path + "/phone.txt";
  child_process phone(f.ns, "python3 " + notify_phone_script + " localhost 100 secret100 5100 - " + notifies + " 40",
                      phone_log);
  for (int i = 0; i < 50 && read_file(phone_log).find("register") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(read_file(phone_log).find("register 200"), std::string::npos) << read_file(phone_log);
  auto notified = [&](int count) {
    for (int i = 0; i < 100; i++) {
      std::string const text = read_file(notifies);
      int n = 0;
      for (size_t at = text.find("NOTIFY check-sync;reboot=false"); at != std::string::npos;
           at = text.find("NOTIFY check-sync;reboot=false", at + 1)) {
        ++n;
      }
      if (n >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  std::string const jar = f.base.path + "/jar";
  std::string const curl = "curl -s -m 10 -b " + jar + " -o /dev/null -w '%{http_code}\\n' ";
  std::ofstream(f.base.path + "/web.sh")
      << login_into_jar(jar, "http://127.0.0.1:8080", "login=1&login_account=ladmin&login_password=lpw")
      << curl << "'http://127.0.0.1:8080/dom_account.htm?id=1'\n"
      << curl << "--data 'editaccount=Save&web_pass=Another-pass-42' http://127.0.0.1:8080/dom_account.htm\n";
  EXPECT_NE(run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/web.sh").find("200"), std::string::npos);
  EXPECT_TRUE(notified(1)) << read_file(notifies) << f.output();

  std::ofstream(f.base.path + "/list.sh")
      << curl << "--data 'acc_action=resync_selected&accounts=100' http://127.0.0.1:8080/dom_accounts.htm\n";
  EXPECT_NE(run("timeout 30 " + f.ns.exec() + "sh " + f.base.path + "/list.sh").find("200"), std::string::npos);
  EXPECT_TRUE(notified(2)) << read_file(notifies) << f.output();
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
