#pragma once
// Headless Chromium for the whole-server web tests: runs page_browser.py
// (beside this file) inside the test's private network namespace, with a
// fresh profile folder under the test's own folder.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel::testing_browser {

inline bool browser_present() {
  return system(
             "test -x /usr/bin/chromium && test -x /usr/bin/chromedriver && "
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
  for (auto const& l : logins)
    command += " '" + l.base + "' '" + l.account + "' '" + l.password + "'";
  return testing_program::run(command + " 2>&1");
}

// A page for browser_shows: the log-in, the page and the CSS selector.
struct browser_page {
  browser_login login;
  std::string page;
  std::string css;
};

// What page_browser.py's "show" prints for each page in turn, from one
// browser (starting one costs seconds): "landed", "alerts", "text" per
// element the CSS selector picks, "inside", and the page's "page" line.
// Pages of the same log-in in a row share its session. What the browser
// printed before the first page (an error) is in the first page's text.
inline std::vector<std::string> browser_shows(testing_program::fixture& f,
                                              std::vector<browser_page> const& pages,
                                              std::string const& host_rules = "") {
  if (pages.empty()) return {};
  static int next = 0;
  std::string const profile = f.base.path + "/show" + std::to_string(++next);
  mkdir(profile.c_str(), 0700);
  std::string command = "timeout " + std::to_string(60 + 60 * pages.size()) + " " + f.ns.exec() +
                        "env HOME=" + f.base.path + " /usr/bin/python3 " + browser_script() +
                        " show " + profile + " '" + host_rules + "'";
  for (auto const& p : pages) {
    command += " '" + p.login.base + "' '" + p.login.account + "' '" + p.login.password + "' '" +
               p.page + "' '" + p.css + "'";
  }
  std::string const out = testing_program::run(command + " 2>&1");
  // The lines after "show N" are page N's; lines before "show 1" go to the
  // first page's text, so that a failure to start shows where it is looked
  // at.
  std::vector<std::string> shown(pages.size() + 1);
  size_t page = 0;
  for (size_t at = 0; at < out.size();) {
    size_t const end = std::min(out.find('\n', at), out.size());
    std::string const line = out.substr(at, end - at);
    at = end + 1;
    if (line == "show " + std::to_string(page + 1) && page < pages.size()) {
      page++;
      continue;
    }
    shown[page] += line + "\n";
  }
  shown[1] = shown[0] + shown[1];
  shown.erase(shown.begin());
  return shown;
}

// What page_browser.py's "show" prints for one page after the log-in (see
// browser_shows).
inline std::string browser_show(testing_program::fixture& f, browser_login const& login,
                                std::string const& page, std::string const& css,
                                std::string const& host_rules = "") {
  return browser_shows(f, {{login, page, css}}, host_rules).front();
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
    std::string const line =
        out.substr(at, end == std::string::npos ? std::string::npos : end - at);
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
