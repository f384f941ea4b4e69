// The account page's registration actions through the whole program, in a
// private network namespace: python3 phones registered as 100 and 300 of
// localhost; the user 100 on its list page asks its own phone to re-check
// and reboot (the phone gets NOTIFY "check-sync;reboot=true"), while naming
// 300's registration sends nothing; registrations added by hand with http,
// https and sip contacts are listed with their events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/server/phone_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

std::string const phone_script = std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mwi_phone.py";

int count_of_text(std::string const& text, std::string const& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST(web_forms_account_page_program, check_sync_and_registrations_by_hand) {
  if (!usable() || !have_tool("python3") || !have_tool("curl")) {
    GTEST_SKIP() << "needs root, ip, ss, python3 and curl";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    for (auto const& [name, password] :
         {std::pair{"100", "secret100"}, std::pair{"300", "secret300"}}) {
      int const alias = tables::user_alias.find2("domain", "1", "name", name);
      int const row =
          tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "password", password);
      tables::extensions.write_row(row, false);
    }
    ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
    (void)save_config();
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns) && wait_listening(f.ns, 8080)) << f.output();
  std::string const own_notifies = f.base.path + "/notifies100.txt";
  std::string const other_notifies = f.base.path + "/notifies300.txt";
  child_process own(
      f.ns, "python3 " + phone_script + " localhost 100 secret100 5100 - " + own_notifies + " 30",
      f.base.path + "/phone100.txt");
  child_process other(
      f.ns, "python3 " + phone_script + " localhost 300 secret300 5102 - " + other_notifies + " 30",
      f.base.path + "/phone300.txt");
  for (char const* log : {"/phone100.txt", "/phone300.txt"}) {
    for (int i = 0; i < 50 && read_file(f.base.path + log).find("register") == std::string::npos;
         i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(read_file(f.base.path + log).find("register 200"), std::string::npos)
        << read_file(f.base.path + log);
  }

  // Each user's list page: its registrations with their check-sync links.
  auto as_user = [&](std::string const& who, std::string const& password, std::string const& data) {
    std::string const jar = f.base.path + "/" + who + ".jar";
    std::string const script = f.base.path + "/" + who + ".sh";
    std::ofstream out(script);
    if (access(jar.c_str(), F_OK) != 0) {
      out << login_into_jar(
          jar, "http://127.0.0.1:8080",
          "login=1&login_account=" + who + "@localhost&login_password=" + password);
    }
    out << "curl -s -m 10 -b " << jar << " " << data << " 'http://127.0.0.1:8080/usr_lists.htm'\n";
    out.close();
    return run("timeout 30 " + f.ns.exec() + "sh " + script);
  };
  auto checksync_id = [](std::string const& page) {
    std::smatch m;
    return std::regex_search(page, m, std::regex("\\?checksync=([0-9]+)")) ? m[1].str()
                                                                           : std::string();
  };
  std::string const other_id = checksync_id(as_user("300", "pw300", ""));
  std::string const own_id = checksync_id(as_user("100", "pw100", ""));
  ASSERT_FALSE(other_id.empty());
  ASSERT_FALSE(own_id.empty());
  ASSERT_NE(own_id, other_id);

  // 300's registration named by 100 first: nothing; then 100's own.
  (void)as_user("100", "pw100", "--data 'checksync=" + other_id + "'");
  (void)as_user("100", "pw100", "--data 'checksync=" + own_id + "'");
  bool notified = false;
  for (int i = 0; i < 50 && !notified; i++) {
    notified = read_file(own_notifies).find("NOTIFY check-sync;reboot=true") != std::string::npos;
    if (!notified) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(notified) << read_file(own_notifies);
  EXPECT_EQ(read_file(other_notifies).find("check-sync"), std::string::npos)
      << read_file(other_notifies);

  // Registrations by hand: web addresses with the call-state event, a SIP
  // address as a registration; an empty contact adds nothing.
  for (char const* contact :
       {"http://192.0.2.1/events", "https://192.0.2.1/events", "sip:100@192.0.2.9:5060", ""}) {
    (void)as_user(
        "100", "pw100",
        "--data-urlencode addreg=Add --data-urlencode 'contact=" + std::string(contact) + "'");
  }
  std::string const page = as_user("100", "pw100", "");
  EXPECT_EQ(count_of_text(page, "<tr><td>dialog</td>"), 2) << page;
  // The phone's own and the one by hand.
  EXPECT_EQ(count_of_text(page, "<tr><td>REGISTER</td>"), 2) << page;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
