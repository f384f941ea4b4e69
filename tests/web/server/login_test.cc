// Log-in, log-out, the restore of a remembered session, the one-shot
// administrator post and Basic-credential pages, through the dispatcher on
// a loopback connection. The page server and the form handler are
// recorders; the settings writer is a recorder installed over admin's.
#include "web/server/login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "crypto/digest.h"
#include "foundation/encoding.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/dispatcher.h"
#include "web/server/hooks.h"
#include "web/server/remembered_logins.h"
#include "web/server/responses.h"
#include "web/server/web_auth.h"
#include "web/templates/users_csv.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::set_ext;
using testing_web::s;

std::vector<std::string> asked;

void record_login_page(http_request& c, str const& name, str const&, int, int) {
  std::string line = "page " + s(name);
  if (session_exists(c.session_id)) {
    session const& ses = get_session(c.session_id);
    line += " type=" + std::to_string(ses.type);
    auto const wrong = ses.variables.find(str("wrong_password"));
    if (wrong != ses.variables.end() && !wrong->second.empty()) line += " wrong=" + s(wrong->second);
    // The log-in page names what may be fetched before a log-in.
  }
  asked.push_back(line);
  c.body_parts.push_back(str("page"));
  send_ok_with_cookie(c, str("text/html"));
}

void record_login_post(http_request& c, str const& path) {
  session const& ses = get_session(c.session_id);
  std::string line = "post " + s(path) + " type=" + std::to_string(ses.type);
  for (char const* v : {"domain", "id", "ext", "type"}) {
    auto const it = ses.variables.find(str(v));
    if (it != ses.variables.end()) line += std::string(" ") + v + "=" + s(it->second);
  }
  asked.push_back(line);
  send_status_response(c, 200, str("Ok"), str(), str());
}

void record_login_setting(int account, str const& name, str const& value) {
  asked.push_back("setting " + std::to_string(account) + " " + s(name) + "=" + s(value));
}

std::string login_header(std::string const& answer, std::string const& name) {
  size_t const at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  size_t const from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

std::string url_encoded(std::string const& text) {
  std::string out;
  for (char c : text) {
    if (c == '=' || c == '+' || c == '/') {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

int long_period() { return 600000; }

std::string login_status(std::string const& answer) { return answer.substr(0, answer.find("\r\n")); }

// The tables of the tests: the default domain "localhost" (1) and
// "pbx.example" (2); extensions 100 and 200 of localhost, 100 of
// pbx.example and the hunt group named +19785550100 there; administrators.
struct login_rows {
  int local = 0, pbx = 0, u100 = 0, u200 = 0, p100 = 0, north = 0;
  login_rows() {
    local = make_domain("localhost");
    pbx = make_domain("pbx.example");
    tables::domains.set(pbx, "prov_pass", "provpw", true);
    u100 = make_account(local, "100");
    set_ext(u100, "web_pass", "pw100");
    tables::users.set(u100, "location", "desk", true);
    u200 = make_account(local, "200");
    set_ext(u200, "web_pass", "same");
    p100 = make_account(pbx, "100");
    set_ext(p100, "web_pass", "pbx100");
    north = make_account(pbx, "+19785550100", "hunts");
    // A name that is also an account's address, with the same password.
    add_admin("200@localhost", "", "same");
    add_admin("ga", "", "gapw");
    add_admin("nopass", "", "");
    add_admin("dadmin", decimal(pbx), "dpw");
    // A domain whose row is gone while a host name still points at it.
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", "9");
    tables::domain_alias.set(alias, "name", "gone.example", true);
    add_admin("dgone", "9", "x");
  }
  static void add_admin(char const* name, str const& domain, char const* password) {
    int const row = tables::admins.create_row(false);
    tables::admins.set(row, "name", name);
    tables::admins.set(row, "domain", domain);
    tables::admins.set(row, "password", password, true);
  }
};

class login_fixture {
 public:
  login_fixture() {
    asked.clear();
    testing_config::start_log_capture();
    web_templates_hook.install(
        {.serve_web_file = record_login_page, .admin_login_finish = admin_login_finish});
    web_forms_hook.install({.post_file = record_login_post});
    testing_web_server::install_web_server_recorders();
    accounts_hooks accounts = accounts_hook.installed();
    accounts.set_account_setting = record_login_setting;
    accounts_hook.install(accounts);
    ctrl_write_setting(setting::languages_web, "en de");
  }
  ~login_fixture() {
    web_templates_hook.reset();
    web_forms_hook.reset();
  }

  // The request through the dispatcher; the answer and the seconds its
  // hold-back had left (0: none).
  struct answer {
    std::string text;
    int held = 0;
  };
  answer ask(std::string const& request) {
    answer a;
    a.text = testing_web::dispatch_now(peer, request, &a.held);
    return a;
  }

  // The log-in form, with a cookie of the id when one is given.
  answer post_form(std::string const& id, std::string const& host, std::string const& form) {
    return ask("POST /login.htm HTTP/1.1\r\nHost: " + host + "\r\n" +
               (id.empty() ? "" : "Cookie: session=" + id + "\r\n") +
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(form.size()) + "\r\n\r\n" + form);
  }

  testing_web::web_env env;
  login_rows r;
  testing_web::web_peer peer;
};

// The session id of an answer's cookie ("" none).
std::string cookie_id(std::string const& answer) {
  std::string const cookie = login_header(answer, "Set-Cookie");
  if (cookie.rfind("session=", 0) != 0) return "";
  size_t const end = cookie.find_first_of("-;", 8);
  return cookie.substr(8, end == std::string::npos ? std::string::npos : end - 8);
}

std::string variable(std::string const& id, char const* name) {
  auto const it = sessions.find(str(id.c_str()));
  if (it == sessions.end()) return "(no session)";
  auto const v = it->second.variables.find(str(name));
  return v == it->second.variables.end() ? "" : s(v->second);
}

int type_of(std::string const& id) {
  auto const it = sessions.find(str(id.c_str()));
  return it == sessions.end() ? -1 : it->second.type;
}

TEST(web_server_login, log_in_form) {
  login_fixture f;
  std::string const admin_md5 = s(md5_hex(str("adminpw")));
  struct row {
    char const* what;
    std::string pw_pass;  // the setting for this row
    std::string host;
    std::string form;
    int type;              // of the session afterwards
    std::string location;  // "" when the log-in page came again
    int held;              // seconds of hold-back
    std::string log;       // a line that must be logged ("" none)
    std::string wrong;     // "wrong_password" afterwards
  } const rows_[] = {
      {"user", "", "127.0.0.1", "login=1&login_account=100&login_password=pw100&usr_link=usr_x.htm", 3,
       "usr_index.htm", 1, "", ""},
      {"user by address", "", "pbx.example", "login=1&login_account=100%40localhost&login_password=pw100",
       3, "usr_index.htm", 1, "", ""},
      // Every failed log-in alike: held back, logged and counted.
      {"user wrong", "", "127.0.0.1", "login=1&login_account=100&login_password=nope", 4, "", 5,
       "Login attempt with wrong password from IP address 127.0.0.1", "true"},
      {"unknown name", "", "127.0.0.1", "login=1&login_account=nobody&login_password=x", 4, "", 5,
       "Login attempt with wrong password from IP address 127.0.0.1", "true"},
      {"no name", "", "127.0.0.1", "login=1&login_account=&login_password=", 4, "", 0, "", ""},
      {"domain admin", "", "pbx.example:8080",
       "login=1&login_account=dadmin&login_password=dpw&dom_link=dom_y.htm", 2, "dom_y.htm", 1, "", ""},
      {"domain admin wrong", "", "pbx.example", "login=1&login_account=dadmin&login_password=dp", 4,
       "", 5, "Login attempt with wrong password from IP address 127.0.0.1", "true"},
      {"deleted domain", "", "127.0.0.1", "login=1&login_account=dgone%40gone.example&login_password=x",
       4, "", 5, "Login attempt for dgone@gone.example on domain that does not exist", "true"},
      // Without a stored password the empty one opens from this machine and
      // leads to the password page.
      {"system administrator, no password", "", "127.0.0.1", "login=1&login_account=admin", 0,
       "reg_password.htm", 1, "Administrator logged in from IP address 127.0.0.1, session ", ""},
      {"system administrator, empty password refused", admin_md5, "127.0.0.1",
       "login=1&login_account=admin", 4, "", 5,
       "Login attempt with wrong password from IP address 127.0.0.1", "true"},
      {"system administrator, wrong password", admin_md5, "127.0.0.1",
       "login=1&login_account=admin&login_password=guess", 4, "", 5,
       "Login attempt with wrong password from IP address 127.0.0.1", "true"},
      {"system administrator, stored password", admin_md5, "127.0.0.1",
       "login=1&login_account=admin&login_password=adminpw&reg_link=reg_z.htm", 0, "reg_z.htm", 1, "",
       ""},
      {"global administrator", "", "127.0.0.1", "login=1&login_account=ga&login_password=gapw", 1,
       "reg_index.htm", 1, "Administrator ga logged in from 127.0.0.1 (session=", ""},
      {"global administrator without password", "", "127.0.0.1",
       "login=1&login_account=nopass&login_password=", 4, "", 5, "", "true"},
      // The administrator log-in ends the step: no user session of the
      // account of the same address.
      {"global administrator named like an account", "", "127.0.0.1",
       "login=1&login_account=200%40localhost&login_password=same", 1, "reg_index.htm", 1, "", ""},
      {"+1 and extension", "", "127.0.0.1",
       "login=1&login_account=978-555-0100&login_extension=100&login_password=pbx100", 3,
       "usr_index.htm", 1, "", ""},
      // Start pages that would leave this server are replaced.
      {"start page with scheme", "", "pbx.example",
       "login=1&login_account=dadmin&login_password=dpw&dom_link=http%3A%2F%2Fx.example%2F", 2,
       "dom_index.htm", 1, "", ""},
      {"start page of another host", "", "127.0.0.1",
       "login=1&login_account=ga&login_password=gapw&reg_link=%2F%2Fx.example", 1, "reg_index.htm", 1,
       "", ""},
      {"start page with a blank", "", "pbx.example",
       "login=1&login_account=dadmin&login_password=dpw&dom_link=+%2F%2Fx.example", 2, "dom_index.htm",
       1, "", ""},
      {"start page with a backslash", "", "127.0.0.1",
       "login=1&login_account=ga&login_password=gapw&reg_link=%5C%5Cx.example", 1, "reg_index.htm", 1,
       "", ""},
      {"start page with a query", "", "127.0.0.1",
       "login=1&login_account=ga&login_password=gapw&reg_link=reg_x.htm%3Fa%3Db%3Ac", 1,
       "reg_x.htm?a=b:c", 1, "", ""},
  };
  std::vector<std::string> ids;
  for (row const& r : rows_) {
    ctrl_write_setting(setting::pw_pass, str(r.pw_pass.c_str()));
    testing_config::start_log_capture();
    size_t const stored = sessions.size();
    // No session before the log-in: the form comes without a cookie.
    auto const a = f.post_form("", r.host, r.form);
    std::string const id = cookie_id(a.text);
    ids.push_back(id);
    EXPECT_EQ(type_of(id), r.location.empty() ? -1 : r.type) << r.what;
    EXPECT_EQ(sessions.size(), stored + (r.location.empty() ? 0 : 1)) << r.what;
    EXPECT_EQ(login_header(a.text, "Location"), r.location) << r.what;
    EXPECT_EQ(a.held, r.held) << r.what;
    if (r.location.empty()) {
      EXPECT_EQ(login_status(a.text), "HTTP/1.1 200 Ok") << r.what;
      EXPECT_EQ(asked.back(), "page login.htm type=4" + (r.wrong.empty() ? "" : " wrong=" + r.wrong))
          << r.what;
      EXPECT_EQ(id, "") << r.what;
    } else {
      EXPECT_EQ(id.size(), 20u) << r.what;
      EXPECT_EQ(variable(id, "wrong_password"), r.wrong) << r.what;
      // The password stays out of the page variables.
      EXPECT_EQ(variable(id, "login_password"), "") << r.what;
    }
    if (!r.log.empty()) {
      EXPECT_TRUE(testing_config::logged(r.log)) << r.what;
    }
  }
  // The user's session.
  std::string const& user = ids[0];
  EXPECT_EQ(variable(user, "id"), decimal(f.r.u100).c_str());
  EXPECT_EQ(variable(user, "domain"), decimal(f.r.local).c_str());
  EXPECT_EQ(variable(user, "location"), "desk");
  EXPECT_EQ(variable(user, "lang"), "en");
  EXPECT_EQ(variable(user, "login_name"), "100");
  EXPECT_EQ(variable(user, "usr_link"), "usr_x.htm");
  EXPECT_EQ(variable(ids[16], "dom_link"), "dom_index.htm");
  EXPECT_EQ(variable(ids[5], "domain"), decimal(f.r.pbx).c_str());
  EXPECT_EQ(variable(ids[8], "ip"), "127.0.0.1");
  EXPECT_EQ(variable(ids[15], "id"), decimal(f.r.p100).c_str());
  EXPECT_EQ(variable(ids[15], "login_name"), "100@pbx.example");
  // Logs name sessions by their tag only.
  for (std::string const& id : ids) {
    if (id.empty()) continue;
    for (std::string const& m : testing_config::logged_messages()) {
      EXPECT_EQ(m.find(id), std::string::npos) << m;
    }
  }
  EXPECT_TRUE(testing_config::logged(s(session_tag(str(ids.back().c_str())))));
}

// The log-in page stores no session and hands out no cookie; a form sent
// with an id the browser brought (or chose) logs in under a new one; the
// cookie is HttpOnly and SameSite.
TEST(web_server_login, no_session_before_the_log_in_and_a_new_id_at_it) {
  login_fixture f;
  auto const page = f.ask("GET /login.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(asked.back(), "page login.htm type=4");
  EXPECT_EQ(login_header(page.text, "Set-Cookie"), "");
  EXPECT_TRUE(sessions.empty());
  std::string const chosen = "chosenbytheattacker1";
  auto const in = f.post_form(chosen, "127.0.0.1", "login=1&login_account=100&login_password=pw100");
  std::string const id = cookie_id(in.text);
  EXPECT_EQ(id.size(), 20u);
  EXPECT_NE(id, chosen);
  EXPECT_EQ(type_of(chosen), -1);
  EXPECT_EQ(type_of(id), session::user);
  EXPECT_EQ(login_header(in.text, "Set-Cookie"),
            "session=" + id + "; Path=/; HttpOnly; SameSite=Lax");
  // A logged-in session that logs in again gets a new id too.
  auto const again = f.post_form(id, "127.0.0.1", "login=1&login_account=100&login_password=pw100");
  std::string const next = cookie_id(again.text);
  EXPECT_EQ(type_of(next), session::user);
  EXPECT_NE(next, id);
  EXPECT_EQ(type_of(id), -1);
}

TEST(web_server_login, remembered_log_in_and_wrong_passwords) {
  login_fixture f;
  ctrl_write_setting(setting::session_timeout, "2");
  int const before = remembered_login_count();
  auto const in =
      f.post_form("", "127.0.0.1", "login=1&login_account=100&login_password=pw100&login_cookie=true");
  std::string const id = cookie_id(in.text);
  ASSERT_EQ(type_of(id), session::user);
  session& ses = sessions[str(id.c_str())];
  EXPECT_EQ(ses.min_timeout, 2592000);
  EXPECT_GT(ses.expiry_timer.seconds_left(), 2591000);
  // The cookie carries a secret the server drew, as long as the setting.
  std::string const cookie = login_header(in.text, "Set-Cookie");
  EXPECT_EQ(cookie.rfind("session=" + id + "-100-user-", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("; Max-Age=2592000"), std::string::npos) << cookie;
  EXPECT_EQ(remembered_login_count(), before + 1);

  std::string const plain =
      cookie_id(f.post_form("", "127.0.0.1", "login=1&login_account=100&login_password=pw100").text);
  EXPECT_LE(sessions[str(plain.c_str())].expiry_timer.seconds_left(), 2);

  // Wrong web passwords of an extension count against the address: the
  // tenth blocks it.
  address_list_hook.install({.period_ms = long_period});
  for (int i = 0; i < 10; i++) {
    f.post_form("", "127.0.0.1", "login=1&login_account=100&login_password=guess");
  }
  EXPECT_EQ(bw_valid_source(str("\x7f\x00\x00\x01", 4), bw_family_web), 0);
  address_list_hook.reset();
}

TEST(web_server_login, allowed_pages_reset_and_log_out) {
  login_fixture f;
  // A log-in session (a logged-in one that visited the log-in page).
  std::string const id = "loginsession00000001";
  session& ses = sessions[str(id.c_str())];
  ses.type = session::login;
  ses.variables[str("allow")] = "help.htm style.css";
  ses.variables[str("langsel")] = "de";
  ses.variables[str("wrong_password")] = "true";
  std::string const cookie = "Cookie: session=" + id + "\r\n";
  f.ask("GET /style.css HTTP/1.1\r\n" + cookie + "\r\n");
  EXPECT_EQ(asked.back(), "page style.css type=4 wrong=true");
  // Any other page meets the log-in step, which without fields shows the
  // log-in page.
  f.ask("GET /usr_index.htm HTTP/1.1\r\n" + cookie + "\r\n");
  EXPECT_EQ(asked.back(), "page login.htm type=4 wrong=true");
  // Visiting the log-in page keeps the language and the failure only.
  f.ask("GET /login.htm HTTP/1.1\r\n" + cookie + "\r\n");
  EXPECT_EQ(variable(id, "allow"), "");
  EXPECT_EQ(variable(id, "langsel"), "de");
  EXPECT_EQ(variable(id, "wrong_password"), "true");

  // Logged in, under a new id.
  std::string const in = cookie_id(f.post_form(id, "127.0.0.1",
                                               "login=1&login_account=100&login_password=pw100&login_cookie=true")
                                       .text);
  ASSERT_EQ(type_of(in), session::user);
  EXPECT_EQ(type_of(id), -1);
  int const remembered = remembered_login_count();
  EXPECT_GE(remembered, 1);
  testing_config::start_log_capture();
  auto const out = f.ask("GET /logout.htm HTTP/1.1\r\nCookie: session=" + in + "\r\n\r\n");
  EXPECT_EQ(login_header(out.text, "Location"), "login.htm");
  // The cookie is emptied and the remembered log-in forgotten.
  EXPECT_EQ(login_header(out.text, "Set-Cookie"), "session=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
  EXPECT_EQ(remembered_login_count(), remembered - 1);
  EXPECT_TRUE(testing_config::logged("Logging out user session " + s(session_tag(str(in.c_str()))) +
                                     " from IP address 127.0.0.1"));
  testing_web::pause_ms(100);  // the expiry routine runs on the timer thread
  EXPECT_EQ(type_of(in), -1);
  auto const after = f.ask("GET /usr_index.htm HTTP/1.1\r\nCookie: session=" + in + "\r\n\r\n");
  EXPECT_EQ(login_header(after.text, "Location"), "/login.htm");

  // The log-in page's own files, as it names them, come without a session.
  f.ask("GET /login.htm HTTP/1.1\r\n\r\n");
  auto const css = f.ask("GET /style.css HTTP/1.1\r\n\r\n");
  EXPECT_EQ(login_header(css.text, "Location"), "/login.htm");  // the recorder names none
}

TEST(web_server_login, restore_from_the_remembered_cookie) {
  login_fixture f;
  std::string const admin_md5 = s(md5_hex(str("adminpw")));
  ctrl_write_setting(setting::pw_pass, str(admin_md5.c_str()));
  std::string const id = "abcdefghij0123456789";
  auto const old_check = [&](std::string const& name, std::string const& password) {
    return s(md5_hex(str((name + ":" + password + ":" + id).c_str())));
  };
  auto const remembered = [](int type, char const* name, int account, int admin_row, int domain) {
    remembered_login who;
    who.type = type;
    who.name = name;
    who.account = account;
    who.admin_row = admin_row;
    who.domain = domain;
    return s(remember_login(who, 600));
  };
  int const before = remembered_login_count();
  int const dadmin = tables::admins.find2(str("name"), str("dadmin"), str("domain"), decimal(f.r.pbx));
  std::string const user = remembered(3, "100", f.r.u100, 0, f.r.local);
  std::string const changed = remembered(3, "200", f.r.u200, 0, f.r.local);
  std::string const admin = remembered(0, "admin", 0, 0, 0);
  std::string const domain = remembered(2, "dadmin", 0, dadmin, f.r.pbx);
  ASSERT_EQ(user.size(), 32u);
  // A password changed after the log-in was remembered.
  set_ext(f.r.u200, "web_pass", "changed");
  struct row {
    char const* what;
    std::string cookie;  // after "session=<id>-"
    int type;            // restored session (-1 none)
    std::string page;    // the page served
  } const rows_[] = {
      {"user", "100-user-" + user, 3, "page usr_index.htm type=3"},
      {"administrator", "admin-administrator-" + admin, 0, "page reg_index.htm type=0"},
      {"domain administrator", "dadmin-domain-" + domain, 2, "page dom_index.htm type=2"},
      // The secret decides, not the cookie's name and kind.
      {"another name and kind", "ga-administrator-" + user, 3, "page usr_index.htm type=3"},
      // Nothing made from a password or its stored hash opens.
      {"made from the stored hash", "admin-administrator-" + old_check("admin", admin_md5), -1, ""},
      {"made from the password", "100-user-" + old_check("100", "pw100"), -1, ""},
      {"password changed since", "200-user-" + changed, -1, ""},
      {"no kind", "100", -1, ""},
  };
  for (row const& r : rows_) {
    asked.clear();
    testing_config::start_log_capture();
    auto const a = f.ask("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session=" + id + "-" + r.cookie +
                         "\r\n\r\n");
    EXPECT_EQ(type_of(id), -1) << r.what;  // never under the cookie's id
    std::string const made = cookie_id(a.text);
    EXPECT_EQ(type_of(made), r.type) << r.what;
    EXPECT_EQ(asked.empty() ? "" : asked.back(), r.type >= 0 ? r.page : "page login.htm type=4")
        << r.what;
    if (r.type >= 0) {
      std::string const secret = r.cookie.substr(r.cookie.rfind('-') + 1);
      EXPECT_NE(login_header(a.text, "Set-Cookie").find("-" + secret + "; Path=/"), std::string::npos)
          << r.what;
    }
    if (r.cookie.find('-') != std::string::npos) {
      EXPECT_TRUE(testing_config::logged("Restoring existing session " + s(session_tag(str(id.c_str())))))
          << r.what;
      EXPECT_EQ(testing_config::logged("Session could not be restored"), r.type < 0) << r.what;
    }
  }
  // The changed password's secret is forgotten; the others stay.
  EXPECT_EQ(remembered_login_count(), before + 3);
}

TEST(web_server_login, one_shot_post) {
  login_fixture f;
  ctrl_write_setting(setting::pw_pass, md5_hex(str("adminpw")));
  auto const refused = f.ask("GET /post.htm?user=admin&pass=x&file=cfg.htm HTTP/1.1\r\n\r\n");
  EXPECT_EQ(login_status(refused.text), "HTTP/1.1 404 Not Found");
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(f.peer.open());  // the connection ends after the answer
}

TEST(web_server_login, one_shot_post_runs_one_command) {
  login_fixture f;
  ctrl_write_setting(setting::pw_pass, md5_hex(str("adminpw")));
  f.ask("GET /post.htm?user=admin&pass=adminpw&file=cfg.htm&domain=pbx.example&account=100 "
        "HTTP/1.1\r\n\r\n");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "post cfg.htm type=0 domain=" + s(decimal(f.r.pbx)) + " id=" +
                          s(decimal(f.r.p100)) + " ext=" + s(tables::users.get(f.r.p100, "id")) +
                          " type=admin");
  EXPECT_TRUE(sessions.empty());
}

TEST(web_server_login, basic_credentials_page) {
  login_fixture f;
  std::string const good =
      "Authorization: Basic " + s(base64_encode(str("100@pbx.example:pbx100"), 0)) + "\r\n";
  struct row {
    char const* what;
    std::string query;
    std::string headers;
    std::string status;
    std::vector<std::string> asked;
    std::string log;  // a line that must be logged
  } const rows_[] = {
      {"no credentials", "auth=basic", "", "HTTP/1.1 401 Unauthorized", {},
       "No Auth: Challenge the sender"},
      {"wrong", "auth=BASIC", "Authorization: Basic " + s(base64_encode(str("100@pbx.example:x"), 0)) + "\r\n",
       "HTTP/1.1 401 Unauthorized", {}, "No Auth: Challenge the sender"},
      {"a setting", "auth=basic&name=cfa&value=%2B15551234", good, "HTTP/1.1 200 Ok",
       {"setting " + s(decimal(f.r.p100)) + " cfa=+15551234", "page usr_set.htm type=3"}, ""},
      {"a right over other calls", "auth=basic&name=barge&value=*", good, "HTTP/1.1 200 Ok",
       {"page usr_set.htm type=3"}, "Setting barge of account"},
      {"credentials as a parameter",
       "auth=basic&name=dnd&value=true&authorization=" +
           url_encoded(s(base64_encode(str("100@pbx.example:pbx100"), 0))),
       "", "HTTP/1.1 200 Ok", {"setting " + s(decimal(f.r.p100)) + " dnd=true", "page usr_set.htm type=3"},
       ""},
  };
  for (row const& r : rows_) {
    asked.clear();
    testing_config::start_log_capture();
    auto const a = f.ask("GET /usr_set.htm?" + r.query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + r.headers + "\r\n");
    EXPECT_EQ(login_status(a.text), r.status) << r.what;
    EXPECT_EQ(asked, r.asked) << r.what;
    EXPECT_TRUE(sessions.empty()) << r.what;
    if (!r.log.empty()) {
      EXPECT_TRUE(testing_config::logged(r.log)) << r.what;
    }
  }
}

}  // namespace
}  // namespace vantrel
