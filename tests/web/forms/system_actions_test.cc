// The system page's actions and the configuration replacements with the
// host's commands recorded (none reaches the shell or the host): each
// button's log text and command line, the power-off wait on a stepped
// clock, the update flags before the list is requested, the dumps, the
// notices that name a session only by its tag, the restores' answers, and
// a domain's log levels stored and applied.
#include "web/forms/system_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/backup.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"
#include "server/software_update.h"
#include "server/startup.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_forms::log_count;
using testing_forms::served_pages;
using testing_rows::decimal;
using testing_web::s;

// What reached the host: commands, waits and notices, in order.
std::vector<std::string> host;
int command_result = 0;

int record_command(char const* command) {
  host.emplace_back(std::string("run ") + command);
  return command_result;
}
void record_sleep(int seconds) {
  host.push_back("sleep " + std::to_string(seconds));
  advance_monotonic_clock_for_tests(sec_to_ns(seconds));
}
void record_notice(str const& text) { host.push_back("notice " + s(text)); }

int swupdate_done_at_request = -1;
std::string requested_url;
void record_fetch(int, str const&, str const& url, void (*)(str const&, int, str const&)) {
  swupdate_done_at_request = swupdate_done;
  requested_url = s(url);
  host.push_back("fetch " + requested_url);
}
int default_restore_result = 0;
int record_default_restore() {
  host.emplace_back("default restore");
  return default_restore_result;
}

class web_forms_system_actions : public ::testing::Test {
 protected:
  web_forms_system_actions() {
    saved_command_ = system_command;
    system_command = record_command;
    system_action_sleep = record_sleep;
    system_action_notice = record_notice;
    clients_hook.install({.http_client_get_url = record_fetch});
    backup_hook.install({.restore_default_config = record_default_restore});
    host.clear();
    command_result = 0;
    domain_ = testing_rows::make_domain("pbx.example");
  }
  ~web_forms_system_actions() override {
    system_command = saved_command_;
    clients_hook.reset();
    backup_hook.reset();
    swupdate_done = 1;
  }
  // Posts the fields from a session of the type; the page served.
  std::string post(session::session_t type, std::map<str, str> const& fields) {
    session_id_ = testing_forms::add_session(type, {{str("domain"), decimal(domain_)}});
    testing_forms::form_request r(session_id_, fields);
    served_pages.clear();
    post_file(r.request, str("system.htm"));
    return served_pages.empty() ? std::string() : served_pages.back();
  }
  // The log's messages of the general category (all levels), in order.
  std::vector<std::string> messages() { return testing_config::logged_messages(); }

  testing_forms::forms_env env;
  int (*saved_command_)(char const*) = nullptr;
  int domain_ = 0;
  str session_id_;
};

TEST_F(web_forms_system_actions, script_buttons_log_and_run_in_order) {
  struct {
    char const* field;
    char const* text;
    char const* command;
  } const cases[] = {
      {"pbxstop", "Stopping PBX", "/etc/init.d/Pelkora stop"},
      {"pbxrestart", "Restarting PBX", "/etc/init.d/Pelkora restart"},
      {"upgradepbx", "Upgrading PBX", "/usr/local/Pelkora/util/upgrade.sh"},
      {"restartsysservice", "Restarting the system services",
       "/usr/local/Pelkora/util/restart_services.sh"},
  };
  for (auto const& c : cases) {
    host.clear();
    testing_templates::fresh_log();
    EXPECT_EQ(post(session::administrator, {{str(c.field), str("1")}}), "system.htm");
    EXPECT_EQ(host, std::vector<std::string>{std::string("run ") + c.command}) << c.field;
    EXPECT_EQ(messages(), std::vector<std::string>{c.text}) << c.field;
    // Not taken from a domain administrator: nothing runs.
    host.clear();
    post(session::domain, {{str(c.field), str("1")}});
    EXPECT_TRUE(host.empty()) << c.field;
  }
}

TEST_F(web_forms_system_actions, restart_logs_only_a_refused_reboot) {
  for (int result : {0, -1}) {
    host.clear();
    command_result = result;
    testing_templates::fresh_log();
    EXPECT_EQ(post(session::admin, {{str("restart"), str("1")}}), "system.htm");
    EXPECT_EQ(host, std::vector<std::string>{"run reboot"});
    EXPECT_EQ(log_count("Reboot failed", 0, 1), result == 0 ? 0 : 1) << result;
  }
}

TEST_F(web_forms_system_actions, shutdown_warns_waits_and_powers_off) {
  command_result = -1;
  freeze_monotonic_clock_for_tests(true);
  rtimestamp const before = rtimestamp::now();
  EXPECT_EQ(post(session::administrator, {{str("shutdown.x"), str("4")}}), "system.htm");
  int const waited = rtimestamp_diff_s(rtimestamp::now(), before);
  freeze_monotonic_clock_for_tests(false);
  EXPECT_EQ(waited, 10);
  EXPECT_EQ(host, (std::vector<std::string>{"sleep 10", "run poweroff"}));
  EXPECT_EQ(messages(), (std::vector<std::string>{"The Pelkora will be rebooted in 10 seconds...",
                                                  "Writing all the unsaved data to the disk....",
                                                  "Reboot failed"}));
}

TEST_F(web_forms_system_actions, swupdate_is_running_before_the_request_leaves) {
  swupdate_done = 1;
  swupdate_done_at_request = -1;
  post(session::administrator,
       {{str("swupdate"), str("1"), }, {str("url"), str("https://updates.example/list.xml")}});
  EXPECT_EQ(swupdate_done_at_request, 0);
  EXPECT_EQ(requested_url, "https://updates.example/list.xml");
  ASSERT_FALSE(host.empty());
  std::string const tag = s(session_tag(session_id_));
  EXPECT_EQ(host.front(), "notice Request software update (session=" + tag + ")");
  EXPECT_EQ(host.front().find(s(session_id_)), std::string::npos);
  // A page shown while the list is awaited says so.
  http_request page;
  page.session_id = session_id_;
  expand_template(page, str("{ssi swupdated}"), str("system.htm"));
  EXPECT_EQ(testing_templates::joined(page.body_parts), "Update Inprogress");
}

TEST_F(web_forms_system_actions, dumps_write_their_files) {
  post(session::administrator, {{str("dump"), str("1")}});
  EXPECT_TRUE(std::filesystem::exists("dump/info.txt"));
  post(session::administrator, {{str("quickdump"), str("1")}});
  bool quick = false;
  for (auto const& entry : std::filesystem::directory_iterator("dump")) {
    std::string const name = entry.path().filename().string();
    if (name.rfind("quickinfo_", 0) == 0 && name.size() > 14 &&
        name.compare(name.size() - 4, 4, ".txt") == 0)
      quick = true;
  }
  EXPECT_TRUE(quick);
}

TEST_F(web_forms_system_actions, configuration_restores) {
  // An empty upload: nothing at all.
  post(session::administrator, {{str("savetar"), str("1")}, {str("tar"), str()}});
  EXPECT_TRUE(host.empty());

  // An archive with a member outside the working folder is refused whole.
  std::string const outside = "../vantrel-hostile-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p seed && echo inside > seed/a.txt && "
                         "/usr/bin/python3 -S -c 'import tarfile; t=tarfile.open(\"bad.tar\",\"w\"); "
                         "t.add(\"seed/a.txt\", arcname=\"a.txt\"); "
                         "t.add(\"seed/a.txt\", arcname=\"" + outside + "\"); t.close()'")
                            .c_str()),
            0);
  std::ifstream in("bad.tar", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string const archive = bytes.str();
  EXPECT_EQ(post(session::administrator,
                 {{str("savetar"), str("1")}, {str("tar"), str(archive.data(), static_cast<int>(archive.size()))}}),
            "system.htm");
  EXPECT_FALSE(std::filesystem::exists(outside));
  std::filesystem::remove(outside);
  EXPECT_FALSE(std::filesystem::exists("a.txt"));
  std::string const tag = s(session_tag(session_id_));
  EXPECT_EQ(host, std::vector<std::string>{"notice Restore config (" +
                                           std::to_string(archive.size()) +
                                           " bytes, session=" + tag + ")"});

  // The default archive: login.htm after a restore, the page otherwise.
  for (int result : {1, 0}) {
    host.clear();
    default_restore_result = result;
    EXPECT_EQ(post(session::administrator, {{str("restore"), str("1")}}),
              result ? "login.htm" : "system.htm");
    EXPECT_EQ(host, (std::vector<std::string>{
                        "notice Restore default config (session=" + s(session_tag(session_id_)) + ")",
                        "default restore"}));
  }
  // Without a default archive's name the button is not taken.
  str const saved_name = default_config_file_name;
  default_config_file_name = str();
  host.clear();
  EXPECT_EQ(post(session::administrator, {{str("restore"), str("1")}}), "system.htm");
  EXPECT_TRUE(host.empty());
  default_config_file_name = saved_name;

  // A configuration from an address: the page answers before the fetch's
  // answer has come.
  host.clear();
  EXPECT_EQ(post(session::administrator,
                 {{str("getconfig"), str("1")}, {str("pnp_uri"), str("http://127.0.0.1:9/c.xml")}}),
            "system.htm");
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(host.front(), "notice Request config from http://127.0.0.1:9/c.xml (session=" +
                              s(session_tag(session_id_)) + ")");
  for (std::string const& line : host) EXPECT_EQ(line.find(s(session_id_)), std::string::npos);
}

TEST_F(web_forms_system_actions, domain_log_levels_stored_and_applied) {
  log_domain& log = get_domain_log(domain_);
  auto levels = [&] {
    return std::vector<int>{log.levels[0].load(), log.levels[1].load(), log.levels[3].load(),
                            log.length.load()};
  };
  post(session::domain, {{str("domain_log_level"), str("Save")},
                         {str("sip"), str("3")},
                         {str("general"), str("5")},
                         {str("length"), str("100")},
                         {str("app"), str("true")},
                         {str("other"), str("1")}});
  EXPECT_EQ(s(tables::domains.get(domain_, "log_level")), "app=true general=5 length=100 sip=3");
  EXPECT_EQ(levels(), (std::vector<int>{5, 3, 5, 100}));

  struct {
    char const* name;
    char const* value;
    char const* stored;
    int general;
    int length;
  } const cases[] = {
      {"length", "900", "length=900", 5, 500},
      {"general", "TRUE", "general=TRUE", 5, 500},
      {"general", "yes", "general=yes", 0, 500},
      {"general", "7", "general=7", 7, 500},
      {"general", "", "general=", 0, 500},
      {"sip_dialog", "4", "sip_dialog=4", 0, 500},
  };
  for (auto const& c : cases) {
    post(session::administrator, {{str("domain_log_level"), str("Save")}, {str(c.name), str(c.value)}});
    EXPECT_EQ(s(tables::domains.get(domain_, "log_level")), c.stored) << c.name << c.value;
    EXPECT_EQ(log.levels[0].load(), c.general) << c.name << c.value;
    EXPECT_EQ(log.length.load(), c.length) << c.name << c.value;
  }

  // A user session changes nothing.
  post(session::user, {{str("domain_log_level"), str("Save")}, {str("general"), str("9")}});
  EXPECT_EQ(s(tables::domains.get(domain_, "log_level")), "sip_dialog=4");
  EXPECT_EQ(log.levels[0].load(), 0);
}

TEST_F(web_forms_system_actions, applied_levels_decide_the_domain_log) {
  post(session::administrator, {{str("domain_log_level"), str("Save")},
                                {str("general"), str("5")},
                                {str("length"), str("50")}});
  clear_log(domain_);
  log_line_domain(log_general, 5, domain_, str("shown in the domain"));
  log_line_domain(log_general, 6, domain_, str("too detailed"));
  EXPECT_EQ(log_count("shown in the domain", domain_), 1);
  EXPECT_EQ(log_count("too detailed", domain_), 0);
}

}  // namespace
}  // namespace vantrel
