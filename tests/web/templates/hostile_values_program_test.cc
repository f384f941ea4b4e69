// Hostile values in every field that a user, a domain administrator or a
// phone can set, on every built-in page of every role, in headless
// Chromium on the running program. The value joins the four ways out of a
// context: out of an attribute into markup, out of an attribute into an
// event attribute, out of a text area into a script, out of a script
// string:
//   "><img src=x onerror=window.x=1>x" autofocus onfocus="window.x=1" y="
//   </textarea><script>window.x=1</script>';window.x=1;//
// 1. 100 registers with SIPp, the value as its User-Agent and as the
//    display names of its From and Contact; a carrier on the trunk
//    "carrier" calls 100 with the value as its display name and cancels
//    (a missed call).
// 2. The user 100 and the domain administrator "ladmin" of localhost type
//    it into every text field of every form they can send (the account
//    form of 100 among them) and send it.
// 3. The system administrator, "ladmin" and 100 open every page their
//    menus and row links lead to: no script of the value runs, no dialog
//    opens, every piece of it is shown only as the whole value as typed,
//    and nothing is shown escaped twice (hostile_browser.py "both", one
//    browser for 2 and 3).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/json_escape.h"
#include "tests/server/call_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_browser;

char const hostile_value[] =
    "\"><img src=x onerror=window.x=1>x\" autofocus onfocus=\"window.x=1\" y=\""
    "</textarea><script>window.x=1</script>';window.x=1;//";

// The value as a quoted SIP display name (RFC 3261 §25.1 quoted-pair).
std::string hostile_display_quoted(std::string const& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int hostile_account_100 = 0;

void write_hostile_configuration(std::string const& dir) {
  testing_login::write_login_configuration(dir, std::string(md5_hex(str("adminpw")).view()), "600");
  testing_login::login_tables_of(dir, [] {
    int const local =
        tables::domain_alias.get(tables::domain_alias.find(str("name"), str("localhost")), "domain")
            .to_int();
    // The callers' own From texts are kept (display names included).
    tables::domains.set(local, "canon", "false", true);
    int const alias = tables::user_alias.find2(str("name"), str("100"), str("domain"),
                                               testing_rows::decimal(local));
    hostile_account_100 = tables::user_alias.get(alias, "user").to_int();
    int const extension = tables::users.get(hostile_account_100, "id").to_int();
    tables::extensions.set(extension, "password", "secret100");
    tables::extensions.write_row(extension, false);
    testing_login::add_login_admin("ladmin", "1", "lpw");
    int const trunk = testing_rows::make_trunk(local, "carrier");
    tables::trunks.set(trunk, "type", "gateway");
    tables::trunks.set(trunk, "reg_registrar", "127.0.0.2:5080");
    tables::trunks.set(trunk, "ring180", "true");
    tables::trunks.write_row(trunk, false);
    (void)save_config();
  });
}

// The built-in pages (pages/*.htm of web/templates).
std::vector<std::string> built_in_pages() {
  std::vector<std::string> pages;
  std::string const folder = std::string(VANTREL_SOURCE_DIR) + "/web/templates/pages";
  DIR* d = opendir(folder.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string const name = e->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".htm") pages.push_back(name);
  }
  if (d) closedir(d);
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string hostile_logins_json(std::vector<std::vector<std::string>> const& logins) {
  std::string out = "[";
  for (size_t i = 0; i < logins.size(); i++) {
    out += std::string(i ? "," : "") + "{\"base\":\"http://127.0.0.1:8080\",\"account\":\"" +
           logins[i][0] + "\",\"password\":\"" + logins[i][1] + "\",\"pages\":[";
    for (size_t p = 2; p < logins[i].size(); p++)
      out += std::string(p > 2 ? "," : "") + "\"" + logins[i][p] + "\"";
    out += "]}";
  }
  return out + "]";
}

// The lines of hostile_browser.py "both": the `fill` log-ins fill, then the
// `check` log-ins look (each {account, password, extra pages}).
std::string hostile_walk(fixture& f, std::vector<std::vector<std::string>> const& fill,
                         std::vector<std::vector<std::string>> const& check) {
  std::string const profile = f.base.path + "/hostile_profile";
  mkdir(profile.c_str(), 0700);
  // A log shows the display name as the phone quoted it, and an account
  // name it refused as the forms split it: the whole field or each word
  // of it, up to the first "/" (what follows names an alias).
  std::string const quoted = hostile_display_quoted(hostile_value);
  std::vector<std::string> also = {quoted.substr(1, quoted.size() - 2)};
  std::string const value = hostile_value;
  auto const refused = [&](std::string const& name) {
    also.push_back("Invalid username " + name.substr(0, name.find('/')));
  };
  refused(value);
  for (size_t at = 0; at < value.size();) {
    size_t const blank = std::min(value.find(' ', at), value.size());
    refused(value.substr(at, blank - at));
    at = blank + 1;
  }
  std::string also_json;
  for (std::string const& form : also)
    also_json += (also_json.empty() ? "\"" : ",\"") +
                 std::string(json_escape(str(form.c_str())).view()) + "\"";
  std::string const plan = "{\"value\":\"" + std::string(json_escape(str(hostile_value)).view()) +
                           "\",\"also\":[" + also_json + "],\"fill\":" + hostile_logins_json(fill) +
                           ",\"logins\":" + hostile_logins_json(check) + "}";
  std::string const plan_file = profile + ".json";
  std::ofstream(plan_file) << plan;
  return run("timeout 900 " + f.ns.exec() + "env HOME=" + f.base.path + " /usr/bin/python3 " +
             VANTREL_SOURCE_DIR + "/tests/web/templates/hostile_browser.py both " + profile +
             " '' " + plan_file + " 2>&1");
}

// The "page" lines of a check: "PATH" -> "STATUS ran=.. alerts=.. ...".
std::map<std::string, std::string> hostile_checked_pages(std::string const& out,
                                                         std::string const& account) {
  std::map<std::string, std::string> pages;
  std::istringstream lines(walk_of(out, account));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("page ", 0) != 0) continue;
    size_t const blank = line.find(' ', 5);
    pages[line.substr(5, blank - 5)] = line.substr(blank + 1);
  }
  return pages;
}

int hostile_field(std::string const& result, std::string const& name) {
  size_t const at = result.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::atoi(result.c_str() + at + name.size() + 2);
}

TEST(web_templates_hostile_values_program, no_script_runs_on_any_page_of_any_role) {
  if (!usable() || !browser_present() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, sipp, chromium, chromium-driver and python3-selenium";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_hostile_configuration(f.dir);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const account_page = "dom_account.htm?id=" + std::to_string(hostile_account_100);
  // Every built-in page of each role, beside what its menus lead to; the
  // system administrator opens the domain pages of localhost.
  std::vector<std::string> admin_pages = {"admin", "adminpw", "dom_index.htm?gotodomain=1",
                                          account_page};
  std::vector<std::string> domain_pages = {"ladmin", "lpw", account_page};
  std::vector<std::string> user_pages = {"100", "pw100"};
  for (std::string const& page : built_in_pages()) {
    if (page.rfind("reg_", 0) == 0 || page.rfind("dom_", 0) == 0) admin_pages.push_back(page);
    if (page.rfind("dom_", 0) == 0) domain_pages.push_back(page);
    if (page.rfind("usr_", 0) == 0) user_pages.push_back(page);
  }

  // 1. A phone: the registration (long enough for the walk) and a missed
  // call.
  std::string const display = hostile_display_quoted(hostile_value);
  sipp_run const reg =
      sipp(f, "register100", "register_digest.xml",
           {{"password=secret", "password=secret100"},
            {"From: <sip:100@localhost>", "From: " + display + " <sip:100@localhost>"},
            {"Contact: <sip:100@", "Contact: " + display + " <sip:100@"},
            {"Max-Forwards: 70",
             std::string("User-Agent: ") + hostile_value + "\n      Max-Forwards: 70"},
            {"Expires: 120", "Expires: 3600"}},
           5072, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
  ASSERT_EQ(reg.status, 0) << reg.messages << f.output();
  {
    sipp_run rung;
    std::thread phone([&] {
      rung = sipp(f, "ringing100", "call_uas_ringing.xml", {}, 5072, "-timeout 20 -timeout_error");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sipp_run const carrier =
        sipp(f, "carrier_missed", "trunk_call_early.xml",
             {{"EARLY", "180"},
              {"sip:800@", "sip:100@"},
              {"From: <sip:4930555123@", "From: " + display + " <sip:4930555123@"}},
             5080,
             "-i 127.0.0.2 -mi 127.0.0.2 -mp 25490 127.0.0.1:5060 -timeout 15 -timeout_error "
             "-recv_timeout 8000");
    phone.join();
    EXPECT_EQ(carrier.status, 0) << carrier.messages;
    EXPECT_EQ(rung.status, 0) << rung.messages;
  }

  // 2. The user and the domain administrator fill every form; 3. every
  // page of every role (one browser).
  std::string const walked =
      hostile_walk(f, {user_pages, domain_pages}, {admin_pages, domain_pages, user_pages});
  std::string const filled = walked.substr(0, walked.find("login admin\n"));
  std::string const checked = walked.substr(filled.size());
  EXPECT_NE(filled.find("filled /dom_account.htm editaccount"), std::string::npos) << filled;
  for (char const* account : {"admin", "ladmin", "100"}) {
    auto const pages = hostile_checked_pages(checked, account);
    EXPECT_GE(pages.size(), 5u) << account << "\n" << checked;
    for (auto const& [page, result] : pages) {
      std::string const where = std::string(account) + " " + page + " " + result;
      EXPECT_EQ(result.substr(0, 4), "200 ") << where;
      EXPECT_EQ(hostile_field(result, "ran"), 0) << where;
      EXPECT_EQ(hostile_field(result, "alerts"), 0) << where;
      EXPECT_EQ(hostile_field(result, "stray"), 0) << where;
      EXPECT_EQ(hostile_field(result, "mangled"), 0) << where;
    }
  }
  // The value is shown as typed where it was stored.
  struct shown_row {
    char const* account;
    std::string page;
  } const shown[] = {
      {"ladmin", "/" + account_page},  // the account form (display name)
      {"100", "/usr_missed.htm"},      // the caller's display name
      {"100", "/usr_lists.htm"},       // the user's contacts and the registration
  };
  for (auto const& s : shown) {
    auto const pages = hostile_checked_pages(checked, s.account);
    auto const it = pages.find(s.page);
    if (it == pages.end()) {
      ADD_FAILURE() << s.account << " did not open " << s.page;
      continue;
    }
    EXPECT_GT(hostile_field(it->second, "whole"), 0)
        << s.account << " " << s.page << " " << it->second;
  }
  server.stop(SIGTERM);
  if (HasFailure()) ADD_FAILURE() << filled << checked << f.output();
}

}  // namespace
}  // namespace vantrel
