// The domain and black-list views through the running program in a private
// network namespace (one start for all cases): the registration count of
// an extension after a SIPp REGISTER and after one with Expires 0, the
// block that a flood of failed Digest REGISTERs from a python3 client
// leaves in the black list's JSON, and in headless Chromium the accounts
// page's list and search field (a display name with "&" and markup), the
// black-list page's escaped entry and the domain list refused to a user;
// the AJAX name check and suggestions by curl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "config/schema.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// The running program with the log-in configuration, 100@localhost's SIP
// password "secret", the domain administrator "ladmin" of localhost, a
// hand-made black-list entry with markup in its comment, and two probe
// pages.
struct views_server {
  fixture f;
  std::unique_ptr<server_process> server;

  views_server() {
    write_login_configuration(f.dir, "");
    login_tables_of(f.dir, [] {
      add_login_admin("ladmin", "1", "lpw");
      int const alias = tables::user_alias.find2("domain", "1", "name", "100");
      int const row = tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "password", "secret");
      tables::extensions.write_row(row, false);
      int const third = tables::user_alias.find2("domain", "1", "name", "300");
      int const third_row =
          tables::users.get(tables::user_alias.get(third, "user").to_int(), "id").to_int();
      tables::extensions.set(third_row, "display_name", "Smith & Co <x>");
      tables::extensions.write_row(third_row, false);
      int const entry = tables::accesslist.create_row(false);
      tables::accesslist.set(entry, "adr", "192.0.2.7");
      tables::accesslist.set(entry, "mask", "32");
      tables::accesslist.set(entry, "type", "false");
      tables::accesslist.set(entry, "comment", "<b>by hand</b>");
      tables::accesslist.write_row(entry, false);
      for (auto const& [name, value] : {std::pair<char const*, char const*>{"blacklist_attempts", "5"},
                                        {"blacklist_expires", "3600"},
                                        {"session_timeout", "300"}}) {
        ctrl_write_setting(setting_index(str(name)), str(value));
      }
      (void)save_config();
    });
    std::string const html = f.dir + "/html/";
    mkdir(html.c_str(), 0700);
    std::ofstream(html + "regs.htm") << "<p id=\"regs\">{ssi num_regs}</p>";
    std::ofstream(html + "access.htm") << "{ssi json_access}";
    server = std::make_unique<server_process>(f.ns, f.dir);
  }

  bool up() { return f.ns.usable() && wait_listening(f.ns, 8080) && wait_sip(f.ns); }

  // The page after a log-in with the form, by curl in the namespace.
  std::string page_as(std::string const& form, std::string const& page) {
    static int next = 0;
    std::string const jar = f.base.path + "/jar" + std::to_string(++next);
    std::string const script = f.base.path + "/get" + std::to_string(next) + ".sh";
    std::ofstream(script) << login_into_jar(jar, "http://127.0.0.1:8080", form)
                          << "curl -s -m 10 -b " << jar << " 'http://127.0.0.1:8080/" << page
                          << "'\n";
    return run("timeout 30 " + f.ns.exec() + "sh " + script);
  }

  // One SIPp Digest REGISTER of 100@localhost with the lifetime; whether it
  // got 200.
  bool sipp_register(int expires, std::string& messages) {
    static int next = 0;
    std::string const work = f.base.path + "/sipp" + std::to_string(++next);
    mkdir(work.c_str(), 0700);
    std::string scenario = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/register_digest.xml");
    std::string const lifetime = "Expires: " + std::to_string(expires);
    for (size_t at = 0; (at = scenario.find("Expires: 120", at)) != std::string::npos;
         at += lifetime.size())
      scenario.replace(at, 12, lifetime);
    std::ofstream(work + "/register.xml") << scenario;
    run("cd " + work + " && timeout 30 " + f.ns.exec() +
        "sipp -sf register.xml -m 1 -i 127.0.0.1 -p 5070 127.0.0.1:5060 -trace_msg -timeout 10 "
        "-timeout_error -recv_timeout 3000 >/dev/null 2>&1");
    messages = run("cat " + work + "/register_*_messages.log 2>/dev/null");
    return messages.find("SIP/2.0 200 Ok") != std::string::npos;
  }
};

char const user_form[] = "login=1&login_account=100@localhost&login_password=pw100";
char const admin_form[] = "login=1&login_account=200@localhost&login_password=same";

class web_templates_views_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (usable()) server_ = new views_server();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "needs root, ip, ss and the program";
    ASSERT_TRUE(server_->up()) << server_->f.output();
  }
  static views_server* server_;
};
views_server* web_templates_views_program::server_ = nullptr;

TEST_F(web_templates_views_program, registration_count_follows_sipp) {
  if (system("command -v sipp >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs sipp and curl";
  views_server& p = *server_;
  EXPECT_EQ(p.page_as(user_form, "regs.htm"), "<p id=\"regs\">0</p>");
  std::string messages;
  ASSERT_TRUE(p.sipp_register(120, messages)) << messages;
  EXPECT_EQ(p.page_as(user_form, "regs.htm"), "<p id=\"regs\">1</p>");
  ASSERT_TRUE(p.sipp_register(0, messages)) << messages;
  EXPECT_EQ(p.page_as(user_form, "regs.htm"), "<p id=\"regs\">0</p>");
}

// Failed Digest REGISTERs from 127.0.0.2 until the address is blocked;
// the black list's JSON then lists it with the seconds left.
TEST_F(web_templates_views_program, failed_registrations_block_the_address) {
  if (system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs curl";
  views_server& p = *server_;
  std::string const client = p.f.base.path + "/flood.py";
  std::ofstream(client)
      << "import socket\n"
         "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
         "s.bind(('127.0.0.2', 0))\n"
         "s.settimeout(0.5)\n"
         "port = s.getsockname()[1]\n"
         "for n in range(12):\n"
         "    m = ('REGISTER sip:127.0.0.1 SIP/2.0\\r\\n'\n"
         "         'Via: SIP/2.0/UDP 127.0.0.2:%d;branch=z9hG4bKflood%d;rport\\r\\n'\n"
         "         'From: <sip:100@localhost>;tag=f%d\\r\\nTo: <sip:100@localhost>\\r\\n'\n"
         "         'Call-ID: flood%d@127.0.0.2\\r\\nCSeq: 2 REGISTER\\r\\n'\n"
         "         'Contact: <sip:100@127.0.0.2:%d>\\r\\nMax-Forwards: 70\\r\\nExpires: 60\\r\\n'\n"
         "         'Authorization: Digest username=\"100\", realm=\"localhost\", nonce=\"0\", '\n"
         "         'uri=\"sip:127.0.0.1\", response=\"00000000000000000000000000000000\", '\n"
         "         'algorithm=MD5\\r\\nContent-Length: 0\\r\\n\\r\\n') % (port, n, n, n, port)\n"
         "    s.sendto(m.encode(), ('127.0.0.1', 5060))\n"
         "    try:\n"
         "        s.recv(4096)\n"
         "    except socket.timeout:\n"
         "        pass\n";
  run("timeout 30 " + p.f.ns.exec() + "/usr/bin/python3 " + client);
  std::string json;
  for (int i = 0; i < 50; i++) {
    json = p.page_as(admin_form, "access.htm");
    if (json.find("127.0.0.2") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::ofstream(p.f.base.path + "/access.json") << json;
  EXPECT_EQ(system(("/usr/bin/python3 -c 'import json,sys\n"
                    "l = json.load(open(sys.argv[1]))\n"
                    "e = [x for x in l if \"127.0.0.2\" in x[\"adr\"]]\n"
                    "h = [x for x in l if x[\"adr\"] == \"192.0.2.7\"]\n"
                    "sys.exit(0 if e and 0 < e[0][\"expires\"] <= 3600 and h and "
                    "\"expires\" not in h[0] else 1)' " +
                    p.f.base.path + "/access.json")
                       .c_str()),
            0)
      << json;
  // A domain administrator's session gets nothing from the command.
  EXPECT_EQ(p.page_as("login=1&login_account=ladmin&login_password=lpw", "access.htm"), "");
}

// The AJAX questions of a logged-in domain administrator, by curl.
TEST_F(web_templates_views_program, ajax_questions) {
  if (system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs curl";
  views_server& p = *server_;
  char const ladmin[] = "login=1&login_account=ladmin&login_password=lpw";
  EXPECT_NE(p.page_as(ladmin, "ajax.htm?action=verify_extension&extension=100")
                .find("<code>200</code><explanation>Already Exists</explanation>"),
            std::string::npos);
  EXPECT_NE(p.page_as(ladmin, "ajax.htm?action=verify_extension&extension=999")
                .find("<code>404</code><explanation>Not Found</explanation>"),
            std::string::npos);
  std::string const both =
      p.page_as(ladmin, "ajax.htm?action=search_suggest&extension=1&conference=1");
  EXPECT_NE(both.find("<ResultSet><L><N>"), std::string::npos) << both;
  EXPECT_NE(both.find("<F></F><D></D></L></ResultSet>"), std::string::npos)
      << "one extension row (100, no names): " << both;
  EXPECT_EQ(both.find("</L><L>"), std::string::npos) << both;
}

TEST_F(web_templates_views_program, pages_in_chromium) {
  if (!testing_browser::browser_present()) GTEST_SKIP() << "needs chromium, chromedriver, selenium";
  views_server& p = *server_;
  std::string const profile = p.f.base.path + "/views-profile";
  mkdir(profile.c_str(), 0700);
  std::string const out =
      run("timeout 240 " + p.f.ns.exec() + "env HOME=" + p.f.base.path + " /usr/bin/python3 " +
          VANTREL_SOURCE_DIR + "/tests/web/templates/views_browser.py " + profile +
          " http://127.0.0.1:8080 2>&1");
  for (char const* name : {"100", "200", "300"})
    EXPECT_NE(out.find(std::string("account ") + name + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("account 100\naccount 100"), std::string::npos) << "one domain only: " << out;
  // The account search field: "10" suggests 100 only, a click fills the
  // field; a display name with markup comes back as text.
  EXPECT_NE(out.find("suggest 10 100\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("suggest 10 200"), std::string::npos) << out;
  EXPECT_NE(out.find("picked 100\n"), std::string::npos) << out;
  EXPECT_NE(out.find("suggest smi 300 Smith & Co <x>\n"), std::string::npos) << out;
  size_t const entry = out.find("access 192.0.2.7/32|");
  ASSERT_NE(entry, std::string::npos) << out;
  std::string const line = out.substr(entry, out.find('\n', entry) - entry);
  EXPECT_NE(line.find("[<b>by hand</b>]|-|http://127.0.0.1:8080/reg_access.htm?da="),
            std::string::npos)
      << line;
  EXPECT_NE(out.find("inside 0\n"), std::string::npos) << "markup shown as text: " << out;
  EXPECT_NE(out.find("domains 403"), std::string::npos) << out;
  EXPECT_EQ(out.find("console "), std::string::npos) << out;
}

}  // namespace
}  // namespace vantrel
