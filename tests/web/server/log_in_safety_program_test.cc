// The log-in in hostile hands, on the running program with curl in a
// private network namespace (192.0.2.10 on `lo` stands for another
// machine; every byte stays on `lo`):
// - the first log-in: with no administrator password the empty one opens
//   only from loopback (not through a proxy); from elsewhere only the
//   one-time password the program printed on its console and keeps in a
//   0600 file until it is used (never in a log); either log-in lands on the
//   page that asks for a password; an empty one cannot be set again over
//   REST or the form;
// - the session id changes at log-in, the cookie carries HttpOnly and
//   SameSite (and Secure over HTTPS); the log-in page stores no session;
//   20,000 anonymous requests for it leave the session count and the
//   resident size flat; a 50 MB body gets 413 before it is sent;
// - a proxied request from a trusted address gets no administrator rights
//   by that address (SOAP, JSON);
// - a stay-logged-in cookie built from pbx.xml's stored hash gets the
//   log-in page; a real one (server-issued) is revoked by log-out and by a
//   password change;
// - ten wrong administrator passwords in a row are held back, logged and
//   counted like anybody's (the address is blocked);
// - a domain administrator asking for another tenant's account, list,
//   download or event by id or name gets nothing of it;
// - a domain administrator's refused template save leaves the stored page
//   unchanged; a tenant's own page reaches the system administrator only
//   with a policy that runs no script of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

std::string const local_url = "http://127.0.0.1:8080";
// Another machine's address on `lo` of the namespace.
std::string const other_ip = "192.0.2.10";
std::string const other_url = "http://192.0.2.10:8080";

// The server of one suite, on a login configuration, with 192.0.2.10 on lo.
struct safety_server {
  fixture f;
  std::unique_ptr<server_process> server;
  int next = 0;

  explicit safety_server(std::string const& pw_pass) {
    if (!f.ns.usable()) return;
    write_login_configuration(f.dir, pw_pass, "600");
    login_tables_of(f.dir, [] {
      add_login_admin("ladmin", "1", "lpw");
      // pbx.example's 100 with a name and a MAC to look for.
      int const alias =
          tables::user_alias.find2(str("name"), str("100"), str("domain"), str("2"));
      int const row = tables::users.get(tables::user_alias.get(alias, "user").to_int(), "id").to_int();
      tables::extensions.set(row, "first_name", "Foreigner");
      tables::extensions.set(row, "mac", "0004f2aabbcc");
      tables::extensions.write_row(row, false);
      // A recording of pbx.example.
      int const rec = tables::recs.create_row(false);
      tables::recs.set(rec, "d", "2");
      tables::recs.set(rec, "f", "recordings/foreign.wav");
      tables::recs.write_row(rec, false);
      ctrl_write_setting(setting::blacklist_attempts, str("10"));
      (void)save_config();
    });
    run(f.ns.exec() + "ip addr add " + other_ip + "/32 dev lo");
    mkdir((f.dir + "/recordings").c_str(), 0700);
    std::ofstream(f.dir + "/recordings/foreign.wav") << "RIFF-foreign-recording";
    // Freed memory leaves at once, so that the resident size shows what
    // the program keeps.
    char const* old = getenv("ASAN_OPTIONS");
    std::string const kept = old ? old : "";
    setenv("ASAN_OPTIONS",
           (kept + (kept.empty() ? "" : ":") +
            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_leaks=0")
               .c_str(),
           1);
    server = std::make_unique<server_process>(f.ns, f.dir);
    if (old) {
      setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  bool up() { return server && f.ns.usable() && wait_listening(f.ns, 8080); }

  // Runs the shell lines in the namespace (in the test's folder); their
  // output.
  std::string sh(std::string const& lines, int seconds = 60) {
    std::string const script = f.base.path + "/step" + std::to_string(++next) + ".sh";
    std::ofstream(script) << "cd " << f.base.path << "\n" << lines;
    return run("timeout " + std::to_string(seconds) + " " + f.ns.exec() + "sh " + script +
               " 2>&1");
  }

  // Logs in with the form into the cookie jar; the answer's head.
  std::string log_in(std::string const& jar, std::string const& form,
                     std::string const& options = "", std::string const& url = local_url) {
    return sh("curl -s -m 20 " + options + " -c " + jar + " -b " + jar + " -D - -o /dev/null --data '" +
              form + "' '" + url + "/login.htm'\n");
  }
  // A page with the jar's session: its body.
  std::string page(std::string const& jar, std::string const& path,
                   std::string const& options = "") {
    return sh("curl -s -m 20 " + options + " -b " + jar + " -c " + jar + " '" + local_url + "/" +
              path + "'\n");
  }
  std::string logs() { return program_logs(f.dir) + f.output(); }
};

bool has(std::string const& text, std::string const& part) {
  return text.find(part) != std::string::npos;
}

std::string header_of(std::string const& head, std::string const& name) {
  return login_header_line(head, name);
}

std::string status_of(std::string const& head) { return login_first_line(head); }

// ---- no administrator password yet ------------------------------------------

struct first_login_server : safety_server {
  first_login_server() : safety_server("") {}
};

class web_server_first_login_program : public shared_server_suite<first_login_server> {};

// The one-time password from the console line.
std::string one_time_password(std::string const& console) {
  std::string const mark = "one-time password ";
  size_t const at = console.find(mark);
  if (at == std::string::npos) return "";
  size_t const from = at + mark.size();
  size_t end = from;
  while (end < console.size() && isalnum(static_cast<unsigned char>(console[end]))) end++;
  return console.substr(from, end - from);
}

TEST_F(web_server_first_login_program, empty_password_from_loopback_one_time_password_elsewhere) {
  safety_server& p = *server_;
  std::string const file = p.f.dir + "/first_admin_password";
  std::string const otp = one_time_password(p.f.output());
  ASSERT_EQ(otp.size(), 16u) << p.f.output();
  EXPECT_EQ(read_file(file), otp + "\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // From loopback the empty password opens and leads to the password page.
  std::string const local = p.log_in("local.jar", "login=1&login_account=admin&login_password=");
  EXPECT_EQ(status_of(local), "HTTP/1.1 302 Moved Temporarily") << local;
  EXPECT_EQ(header_of(local, "Location"), "reg_password.htm") << local;
  EXPECT_NE(p.page("local.jar", "reg_password.htm").find("data-page=\"reg_password.htm\""),
            std::string::npos);

  // Through a proxy, loopback is nobody's address.
  std::string const proxied = p.log_in("proxied.jar", "login=1&login_account=admin&login_password=",
                                       "-H 'X-Forwarded-For: 198.51.100.7'");
  EXPECT_EQ(status_of(proxied), "HTTP/1.1 200 Ok") << proxied;

  // From elsewhere: not the empty password, not a wrong one; the one-time
  // password once.
  std::string const opts = "--interface " + other_ip;
  std::string const empty =
      p.log_in("other1.jar", "login=1&login_account=admin&login_password=", opts, other_url);
  EXPECT_EQ(status_of(empty), "HTTP/1.1 200 Ok") << empty;
  std::string const once = p.log_in("other2.jar", "login=1&login_account=admin&login_password=" + otp,
                                    opts, other_url);
  EXPECT_EQ(status_of(once), "HTTP/1.1 302 Moved Temporarily") << once;
  EXPECT_EQ(header_of(once, "Location"), "reg_password.htm") << once;
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "the used password's file stays";
  std::string const twice = p.log_in("other3.jar", "login=1&login_account=admin&login_password=" + otp,
                                     opts, other_url);
  EXPECT_EQ(status_of(twice), "HTTP/1.1 200 Ok") << twice;

  // No log holds the one-time password.
  EXPECT_FALSE(has(program_logs(p.f.dir), otp));

  // The password page sets one; an empty one is never stored again.
  p.sh("curl -s -m 20 -b other2.jar -o /dev/null --interface " + other_ip +
       " --data 'save=1&pw_pass=n3w-Secret' '" + other_url + "/reg_password.htm'\n");
  std::string const stored = p.sh("grep -o '<pw_pass>[^<]*' " + p.f.dir + "/pbx.xml\n");
  EXPECT_EQ(stored, "<pw_pass>" + std::string(md5_hex(str("n3w-Secret")).view()) + "\n");
  p.sh("curl -s -m 20 -b other2.jar -o /dev/null --interface " + other_ip +
       " --data 'save=1&pw_pass=' '" + other_url + "/reg_settings.htm'\n");
  std::string const rest = p.sh("curl -s -m 20 -b other2.jar -D - -o /dev/null --interface " +
                                other_ip + " -X PUT -H 'Content-Type: application/json' " +
                                "--data '{\"pw_pass\":\"\"}' '" + other_url + "/rest/system/config'\n");
  EXPECT_EQ(p.sh("grep -o '<pw_pass>[^<]*' " + p.f.dir + "/pbx.xml\n"), stored) << rest;
  // Now the empty password opens nothing, not even from loopback.
  std::string const after = p.log_in("after.jar", "login=1&login_account=admin&login_password=");
  EXPECT_EQ(status_of(after), "HTTP/1.1 200 Ok") << after;
}

TEST_F(web_server_first_login_program, new_session_id_at_log_in_with_cookie_flags) {
  safety_server& p = *server_;
  // The log-in page hands out no cookie and stores no session.
  std::string const page = p.sh("curl -s -m 20 -D - -o /dev/null '" + local_url + "/login.htm'\n");
  EXPECT_EQ(status_of(page), "HTTP/1.1 200 Ok");
  EXPECT_EQ(header_of(page, "Set-Cookie"), "") << page;
  // A chosen id is never the session's.
  std::string const chosen = "attackerchosen000001";
  std::string const head = p.sh("curl -s -m 20 -D - -o /dev/null -H 'Cookie: session=" + chosen +
                                "' --data 'login=1&login_account=100&login_password=pw100' '" +
                                local_url + "/login.htm'\n");
  EXPECT_EQ(status_of(head), "HTTP/1.1 302 Moved Temporarily") << head;
  std::string const cookie = header_of(head, "Set-Cookie");
  EXPECT_EQ(cookie.rfind("session=", 0), 0u) << head;
  std::string const id = cookie.substr(8, cookie.find(';') - 8);
  EXPECT_EQ(id.size(), 20u) << cookie;
  EXPECT_NE(id, chosen);
  EXPECT_TRUE(has(cookie, "; Path=/") && has(cookie, "; HttpOnly") && has(cookie, "; SameSite=Lax"))
      << cookie;
  EXPECT_FALSE(has(cookie, "Secure")) << cookie;
  // The new id is the session; the chosen one is not.
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: session=" + id + "' '" + local_url + "/'\n")),
            "usr_index.htm");
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: session=" + chosen + "' '" + local_url +
                               "/'\n")),
            "login.htm");
  // Over HTTPS the cookie is Secure too.
  std::string const secure = p.sh("curl -s -k -m 20 -D - -o /dev/null --data "
                                  "'login=1&login_account=100&login_password=pw100' "
                                  "'https://127.0.0.1:8443/login.htm'\n");
  EXPECT_TRUE(has(header_of(secure, "Set-Cookie"), "; Secure")) << secure;
}

long resident_kib_of(pid_t pid) {
  std::string const status = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t const at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// "Sessions: N" of the status page as the global administrator sees it.
int session_count_shown(safety_server& p) {
  std::string const jar = "count" + std::to_string(p.next) + ".jar";
  p.log_in(jar, "login=1&login_account=200@localhost&login_password=same");
  std::string const page = p.page(jar, "reg_status.htm");
  size_t const at = page.find("Sessions: ");
  p.page(jar, "logout.htm");
  return at == std::string::npos ? -1 : std::atoi(page.c_str() + at + 10);
}

// Many requests for the log-in page over few connections (python3, keep
// alive), from a loopback address of their own.
std::string anonymous_gets(int count) {
  return "python3 - <<'EOF'\n"
         "import http.client\n"
         "done = 0\n"
         "while done < " + std::to_string(count) + ":\n"
         "    c = http.client.HTTPConnection('127.0.0.1', 8080, timeout=20, source_address=('127.0.0.5', 0))\n"
         "    for i in range(500):\n"
         "        c.request('GET', '/login.htm')\n"
         "        r = c.getresponse()\n"
         "        r.read()\n"
         "        done += 1\n"
         "    c.close()\n"
         "print('done', done)\n"
         "EOF\n";
}

TEST_F(web_server_first_login_program, anonymous_requests_leave_sessions_and_memory_flat) {
  safety_server& p = *server_;
  ASSERT_EQ(p.sh(anonymous_gets(2000), 120), "done 2000\n");
  int const sessions_before = session_count_shown(p);
  long const before = resident_kib_of(p.server->pid());
  ASSERT_EQ(p.sh(anonymous_gets(20000), 600), "done 20000\n");
  int const sessions_after = session_count_shown(p);
  long const after = resident_kib_of(p.server->pid());
  EXPECT_LE(sessions_after, sessions_before) << sessions_before << " " << sessions_after;
  EXPECT_LT(after - before, 8 * 1024) << before << " kiB, then " << after << " kiB";

  // A body above the limit is refused before it is sent (curl waits for
  // "100 Continue" first).
  std::string const big = p.sh("head -c 50000000 /dev/zero > big.bin\n"
                               "curl -s -m 30 -o /dev/null -w '%{http_code} %{size_upload}' "
                               "--data-binary @big.bin '" + local_url + "/login.htm'\nrm -f big.bin\n");
  EXPECT_EQ(big.substr(0, 4), "413 ") << big;
  EXPECT_LT(std::atof(big.substr(4).c_str()), 1e6) << big;
}

// SOAP and JSON from the trusted loopback address: with a proxy's header
// no rights by the address.
TEST_F(web_server_first_login_program, proxied_requests_get_no_rights_by_address) {
  safety_server& p = *server_;
  std::string const envelope =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><DBGet><Table>domains</Table><Index>1</Index><Column><Name>name</Name></Column>"
      "</DBGet></soap:Body></soap:Envelope>";
  std::ofstream(p.f.base.path + "/get.xml") << envelope;
  std::string const soap = "curl -s -m 20 -H 'Content-Type: text/xml' --data-binary @get.xml ";
  EXPECT_TRUE(has(p.sh(soap + "'" + local_url + "/soap'\n"), "<Value>localhost</Value>"));
  for (char const* header : {"X-Forwarded-For: 198.51.100.7", "X-Real-IP: 198.51.100.7",
                             "Forwarded: for=198.51.100.7"}) {
    std::string const answer = p.sh(soap + "-H '" + header + "' '" + local_url + "/soap'\n");
    EXPECT_FALSE(has(answer, "localhost")) << header << " " << answer;
  }
  std::string const json = "curl -s -m 20 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' ";
  EXPECT_EQ(p.sh(json + "-H 'X-Forwarded-For: 198.51.100.7' --data "
                 "'{\"action\":\"create-domain\",\"name\":\"proxied.example\"}' '" + local_url + "/json'\n"),
            "404");
  EXPECT_EQ(p.sh("ls " + p.f.dir + "/domain_alias | xargs -I{} cat " + p.f.dir +
                 "/domain_alias/{} | grep -c proxied.example\n"),
            "0\n");
}

// ---- a stored administrator password ----------------------------------------

struct stored_password_server : safety_server {
  stored_password_server() : safety_server(std::string(md5_hex(str("adminpw")).view())) {}
};

class web_server_log_in_safety_program : public shared_server_suite<stored_password_server> {};

TEST_F(web_server_log_in_safety_program, forged_and_revoked_remember_cookies) {
  safety_server& p = *server_;
  std::string const stored = std::string(md5_hex(str("adminpw")).view());
  // Built from the stored hash, with an id of the attacker's choosing.
  std::string const id = "forgedadminsession01";
  std::string const forged = "session=" + id + "-admin-administrator-" +
                             std::string(md5_hex(str(("admin:" + stored + ":" + id).c_str())).view());
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: " + forged + "' '" + local_url + "/'\n")),
            "login.htm");
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: session=" + id + "' '" + local_url +
                               "/reg_status.htm'\n")),
            "login.htm");

  // A real one: issued at a remembered log-in, it brings the log-in back
  // (under a new id: the old session gone, as after a restart) until the
  // log-out.
  auto remembered = [&](std::string const& form) {
    std::string const head = p.log_in("r" + std::to_string(p.next) + ".jar", form + "&login_cookie=true");
    std::string const cookie = header_of(head, "Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  };
  auto elsewhere = [](std::string const& cookie) {
    // The same token under an id no session has.
    size_t const dash = cookie.find('-');
    return "session=restoredelsewhere001" + cookie.substr(dash);
  };
  std::string const user = remembered("login=1&login_account=100&login_password=pw100");
  ASSERT_GT(std::count(user.begin(), user.end(), '-'), 2) << user;
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: " + elsewhere(user) + "' '" + local_url + "/'\n")),
            "usr_index.htm");
  p.sh("curl -s -m 20 -o /dev/null -H 'Cookie: " + user + "' '" + local_url + "/logout.htm'\n");
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: " + elsewhere(user) + "' '" + local_url + "/'\n")),
            "login.htm");

  // A password change revokes it too.
  std::string const admin = remembered("login=1&login_account=admin&login_password=adminpw");
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: " + elsewhere(admin) + "' '" + local_url +
                               "/reg_index.htm'\n")),
            "reg_index.htm");
  p.sh("curl -s -m 20 -o /dev/null -H 'Cookie: " + admin + "' --data 'save=1&pw_pass=adminpw2' '" +
       local_url + "/reg_settings.htm'\n");
  EXPECT_EQ(login_page_of(p.sh("curl -s -L -m 20 -H 'Cookie: " + elsewhere(admin) + "' '" + local_url +
                               "/reg_index.htm'\n")),
            "login.htm");
  // The token is stored hashed: pbx.xml and the folder hold no token.
  std::string const token = admin.substr(admin.rfind('-') + 1);
  EXPECT_EQ(p.sh("grep -rl '" + token + "' " + p.f.dir + " | wc -l\n"), "0\n");
  // Put the password back for the other tests.
  std::string const back = p.log_in("back.jar", "login=1&login_account=admin&login_password=adminpw2");
  p.sh("curl -s -m 20 -o /dev/null -b back.jar --data 'save=1&pw_pass=adminpw' '" + local_url +
       "/reg_settings.htm'\n");
}

TEST_F(web_server_log_in_safety_program, wrong_administrator_passwords_held_back_and_counted) {
  safety_server& p = *server_;
  // Ten at once from 127.0.0.3: each answer is held back five seconds.
  std::string lines;
  for (int i = 0; i < 10; i++) {
    lines += "curl -s -m 30 --interface 127.0.0.3 -o /dev/null -w '%{http_code} %{time_total}\\n' "
             "--data 'login=1&login_account=admin&login_password=guess" + std::to_string(i) + "' '" +
             local_url + "/login.htm' > guess" + std::to_string(i) + ".txt &\n";
  }
  p.sh(lines + "wait\n", 60);
  for (int i = 0; i < 10; i++) {
    std::string const answer = read_file(p.f.base.path + "/guess" + std::to_string(i) + ".txt");
    EXPECT_EQ(answer.substr(0, 4), "200 ") << answer;
    EXPECT_GE(std::atof(answer.substr(4).c_str()), 4.9) << answer;
  }
  // Counted: the address is blocked now.
  EXPECT_EQ(p.sh("curl -s -m 5 --interface 127.0.0.3 -o /dev/null -w '%{http_code}' '" + local_url +
                 "/login.htm'\n"),
            "000");
  std::string const logs = wait_login_logged(p.f.dir, {"Login attempt with wrong password from IP address 127.0.0.3",
                                                       "Rejecting blacklisted IP address 127.0.0.3"});
  EXPECT_NE(logs.find("Login attempt with wrong password from IP address 127.0.0.3"), std::string::npos);
  // An unknown name and a user's wrong password alike (from 127.0.0.4).
  std::string const held = p.sh(
      "curl -s -m 30 --interface 127.0.0.4 -o /dev/null -w '%{time_total} ' --data "
      "'login=1&login_account=nobody&login_password=x' '" + local_url + "/login.htm'\n"
      "curl -s -m 30 --interface 127.0.0.4 -o /dev/null -w '%{time_total}' --data "
      "'login=1&login_account=100&login_password=x' '" + local_url + "/login.htm'\n");
  EXPECT_GE(std::atof(held.c_str()), 4.9) << held;
  EXPECT_GE(std::atof(held.substr(held.find(' ') + 1).c_str()), 4.9) << held;
}

// The row id of the account `name` of the domain (1 localhost, 2 pbx.example).
int account_id(std::string const& dir, char const* name, char const* domain) {
  int account = 0;
  login_tables_of(dir, [&] {
    int const alias = tables::user_alias.find2(str("name"), str(name), str("domain"), str(domain));
    account = tables::user_alias.get(alias, "user").to_int();
  });
  return account;
}

TEST_F(web_server_log_in_safety_program, domain_administrator_keeps_to_its_domain) {
  safety_server& p = *server_;
  // ladmin of localhost; pbx.example's extension 100 with a name and MAC.
  int const foreign = account_id(p.f.dir, "100", "2");
  ASSERT_NE(foreign, 0);
  p.log_in("ladmin.jar", "login=1&login_account=ladmin&login_password=lpw");
  // The account page by id: nothing of it.
  std::string const account = p.page("ladmin.jar", "dom_account.htm?id=" + std::to_string(foreign));
  EXPECT_TRUE(has(account, "data-page=\"dom_account.htm\"")) << account;
  EXPECT_FALSE(has(account, "Foreigner") || has(account, "0004f2aabbcc")) << account;
  // An account of the other domain by its name (pbx.example alone has the
  // hunt group +19785550100): unknown.
  EXPECT_EQ(p.page("ladmin.jar", "ajax.htm?action=get_user_id&user=%2B19785550100"), "");
  EXPECT_EQ(p.page("ladmin.jar", "ajax.htm?action=get_user_type&user=%2B19785550100"), "");
  // The websocket's state document follows the session's "id": not the
  // other tenant's account after that page.
  std::string const event = p.sh(
      "python3 - <<'EOF'\n"
      "import socket, base64, os\n"
      "jar = open('ladmin.jar').read().split()\n"
      "sid = jar[jar.index('session') + 1]\n"
      "s = socket.create_connection(('127.0.0.1', 8080), timeout=5)\n"
      "key = base64.b64encode(os.urandom(16)).decode()\n"
      "s.sendall(('GET /ws HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n'\n"
      "           'Sec-WebSocket-Key: %s\\r\\nSec-WebSocket-Version: 13\\r\\nCookie: session=%s\\r\\n\\r\\n' % (key, sid)).encode())\n"
      "head = b''\n"
      "while b'\\r\\n\\r\\n' not in head: head += s.recv(1)\n"
      "msg = b'{\"action\":\"get-users\"}'\n"
      "mask = os.urandom(4)\n"
      "s.sendall(bytes([0x81, 0x80 | len(msg)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(msg)))\n"
      "out = b''\n"
      "try:\n"
      "    while True:\n"
      "        d = s.recv(65536)\n"
      "        if not d: break\n"
      "        out += d\n"
      "except socket.timeout:\n"
      "    pass\n"
      "print(out[2:].decode('utf-8', 'replace'))\n"
      "EOF\n");
  EXPECT_TRUE(has(event, "{")) << event;
  EXPECT_FALSE(has(event, "Foreigner") || has(event, "pbx.example")) << event;
  // A download of the other tenant's account (its quality graph, for the
  // account the page opened): nothing.
  std::string const graph = p.sh("curl -s -m 20 -b ladmin.jar -o /dev/null -w '%{http_code} %{content_type}' '" +
                                 local_url + "/mos.bmp'\n");
  EXPECT_EQ(graph.find("image/bmp"), std::string::npos) << graph;
  // Another tenant's recording by its row: nothing.
  EXPECT_FALSE(has(p.page("ladmin.jar", "playrec.wav?file=1"), "RIFF-foreign-recording"));
}

TEST_F(web_server_log_in_safety_program, refused_template_save_changes_nothing) {
  safety_server& p = *server_;
  p.log_in("dadmin.jar", "login=1&login_account=dadmin&login_password=dpw", "-H 'Host: pbx.example'");
  std::string const script = "<script>window.x=1</script>";
  // The administrators' template page refuses the domain administrator:
  // 403, and nothing is stored.
  std::string const refused = p.sh("curl -s -m 20 -b dadmin.jar -H 'Host: pbx.example' -D - -o /dev/null "
                                   "--data-urlencode 'templates=1' --data-urlencode 'page=dom_index.htm' "
                                   "--data-urlencode 'content=" + script + "' '" + local_url +
                                   "/reg_templates.htm'\n");
  EXPECT_EQ(status_of(refused), "HTTP/1.1 403 Permission Denied") << refused;
  EXPECT_EQ(p.sh("grep -rl 'window.x=1' " + p.f.dir + "/webpages 2>/dev/null | wc -l\n"), "0\n");
  // Its own page (a domain administrator may keep templates of its
  // domain): the system administrator sees it as that tenant's page under
  // a policy that runs no script of its own.
  p.sh("curl -s -m 20 -b dadmin.jar -H 'Host: pbx.example' -o /dev/null "
       "--data-urlencode 'templates=1' --data-urlencode 'page=dom_index.htm' "
       "--data-urlencode 'content=<html><body data-page=\"dom_index.htm\">" + script +
       "</body></html>' '" + local_url + "/dom_index.htm'\n");
  EXPECT_EQ(p.sh("grep -rl 'window.x=1' " + p.f.dir + "/webpages 2>/dev/null | wc -l\n"), "1\n");
  p.log_in("admin.jar", "login=1&login_account=admin&login_password=adminpw");
  std::string const shown = p.sh("curl -s -m 20 -b admin.jar -D - '" + local_url +
                                 "/dom_index.htm?gotodomain=2'\ncurl -s -m 20 -b admin.jar -D - '" +
                                 local_url + "/dom_index.htm'\n");
  size_t const second = shown.rfind("HTTP/1.1");
  ASSERT_NE(second, std::string::npos) << shown;
  std::string const last = shown.substr(second);
  EXPECT_TRUE(has(last, script)) << last;
  EXPECT_TRUE(has(header_of(last, "Content-Security-Policy"), "script-src 'self'")) << last;
  // The tenant's script file never reaches the administrator.
  p.sh("curl -s -m 20 -b dadmin.jar -H 'Host: pbx.example' -o /dev/null "
       "--data-urlencode 'templates=1' --data-urlencode 'page=script.js' "
       "--data-urlencode 'content=window.x=1' '" + local_url + "/dom_index.htm'\n");
  EXPECT_FALSE(has(p.page("admin.jar", "script.js"), "window.x=1"));
}

}  // namespace
}  // namespace vantrel
