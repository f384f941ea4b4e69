// Domains made on the running program in a private network namespace: the
// JSON action "create-domain" sent by python3 (names with aliases, the
// language and the administrator, a name used twice, a domain
// administrator's request refused), and the domain form with an export of
// a seeded domain posted by curl -F.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "config/domain_archive.h"
#include "config/schema.h"
#include "tests/server/program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;
using testing_config::s;

bool domain_tools_present() {
  return system("curl --version >/dev/null 2>&1 && /usr/bin/python3 -c 'import json' 2>/dev/null") ==
         0;
}

// Sends each JSON request line of stdin as the session of the cookie jar
// and prints the status and reason of each answer, one line each.
char const json_client[] =
    "import http.client, json, sys\n"
    "cookie = ''\n"
    "for line in open(sys.argv[1]):\n"
    "    f = line.rstrip('\\n').split('\\t')\n"
    "    if len(f) == 7 and f[5] == 'session': cookie = f[6]\n"
    "for line in sys.stdin:\n"
    "    body = json.dumps(json.loads(line))\n"
    "    c = http.client.HTTPConnection(sys.argv[2], 8080, timeout=10)\n"
    "    c.request('POST', '/reg_index.htm', body, {'Content-Type': 'application/json',\n"
    "              'Cookie': 'session=' + cookie})\n"
    "    r = c.getresponse(); r.read()\n"
    "    print(json.dumps([r.status, r.reason]))\n";

// One program for every test of the file.
class domains_program : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (!usable() || !domain_tools_present()) return;
    p = new program_state;
    write_login_configuration(p->f.dir, "");
    login_tables_of(p->f.dir, [] {
      ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
      (void)save_config();
      // A key profile of pbx.example for its export.
      int const list = tables::button_lists.create_row(false);
      tables::button_lists.set(list, "name", "Front desk");
      tables::button_lists.set(list, "domain", "2", true);
    });
    p->server = std::make_unique<server_process>(p->f.ns, p->f.dir);
    p->started = p->f.ns.usable() && wait_listening(p->f.ns, 8080);
  }
  static void TearDownTestSuite() {
    delete p;
    p = nullptr;
  }

 protected:
  void SetUp() override {
    if (p == nullptr) GTEST_SKIP() << "needs root, ip, ss, curl, python3 and the program";
    ASSERT_TRUE(p->started) << p->f.output();
  }

  // Logs in with the form into the jar; true when it holds a session.
  bool log_in(std::string const& jar, std::string const& host, std::string const& form) {
    unlink(jar.c_str());
    std::ofstream(p->f.base.path + "/login.sh")
        << login_into_jar(jar, "http://" + host + ":8080", form, resolve);
    run("timeout 20 " + p->f.ns.exec() + "sh " + p->f.base.path + "/login.sh");
    return read_file(jar).find("\tsession\t") != std::string::npos;
  }

  // The answers to the JSON requests, one "[status, \"reason\"]" each.
  std::vector<std::string> send_json(std::string const& jar, std::string const& host,
                                     std::vector<std::string> const& requests) {
    std::string const script = p->f.base.path + "/json_client.py";
    std::string const input = p->f.base.path + "/requests.txt";
    std::ofstream(script) << json_client;
    std::ofstream in(input);
    for (auto const& r : requests) in << r << "\n";
    in.close();
    std::string const out = run("timeout 60 " + p->f.ns.exec() + "/usr/bin/python3 " + script +
                                " " + jar + " " + host + " < " + input + " 2>&1");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
      size_t const end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
  }

  // The domain holding the name, read from the program's files.
  int domain_of(char const* name) {
    int domain = 0;
    login_tables_of(p->f.dir, [&] {
      int const alias = tables::domain_alias.find("name", name);
      domain = alias ? tables::domain_alias.get(alias, "domain").to_int() : 0;
    });
    return domain;
  }

  struct program_state {
    fixture f;
    std::unique_ptr<server_process> server;
    bool started = false;
  };
  static program_state* p;
  std::string const resolve =
      "--resolve pbx.example:8080:127.0.0.1 --resolve c.example:8080:127.0.0.1";
};

domains_program::program_state* domains_program::p = nullptr;

TEST_F(domains_program, create_domain_by_json) {
  std::string const admin_jar = p->f.base.path + "/admin.jar";
  ASSERT_TRUE(log_in(admin_jar, "127.0.0.1", "login=1&login_account=admin&login_password="));
  std::vector<std::string> const answers = send_json(
      admin_jar, "127.0.0.1",
      {R"({"action":"create-domain","name":"c.example c2.example  c3.example",)"
       R"("display":"Company C","lang":"de","admin":"boss","password":"boss-pw"})",
       R"({"action":"create-domain","name":"d.example"})",
       R"({"action":"create-domain","name":"c.example","display":"again"})",
       R"({"action":"create-domain","name":"bad_name.example"})"});
  std::vector<std::string> const expected = {
      R"([200, "Ok"])", R"([200, "Ok"])", R"([400, "Domain could not be set up"])",
      R"([400, "Domain could not be set up"])"};
  EXPECT_EQ(answers, expected);

  // A domain administrator's session is not taken.
  std::string const dom_jar = p->f.base.path + "/dom.jar";
  ASSERT_TRUE(log_in(dom_jar, "pbx.example", "login=1&login_account=dadmin&login_password=dpw"));
  EXPECT_EQ(send_json(dom_jar, "127.0.0.1",
                      {R"({"action":"create-domain","name":"e.example","admin":"x"})"}),
            std::vector<std::string>{R"([404, "Not Found"])"});

  int const c = domain_of("c.example");
  int const d = domain_of("d.example");
  ASSERT_NE(c, 0);
  ASSERT_NE(d, 0);
  EXPECT_EQ(domain_of("c2.example"), c);
  EXPECT_EQ(domain_of("c3.example"), c);
  EXPECT_EQ(domain_of("e.example"), 0);
  EXPECT_EQ(domain_of("bad_name.example"), 0);
  login_tables_of(p->f.dir, [&] {
    EXPECT_EQ(s(tables::domains.get(c, "name")), "c.example");
    EXPECT_EQ(s(tables::domains.get(c, "display")), "Company C");
    EXPECT_EQ(tables::domain_alias.count("domain", testing_rows::decimal(c)), 3);
    for (char const* column : {"lang_web", "lang_audio", "lang_tones"}) {
      EXPECT_EQ(s(tables::domains.get(c, column)), "de") << column;
    }
    int const boss = tables::admins.find2("domain", testing_rows::decimal(c), "name", "boss");
    ASSERT_NE(boss, 0);
    EXPECT_EQ(s(tables::admins.get(boss, "password")), "boss-pw");
    EXPECT_NE(s(tables::domains.get(d, "lang_web")), "de");
    EXPECT_EQ(tables::admins.count("domain", testing_rows::decimal(d)), 0);
    EXPECT_EQ(tables::admins.find("name", "x"), 0);
  });
  // The new administrator logs in to its domain and changes a setting on
  // the settings page; a limit in the same form stays.
  std::string const boss_jar = p->f.base.path + "/boss.jar";
  ASSERT_TRUE(log_in(boss_jar, "c.example", "login=1&login_account=boss&login_password=boss-pw"));
  std::string const curl = "timeout 20 " + p->f.ns.exec() + "curl -s " + resolve + " -b " +
                           boss_jar + " http://c.example:8080/dom_settings.htm";
  std::string const page =
      run(curl + " --data 'editdomain=Save&display=Boss+%26+Co&max_regs=99&name=evil.example'");
  EXPECT_NE(page.find("value=\"Boss &#38; Co\""), std::string::npos) << page;
  EXPECT_NE(run(curl).find("id=\"domain_name\">c.example<"), std::string::npos);
  login_tables_of(p->f.dir, [&] {
    EXPECT_EQ(s(tables::domains.get(c, "display")), "Boss & Co");
    EXPECT_EQ(s(tables::domains.get(c, "max_regs")), "");
    EXPECT_EQ(s(tables::domains.get(c, "name")), "c.example");
  });
}

TEST_F(domains_program, add_domain_with_an_export) {
  // The export of pbx.example (extension 100, a key profile), made by the
  // program's own writer from its files.
  std::string const archive = p->f.base.path + "/export.tar";
  login_tables_of(p->f.dir, [&] {
    std::vector<str> pieces;
    ASSERT_TRUE(export_domain(2, pieces));
    std::ofstream out(archive, std::ios::binary);
    for (str const& piece : pieces) out << s(piece);
  });
  std::string const jar = p->f.base.path + "/admin2.jar";
  ASSERT_TRUE(log_in(jar, "127.0.0.1", "login=1&login_account=admin&login_password="));
  std::string const code =
      run("timeout 30 " + p->f.ns.exec() + "curl -s -o /dev/null -w '%{http_code}' -b " + jar +
          " -F adddomain=Add -F primary_name=imported.example -F alias_name=imp.example -F file=@" +
          archive + " http://127.0.0.1:8080/reg_domains.htm");
  EXPECT_EQ(code, "200");
  int const domain = domain_of("imported.example");
  ASSERT_NE(domain, 0);
  // The page now works in the new domain.
  EXPECT_NE(run("timeout 20 " + p->f.ns.exec() + "curl -s -b " + jar +
                " http://127.0.0.1:8080/reg_domains.htm")
                .find("id=\"current_domain\">imported.example<"),
            std::string::npos);
  EXPECT_EQ(domain_of("imp.example"), domain);
  login_tables_of(p->f.dir, [&] {
    str const id = testing_rows::decimal(domain);
    int const ext = tables::user_alias.find2("domain", id, "name", "100");
    ASSERT_NE(ext, 0);
    int const account = tables::user_alias.get(ext, "user").to_int();
    EXPECT_EQ(s(tables::users.get(account, "type")), "extensions");
    EXPECT_EQ(s(tables::extensions.get(tables::users.get(account, "id").to_int(), "web_pass")),
              "pbx100");
    // The exported key profile, and the domain's default ones.
    EXPECT_NE(tables::button_lists.find2("domain", id, "name", "Front desk"), 0);
    EXPECT_GT(tables::button_lists.count("domain", id), 1);
  });
  // A refused name brings nothing in.
  std::string const again =
      run("timeout 30 " + p->f.ns.exec() + "curl -s -o /dev/null -w '%{http_code}' -b " + jar +
          " -F adddomain=Add -F primary_name=pbx.example -F file=@" + archive +
          " http://127.0.0.1:8080/reg_index.htm");
  EXPECT_EQ(again, "200");
  login_tables_of(p->f.dir, [&] {
    EXPECT_EQ(tables::user_alias.count("domain", "2"), 2);
  });
}

// The first whole path with headless Chromium: the system administrator
// makes example.test with its administrator and extensions 100 and 101;
// the domain's administrator gives both a SIP password on their pages and
// changes the display name on the settings page; python3 phones register
// with that password and 101 calls 100. Each step is on disk and on the
// page.
TEST_F(domains_program, browser_makes_a_tenant) {
  if (!testing_browser::browser_present()) {
    GTEST_SKIP() << "needs chromium, chromedriver and python3-selenium";
  }
  auto browser = [&](std::string const& step) {
    static int next = 0;
    std::string const profile = p->f.base.path + "/tenant" + std::to_string(++next);
    mkdir(profile.c_str(), 0700);
    return run("HOME=" + p->f.base.path + " timeout 150 " + p->f.ns.exec() + "/usr/bin/python3 " +
               std::string(VANTREL_TEST_DATA) + "/web/browser_domain.py " + profile + " " + step +
               " 2>&1");
  };
  EXPECT_EQ(browser("create example.test tadmin tadmin-pw 100 101"),
            "domain shown example.test\nextensions shown dom_accounts.htm\n");
  int const domain = domain_of("example.test");
  ASSERT_NE(domain, 0);
  int first = 0, second = 0;
  login_tables_of(p->f.dir, [&] {
    str const id = testing_rows::decimal(domain);
    int const a = tables::user_alias.find2("domain", id, "name", "100");
    int const b = tables::user_alias.find2("domain", id, "name", "101");
    first = a ? tables::user_alias.get(a, "user").to_int() : 0;
    second = b ? tables::user_alias.get(b, "user").to_int() : 0;
    EXPECT_NE(tables::admins.find2("domain", id, "name", "tadmin"), 0);
  });
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_EQ(browser("finish " + std::to_string(first) + " " + std::to_string(second) +
                    " Sip-Pass-65 example.test tadmin tadmin-pw Tenant"),
            "passwords shown dom_account.htm\nsetting shown example.test Tenant\n");
  login_tables_of(p->f.dir, [&] {
    EXPECT_EQ(s(tables::extensions.get(tables::users.get(first, "id").to_int(), "password")),
              "Sip-Pass-65");
    EXPECT_EQ(s(tables::domains.get(domain, "display")), "Tenant");
  });
  ASSERT_TRUE(wait_sip(p->f.ns)) << p->f.output();
  std::string const phones =
      run("timeout 40 " + p->f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
          "/admin/directory_phones.py register 100 example.test Sip-Pass-65 5071 -- "
          "register 100 example.test wrong-pass 5073 -- "
          "call 101 example.test Sip-Pass-65 5072 sip:100@example.test 5071 2>&1");
  EXPECT_EQ(phones,
            "register 100 200\nregister 100 401\ninvite-reached sip:100@127.0.0.1:5071\n");
}

// A registering trunk saved by a domain administrator in the trunk form
// REGISTERs at a python3 registrar with the stored password; re-registered
// from its page it REGISTERs again; disabled, the page still asks the
// engine (which keeps a disabled trunk silent).
TEST_F(domains_program, trunk_form_registers_and_reregisters) {
  ASSERT_TRUE(wait_sip(p->f.ns)) << p->f.output();
  std::string const jar = p->f.base.path + "/trunk.jar";
  ASSERT_TRUE(log_in(jar, "pbx.example", "login=1&login_account=dadmin&login_password=dpw"));
  auto sink = [&](std::string& out) {
    return std::thread([&out] {
      out = run(p->f.ns.exec() + "timeout 30 python3 " + VANTREL_TEST_DATA +
                "/admin/trunk_registrar.py 5091 tuser 'T-pass 7' 15 2>&1");
    });
  };
  auto post = [&](std::string const& data) {
    return run("timeout 20 " + p->f.ns.exec() + "curl -s -o /dev/null -w '%{http_code}' " +
               resolve + " -b " + jar + " --data '" + data + "' http://pbx.example:8080/dom_trunk.htm");
  };
  std::string first;
  std::thread registrar = sink(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the registrar binds first
  EXPECT_EQ(post("addtrunk=Add&trunk=&name=Provider&type=register&reg_account=4930555&"
                 "reg_registrar=127.0.0.1:5091&reg_user=tuser&reg_pass=T-pass+7"),
            "200");
  registrar.join();
  EXPECT_NE(first.find("accepted tuser"), std::string::npos) << first;
  int trunk = 0;
  login_tables_of(p->f.dir, [&] {
    trunk = tables::trunks.find2("domain", "2", "name", "Provider");
    EXPECT_EQ(s(tables::trunks.get(trunk, "reg_pass")), "T-pass 7");
  });
  ASSERT_NE(trunk, 0);
  std::string const id = std::to_string(trunk);
  std::string const line = "Web interface triggered reregistration of trunk " + id;
  auto logged_times = [&] {
    std::string const logs = program_logs(p->f.dir);
    int n = 0;
    for (size_t at = logs.find(line); at != std::string::npos; at = logs.find(line, at + 1)) n++;
    return n;
  };
  // Registered for an hour now: the next REGISTER is the page's.
  std::string again;
  registrar = sink(again);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(post("trunkreg=" + id + "&trunk=" + id), "200");
  registrar.join();
  EXPECT_NE(again.find("accepted tuser"), std::string::npos) << again;
  int before = 0;
  for (int i = 0; i < 50 && before == 0; i++) {
    before = logged_times();
    if (before == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(before, 0);
  // Disabled from the list, it is still asked to register; the engine keeps
  // a disabled trunk silent.
  EXPECT_EQ(post("disable_trunks=x&trunk=" + id), "200");
  EXPECT_EQ(post("trunkreg=" + id + "&trunk=" + id), "200");
  login_tables_of(p->f.dir, [&] { EXPECT_EQ(s(tables::trunks.get(trunk, "dis")), "true"); });
  int times = 0;
  for (int i = 0; i < 50 && times <= before; i++) {
    times = logged_times();
    if (times <= before) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(times, before);
}

// The trunk text of the page's script string, unescaped (\ooo octal).
std::string page_trunk_text(std::string const& page) {
  std::string const start = "getElementById(\"text\").value = \"";
  size_t at = page.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  std::string out;
  while (at < page.size() && page[at] != '"') {
    if (page[at] == '\\' && at + 3 < page.size()) {
      out += static_cast<char>((page[at + 1] - '0') * 64 + (page[at + 2] - '0') * 8 +
                               (page[at + 3] - '0'));
      at += 4;
    } else {
      out += page[at++];
    }
  }
  return out;
}

// kamailio as a Digest registrar: a trunk saved in the trunk form registers
// with the password stored from the form; its text exported on the trunk
// page (password as asterisks) and saved again keeps that password, and the
// trunk registers again.
TEST_F(domains_program, trunk_form_and_text_register_at_kamailio) {
  if (system("command -v kamailio >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs kamailio";
  ASSERT_TRUE(wait_sip(p->f.ns)) << p->f.output();
  std::string const jar = p->f.base.path + "/kamailio.jar";
  ASSERT_TRUE(log_in(jar, "pbx.example", "login=1&login_account=dadmin&login_password=dpw"));
  std::string const kamailio_out = p->f.base.path + "/kamailio-output.txt";
  std::string const pid_file = p->f.base.path + "/kamailio.pid";
  std::thread registrar([&] {
    run(p->f.ns.exec() + "timeout 40 kamailio -f " + VANTREL_TEST_DATA +
        "/kamailio/trunk_proxy.cfg -DD -E -w " + p->f.base.path + " -Y " + p->f.base.path +
        " -P " + pid_file + " > " + kamailio_out + " 2>&1");
  });
  auto registrations = [&] {
    std::string const out = read_file(kamailio_out);
    int n = 0;
    for (size_t at = out.find("registered sip:carrier2@"); at != std::string::npos;
         at = out.find("registered sip:carrier2@", at + 1))
      n++;
    return n;
  };
  auto wait_more_than = [&](int count) {
    for (int i = 0; i < 100 && registrations() <= count; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return registrations();
  };
  std::string const curl = "timeout 20 " + p->f.ns.exec() + "curl -s " + resolve + " -b " + jar;
  std::string const page = " http://pbx.example:8080/dom_trunk.htm";
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // kamailio binds first
  run(curl + " -o /dev/null --data 'addtrunk=Add&trunk=&name=Carrier+K&type=register&"
             "reg_account=carrier2&reg_registrar=127.0.0.3:5090&reg_pass=trunksecret'" + page);
  int const after_form = wait_more_than(0);
  EXPECT_GT(after_form, 0) << read_file(kamailio_out);
  int trunk = 0;
  login_tables_of(p->f.dir, [&] { trunk = tables::trunks.find2("domain", "2", "name", "Carrier K"); });
  ASSERT_NE(trunk, 0);
  std::string const text = page_trunk_text(run(curl + page + "?trunk=" + std::to_string(trunk)));
  EXPECT_NE(text.find("RegPass: ********"), std::string::npos) << text;
  EXPECT_EQ(text.find("trunksecret"), std::string::npos) << text;
  std::ofstream(p->f.base.path + "/trunk.txt", std::ios::binary) << text;
  run(curl + " -o /dev/null --data savetrunk=Save --data trunk=" + std::to_string(trunk) +
      " --data-urlencode text@" + p->f.base.path + "/trunk.txt" + page);
  EXPECT_GT(wait_more_than(after_form), after_form) << read_file(kamailio_out);
  login_tables_of(p->f.dir, [&] {
    EXPECT_EQ(s(tables::trunks.get(trunk, "reg_pass")), "trunksecret");
  });
  // Ends the registrar by the process id it wrote.
  int const pid = std::atoi(read_file(pid_file).c_str());
  if (pid > 0) kill(pid, SIGTERM);
  registrar.join();
}

}  // namespace
}  // namespace vantrel
