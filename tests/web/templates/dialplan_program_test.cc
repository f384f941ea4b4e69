// The dial-plan test box against real calls, through the running program in
// a private network namespace: a domain administrator saves the plan's
// entries with the plan form (a CSV text naming the trunks), asks the test
// box for five numbers, and extension 100 calls each number while a python3
// gateway plays the trunks at 127.0.0.2, 127.0.0.3 and 127.0.0.4 (port
// 5080). The trunk the answer names is the trunk the call reaches; a
// refused or empty answer reaches none. In headless Chromium the plan and
// trunk pages are used as an administrator would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "config/schema.h"
#include "tests/server/sip_program_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// The gateway: listens on the three trunk addresses until the file
// STOP_FILE exists; answers every INVITE with 100 and 200 (repeated until
// the ACK), answers BYE and CANCEL, and prints "invite <address> <user>" for
// each new call.
char const gateway[] = R"PY(
import os, select, socket, time
socks = []
for host in ('127.0.0.2', '127.0.0.3', '127.0.0.4'):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 5080))
    socks.append(s)
print('ready', flush=True)
def header(lines, name):
    for l in lines[1:]:
        n, _, v = l.partition(':')
        if n.strip().lower() == name:
            return v.strip()
    return ''
def answer(lines, code, phrase, host, body=''):
    kept = [l for l in lines[1:] if l.split(':')[0].strip().lower() in ('via', 'from', 'call-id', 'cseq')]
    to = header(lines, 'to')
    if ';tag=' not in to:
        to += ';tag=gw77'
    extra = 'Content-Type: application/sdp\r\n' if body else ''
    return ('SIP/2.0 %d %s\r\n' % (code, phrase) + '\r\n'.join(kept) + '\r\nTo: ' + to +
            '\r\nContact: <sip:gw@%s:5080>\r\n' % host + extra +
            'Content-Length: %d\r\n\r\n' % len(body) + body).encode()
sdp = 'v=0\r\no=gw 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n'
calls = {}
end = time.time() + 60
while time.time() < end and not os.path.exists('STOP_FILE'):
    ready, _, _ = select.select(socks, [], [], 0.3)
    for s in ready:
        data, src = s.recvfrom(65535)
        host = s.getsockname()[0]
        lines = data.decode('latin-1').split('\r\n\r\n')[0].split('\r\n')
        method = lines[0].split(' ')[0]
        cid = header(lines, 'call-id')
        if method == 'INVITE':
            if cid not in calls:
                user = lines[0].split(' ')[1].split('@')[0].replace('sip:', '')
                print('invite', host, user, flush=True)
            calls[cid] = (s, lines, src, host)
            s.sendto(answer(lines, 100, 'Trying', host), src)
            s.sendto(answer(lines, 200, 'OK', host, sdp), src)
        elif method == 'ACK':
            calls.pop(cid, None)
        elif method in ('BYE', 'CANCEL'):
            s.sendto(answer(lines, 200, 'OK', host), src)
    for s, lines, src, host in list(calls.values()):
        s.sendto(answer(lines, 200, 'OK', host, sdp), src)
)PY";

// One program for both tests: localhost with extension 100 (SIP password
// "secret100"), its domain administrator "ladmin", the gateways, the
// registering trunk "provider" and an empty "Default Dialplan".
class web_templates_dialplan_program : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (!usable() ||
        system("command -v sipp >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") != 0)
      return;
    p = new state;
    write_login_configuration(p->f.dir, "");
    login_tables_of(p->f.dir, [] {
      add_login_admin("ladmin", "1", "lpw");
      int const alias = tables::user_alias.find2("domain", "1", "name", "100");
      int const row =
          tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "password", "secret100");
      tables::extensions.write_row(row, false);
      // The gateways of localhost; "off" is disabled; "foreign" belongs to
      // pbx.example and is not offered to localhost.
      struct {
        char const* name;
        char const* type;
        char const* host;
        char const* domain;
        char const* dis;
      } const trunks[] = {{"carrier", "gateway", "127.0.0.2:5080", "1", "false"},
                          {"backup", "gateway", "127.0.0.3:5080", "1", "false"},
                          {"off", "gateway", "127.0.0.4:5080", "1", "true"},
                          {"foreign", "gateway", "127.0.0.4:5080", "2", "false"},
                          {"provider", "register", "127.0.0.1:5091", "1", "false"}};
      for (auto const& t : trunks) {
        int const id = tables::trunks.create_row(false);
        tables::trunks.set(id, "name", t.name);
        tables::trunks.set(id, "type", t.type);
        tables::trunks.set(id, "reg_registrar", t.host);
        tables::trunks.set(id, "domain", t.domain);
        tables::trunks.set(id, "dis", t.dis);
        if (std::string(t.type) == "register") {
          tables::trunks.set(id, "reg_account", "4930555");
          tables::trunks.set(id, "reg_user", "tuser");
          tables::trunks.set(id, "reg_pass", "T-pass 7");
          p->provider = id;
        }
        tables::trunks.write_row(id, false);
      }
      p->plan = tables::dial_plan.create_row(false);
      tables::dial_plan.set(p->plan, "name", "Default Dialplan");
      tables::dial_plan.set(p->plan, "domain", "1");
      tables::dial_plan.write_row(p->plan, false);
      tables::domains.set(1, "default_dialplan", std::to_string(p->plan).c_str());
      tables::domains.write_row(1, false);
      ctrl_write_setting(setting_index(str("session_timeout")), str("300"));
      (void)save_config();
    });
    p->server = std::make_unique<server_process>(p->f.ns, p->f.dir);
    p->started = p->f.ns.usable() && wait_listening(p->f.ns, 8080) && wait_sip(p->f.ns);
  }
  static void TearDownTestSuite() {
    delete p;
    p = nullptr;
  }

 protected:
  void SetUp() override {
    if (p == nullptr) GTEST_SKIP() << "needs root, ip, ss, sipp, curl and python3";
    ASSERT_TRUE(p->started) << p->f.output();
  }

  std::string jar() const { return p->f.base.path + "/admin.jar"; }

  bool log_in() {
    std::ofstream(p->f.base.path + "/login.sh") << login_into_jar(
        jar(), "http://127.0.0.1:8080", "login=1&login_account=ladmin&login_password=lpw");
    run("timeout 20 " + p->f.ns.exec() + "sh " + p->f.base.path + "/login.sh");
    return read_file(jar()).find("\tsession\t") != std::string::npos;
  }

  // The body of a GET, or of a POST when `data` is given (curl's
  // --data-urlencode pieces).
  std::string http(std::string const& path, std::string const& data = "") {
    return run("timeout 20 " + p->f.ns.exec() + "curl -s -m 10 -b " + jar() + " " + data +
               " 'http://127.0.0.1:8080/" + path + "'");
  }

  // One call of extension 100 to the number; hung up after the answer.
  void call(std::string const& number) {
    (void)sipp(p->f, "uac" + number, "call_uac.xml",
               {{"sip:40@localhost", "sip:" + number + "@localhost"},
                {"<sip:41@localhost>", "<sip:100@localhost>"},
                {"sip:41@", "sip:100@"},
                {"username=41 password=secret41", "username=100 password=secret100"},
                {"<!-- HANGUP -->", hangup(true, "[last_From:]", "[last_To:]")}},
               5072, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
  }

  struct state {
    fixture f;
    std::unique_ptr<server_process> server;
    bool started = false;
    int plan = 0;
    int provider = 0;
  };
  static state* p;
};

web_templates_dialplan_program::state* web_templates_dialplan_program::p = nullptr;

std::string element(std::string const& xml, std::string const& tag) {
  size_t const start = xml.find("<" + tag + ">");
  if (start == std::string::npos) return "";
  size_t const from = start + tag.size() + 2;
  return xml.substr(from, xml.find("</" + tag + ">", from) - from);
}

TEST_F(web_templates_dialplan_program, test_answers_name_the_trunk_calls_reach) {
  fixture& f = p->f;
  int const plan = p->plan;
  ASSERT_TRUE(log_in());
  // The entries by the plan form: trunk names resolved for the domain; the
  // other domain's trunk is skipped.
  std::string const csv =
      "100;carrier;;9*;*;;\n110;backup;;8*;*;;\n120;off;;7*;*;;\n130;-;;6*;;;\n140;foreign;;5*;*;;"
      "\n";
  std::string const saved =
      http("dom_plan.htm", "--data-urlencode savedial=Save --data-urlencode dialplan=" +
                               std::to_string(plan) + " --data-urlencode 'csv=" + csv + "'");
  EXPECT_NE(saved.find("data-page=\"dom_plan.htm\""), std::string::npos) << saved;
  std::map<std::string, std::string> trunk_at;  // gateway address -> trunk name
  login_tables_of(f.dir, [&] {
    EXPECT_EQ(tables::dial_plan_entry.count("id", std::to_string(plan).c_str()), 4);
    for (int t = tables::trunks.first_id(); t != 0; t = tables::trunks.next_id(t)) {
      if (tables::trunks.get(t, "dis") != "true" && tables::trunks.get(t, "domain") == "1" &&
          tables::trunks.get(t, "type") == "gateway") {
        std::string const host(tables::trunks.get(t, "reg_registrar").view());
        trunk_at[host.substr(0, host.find(':'))] =
            std::string(tables::trunks.get(t, "name").view());
      }
    }
  });
  ASSERT_EQ(trunk_at.size(), 2u);

  struct check {
    char const* number;
    char const* trunk;  // named by the answer; empty: none reached
  } const cases[] = {{"95551001", "carrier"},
                     {"85551002", "backup"},
                     {"75551003", ""},   // the disabled trunk: "<output />"
                     {"65551004", ""},   // not allowed
                     {"55551005", ""}};  // only another domain's trunk: no entry
  std::string const stop = f.base.path + "/gateway.stop";
  std::string seen;
  std::string script = gateway;
  replace_all(script, "STOP_FILE", stop);
  std::thread gw([&] { seen = python_in(f, "gateway", script, 70); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(register_phone(f, "100", 5072).status, 0);
  std::map<std::string, std::string> answered;
  for (check const& c : cases) {
    std::string const answer = http(
        std::string("ajax.htm?action=dialplan_test&dialplan=Default%20Dialplan&input=") + c.number);
    EXPECT_NE(answer.find("<ResultSet>"), std::string::npos) << c.number << ": " << answer;
    // The label of a trunk entry is the trunk's name; "-" has a label of
    // its own, which names no trunk.
    std::string const label = element(answer, "trunk");
    answered[c.number] = label == "carrier" || label == "backup" ? label : "";
    if (std::string(c.number) == "75551003") {
      EXPECT_NE(answer.find("<output />"), std::string::npos) << answer;
    }
    call(c.number);
  }
  std::ofstream(stop) << "stop";
  gw.join();
  // Which trunk each number's call reached.
  std::map<std::string, std::string> reached;
  size_t at = 0;
  while ((at = seen.find("invite ", at)) != std::string::npos) {
    size_t const eol = seen.find('\n', at);
    std::string const line = seen.substr(at + 7, eol - at - 7);
    std::string const host = line.substr(0, line.find(' '));
    std::string const user = line.substr(line.find(' ') + 1);
    reached[user] = trunk_at.count(host) ? trunk_at[host] : host;
    at = eol;
  }
  for (check const& c : cases) {
    std::string const dialled = std::string(c.number).substr(1);  // the replacement drops the digit
    std::string const got = reached.count(dialled) ? reached[dialled] : "";
    EXPECT_EQ(answered[c.number], c.trunk) << c.number;
    EXPECT_EQ(got, answered[c.number]) << c.number << "\n" << seen;
  }
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// The plan and trunk pages in headless Chromium: a plan made and filled
// row by row is on disk and on the page, its test box names the trunk, a
// trunk's setting saved from its page keeps the password, the re-register
// link makes a REGISTER reach a python3 registrar, and a user is refused
// the plan page.
TEST_F(web_templates_dialplan_program, plan_and_trunk_pages_in_chromium) {
  if (!testing_browser::browser_present()) GTEST_SKIP() << "needs chromium, chromedriver, selenium";
  fixture& f = p->f;
  std::string const id = std::to_string(p->provider);
  std::string registrar;
  std::thread sink([&] {
    registrar = run(f.ns.exec() + "timeout 200 python3 " + VANTREL_TEST_DATA +
                    "/admin/trunk_registrar.py 5091 tuser 'T-pass 7' 180 2>&1");
  });
  std::string const profile = f.base.path + "/plan-profile";
  mkdir(profile.c_str(), 0700);
  std::string const out =
      run("timeout 240 " + f.ns.exec() + "env HOME=" + f.base.path + " /usr/bin/python3 " +
          VANTREL_SOURCE_DIR + "/tests/web/templates/dialplan_browser.py " + profile +
          " http://127.0.0.1:8080 " + id + " 2>&1");
  // The sink gives up on its own when no REGISTER came.
  sink.join();
  EXPECT_NE(out.find("entry 100 carrier 9*\nentry 110 backup 8*\n"), std::string::npos) << out;
  EXPECT_NE(out.find("test carrier|sip:5551234@127.0.0.2:5080"), std::string::npos) << out;
  EXPECT_NE(out.find("saved\nreregistered\n"), std::string::npos) << out;
  EXPECT_NE(out.find("plan 403"), std::string::npos) << out;
  EXPECT_EQ(out.find("console "), std::string::npos) << out;
  EXPECT_NE(registrar.find("accepted tuser"), std::string::npos) << registrar;
  EXPECT_NE(program_logs(f.dir).find("Web interface triggered reregistration of trunk " + id),
            std::string::npos);
  login_tables_of(f.dir, [&] {
    int const plan = tables::dial_plan.find2("domain", "1", "name", "Browser plan");
    ASSERT_NE(plan, 0);
    std::string entries;
    for (int e : tables::dial_plan_entry.search("id", str(std::to_string(plan).c_str()),
                                                table_max_row_id, 0, false)) {
      int const trunk = tables::dial_plan_entry.get(e, "trunk").to_int();
      entries += std::string(tables::dial_plan_entry.get(e, "preference").view()) + " " +
                 std::string(tables::trunks.get(trunk, "name").view()) + " " +
                 std::string(tables::dial_plan_entry.get(e, "pattern").view()) + "\n";
    }
    EXPECT_EQ(entries, "100 carrier 9*\n110 backup 8*\n");
    EXPECT_EQ(std::string(tables::trunks.get(p->provider, "reg_display").view()), "Front desk");
    EXPECT_EQ(std::string(tables::trunks.get(p->provider, "reg_pass").view()), "T-pass 7");
  });
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
