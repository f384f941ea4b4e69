// The account list's actions through the whole program, in a private
// network namespace: a domain administrator cleans out extension 100 of
// localhost while a python3 phone is registered as 100. The extension's
// settings are emptied and its credentials written back, so the phone is
// told to re-read its configuration (NOTIFY "check-sync;reboot=false") and
// a second phone still registers with the old password; the list's reboot
// then reaches the phones with "check-sync;reboot=true". Deleting the voice
// mail of the selected accounts turns a subscribed phone's lamp off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "config/schema.h"
#include "foundation/format.h"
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

// Regression: deleting an account's messages from the account list left
// `vm_indicator` and the phones' lamps as they were.
TEST(web_forms_account_actions_program, deleting_voice_mail_turns_the_lamp_off) {
  if (!usable() || !have_tool("python3") || !have_tool("curl")) {
    GTEST_SKIP() << "needs root, ip, ss, python3 and curl";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, "");
  ASSERT_EQ(mkdir((f.dir + "/recordings").c_str(), 0700), 0);
  int account = 0;
  login_tables_of(f.dir, [&] {
    add_login_admin("ladmin", "1", "lpw");
    int const row = list_extension_row();
    account = tables::user_alias.get(tables::user_alias.find2("domain", "1", "name", "100"), "user")
                  .to_int();
    tables::extensions.set(row, "password", "secret100");
    tables::extensions.set(row, "vm_indicator", "1/1 (0/0)");
    tables::extensions.write_row(row, false);
    // One new and one heard message with their files.
    for (char const* fresh : {"true", "false"}) {
      int const m = tables::messages.create_row(false);
      str const file = str_format("recordings/msg%d.wav", str::arg_int(m));
      std::ofstream(f.dir + "/" + s(file)) << "RIFF";
      tables::messages.set(m, "user", str_format("%d", str::arg_int(account)));
      tables::messages.set(m, "type", "vmail");
      tables::messages.set(m, "new", fresh);
      tables::messages.set(m, "filename", file);
      tables::messages.set(m, "start", "1767268800.0");
      tables::messages.write_row(m, false);
    }
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns) && wait_listening(f.ns, 8080)) << f.output();
  std::string const notifies = f.base.path + "/notifies.txt";
  std::string const phone_log = f.base.path + "/phone.txt";
  child_process phone(f.ns,
                      "python3 " + list_phone_script + " localhost 100 secret100 5100 message-summary " +
                          notifies + " 30",
                      phone_log);
  // The subscription's first NOTIFY shows the lamp on.
  ASSERT_TRUE(wait_list_text(notifies, "Messages-Waiting: yes")) << read_file(notifies)
                                                                  << read_file(phone_log);

  std::string const jar = f.base.path + "/jar";
  std::string const script = f.base.path + "/delete_vmail.sh";
  std::ofstream(script) << login_into_jar(jar, "http://127.0.0.1:8080",
                                          "login=1&login_account=ladmin&login_password=lpw")
                        << "curl -s -m 10 -b " << jar
                        << " -o /dev/null -w '%{http_code}\\n' --data "
                           "'acc_action=delete_vmail&accounts=100' "
                           "http://127.0.0.1:8080/dom_accounts.htm\n";
  EXPECT_NE(run("timeout 30 " + f.ns.exec() + "sh " + script).find("200"), std::string::npos);
  EXPECT_TRUE(wait_list_text(notifies, "Messages-Waiting: no")) << read_file(notifies);
  std::string const summary = read_file(notifies);
  EXPECT_NE(summary.find("Voice-Message: 0/0 (0/0)"), std::string::npos) << summary;

  server.stop(SIGTERM);
  EXPECT_NE(access((f.dir + "/recordings/msg1.wav").c_str(), F_OK), 0);
  login_tables_of(f.dir, [&] {
    EXPECT_EQ(s(tables::extensions.get(list_extension_row(), "vm_indicator")), "0/0 (0/0)");
    EXPECT_TRUE(tables::messages.search("user", str_format("%d", str::arg_int(account)), 10, 0, false)
                    .empty());
  });
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
