// Sessions: storing and replacing, expiry by the time-out settings on the
// control timer queue, the cookie's id, the log-in address, template column
// references, image buttons, new ids, timer routines of erased connections,
// and the rights a session gives.
#include "web/server/sessions.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "config/setting_ids.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/web_auth.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_web::s;

str const id_a("0123456789abcdefghij");
str const id_b("abcdefghij0123456789");

session made(session::session_t type, char const* lang = "") {
  session x;
  x.type = type;
  x.variables[str("lang")] = lang;
  return x;
}

TEST(web_server_sessions, store_replace_and_expire) {
  testing_web::web_env env;
  testing_config::start_log_capture();
  http_request connection;

  // Two stores under one id leave the later session with the later expiry.
  ctrl_write_setting(setting::session_timeout, "600");
  ctrl_write_setting(setting::languages_web, "en de fr");
  store_session(connection, made(session::user, "it"), id_a);
  ctrl_write_setting(setting::session_timeout, "900");
  store_session(connection, made(session::domain, "de"), id_a);
  ASSERT_EQ(session_count(), 1);
  EXPECT_EQ(ctrl_timeout_queue.size(), 1);
  EXPECT_EQ(get_session(id_a).type, session::domain);
  EXPECT_EQ(get_session(id_a).expiry_timer.seconds_left(), 900);
  EXPECT_EQ(s(get_session(id_a).variables[str("langsel")]), "de");
  EXPECT_EQ(connection.session_id, id_a);
  store_session(connection, made(session::user, "it"), id_b);
  EXPECT_EQ(s(get_session(id_b).variables[str("langsel")]), "en");  // not offered: the first
  sessions.clear();

  // Expiry by session_timeout: 0 or no number count as 3600 s; a remembered
  // log-in's min_timeout raises the later re-arms, not the first.
  struct {
    char const* setting;
    int min_timeout;
    int stored;
    int refreshed;
  } const rows[] = {
      {"0", 0, 3600, 3600},       {"600", 0, 600, 600},           {"x", 0, 3600, 3600},
      {"-5", 0, 3600, 3600},      {"0", 2592000, 3600, 2592000},  {"600", 2592000, 600, 2592000},
      {"x", 2592000, 3600, 2592000},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.setting) + " / " + std::to_string(r.min_timeout));
    ctrl_write_setting(setting::session_timeout, r.setting);
    session x = made(session::user);
    x.min_timeout = r.min_timeout;
    x.variables[str("domain")] = "0";
    store_session(connection, x, id_a);
    EXPECT_EQ(get_session(id_a).expiry_timer.seconds_left(), r.stored);
    set_session_timeout(connection);
    EXPECT_EQ(get_session(id_a).expiry_timer.seconds_left(), r.refreshed);
    // Stepping the queue runs the expiry: the session is gone, the log
    // names its tag and never its id.
    ASSERT_EQ(ctrl_timeout_queue.size(), 1);
    ctrl_timeout_queue.next();
    EXPECT_EQ(session_exists(id_a), 0);
    EXPECT_TRUE(logged("Remove http session " + s(session_tag(id_a))));
  }
  for (auto const& m : testing_config::logged_messages()) {
    EXPECT_EQ(m.find(s(id_a)), std::string::npos) << m;
  }
  EXPECT_EQ(s(session_tag(id_a)).size(), 8u);
  EXPECT_NE(session_tag(id_a), session_tag(id_b));

  // Removing an id that is gone changes nothing; a timeout for an unknown
  // session arms nothing.
  store_session(connection, made(session::user), id_b);
  remove_session(id_a);
  EXPECT_EQ(session_count(), 1);
  set_session_timeout(id_a);
  EXPECT_EQ(ctrl_timeout_queue.size(), 1);
}

// Log-in sessions are bounded: each ends after ten minutes at most, and past
// `max_login_sessions` the oldest ends first; logged-in sessions are never
// ended for room.
TEST(web_server_sessions, log_in_sessions_are_bounded) {
  testing_web::web_env env;
  http_request connection;
  ctrl_write_setting(setting::session_timeout, "3600");
  store_session(connection, made(session::user), id_a);
  auto id_of = [](int i) { return str(("login" + std::to_string(100000000000000 + i)).c_str()); };
  for (int i = 0; i < max_login_sessions + 5; i++) store_session(connection, made(session::login), id_of(i));
  EXPECT_EQ(session_count(), max_login_sessions + 1);
  for (int i = 0; i < 5; i++) EXPECT_EQ(session_exists(id_of(i)), 0) << i;
  EXPECT_EQ(session_exists(id_of(5)), 1);
  EXPECT_EQ(session_exists(id_of(max_login_sessions + 4)), 1);
  EXPECT_EQ(session_exists(id_a), 1);
  EXPECT_EQ(get_session(id_a).expiry_timer.seconds_left(), 3600);
  EXPECT_EQ(get_session(id_of(5)).expiry_timer.seconds_left(), login_session_seconds);
  // Storing again under a log-in session's own id replaces it and ends none.
  store_session(connection, made(session::login), id_of(5));
  EXPECT_EQ(session_exists(id_of(6)), 1);
  EXPECT_EQ(session_count(), max_login_sessions + 1);
  // A shorter session_timeout holds for log-in sessions too.
  ctrl_write_setting(setting::session_timeout, "60");
  store_session(connection, made(session::login), id_b);
  EXPECT_EQ(get_session(id_b).expiry_timer.seconds_left(), 60);
  sessions.clear();
}

TEST(web_server_sessions, default_session_and_cookie) {
  testing_web::web_env env;
  // An unknown id has no session: the one shared default of type login.
  EXPECT_EQ(session_exists(str("nosuchid")), 0);
  session& shared = get_session(str("nosuchid"));
  EXPECT_EQ(shared.type, session::login);
  EXPECT_EQ(&shared, &get_session(str("")));
  http_request none;
  EXPECT_EQ(&shared, &get_session(none));

  struct {
    char const* header;
    char const* id;
  } const cookies[] = {
      {"session=0123456789abcdefghij", "0123456789abcdefghij"},
      {"lang=de; session=0123456789abcdefghij-alice-user-0cc175b9c0f1b6a831c399e269772661",
       "0123456789abcdefghij"},
      {"session = \t0123456789abcdefghij\r\n; x=1", "0123456789abcdefghij"},
      {"other=1", ""},
      {"", ""},
  };
  for (auto const& c : cookies) {
    EXPECT_EQ(s(session_id_of_cookie(str(c.header))), c.id) << c.header;
  }
}

TEST(web_server_sessions, languages_addresses_and_references) {
  testing_web::web_env env;
  http_request connection;

  // The selected language: "en" without a session or without "langsel".
  EXPECT_EQ(is_selected_language(id_a, str("en")), 1);
  EXPECT_EQ(is_selected_language(id_a, str("de")), 0);
  ctrl_write_setting(setting::languages_web, "");
  store_session(connection, made(session::user, "de"), id_a);
  EXPECT_EQ(is_selected_language(id_a, str("en")), 1);
  ctrl_write_setting(setting::languages_web, "en de");
  store_session(connection, made(session::user, "de"), id_a);
  EXPECT_EQ(is_selected_language(id_a, str("de")), 1);
  EXPECT_EQ(is_selected_language(id_a, str("en")), 0);

  // Log-in names: short ones and those with "@" are taken as they are; a
  // longer one is a number looked up in every domain in turn.
  int const de = make_domain("de.example");
  tables::domains.set(de, "country_code", "49");
  tables::domains.set(de, "area_code", "30", true);
  int const us = make_domain("us.example");
  tables::domains.set(us, "country_code", "1", true);
  int const carol = make_account(us, "200");
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(carol));
  tables::user_alias.set(alias, "domain", decimal(us));
  tables::user_alias.set(alias, "name", "+19785550100", true);
  struct {
    char const* name;
    char const* address;
  } const names[] = {
      {"123", "123@pbx.example"},        {"12345", "12345@pbx.example"},
      {"9785550100", "200@us.example"},  {"(978) 555-0100", "200@us.example"},
      {"4455667788", "4455667788@pbx.example"},
      {"alice@de.example", "alice@de.example"}, {"", ""},
  };
  for (auto const& n : names) {
    EXPECT_EQ(s(login_address(str(n.name), str("pbx.example"))), n.address) << n.name;
  }

  // Template references to table columns.
  int const bob = make_account(de, "100");
  testing_rows::set_ext(bob, "first_name", "Bob");
  testing_rows::set_ext(bob, "web_pass", "secret");
  tables::domains.set(de, "prov_pass", "provsecret", true);
  session x = made(session::user);
  x.variables[str("id")] = decimal(bob);
  x.variables[str("domain")] = decimal(de);
  struct {
    char const* reference;
    char const* value;
  } const references[] = {
      {"extensions:first_name", "Bob"},
      {"anything:first_name", "Bob"},  // without a variable: the account's own table
      {"extensions:web_pass", ""},     // encrypted
      {"domains:name:domain", "de.example"},
      {"domains:prov_pass:domain", ""},
      {"nosuchtable:name:domain", ""},
      {"domains:name:missing", ""},
      {"domains:nosuchcolumn:domain", ""},
  };
  for (auto const& r : references) {
    EXPECT_EQ(s(account_column_var(x, str(r.reference))), r.value) << r.reference;
  }
  EXPECT_EQ(s(account_column_var(made(session::user), str("extensions:first_name"))), "");

  // Fields and image buttons.
  std::map<str, str> const fields = {
      {str("save.x"), str("12")}, {str("save.y"), str("7")}, {str("empty"), str()},
      {str("go.x"), str()},       {str("name"), str("x")}};
  EXPECT_EQ(button_given(fields, str("save")), 1);
  EXPECT_EQ(parameter_given(fields, str("save")), 0);
  EXPECT_EQ(button_given(fields, str("go")), 0);
  EXPECT_EQ(button_given(fields, str("name")), 1);
  EXPECT_EQ(parameter_given(fields, str("name")), 1);
  EXPECT_EQ(parameter_given(fields, str("empty")), 0);
  EXPECT_EQ(parameter_given(fields, str("absent")), 0);
}

TEST(web_server_sessions, new_ids) {
  std::set<std::string> seen;
  std::regex const form("[0-9a-z]{20}");
  for (int i = 0; i < 100000; i++) {
    std::string const id = s(new_session_id());
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100000u);
}

// The idle, hold-back and expiry routines carry ids: erasing a connection
// cancels its timers, and a routine that runs afterwards finds nothing.
TEST(web_server_sessions, routines_after_erase) {
  testing_web::web_env env;
  testing_web::loopback_listener l;
  int const client = testing_web::connect_loopback(l.port);
  ASSERT_GE(client, 0);
  int const id = testing_web::accept_web(l, 0);
  ASSERT_NE(id, 0);
  http_request& r = http_connections[id];
  slowdown(r, 5);
  EXPECT_EQ(ctrl_timeout_queue.size(), 2);  // idle and hold-back
  http_connections.erase(id);
  EXPECT_EQ(ctrl_timeout_queue.size(), 0);
  slowdown_tick(id);
  close_idle_connection(id);
  remove_session(id_a);
  EXPECT_TRUE(http_connections.empty());
  close(client);
}

TEST(web_server_sessions, rights) {
  testing_web::web_env env;
  // -1: no session.
  struct {
    int type;
    char const* ac;
    char const* dp;
    char const* trunk;
    bool accounts, dialplans, trunks, admin, admin_or_domain;
  } const rows[] = {
      {-1, "", "true", "false", true, true, false, false, false},
      {-1, "false", "false", "false", false, false, false, false, false},
      {0, "false", "false", "false", true, true, true, true, true},
      {1, "false", "", "true", true, true, true, true, true},
      {2, "false", "true", "", false, true, true, false, true},
      {2, "false", "false", "false", false, false, false, false, true},
      {3, "true", "false", "false", true, false, false, false, false},
      {4, "", "false", "true", true, false, true, false, false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    sessions.clear();
    http_request connection;
    connection.session_id = id_a;
    if (r.type >= 0) sessions[id_a].type = static_cast<session::session_t>(r.type);
    ctrl_write_setting(setting::ac_dom_admin, r.ac);
    ctrl_write_setting(setting::dp_dom_admin, r.dp);
    ctrl_write_setting(setting::trunk_dom_admin, r.trunk);
    EXPECT_EQ(dom_admin_access_allowed(connection), r.accounts);
    EXPECT_EQ(dialplan_admin_access_allowed(connection), r.dialplans);
    EXPECT_EQ(trunk_admin_access_allowed(connection), r.trunks);
    EXPECT_EQ(session_is_admin(connection), r.admin);
    EXPECT_EQ(session_is_admin_or_domain(connection), r.admin_or_domain);
  }

  struct {
    int type;
    char const* own;
    int asked;
    bool allowed;
  } const domains[] = {
      {0, "", 0, true},   {1, "", 7, true},   {2, "5", 5, true},  {2, "5", 6, false},
      {2, "5", 0, false}, {2, "", 0, false},  {3, "5", 5, false}, {4, "5", 5, false},
  };
  for (auto const& d : domains) {
    session x;
    x.type = static_cast<session::session_t>(d.type);
    if (*d.own) x.variables[str("domain")] = d.own;
    EXPECT_EQ(session_admin_of_domain(x, d.asked), d.allowed) << d.type << " " << d.asked;
  }

  char const* const names[] = {"administrator", "admin", "domain", "user", "login"};
  for (int t = 0; t < 5; t++) EXPECT_EQ(s(session_type_name(t)), names[t]);
  EXPECT_EQ(s(session_type_name(5)), "unknown");
  EXPECT_EQ(s(session_type_name(-1)), "unknown");
}

// The rows a page may show: a domain administrator its domain's (by the
// row's domain, the domain itself, the account of a type row) and shared
// ones; a user its own and its domain's shared ones.
TEST(web_server_sessions, rows_a_session_may_read) {
  testing_web::web_env env;
  int const one = make_domain("one.example");
  int const two = make_domain("two.example");
  int const mine = make_account(one, "100");
  int const other = make_account(one, "101");
  int const foreign = make_account(two, "100");
  int const mine_row = tables::users.get(mine, "id").to_int();
  int const foreign_row = tables::users.get(foreign, "id").to_int();
  int const trunk_one = testing_rows::make_trunk(one, "a");
  int const trunk_two = testing_rows::make_trunk(two, "b");
  auto const book = [](int domain, int user) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "domain", decimal(domain));
    if (user) tables::adrbook.set(row, "user", decimal(user));
    return row;
  };
  int const shared_book = book(one, 0);
  int const my_book = book(one, mine);
  int const others_book = book(one, other);
  int const foreign_book = book(two, 0);
  session admin;
  admin.type = session::administrator;
  session domain;
  domain.type = session::domain;
  domain.variables[str("domain")] = decimal(one);
  session user;
  user.type = session::user;
  user.variables[str("domain")] = decimal(one);
  user.variables[str("id")] = decimal(mine);
  session login;
  login.type = session::login;
  login.variables[str("domain")] = decimal(one);
  struct {
    char const* what;
    table const& t;
    int row;
    bool admin, domain, user;
  } const rows[] = {
      {"own account", tables::users, mine, true, true, true},
      {"a neighbour's account", tables::users, other, true, true, false},
      {"another tenant's account", tables::users, foreign, true, false, false},
      {"own type row", tables::extensions, mine_row, true, true, true},
      {"another tenant's type row", tables::extensions, foreign_row, true, false, false},
      {"own domain", tables::domains, one, true, true, true},
      {"another domain", tables::domains, two, true, false, false},
      {"own trunk", tables::trunks, trunk_one, true, true, false},
      {"another tenant's trunk", tables::trunks, trunk_two, true, false, false},
      {"the domain's book", tables::adrbook, shared_book, true, true, true},
      {"own book entry", tables::adrbook, my_book, true, true, true},
      {"a neighbour's book entry", tables::adrbook, others_book, true, true, false},
      {"another tenant's book", tables::adrbook, foreign_book, true, false, false},
      {"no row", tables::users, 0, true, false, false},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(session_may_read_row(admin, r.t, r.row), r.admin) << r.what;
    EXPECT_EQ(session_may_read_row(domain, r.t, r.row), r.domain) << r.what;
    EXPECT_EQ(session_may_read_row(user, r.t, r.row), r.user) << r.what;
    EXPECT_FALSE(session_may_read_row(login, r.t, r.row)) << r.what;
  }
}

}  // namespace
}  // namespace vantrel
