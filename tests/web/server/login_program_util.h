#pragma once
// Helpers of the tests that log in to the running program with curl: a
// configuration with two domains, extensions with web passwords and
// administrators; the program's logs; header lines of saved answers; and
// the shell lines of one log-in that leave the session in a cookie jar.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"

namespace vantrel::testing_login {

using testing_program::read_file;

// Runs `work` on the tables of the folder (the folder's own column key).
template <class function>
bool login_tables_of(std::string const& dir, function work) {
  char old[4096];
  if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) return false;
  ctrl_run_mutex.lock("login_program", __LINE__);
  declare_tables();
  work();
  ctrl_run_mutex.unlock("login_program", __LINE__);
  return chdir(old) == 0;
}

inline void add_login_admin(char const* name, char const* domain, char const* password) {
  int const row = tables::admins.create_row(false);
  tables::admins.set(row, "name", name);
  tables::admins.set(row, "domain", domain);
  tables::admins.set(row, "password", password);
  tables::admins.write_row(row, false);
}

// localhost (1) and pbx.example (2), a host name of a domain that is gone,
// the extensions 100, 200 and 300 of localhost and 100 of pbx.example, the
// hunt group +19785550100 of pbx.example, and the administrators. Sessions
// end after `session_seconds` without a request: a minute unless a test
// waits for the end (a browser on a loaded machine takes seconds between
// the log-in page and its form, and between pages).
inline void write_login_configuration(std::string const& dir, std::string const& pw_pass,
                                      char const* session_seconds = "60") {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  login_tables_of(dir, [&] {
    using namespace testing_rows;
    int const local = make_domain("localhost");
    int const pbx = make_domain("pbx.example");
    int const gone = tables::domain_alias.create_row(false);
    tables::domain_alias.set(gone, "domain", "9");
    tables::domain_alias.set(gone, "name", "gone.example", true);
    struct {
      int domain;
      char const* name;
      char const* web_pass;
    } const extensions[] = {{local, "100", "pw100"},
                            {local, "200", "same"},
                            {local, "300", "pw300"},
                            {pbx, "100", "pbx100"}};
    for (auto const& e : extensions) {
      int const account = make_account(e.domain, e.name);
      int const row = tables::users.get(account, "id").to_int();
      tables::extensions.set(row, "web_pass", e.web_pass);
      tables::extensions.write_row(row, false);
    }
    make_account(pbx, "+19785550100", "hunts");
    add_login_admin("200@localhost", "", "same");
    add_login_admin("dadmin", "2", "dpw");
    add_login_admin("dgone", "9", "x");
    for (auto const& [name, value] :
         std::initializer_list<std::pair<char const*, str>>{{"pw_pass", str(pw_pass.c_str())},
                                                            {"session_timeout", str(session_seconds)},
                                                            {"blacklist_period", "60000"},
                                                            {"log_event_webserver", "9"},
                                                            {"log_event_tftp", "9"},
                                                            {"log_event_general", "9"}}) {
      ctrl_write_setting(setting_index(str(name)), value);
    }
    (void)save_config();
  });
}

// Everything the program has logged so far.
inline std::string program_logs(std::string const& dir) {
  std::string out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string const name = e->d_name;
    if (name.rfind("log-", 0) == 0) out += read_file(dir + "/" + name);
  }
  if (d) closedir(d);
  return out;
}

// Waits (at most 10 s) until every line is in the log.
inline std::string wait_login_logged(std::string const& dir,
                                     std::vector<std::string> const& lines) {
  std::string text;
  for (int i = 0; i < 100; i++) {
    text = program_logs(dir);
    bool all = true;
    for (auto const& l : lines) all = all && text.find(l) != std::string::npos;
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return text;
}

inline std::string login_header_line(std::string const& head, std::string const& name) {
  size_t const at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  size_t const from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

inline std::string login_first_line(std::string const& text) {
  return text.substr(0, text.find("\r\n"));
}

// Which page a body is: the log-in page, a built-in page (it names itself
// in its body's data-page), or the page whose missing file it reports.
inline std::string login_page_of(std::string const& body) {
  if (body.find("name=\"login_account\"") != std::string::npos) return "login.htm";
  size_t const named = body.find("data-page=\"");
  if (named != std::string::npos) {
    return body.substr(named + 11, body.find('"', named + 11) - named - 11);
  }
  size_t const at = body.find("File ");
  if (at == std::string::npos) return body.empty() ? "(nothing)" : "(other)";
  return body.substr(at + 5, body.find(' ', at + 5) - at - 5);
}

// Shell lines that log in with the form from a fresh cookie jar `jar`
// (the log-in page makes the session, the form logs it in); later curl
// calls send the session with `-b jar`. `options` go to both calls (the
// TLS options for HTTPS).
inline std::string login_into_jar(std::string const& jar, std::string const& url,
                                  std::string const& form, std::string const& options = "") {
  std::string const curl =
      "curl -s -m 10 " + options + " -c " + jar + " -b " + jar + " -o /dev/null ";
  return curl + "'" + url + "/login.htm'\n" + curl + "--data '" + form + "' '" + url +
         "/login.htm'\n";
}

}  // namespace vantrel::testing_login
