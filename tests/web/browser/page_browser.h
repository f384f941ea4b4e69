#pragma once
// Headless Chromium for the whole-server web tests: runs page_browser.py
// (beside this file) inside the test's private network namespace, with a
// fresh profile folder under the test's own folder.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel::testing_browser {

inline bool browser_present() {
  return system("test -x /usr/bin/chromium && test -x /usr/bin/chromedriver && "
                "/usr/bin/python3 -c 'import selenium' >/dev/null 2>&1") == 0;
}

inline std::string browser_script() {
  return std::string(VANTREL_SOURCE_DIR) + "/tests/web/browser/page_browser.py";
}

struct browser_login {
  std::string base;  // "http://127.0.0.1:8080"
  std::string account;
  std::string password;
};

// The walks of one browser over the log-ins in turn: page_browser.py's
// lines ("login", "landed", "page", "pages"). `host_rules` maps host names
// to loopback for the browser ("MAP pbx.example 127.0.0.1").
inline std::string browser_walk(testing_program::fixture& f,
                                std::vector<browser_login> const& logins,
                                std::string const& host_rules = "") {
  static int next = 0;
  std::string const profile = f.base.path + "/profile" + std::to_string(++next);
  mkdir(profile.c_str(), 0700);
  std::string command = "timeout 240 " + f.ns.exec() + "env HOME=" + f.base.path +
                        " /usr/bin/python3 " + browser_script() + " walk " + profile + " '" +
                        host_rules + "'";
  for (auto const& l : logins) command += " '" + l.base + "' '" + l.account + "' '" + l.password + "'";
  return testing_program::run(command + " 2>&1");
}

// What page_browser.py's "show" prints for the page after the log-in:
// "landed", "alerts", "text" per element the CSS selector picks, "inside",
// and the page's "page" line.
inline std::string browser_show(testing_program::fixture& f, browser_login const& login,
                                std::string const& page, std::string const& css,
                                std::string const& host_rules = "") {
  static int next = 0;
  std::string const profile = f.base.path + "/show" + std::to_string(++next);
  mkdir(profile.c_str(), 0700);
  return testing_program::run("timeout 120 " + f.ns.exec() + "env HOME=" + f.base.path +
                              " /usr/bin/python3 " + browser_script() + " show " + profile + " '" +
                              host_rules + "' '" + login.base + "' '" + login.account + "' '" +
                              login.password + "' '" + page + "' '" + css + "' 2>&1");
}

// The part of a walk's lines that belongs to the log-in of the account.
inline std::string walk_of(std::string const& out, std::string const& account) {
  size_t const from = out.find("login " + account + "\n");
  if (from == std::string::npos) return "";
  size_t const to = out.find("\nlogin ", from + 1);
  return out.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}

// The "page" lines of a walk: path -> "STATUS RESULT".
inline std::map<std::string, std::string> walked_pages(std::string const& out) {
  std::map<std::string, std::string> pages;
  size_t at = 0;
  while (at < out.size()) {
    size_t const end = out.find('\n', at);
    std::string const line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.rfind("page ", 0) != 0) continue;
    size_t const blank = line.find(' ', 5);
    pages[line.substr(5, blank - 5)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  return pages;
}

// The path of the "landed" line.
inline std::string walk_landed(std::string const& out) {
  size_t const at = out.find("landed ");
  return at == std::string::npos ? "" : out.substr(at + 7, out.find('\n', at) - at - 7);
}

}  // namespace vantrel::testing_browser
