// The account forms against the running program in a private network
// namespace: a domain administrator imports 1,000 extensions in one
// multipart POST (curl -F) and they are on disk; a server killed again and
// again while it imports 1,000 more starts with all of them or none, and
// every account with its alias and type rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "config/schema.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;
using testing_config::s;

bool import_tools_present() {
  return system("curl --version >/dev/null 2>&1 && /usr/bin/python3 -c 'import csv' 2>/dev/null") ==
         0;
}

#define SKIP_WITHOUT_IMPORT_TOOLS() \
  if (!usable() || !import_tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl, python3 and the program"

// A CSV of `count` extensions named from `first` on, as python3's csv
// module writes it with the separator.
void write_csv(std::string const& path, int first, int count, char const* separator = ",") {
  run("/usr/bin/python3 -c 'import csv, sys\n"
      "w = csv.writer(open(sys.argv[1], \"w\", newline=\"\"), delimiter=sys.argv[4])\n"
      "w.writerow([\"alias\", \"type\", \"first_name\", \"display_name\", \"domain\"])\n"
      "for i in range(int(sys.argv[2]), int(sys.argv[2]) + int(sys.argv[3])):\n"
      "    w.writerow([\"%d n%d\" % (i, i), \"extensions\", \"F%d\" % i, \"Last, %d\" % i, \"1\"])' " +
      path + " " + std::to_string(first) + " " + std::to_string(count) + " '" + separator + "'");
}

// The accounts of pbx.example (domain 2) on disk: extensions, and how many
// of them miss their alias or type row or sit in another domain.
struct stored_accounts {
  int extensions = 0;
  int incomplete = 0;
  int in_range = 0;  // names from `first` to first + 999
};

stored_accounts read_accounts(std::string const& dir, int first) {
  stored_accounts out;
  login_tables_of(dir, [&] {
    for (int id = tables::users.first_id(); id != 0; id = tables::users.next_id(id)) {
      if (tables::users.get(id, "type") != "extensions") continue;
      bool const complete =
          tables::user_alias.count("user", testing_rows::decimal(id)) >= 1 &&
          tables::extensions.has_row(tables::users.get(id, "id").to_int());
      out.incomplete += !complete;
      if (tables::users.get(id, "domain") != "2") continue;
      out.extensions++;
      int const alias = tables::users.get(id, "alias").to_int();
      int const name = tables::user_alias.get(alias, "name").to_int();
      out.in_range += name >= first && name < first + 1000;
    }
  });
  return out;
}

// The account of a name in the domain, read from the rows directly.
int call_hook_free_find(int domain, char const* name) {
  int const alias = tables::user_alias.find2("domain", testing_rows::decimal(domain), "name", name);
  return alias ? tables::user_alias.get(alias, "user").to_int() : 0;
}

class import_program {
 public:
  // The log-in configuration with sessions that outlive a slow browser.
  import_program() {
    write_login_configuration(f.dir, "");
    login_tables_of(f.dir, [] {
      ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
      (void)save_config();
    });
  }

  bool start() {
    server = std::make_unique<server_process>(f.ns, f.dir);
    return f.ns.usable() && wait_listening(f.ns, 8080);
  }

  bool log_in() {
    unlink(jar().c_str());
    std::ofstream(f.base.path + "/login.sh")
        << login_into_jar(jar(), "http://pbx.example:8080",
                          "login=1&login_account=dadmin&login_password=dpw", resolve);
    run("timeout 20 " + f.ns.exec() + "sh " + f.base.path + "/login.sh");
    return read_file(jar()).find("\tsession\t") != std::string::npos;
  }

  // The curl line that posts the CSV file as the import form does.
  std::string post_line(std::string const& csv) {
    return "timeout 60 " + f.ns.exec() + "curl -s -o /dev/null -w '%{http_code}' " + resolve + " -b " + jar() +
           " -F addacc=1 -F type= -F csv=@" + csv + " http://pbx.example:8080/dom_accounts.htm";
  }

  std::string jar() const { return f.base.path + "/cookies.txt"; }

  // The domain administrator logs in by the domain's host name.
  std::string const resolve = "--resolve pbx.example:8080:127.0.0.1";
  fixture f;
  std::unique_ptr<server_process> server;
};

TEST(web_forms_accounts_program, import_thousand_accounts) {
  SKIP_WITHOUT_IMPORT_TOOLS();
  import_program p;
  std::string const csv = p.f.base.path + "/accounts.csv";
  write_csv(csv, 5000, 1000, ";");
  ASSERT_TRUE(p.start()) << p.f.output();
  ASSERT_TRUE(p.log_in()) << p.f.output();
  auto const started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(p.post_line(csv)), "200");
  std::printf("import of 1000 accounts: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
  p.server->stop(SIGKILL);  // the rows are on disk once the answer came
  stored_accounts const stored = read_accounts(p.f.dir, 5000);
  std::string const logs = program_logs(p.f.dir);
  std::string lines;
  for (size_t at = 0; at < logs.size();) {
    size_t const end = std::min(logs.find('\n', at), logs.size());
    std::string const line = logs.substr(at, end - at);
    if (line.find("zone") == std::string::npos && line.size() < 400) lines += line + "\n";
    at = end + 1;
  }
  EXPECT_EQ(stored.in_range, 1000) << lines.substr(lines.size() > 4000 ? lines.size() - 4000 : 0);
  EXPECT_EQ(stored.extensions, 1001);  // and 100 of the configuration
  EXPECT_EQ(stored.incomplete, 0);
}

TEST(web_forms_accounts_program, killed_during_import) {
  SKIP_WITHOUT_IMPORT_TOOLS();
  import_program p;
  std::string const csv = p.f.base.path + "/more.csv";
  write_csv(csv, 7000, 1000);
  std::mt19937 random(std::random_device{}());
  int outcomes[2] = {0, 0};  // none, all
  int aim_ms = 150;
  for (int round = 0; round < 7; round++) {
    ASSERT_TRUE(p.start()) << p.f.output();
    ASSERT_TRUE(p.log_in()) << p.f.output();
    int const delay_ms = std::max(0, aim_ms + static_cast<int>(random() % 101) - 50);
    char sleep_text[32];
    std::snprintf(sleep_text, sizeof sleep_text, "%d.%03d", delay_ms / 1000, delay_ms % 1000);
    run("(" + p.post_line(csv) + " >/dev/null 2>&1 &) ; sleep " + sleep_text);
    p.server->stop(SIGKILL);
    // The next start completes or drops the interrupted batch.
    ASSERT_TRUE(p.start()) << p.f.output();
    p.server->stop(SIGKILL);  // the rows are on disk once the answer came
    stored_accounts const stored = read_accounts(p.f.dir, 7000);
    ASSERT_TRUE(stored.in_range == 0 || stored.in_range == 1000)
        << "round " << round << ": " << stored.in_range << " of 1000";
    ASSERT_EQ(stored.incomplete, 0) << "round " << round;
    outcomes[stored.in_range == 1000]++;
    std::printf("delay %d ms: %s\n", delay_ms, stored.in_range ? "imported" : "not imported");
    if (stored.in_range == 1000) break;  // a second import would be refused name by name
    aim_ms *= 2;  // toward the end of the import
  }
  std::printf("kills before the import: %d, after it: %d\n", outcomes[0], outcomes[1]);
}

// One SIPp Digest REGISTER of 100@localhost with the password; whether it
// got 200, and the messages.
bool sipp_registers(fixture const& f, std::string const& password, std::string const& name,
                    std::string& messages) {
  std::string const work = f.base.path + "/sipp-" + name;
  mkdir(work.c_str(), 0700);
  std::string scenario = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/register_digest.xml");
  size_t const at = scenario.find("password=secret");
  if (at == std::string::npos) return false;
  scenario.replace(at, 15, "password=" + password);
  std::ofstream(work + "/register.xml") << scenario;
  run("cd " + work + " && timeout 30 " + f.ns.exec() +
      "sipp -sf register.xml -m 1 -i 127.0.0.1 -p 5070 127.0.0.1:5060 -trace_msg -timeout 10 "
      "-timeout_error -recv_timeout 3000 >/dev/null 2>&1");
  messages = run("cat " + work + "/register_*_messages.log 2>/dev/null");
  return messages.find("SIP/2.0 200 Ok") != std::string::npos;
}

// A domain administrator of localhost draws a new SIP password for 100 on
// its page ("*"): the phone's old password no longer registers, the new
// one (read from the rows as the program keeps them) does.
TEST(web_forms_accounts_program, new_sip_password_from_the_page) {
  if (!usable() || !import_tools_present() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl, python3, sipp and the program";
  import_program p;
  int account = 0;
  login_tables_of(p.f.dir, [&] {
    add_login_admin("ladmin", "1", "lpw");
    account = call_hook_free_find(1, "100");
    int const row = tables::users.get(account, "id").to_int();
    tables::extensions.set(row, "password", "old-pass-1");
    tables::extensions.write_row(row, false);
  });
  ASSERT_NE(account, 0);
  ASSERT_TRUE(p.start()) << p.f.output();
  ASSERT_TRUE(wait_sip(p.f.ns)) << p.f.output();
  std::string messages;
  ASSERT_TRUE(sipp_registers(p.f, "old-pass-1", "before", messages)) << messages;

  std::ofstream(p.f.base.path + "/edit.sh")
      << login_into_jar(p.jar(), "http://127.0.0.1:8080",
                        "login=1&login_account=ladmin&login_password=lpw")
      << "curl -s -m 10 -b " << p.jar() << " -o /dev/null 'http://127.0.0.1:8080/dom_account.htm?id="
      << account << "'\n"
      << "curl -s -m 10 -b " << p.jar()
      << " -o /dev/null -w '%{http_code}' --data 'editaccount=Save&password=*' "
         "http://127.0.0.1:8080/dom_account.htm\n";
  EXPECT_EQ(run("timeout 30 " + p.f.ns.exec() + "sh " + p.f.base.path + "/edit.sh"), "200");
  EXPECT_FALSE(sipp_registers(p.f, "old-pass-1", "old", messages));
  EXPECT_NE(messages.find("SIP/2.0 401"), std::string::npos) << messages;
  p.server->stop(SIGKILL);  // the rows are on disk once the answer came

  std::string password;
  login_tables_of(p.f.dir, [&] {
    password = s(tables::extensions.get(tables::users.get(account, "id").to_int(), "password"));
  });
  ASSERT_EQ(password.size(), 16u);
  ASSERT_TRUE(p.start()) << p.f.output();
  ASSERT_TRUE(wait_sip(p.f.ns)) << p.f.output();
  EXPECT_TRUE(sipp_registers(p.f, password, "new", messages)) << messages;
}

// A domain administrator uploads a sox-made greeting for 100 of its domain
// (stored byte for byte), a text file as a greeting (skipped), and a
// greeting for the account of another domain (refused).
TEST(web_forms_accounts_program, greeting_uploads) {
  if (!usable() || !import_tools_present() || system("command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl, python3, sox and the program";
  import_program p;
  int own = 0;
  int foreign = 0;
  login_tables_of(p.f.dir, [&] {
    add_login_admin("ladmin", "1", "lpw");
    own = call_hook_free_find(1, "100");
    foreign = call_hook_free_find(2, "100");
  });
  ASSERT_NE(own, 0);
  ASSERT_NE(foreign, 0);
  std::string const wav = p.f.base.path + "/tone.wav";
  run("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 0.5 sine 440 2>&1");
  std::ofstream(p.f.base.path + "/text.wav") << "not a wave file";
  ASSERT_TRUE(p.start()) << p.f.output();

  std::string const url = "http://127.0.0.1:8080/dom_account.htm";
  std::string const curl = "curl -s -m 10 -b " + p.jar() + " -o /dev/null ";
  std::ofstream(p.f.base.path + "/files.sh")
      << login_into_jar(p.jar(), "http://127.0.0.1:8080",
                        "login=1&login_account=ladmin&login_password=lpw")
      << curl << "'" << url << "?id=" << own << "'\n"
      << curl << "-F editfiles=1 -F personal1=@" << wav << " -F personal2=@" << p.f.base.path
      << "/text.wav " << url << "\n"
      << curl << "'" << url << "?id=" << foreign << "'\n"
      << curl << "-F editfiles=1 -F personal3=@" << wav << " " << url << "\n";
  run("timeout 40 " + p.f.ns.exec() + "sh " + p.f.base.path + "/files.sh");
  p.server->stop(SIGKILL);  // the rows are on disk once the answer came
  auto greeting = [&](int account, int n) {
    return p.f.dir + "/recordings/personal" + std::to_string(account) + "-" + std::to_string(n) +
           ".wav";
  };
  EXPECT_EQ(run("cmp " + wav + " " + greeting(own, 1) + " 2>&1 && echo same"), "same\n");
  EXPECT_NE(access(greeting(own, 2).c_str(), F_OK), 0);
  EXPECT_NE(access(greeting(foreign, 3).c_str(), F_OK), 0);
  std::string greetings;
  login_tables_of(p.f.dir, [&] {
    greetings = s(tables::extensions.get(tables::users.get(own, "id").to_int(), "personal_greetings"));
  });
  EXPECT_EQ(greetings, " 1");
}

// Headless Chromium as the domain administrator of localhost: two new
// extensions in the ten-row form; one's names (the same account renamed),
// display name and SIP password on its page and a WAV greeting (SIPp then registers with that
// password); both disabled from the list. Each step is on disk and on the
// page again.
TEST(web_forms_accounts_program, browser_works_on_accounts) {
  if (!usable() || !import_tools_present() || !testing_browser::browser_present() ||
      system("command -v sipp >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl, chromium, chromedriver, python3-selenium, sipp, sox";
  import_program p;
  login_tables_of(p.f.dir, [&] { add_login_admin("ladmin", "1", "lpw"); });
  std::string const wav = p.f.base.path + "/tone.wav";
  run("sox -n -r 8000 -b 16 -c 1 " + wav + " synth 0.3 sine 440 2>&1");
  auto browser = [&](std::string const& step) {
    static int next = 0;
    std::string const profile = p.f.base.path + "/profile" + std::to_string(++next);
    mkdir(profile.c_str(), 0700);
    return run("HOME=" + p.f.base.path + " timeout 150 " + p.f.ns.exec() + "/usr/bin/python3 " +
               std::string(VANTREL_TEST_DATA) + "/web/browser_accounts.py " + profile +
               " http://127.0.0.1:8080 ladmin lpw " + step + " 2>&1");
  };
  auto ext = [](int account, char const* column) {
    return s(tables::extensions.get(tables::users.get(account, "id").to_int(), column));
  };

  ASSERT_TRUE(p.start()) << p.f.output();
  EXPECT_EQ(browser("add 301 302"), "add shown dom_accounts.htm\n");
  p.server->stop(SIGKILL);  // the rows are on disk once the answer came
  int a = 0, b = 0;
  login_tables_of(p.f.dir, [&] {
    a = call_hook_free_find(1, "301");
    b = call_hook_free_find(1, "302");
    if (a) {
      EXPECT_EQ(ext(a, "first_name"), "First301");
    }
  });
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);

  ASSERT_TRUE(p.start()) << p.f.output();
  // New names with "Alice" first: the list shows the same account under
  // its new primary name, and 301 still reaches it.
  EXPECT_EQ(browser("edit " + std::to_string(a) + " 'Alice 301' 'Alice Smith' Chosen-Pass-7 " + wav),
            "edit shown Alice Smith listed as Alice\n");
  ASSERT_TRUE(wait_sip(p.f.ns)) << p.f.output();
  std::string scenario = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/register_digest.xml");
  for (size_t at; (at = scenario.find("100@")) != std::string::npos;) scenario.replace(at, 4, "301@");
  scenario.replace(scenario.find("username=100"), 12, "username=301");
  scenario.replace(scenario.find("password=secret"), 15, "password=Chosen-Pass-7");
  std::string const work = p.f.base.path + "/sipp-browser";
  mkdir(work.c_str(), 0700);
  std::ofstream(work + "/register.xml") << scenario;
  run("cd " + work + " && timeout 30 " + p.f.ns.exec() +
      "sipp -sf register.xml -m 1 -i 127.0.0.1 -p 5070 127.0.0.1:5060 -trace_msg -timeout 10 "
      "-timeout_error -recv_timeout 3000 >/dev/null 2>&1");
  std::string const messages = run("cat " + work + "/register_*_messages.log 2>/dev/null");
  EXPECT_NE(messages.find("SIP/2.0 200 Ok"), std::string::npos) << messages;
  EXPECT_EQ(browser("disable 301 302"), "disable shown dom_accounts.htm\n");
  p.server->stop(SIGKILL);  // the rows are on disk once the answer came

  login_tables_of(p.f.dir, [&] {
    EXPECT_EQ(call_hook_free_find(1, "Alice"), a);
    EXPECT_EQ(call_hook_free_find(1, "301"), a);
    EXPECT_EQ(tables::user_alias.count("user", testing_rows::decimal(a)), 2);
    EXPECT_EQ(ext(a, "display_name"), "Alice Smith");
    EXPECT_EQ(ext(a, "password"), "Chosen-Pass-7");
    EXPECT_EQ(ext(a, "personal_greetings"), " 1");
    EXPECT_EQ(s(tables::users.get(a, "disabled")), "true");
    EXPECT_EQ(s(tables::users.get(b, "disabled")), "true");
  });
  EXPECT_EQ(run("cmp " + wav + " " + p.f.dir + "/recordings/personal" + std::to_string(a) +
                "-1.wav && echo same"),
            "same\n");
}

}  // namespace
}  // namespace vantrel
