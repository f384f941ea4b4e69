// The settings form against the running program in a private network
// namespace: a multipart body cut before its end gets 400 at once; a
// server killed again and again while it saves the 200-field settings
// form leaves a pbx.xml that parses and holds all the old values or all
// the new ones; headless Chromium changes settings on the settings page,
// url-encoded and as multipart/form-data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using testing_config::s;

char const admin_password[] = "probe-pass";
// MD5 of admin_password, as pbx.xml keeps the administrator's password.
char const admin_password_md5[] = "e7eb3fb6c64d90b3524029a299a82c85";

// Settings of plain text that the kill test changes back and forth.
char const* const changed_settings[] = {
    "sys_name",         "app_footer",       "app_login_text",   "app_link",
    "app_help",         "email_from",       "email_user",       "email_smtp",
    "pnp_description",  "ring_description", "dialplan_description", "sms_adr",
    "hosted_email_address", "provuser",     "crm_server_adr",   "extension_status_url",
    "cdr_url_global",   "soap_cdr_adr",     "email_list_performance", "sms_admin"};

bool is_changed(std::string const& name) {
  for (char const* c : changed_settings) {
    if (name == c) return true;
  }
  return false;
}

// Settings the form may post with their current value: no ports, threads,
// log routing, keys or log-in fields, whose writes would restart services.
bool plain_setting(std::string const& name) {
  for (char const* prefix : {"ip_", "port_", "log_", "http_", "sip_", "tcpcon", "thread", "affinity",
                             "override", "random", "pw_", "code_", "version", "tftp", "ntp",
                             "syslog", "session_timeout", "max_", "write_", "reboot", "sangoma",
                             "language", "multicast", "mcast", "timezone", "backup", "record_",
                             "cdr_file", "provpass", "email_pass", "presence"}) {
    if (name.rfind(prefix, 0) == 0) return false;
  }
  return !name.empty();
}

std::string url_encoded(std::string const& text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class running_program {
 public:
  explicit running_program(std::map<std::string, std::string> const& settings = {}) {
    write_settings(settings);
  }

  void write_settings(std::map<std::string, std::string> const& settings) {
    std::ofstream out(f.dir + "/pbx.xml");
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config><pw_user>admin</pw_user>"
        << "<pw_pass>" << admin_password_md5 << "</pw_pass><session_timeout>300</session_timeout>";
    for (auto const& [name, value] : settings) out << "<" << name << ">" << value << "</" << name << ">";
    out << "</pbx-config>";
  }

  bool start() {
    server = std::make_unique<server_process>(f.ns, f.dir);
    return f.ns.usable() && wait_listening(f.ns, 8080);
  }

  std::string curl(std::string const& options) {
    return run("timeout 20 " + f.ns.exec() + "curl -s -S -b " + jar() + " -c " + jar() + " " +
               options + " 2>&1");
  }

  // The log-in page, then the administrator's log-in form; true when the
  // cookie jar then holds a session.
  bool log_in() {
    unlink(jar().c_str());
    curl("-o /dev/null http://127.0.0.1:8080/login.htm");
    curl(std::string("-o /dev/null --data 'login=1&login_account=admin&login_password=") +
         admin_password + "' http://127.0.0.1:8080/login.htm");
    return read_file(jar()).find("\tsession\t") != std::string::npos;
  }

  // The settings of pbx.xml as python3's XML parser reads them; the one
  // entry "(unparsable)" when it does not parse.
  std::map<std::string, std::string> stored_settings() {
    std::string const out =
        run("/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E\n"
            "for c in E.parse(sys.argv[1]).getroot(): print(c.tag + \"=\" + (c.text or \"\"))' " +
            f.dir + "/pbx.xml 2>/dev/null || echo '(unparsable)='");
    std::map<std::string, std::string> settings;
    size_t at = 0;
    while (at < out.size()) {
      size_t const end = out.find('\n', at);
      std::string const line = out.substr(at, end - at);
      size_t const equals = line.find('=');
      if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return settings;
  }

  std::string jar() const { return f.base.path + "/cookies.txt"; }

  // A browser script of the test data's web folder, logged in as the
  // administrator, with a fresh profile and the arguments after the
  // password; what it printed.
  std::string browser(std::string const& script, std::string const& arguments) {
    static int next = 0;
    std::string const profile = f.base.path + "/profile" + std::to_string(++next);
    mkdir(profile.c_str(), 0700);
    return run("HOME=" + f.base.path + " timeout 150 " + f.ns.exec() + "/usr/bin/python3 " +
               std::string(VANTREL_TEST_DATA) + "/web/" + script + " " + profile +
               " http://127.0.0.1:8080 " + admin_password + " " + arguments + " 2>&1");
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

bool tools_present() {
  return system("curl --version >/dev/null 2>&1 && /usr/bin/python3 -c 'import xml' 2>/dev/null") == 0;
}

#define SKIP_WITHOUT_TOOLS() \
  if (!usable() || !tools_present()) GTEST_SKIP() << "needs root, ip, ss, curl, python3 and the program"

TEST(web_forms_settings_program, multipart_bodies) {
  SKIP_WITHOUT_TOOLS();
  running_program p;
  ASSERT_TRUE(p.start()) << p.f.output();
  ASSERT_TRUE(p.log_in()) << p.f.output();
  std::string const url = " http://127.0.0.1:8080/reg_settings.htm";
  std::string const whole = p.f.base.path + "/whole.txt";
  std::string const cut = p.f.base.path + "/cut.txt";
  std::string const part =
      "--B\r\nContent-Disposition: form-data; name=\"save\"\r\n\r\nSave\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"cdr_list_size\"\r\n\r\n 41 \r\n";
  std::ofstream(cut, std::ios::binary) << part << "--B";
  std::ofstream(whole, std::ios::binary) << part << "--B--\r\n";
  std::string const type = " -H 'Content-Type: multipart/form-data; boundary=B'";
  // Cut: 400 at once, nothing saved.
  std::string const answer =
      p.curl("-o /dev/null -w '%{http_code} %{time_total}'" + type + " --data-binary @" + cut + url);
  ASSERT_EQ(answer.substr(0, 4), "400 ") << answer;
  EXPECT_LT(std::stod(answer.substr(4)), 1.0) << answer;
  EXPECT_NE(p.stored_settings()["cdr_list_size"], "41");
  // Whole: the setting is written, trimmed.
  EXPECT_EQ(p.curl("-o /dev/null -w '%{http_code}'" + type + " --data-binary @" + whole + url), "200");
  EXPECT_EQ(p.stored_settings()["cdr_list_size"], "41");
}

// The plug-and-play page names the address phones are given. In the
// private namespace nothing routes to the outside reference address and no
// interface but the loop-back one exists, so it is 127.0.0.1; once the
// phones are to use names, the redirect service's host (the
// administrator's session has no domain).
TEST(web_forms_settings_program, pnp_page_address_without_a_route) {
  SKIP_WITHOUT_TOOLS();
  running_program p;
  ASSERT_TRUE(p.start()) << p.f.output();
  ASSERT_TRUE(p.log_in()) << p.f.output();
  ASSERT_EQ(run(p.f.ns.exec() + "ip route get 198.51.100.1 2>&1 | grep -c via"), "0\n");
  auto shown = [&] {
    std::string const page = p.curl("http://127.0.0.1:8080/reg_pnp.htm");
    std::string const open = "<span id=\"pbx_addr\">";
    size_t const at = page.find(open);
    if (at == std::string::npos) return std::string("(no address) ") + page.substr(0, 300);
    size_t const from = at + open.size();
    return page.substr(from, page.find("</span>", from) - from);
  };
  EXPECT_EQ(shown(), "127.0.0.1");
  EXPECT_EQ(p.curl("-o /dev/null -w '%{http_code}' --data "
                   "'save=Save&provision_domain_name=true&provredirect=https://redirect.example' "
                   "http://127.0.0.1:8080/reg_settings.htm"),
            "200");
  EXPECT_EQ(shown(), "redirect.example");
}

// SIGKILL at a moment after the settings form leaves curl, again and
// again, aimed at the save: pbx.xml always parses and holds one side's
// values whole.
TEST(web_forms_settings_program, killed_during_save) {
  SKIP_WITHOUT_TOOLS();
  std::map<std::string, std::string> sides[2];
  for (char const* name : changed_settings) {
    sides[0][name] = std::string("old-") + name;
    sides[1][name] = std::string("new-value-of-") + name + "-with-more-text";
  }
  // The form: the changing settings and the plain ones at their defaults,
  // padded to 200 fields with fields no setting has.
  std::vector<std::pair<std::string, std::string>> fields = {{"save", "Save"}};
  for (int i = 0; i < setting_count; i++) {
    std::string const name = setting_slots[i].name;
    if (!is_changed(name) && plain_setting(name) && fields.size() < 180) {
      fields.emplace_back(name, setting_slots[i].default_value);
    }
  }
  for (char const* name : changed_settings) fields.emplace_back(name, "");
  for (int n = 0; fields.size() < 200; n++) fields.emplace_back("note" + std::to_string(n), "x");
  ASSERT_EQ(fields.size(), 200u);

  running_program p(sides[0]);
  std::mt19937 random(std::random_device{}());
  int stored = 0;  // the side pbx.xml holds
  int outcomes[2] = {0, 0};
  int aim_ms = 60;
  int const rounds = 5;
  for (int round = 0; round < rounds; round++) {
    ASSERT_TRUE(p.start()) << p.f.output();
    ASSERT_TRUE(p.log_in()) << p.f.output();
    int const target = 1 - stored;
    std::string body;
    for (auto const& [name, value] : fields) {
      body += (body.empty() ? "" : "&") + name + "=" +
              url_encoded(is_changed(name) ? sides[target][name] : value);
    }
    std::string const body_file = p.f.base.path + "/form.txt";
    std::ofstream(body_file) << body;
    // The delay walks toward the moment of the save: later after a kill
    // that came before it, earlier after one that came after it.
    int const delay_ms = std::max(0, aim_ms + static_cast<int>(random() % 21) - 10);
    run("(timeout 5 " + p.f.ns.exec() + "curl -s -o /dev/null -b " + p.jar() + " --data-binary @" +
        body_file + " http://127.0.0.1:8080/reg_settings.htm >/dev/null 2>&1 &) ; sleep 0." +
        std::to_string(1000 + delay_ms).substr(1));
    p.server->stop(SIGKILL);
    std::map<std::string, std::string> const now = p.stored_settings();
    ASSERT_EQ(now.count("(unparsable)"), 0u) << "round " << round;
    int matches[2] = {0, 0};
    for (char const* name : changed_settings) {
      auto const it = now.find(name);
      std::string const value = it == now.end() ? "" : it->second;
      for (int side : {0, 1}) matches[side] += value == sides[side][name];
    }
    int const count = static_cast<int>(std::size(changed_settings));
    ASSERT_TRUE(matches[0] == count || matches[1] == count)
        << "round " << round << ": " << matches[0] << " old, " << matches[1] << " new";
    stored = matches[1] == count ? 1 : 0;
    outcomes[stored == target]++;
    aim_ms += stored == target ? -15 : 30;
    std::printf("delay %d ms: %s\n", delay_ms, stored == target ? "saved" : "not saved");
  }
  std::printf("kills before the save: %d, after it: %d\n", outcomes[0], outcomes[1]);
}

// The administrator opens the settings page from the menu, changes
// cdr_list_size, the time zone and the web language and saves, once
// url-encoded and once as multipart: pbx.xml holds the values and the
// page's selects come back with the new choices marked, and only those.
TEST(web_forms_settings_program, browser_saves_settings) {
  if (!usable() || !tools_present() || !testing_browser::browser_present()) {
    GTEST_SKIP() << "needs root, ip, ss, curl, chromium, chromium-driver and python3-selenium";
  }
  running_program p;
  ASSERT_TRUE(p.start()) << p.f.output();
  // One browser for both rounds: the first url-encoded, the second as
  // multipart (pbx.xml is read after the second, which changes both).
  std::string const shown = p.browser(
      "browser_settings.py", "urlencoded 47 Europe/Berlin de multipart 48 America/Anchorage fr");
  EXPECT_EQ(shown,
            "urlencoded shown 47 Europe/Berlin de\nmultipart shown 48 America/Anchorage fr\n");
  std::map<std::string, std::string> stored = p.stored_settings();
  EXPECT_EQ(stored["cdr_list_size"], "48");
  EXPECT_EQ(stored["timezone"], "America/Anchorage");
  EXPECT_EQ(stored["language_web"], "fr");
}

// The administrator opens the plug-and-play page from the menu and sets a
// parameter to a text with a quote and a markup character: the row holds
// it as typed, and the input of the page that comes back has exactly it.
TEST(web_forms_settings_program, browser_saves_pnp_parameter) {
  if (!usable() || !tools_present() || !testing_browser::browser_present()) {
    GTEST_SKIP() << "needs root, ip, ss, curl, chromium, chromium-driver and python3-selenium";
  }
  running_program p;
  int row = 0;
  testing_login::login_tables_of(p.f.dir, [&] {
    row = tables::pnp_parms.create_row(false);
    // A parameter of the built-in catalogue: the page shows only those.
    tables::pnp_parms.set(row, "name", "generic_dial_plan");
    tables::pnp_parms.set(row, "display", "Dial plan of generic phones");
    tables::pnp_parms.set(row, "vendor", "generic");
    tables::pnp_parms.set(row, "value", "pool.example");
    tables::pnp_parms.write_row(row, false);
  });
  ASSERT_NE(row, 0);
  ASSERT_TRUE(p.start()) << p.f.output();
  std::string const shown = p.browser("browser_pnp.py", "generic_dial_plan 'a\"<b'");
  EXPECT_EQ(shown, "pnp shown a\"<b\n");
  p.server->stop(SIGKILL);  // the row is on disk once the answer came
  std::string stored;
  testing_login::login_tables_of(p.f.dir, [&] { stored = s(tables::pnp_parms.get(row, "value")); });
  EXPECT_EQ(stored, "a\"<b");
}

}  // namespace
}  // namespace vantrel
