// Button profiles from the forms: keys saved from the page's rows or a CSV
// text, the personal profile of a user, profiles chosen, deleted and copied
// only inside the session's domain, accounts of keys found again after a
// rename, the phones told to fetch their keys again, and the Exchange sync
// started with the account's settings.
#include "web/forms/button_profile_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/schema.h"
#include "engine_control/instant_messages.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"
#include "web/forms/neighbours.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

std::vector<std::string> sent;  // NOTIFYs and key MESSAGEs, in order

// Domain a with the extensions 40, 41 and 42, domain b with 50. Profile P
// of a holds the keys 1 (speed 40) and 2 (blf 41), profile Q of a one key,
// profile R of b one key. 40 and 41 use P, each with a phone.
class buttons_env : public testing_forms::forms_env {
 public:
  buttons_env() {
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    a40 = testing_rows::make_account(a, "40");
    a41 = testing_rows::make_account(a, "41");
    a42 = testing_rows::make_account(a, "42");
    b50 = testing_rows::make_account(b, "50");
    p = profile(a, "P");
    q = profile(a, "Q");
    r = profile(b, "R");
    p1 = key(p, "1", "speed", "40", a40);
    p2 = key(p, "2", "blf", "41", a41);
    q1 = key(q, "1", "speed", "99", 0);
    r1 = key(r, "1", "speed", "50", b50);
    for (int account : {a40, a41}) {
      testing_rows::set_ext(account, "profile", s(decimal(p)).c_str());
      phone[account] = registration(account, p);
    }
    sent.clear();
    registrar_voicemail_hook.install(
        {.send_account_notify = [](int account, int row, str const& event, str const&,
                                   str const&) {
          sent.push_back("notify " + s(decimal(account)) + " " + s(decimal(row)) + " " + s(event));
        }});
    message_control_hooks messages = message_control_hook.installed();
    messages.send_instant_message = [](int, int, int registration, str const&, str const& type,
                                       str const&) {
      sent.push_back("message " + s(decimal(registration)) + " " + s(type));
    };
    message_control_hook.install(messages);
  }
  ~buttons_env() {
    registrar_voicemail_hook.reset();
    forms_clients_hook.reset();
  }

  static int profile(int domain, char const* name, int owner = 0) {
    int const row = tables::button_lists.create_row(false);
    tables::button_lists.set(row, "name", name);
    if (owner != 0) tables::button_lists.set(row, "user", decimal(owner));
    tables::button_lists.set(row, "domain", decimal(domain), true);
    return row;
  }
  static int key(int list, char const* number, char const* type, char const* parameter,
                 int owner) {
    int const row = tables::buttons.create_row(false);
    tables::buttons.set(row, "profile", decimal(list));
    tables::buttons.set(row, "number", number);
    tables::buttons.set(row, "type", type);
    tables::buttons.set(row, "parameter", parameter);
    tables::buttons.set(row, "line", parameter);
    tables::buttons.set(row, "user", decimal(owner), true);
    return row;
  }
  static int registration(int account, int list) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "domain", tables::users.get(account, "domain"));
    tables::registrations.set(row, "contact", "sip:phone@127.0.0.1:5070");
    tables::registrations.set(row, "buttons", decimal(list), true);
    return row;
  }

  // post_file as a session of the type with the page's domain and account.
  void post(session::session_t type, int domain, int account, std::map<str, str> const& fields) {
    std::map<str, str> variables{{"domain", decimal(domain)}};
    if (account != 0) variables["id"] = decimal(account);
    str const id = testing_forms::add_session(type, variables);
    testing_forms::form_request request(id, fields);
    post_file(request.request, str("p.htm"));
  }

  // "number:type:parameter:label:user" of the profile's keys, sorted; the
  // accounts named a40.., b50.
  std::string keys(int list) {
    std::vector<std::string> found;
    for (int row = tables::buttons.first_id(); row != 0; row = tables::buttons.next_id(row)) {
      if (tables::buttons.get(row, "profile").to_int() != list) continue;
      int const owner = tables::buttons.get(row, "user").to_int();
      std::string name = owner == 0 ? "0" : "?";
      for (auto [id, n] : {std::pair{a40, "a40"}, {a41, "a41"}, {a42, "a42"}, {b50, "b50"}}) {
        if (owner == id) name = n;
      }
      EXPECT_EQ(s(tables::buttons.get(row, "line")), s(tables::buttons.get(row, "parameter")));
      found.push_back(s(tables::buttons.get(row, "number")) + ":" +
                      s(tables::buttons.get(row, "type")) + ":" +
                      s(tables::buttons.get(row, "parameter")) + ":" +
                      s(tables::buttons.get(row, "label")) + ":" + name + " ");
    }
    std::sort(found.begin(), found.end());
    std::string out;
    for (auto const& k : found) out += k;
    return out;
  }
  int personal(int account) { return tables::button_lists.find("user", decimal(account)); }
  std::string profile_setting(int account) {
    return s(tables::extensions.get(tables::users.get(account, "id").to_int(), "profile"));
  }

  int a = 0, b = 0, a40 = 0, a41 = 0, a42 = 0, b50 = 0;
  int p = 0, q = 0, r = 0, p1 = 0, p2 = 0, q1 = 0, r1 = 0;
  std::map<int, int> phone;
};

// Field names and values may name the rows: P1, P2, Q1, R1, P, Q, R.
std::string rows_named(buttons_env const& env, std::string text) {
  for (auto [name, id] : {std::pair{"P1", env.p1}, {"P2", env.p2}, {"Q1", env.q1},
                          {"R1", env.r1}, {"P", env.p}, {"Q", env.q}, {"R", env.r}}) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string(name).size(), s(decimal(id)));
    }
  }
  return text;
}

TEST(web_forms_button_profiles, save_from_rows_and_csv) {
  struct check {
    session::session_t type;
    int domain;  // 'a' or 'b'
    std::map<std::string, std::string> fields;
    char const* profile;  // "P", "Q", "R" or "personal": whose keys are shown
    char const* keys;
    char const* log;  // empty: none expected
  };
  std::vector<check> const cases = {
      // CSV: the old keys go; 139 and 0 skipped, 138 and "dnd" taken, a line
      // without type skipped; the parameter's account found in the domain.
      {session::domain, 'a',
       {{"mode", "domain"}, {"button", "P"},
        {"csv", "139;speed;40;x\n0;speed;40;y\n138;speed;41;Ann\ndnd;dnd;;\n5;;40;z\n"}},
       "P", "138:speed:41:Ann:a41 dnd:dnd:::0 ", ""},
      // rows: a0 creates, an empty key number deletes, a row is changed
      {session::domain, 'a',
       {{"button", "P"}, {"a0", "7"}, {"b0", "speed"}, {"c0", "42"}, {"l0", "Bob"},
        {"aP1", ""}, {"aP2", "3"}, {"bP2", "blf"}, {"cP2", "50"}},
       "P", "3:blf:50::0 7:speed:42:Bob:a42 ", ""},
      // an administrator's row of another profile, or no row at all, is
      // refused; the other rows are saved
      {session::domain, 'a',
       {{"button", "P"}, {"aQ1", "9"}, {"bQ1", "speed"}, {"aP1", "4"}, {"bP1", "speed"},
        {"cP1", "40"}},
       "P", "2:blf:41::a41 4:speed:40::a40 ", "Invalid button reference"},
      {session::domain, 'a', {{"button", "P"}, {"a999999", "8"}, {"b999999", "speed"}}, "P",
       "1:speed:40::a40 2:blf:41::a41 ", "Invalid button reference"},
      {session::domain, 'a', {{"button", "P"}, {"aQ1", "9"}, {"bQ1", "speed"}}, "Q",
       "1:speed:99::0 ", "Invalid button reference"},
      // a profile of another domain is never changed
      {session::domain, 'b', {{"button", "P"}, {"name", "X"}, {"a0", "5"}, {"b0", "speed"}}, "P",
       "1:speed:40::a40 2:blf:41::a41 ",
       "Could not save buttons because it affects another domain. Button domain A, logged in "
       "domain B"},
      {session::domain, 'a', {{"button", "999999"}, {"a0", "5"}, {"b0", "speed"}}, "P",
       "1:speed:40::a40 2:blf:41::a41 ", "Could not save buttons because it affects another"},
      // a user posting the shared rows gets a personal copy; P stays; a row
      // id of no row becomes a new key in user mode
      {session::user, 'a',
       {{"mode", "domain"}, {"button", "P"}, {"aP1", "1"}, {"bP1", "speed"}, {"cP1", "40"},
        {"aP2", "2"}, {"bP2", "login"}, {"cP2", "41"}, {"a999999", "6"}, {"b999999", "dnd"}},
       "personal", "1:speed:40::a40 2:login:41::a40 6:dnd:::0 ", ""},
      {session::user, 'a', {{"aP1", "5"}, {"bP1", "speed"}, {"cP1", "41"}}, "P",
       "1:speed:40::a40 2:blf:41::a41 ", ""},
  };
  for (auto const& c : cases) {
    buttons_env env;
    std::map<str, str> fields{{"savebutton", "Save"}};
    for (auto const& [name, value] : c.fields) {
      fields[str(rows_named(env, name))] = str(rows_named(env, value));
    }
    SCOPED_TRACE(s(fields["csv"]) + " " + std::to_string(fields.size()) + " " + c.profile);
    testing_config::start_log_capture();
    env.post(c.type, c.domain == 'a' ? env.a : env.b, env.a40, fields);
    std::string const which = c.profile;
    int const list = which == "P" ? env.p : which == "Q" ? env.q : env.personal(env.a40);
    ASSERT_NE(list, 0);
    EXPECT_EQ(env.keys(list), c.keys);
    std::string log = c.log;
    if (size_t at = log.find("domain A"); at != std::string::npos)
      log.replace(at + 7, 1, s(decimal(env.a)));
    if (size_t at = log.find("domain B"); at != std::string::npos)
      log.replace(at + 7, 1, s(decimal(env.b)));
    if (!log.empty()) {
      EXPECT_EQ(testing_forms::log_count(log.c_str()), 1);
    }
    if (c.type == session::user) {
      EXPECT_EQ(env.profile_setting(env.a40), s(decimal(env.personal(env.a40))));
      EXPECT_EQ(s(tables::registrations.get(env.phone[env.a40], "buttons")),
                s(decimal(env.personal(env.a40))));
      EXPECT_EQ(env.keys(env.p), "1:speed:40::a40 2:blf:41::a41 ");
      EXPECT_EQ(env.keys(env.q), "1:speed:99::0 ");
    }
    EXPECT_EQ(env.keys(env.r), "1:speed:50::b50 ");
  }
}

TEST(web_forms_button_profiles, saving_resyncs_the_phones_of_the_profile) {
  buttons_env env;
  int const other = buttons_env::registration(env.a42, env.q);  // 42 does not use P
  env.post(session::domain, env.a, 0, {{"savebutton", "Save"}, {"button", decimal(env.p)},
                                       {"name", "Office"}, {"aP1", "1"}});
  EXPECT_EQ(s(tables::button_lists.get(env.p, "name")), "Office");
  std::vector<std::string> const expected = {
      "message " + s(decimal(env.phone[env.a40])) + " application/x-buttons",
      "notify " + s(decimal(env.a40)) + " " + s(decimal(env.phone[env.a40])) +
          " check-sync;reboot=false",
      "message " + s(decimal(env.phone[env.a41])) + " application/x-buttons",
      "notify " + s(decimal(env.a41)) + " " + s(decimal(env.phone[env.a41])) +
          " check-sync;reboot=false",
  };
  EXPECT_EQ(sent, expected);
  (void)other;

  // a user's save tells that user's phones only
  sent.clear();
  env.post(session::user, env.a, env.a41, {{"savebutton", "Save"}, {"a0", "3"}, {"b0", "dnd"}});
  int const mine = env.personal(env.a41);
  ASSERT_NE(mine, 0);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "message " + s(decimal(env.phone[env.a41])) + " application/x-buttons",
                      "notify " + s(decimal(env.a41)) + " " + s(decimal(env.phone[env.a41])) +
                          " check-sync;reboot=false"}));
}

TEST(web_forms_button_profiles, delete_and_copy_inside_the_domain) {
  struct check {
    session::session_t type;
    int domain;  // 'a' or 'b'
    char const* command;
    char const* target;
    bool changed;
  };
  std::vector<check> const cases = {
      {session::user, 'a', "bd", "P", false},  // a user never deletes a shared profile
      {session::domain, 'b', "bd", "P", false},
      {session::domain, 'a', "bd", "R", false},
      {session::domain, 'a', "bd", "x", false},
      {session::domain, 'a', "bd", "P", true},
      {session::user, 'a', "bc", "P", false},
      {session::domain, 'b', "bc", "P", false},
      {session::domain, 'a', "bc", "P", true},
  };
  for (auto const& c : cases) {
    buttons_env env;
    SCOPED_TRACE(std::string(c.command) + " " + c.target + " " + std::to_string(c.type));
    int const lists = tables::button_lists.size();
    int const keys = tables::buttons.size();
    env.post(c.type, c.domain == 'a' ? env.a : env.b, env.a40,
             {{str(c.command), str(rows_named(env, c.target))}});
    if (!c.changed) {
      EXPECT_EQ(tables::button_lists.size(), lists);
      EXPECT_EQ(tables::buttons.size(), keys);
      EXPECT_EQ(env.profile_setting(env.a40), s(decimal(env.p)));
      continue;
    }
    if (std::string(c.command) == "bd") {
      EXPECT_FALSE(tables::button_lists.has_row(env.p));
      EXPECT_EQ(env.keys(env.p), "");
      EXPECT_EQ(env.profile_setting(env.a40), "");
    } else {
      int const copy = tables::button_lists.find("name", "P (Copy)");
      ASSERT_NE(copy, 0);
      EXPECT_EQ(tables::button_lists.get(copy, "domain").to_int(), env.a);
      EXPECT_EQ(env.keys(copy), "1:speed:40::a40 2:blf:41::a41 ");
    }
  }

  // the copy's number counts the names of every domain
  buttons_env env;
  tables::button_lists.set(env.q, "name", "P (Copy)", true);
  tables::button_lists.set(env.r, "name", "P (Copy 2)", true);
  env.post(session::domain, env.a, 0, {{"bc", decimal(env.p)}});
  int const copy = tables::button_lists.find("name", "P (Copy 3)");
  ASSERT_NE(copy, 0);
  EXPECT_EQ(tables::button_lists.get(copy, "domain").to_int(), env.a);
}

TEST(web_forms_button_profiles, choose_a_profile) {
  struct check {
    char const* chosen;
    bool keeps_personal;
    char const* setting;  // afterwards; "mine": the personal profile
    char const* log;
  };
  std::vector<check> const cases = {
      {"mine", true, "mine", ""},  // the personal profile stays selected
      {"", false, "", ""},         // none: the personal profile goes
      {"Q", false, "Q", ""},
      {"R", true, "mine", "is not a profile of domain"},  // another tenant's keys
      {"x", true, "mine", "is not a profile of domain"},
  };
  for (auto const& c : cases) {
    buttons_env env;
    SCOPED_TRACE(c.chosen);
    testing_config::start_log_capture();
    // a first save in user mode makes the personal profile
    env.post(session::user, env.a, env.a40, {{"savebutton", "1"}, {"a0", "4"}, {"b0", "dnd"}});
    int const mine = env.personal(env.a40);
    ASSERT_NE(mine, 0);
    std::string chosen = std::string(c.chosen) == "mine" ? s(decimal(mine)) : c.chosen;
    chosen = rows_named(env, chosen);
    env.post(session::user, env.a, env.a40, {{"editbutton", "1"}, {"profile", str(chosen)}});
    EXPECT_EQ(tables::button_lists.has_row(mine), c.keeps_personal);
    EXPECT_EQ(env.keys(mine), c.keeps_personal ? "4:dnd:::0 " : "");
    std::string setting = std::string(c.setting) == "mine" ? s(decimal(mine)) : c.setting;
    setting = rows_named(env, setting);
    EXPECT_EQ(env.profile_setting(env.a40), setting);
    if (*c.log != 0) {
      EXPECT_EQ(testing_forms::log_count(c.log), 1);
    }
  }

  // an account of another domain than the page's is left alone
  buttons_env env;
  env.post(session::user, env.b, env.a40, {{"editbutton", "1"}, {"profile", ""}});
  EXPECT_EQ(env.profile_setting(env.a40), s(decimal(env.p)));
}

TEST(web_forms_button_profiles, relink_after_a_rename) {
  buttons_env env;
  int const dangling = buttons_env::key(env.p, "3", "speed", "45", 0);
  // 41 is renamed 45: the key naming 45 finds it, the key naming 41 none
  int const alias = tables::users.get(env.a41, "alias").to_int();
  tables::user_alias.set(alias, "name", "45", true);
  relink_domain_buttons(env.a);
  EXPECT_EQ(env.keys(env.p), "1:speed:40::a40 2:blf:41::0 3:speed:45::a41 ");
  EXPECT_EQ(tables::buttons.get(dangling, "user").to_int(), env.a41);
  EXPECT_EQ(env.keys(env.r), "1:speed:50::b50 ");  // another domain is not touched
}

TEST(web_forms_button_profiles, exchange_sync_started_with_the_settings) {
  static std::vector<std::string> started;
  started.clear();
  struct check {
    char const* timer;
    char const* passed;
  };
  for (check const c : {check{"15", "15"}, check{"ten", "0"}, check{"", "0"}, check{"-5", "0"}}) {
    buttons_env env;
    forms_clients_hook.install({.activesync_start = [](exchange_sync_start const& x) {
      started.push_back(s(x.key) + " " + s(x.username) + " " + s(x.password) + " " +
                        s(x.address) + " " + std::to_string(x.calendar) + " " + s(x.room) +
                        " " + s(x.timer));
    }});
    testing_rows::set_ext(env.a40, "actsync_username", "ann@a.example");
    testing_rows::set_ext(env.a40, "actsync_password", "pw");
    testing_rows::set_ext(env.a40, "actsync_address", "https://mail.a.example");
    testing_rows::set_ext(env.a40, "actsync_calendar", "true");
    testing_rows::set_ext(env.a40, "actsync_room", "7000");
    testing_rows::set_ext(env.a40, "actsync_timer", c.timer);
    started.clear();
    env.post(session::user, env.a, 0, {{"activesync", "Sync"}});  // no account: nothing
    EXPECT_TRUE(started.empty());
    env.post(session::user, env.a, env.a40, {{"activesync", "Sync"}});
    EXPECT_EQ(started, (std::vector<std::string>{s(decimal(env.a)) + ":" + s(decimal(env.a40)) +
                                                 " ann@a.example pw https://mail.a.example 1 "
                                                 "7000 " + c.passed}));
  }

  // without the clients the form says so
  buttons_env env;
  testing_config::start_log_capture();
  env.post(session::user, env.a, env.a40, {{"activesync", "Sync"}});
  EXPECT_EQ(testing_forms::log_count("no Exchange client"), 1);
}

}  // namespace
}  // namespace vantrel
