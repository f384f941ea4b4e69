// The account list's actions through the whole program, in a private
// network namespace: a domain administrator cleans out extension 100 of
// localhost while a python3 phone is registered as 100. The extension's
// settings are emptied and its credentials written back, so the phone is
// told to re-read its configuration (NOTIFY "check-sync;reboot=false") and
// a second phone still registers with the old password; the list's reboot
// then reaches the phones with "check-sync;reboot=true".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "config/schema.h"
#include "tests/server/phone_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;
using testing_config::s;

std::string const list_phone_script = std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mwi_phone.py";

// The `extensions` row of localhost's 100.
int list_extension_row() {
  int const alias = tables::user_alias.find2("domain", "1", "name", "100");
  return tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
}

// Waits (at most 10 s) until the file holds the text.
bool wait_list_text(std::string const& file, std::string const& text) {
  for (int i = 0; i < 100; i++) {
    if (read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(web_forms_account_actions_program, clean_out_and_reboot_from_the_list) {
  if (!usable() || !have_tool("python3") || !have_tool("curl")) {
    GTEST_SKIP() << "needs root, ip, ss, python3 and curl";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    add_login_admin("ladmin", "1", "lpw");
    int const row = list_extension_row();
    tables::extensions.set(row, "password", "secret100");
    tables::extensions.set(row, "mb_pin", "8642");
    tables::extensions.set(row, "first_name", "Ann");
    tables::extensions.write_row(row, false);
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns) && wait_listening(f.ns, 8080)) << f.output();
  std::string const notifies = f.base.path + "/notifies.txt";
  std::string const phone_log = f.base.path + "/phone.txt";
  child_process phone(
      f.ns, "python3 " + list_phone_script + " localhost 100 secret100 5100 - " + notifies + " 40",
      phone_log);
  ASSERT_TRUE(wait_list_text(phone_log, "register 200")) << read_file(phone_log);

  std::string const jar = f.base.path + "/jar";
  auto list_action = [&](std::string const& action) {
    std::string const script = f.base.path + "/" + action + ".sh";
    std::ofstream out(script);
    if (action == "cleanup_ext") {
      out << login_into_jar(jar, "http://127.0.0.1:8080",
                            "login=1&login_account=ladmin&login_password=lpw");
    }
    out << "curl -s -m 10 -b " << jar << " -o /dev/null -w '%{http_code}\\n' --data 'acc_action="
        << action << "&accounts=100' http://127.0.0.1:8080/dom_accounts.htm\n";
    out.close();
    return run("timeout 30 " + f.ns.exec() + "sh " + script);
  };
  EXPECT_NE(list_action("cleanup_ext").find("200"), std::string::npos);
  EXPECT_TRUE(wait_list_text(notifies, "NOTIFY check-sync;reboot=false")) << read_file(notifies);

  std::string const second_log = f.base.path + "/second.txt";
  child_process second(
      f.ns, "python3 " + list_phone_script + " localhost 100 secret100 5101 - /dev/null 20", second_log);
  EXPECT_TRUE(wait_list_text(second_log, "register 200")) << read_file(second_log);

  EXPECT_NE(list_action("reboot_selected").find("200"), std::string::npos);
  EXPECT_TRUE(wait_list_text(notifies, "NOTIFY check-sync;reboot=true")) << read_file(notifies);

  server.stop(SIGTERM);
  struct {
    char const* column;
    char const* value;
  } const stored[] = {{"first_name", ""},        {"password", "secret100"}, {"web_pass", "pw100"},
                      {"mb_pin", "8642"},         {"name_use", "false"}};
  login_tables_of(f.dir, [&] {
    int const row = list_extension_row();
    for (auto const& c : stored) {
      EXPECT_EQ(s(tables::extensions.get(row, c.column)), c.value) << c.column;
    }
  });
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
