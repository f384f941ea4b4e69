// The account files (greetings, name, picture) with their domain check,
// and the actions on the ticked accounts of a domain's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/voicemail/mailbox_recording.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"
#include "tests/web/forms/account_test_util.h"
#include "web/forms/accounts.h"

namespace vantrel {
namespace {

using testing_forms::account_env;
using testing_forms::decimal;
using testing_forms::wav_bytes;
using testing_web::s;

str greeting(int account, int n) {
  return call_hook(recording_file_hook, &recording_file_hooks::personal_greeting_file, account,
                   decimal(n));
}

TEST(web_forms_account_files, greetings_name_and_picture) {
  account_env env;
  str const wav(wav_bytes());
  // Two greetings and a name recording, the name selected (greeting
  // before name in field order), a text upload skipped.
  env.post(session::domain, {{"editfiles", "1"},
                             {"personal1", wav},
                             {"personal2", wav},
                             {"personal3", "not a wav"},
                             {"name", wav},
                             {"greeting", "0"}});
  EXPECT_TRUE(file_exists(greeting(env.ext, 1)));
  EXPECT_TRUE(file_exists(greeting(env.ext, 2)));
  EXPECT_FALSE(file_exists(greeting(env.ext, 3)));
  EXPECT_EQ(env.ext_value(env.ext, "personal_greetings"), " 1 2");
  EXPECT_EQ(env.ext_value(env.ext, "name_use"), "true");
  str const name_file =
      call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, env.ext);
  EXPECT_EQ(s(load_file(name_file)), s(wav));

  env.post(session::domain, {{"editfiles", "1"}, {"greeting", "2"}});
  EXPECT_EQ(env.ext_value(env.ext, "personal"), s(greeting(env.ext, 2)));
  env.post(session::domain, {{"deletewav", "1"}, {"file", "personal2"}});
  EXPECT_FALSE(file_exists(greeting(env.ext, 2)));
  EXPECT_EQ(env.ext_value(env.ext, "personal_greetings"), "1");
  EXPECT_EQ(env.ext_value(env.ext, "personal"), "");

  // The picture: deletepic on an extension clears it; on an attendant and
  // from another domain's session nothing happens.
  testing_rows::set_ext(env.ext, "picture", "http://{x-pre-http}/images/p1.png");
  ASSERT_EQ(save_file(str("PNG"), str("recordings/p1.png")), 1);
  int const att = testing_rows::make_account(env.a, "60", "attendants");
  env.post(session::domain, {{"deletepic", "1"}, {"file", "picture"}}, att);
  env.post(session::domain, {{"deletepic", "1"}, {"file", "picture"}}, 0,
           {{"domain", decimal(env.b)}});
  EXPECT_TRUE(file_exists(str("recordings/p1.png")));
  EXPECT_GE(testing_forms::log_count("is not in the session's domain"), 1);
  env.post(session::domain, {{"deletepic", "1"}, {"file", "picture"}});
  EXPECT_FALSE(file_exists(str("recordings/p1.png")));
  EXPECT_EQ(env.ext_value(env.ext, "picture"), "");

  // Another domain's account: refused whatever the page shows.
  env.post(session::domain, {{"deletewav", "1"}, {"file", "personal1"}}, env.foreign);
  env.post(session::domain, {{"editfiles", "1"}, {"personal4", wav}}, env.foreign);
  EXPECT_FALSE(file_exists(greeting(env.foreign, 4)));
}

TEST(web_forms_account_actions, selection_and_types) {
  account_env env;
  int const hunt = testing_rows::make_account(env.a, "70", "hunts");
  auto disabled = [](int account) { return s(tables::users.get(account, "disabled")); };

  // Runs of blanks separate; the name at the end counts.
  env.post(session::domain, {{"disable_selected", "1"}, {"accounts", "41  70 "}});
  EXPECT_EQ(disabled(env.ext), "");
  EXPECT_EQ(disabled(env.other), "true");
  EXPECT_EQ(disabled(hunt), "true");
  // A disabled account is not found again: no second line.
  env.post(session::domain, {{"disable_selected", "1"}, {"accounts", "41"}});
  EXPECT_EQ(testing_forms::log_count(
                s(str_format("Disable user initiated from the web interface on user id %d",
                             str::arg_int(env.other)))),
            1);
  env.post(session::domain, {{"enable_selected", "1"}, {"accounts", "41 70"}});
  EXPECT_EQ(disabled(env.other), "false");
  EXPECT_EQ(disabled(hunt), "false");

  // Extension-only actions leave the hunt group alone; adrbook_off hides it.
  // The hunt group's id names a spare extensions row, so a wrong write
  // would show there.
  int const hunt_row = tables::extensions.create_row(false);
  tables::users.set(hunt, "id", decimal(hunt_row));
  testing_rows::set_ext(env.ext, "mac", "001122334466");
  tables::extensions.set(hunt_row, "mac", "keep");
  env.post(session::domain, {{"remove_mac", "1"}, {"accounts", "40 70"}});
  env.post(session::domain, {{"acc_action", "turnoff_vpa"}, {"accounts", "40 70"}});
  env.post(session::domain, {{"acc_action", "adrbook_off"}, {"accounts", "40 70"}});
  EXPECT_EQ(env.ext_value(env.ext, "mac"), "");
  EXPECT_EQ(env.ext_value(env.ext, "no_vpa"), "true");
  EXPECT_EQ(s(tables::extensions.get(hunt_row, "mac")), "keep");
  EXPECT_EQ(s(tables::extensions.get(hunt_row, "no_vpa")), "");
  EXPECT_EQ(s(tables::users.get(hunt, "visible")), "false");
  EXPECT_EQ(s(tables::users.get(env.ext, "visible")), "false");

  struct {
    char const* what;
    session::session_t type;
    std::map<str, str> fields;
    std::map<str, str> variables;
  } const nothing[] = {
      {"no accounts field", session::domain, {{"remove_email", "1"}}, {}},
      {"an empty accounts field", session::domain, {{"remove_email", "1"}, {"accounts", " "}}, {}},
      {"an action in other letter case", session::domain,
       {{"acc_action", "Remove_Email"}, {"accounts", "40"}}, {}},
      {"an empty page domain", session::administrator,
       {{"remove_email", "1"}, {"accounts", "40"}}, {{"domain", ""}}},
      {"a user session", session::user, {{"remove_email", "1"}, {"accounts", "40"}}, {}},
      {"another domain's name", session::domain, {{"remove_email", "1"}, {"accounts", "50"}}, {}},
  };
  testing_rows::set_ext(env.foreign, "email_address", "f@b.example");
  for (auto const& c : nothing) {
    testing_rows::set_ext(env.ext, "email_address", "a@a.example");
    env.post(c.type, c.fields, 0, c.variables);
    EXPECT_EQ(env.ext_value(env.ext, "email_address"), "a@a.example") << c.what;
    EXPECT_EQ(env.ext_value(env.foreign, "email_address"), "f@b.example") << c.what;
  }
  env.post(session::domain, {{"acc_action", "remove_email"}, {"accounts", "40"}});
  EXPECT_EQ(env.ext_value(env.ext, "email_address"), "");
}

// "cleanup_ext" empties a ticked extension for its next user: its
// recordings, messages, address book, personal keys and settings go, its
// credentials stay; an account of another type and an extension not
// ticked keep theirs.
TEST(web_forms_account_actions, clean_out_keeps_the_credentials) {
  account_env env;
  str const wav(wav_bytes());
  for (int account : {env.ext, env.other}) {
    testing_rows::set_ext(account, "password", "pw-secret");
    testing_rows::set_ext(account, "web_pass", "web-secret");
    testing_rows::set_ext(account, "mb_pin", "8642");
    testing_rows::set_ext(account, "first_name", "Ann");
    testing_rows::set_ext(account, "name_use", "true");
    testing_rows::set_ext(account, "personal_greetings", "1");
    ASSERT_EQ(save_file(wav, greeting(account, 1)), 1);
    ASSERT_EQ(save_file(wav, call_hook(recording_file_hook,
                                       &recording_file_hooks::name_recording_file, account)),
              1);
  }
  testing_rows::set_ext(env.ext, "mac", "001122334455");
  auto row_of = [](table& t, int account) {
    int const row = t.create_row(false);
    t.set(row, "user", decimal(account), true);
    return row;
  };
  int const message = row_of(tables::messages, env.ext);
  int const entry = row_of(tables::adrbook, env.ext);
  int const other_entry = row_of(tables::adrbook, env.other);
  int const profile = row_of(tables::button_lists, env.ext);
  int const key = tables::buttons.create_row(false);
  tables::buttons.set(key, "profile", decimal(profile), true);
  int const hunt = testing_rows::make_account(env.a, "70", "hunts");

  env.post(session::domain, {{"acc_action", "cleanup_ext"}, {"accounts", "40 70"}});

  struct {
    char const* column;
    char const* value;
  } const after[] = {
      {"first_name", ""},          {"personal_greetings", ""}, {"name_use", "false"},
      {"password", "pw-secret"},   {"web_pass", "web-secret"}, {"mb_pin", "8642"},
      {"mac", "001122334455"},
  };
  for (auto const& c : after) EXPECT_EQ(env.ext_value(env.ext, c.column), c.value) << c.column;
  EXPECT_FALSE(file_exists(greeting(env.ext, 1)));
  EXPECT_FALSE(file_exists(
      call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, env.ext)));
  EXPECT_FALSE(tables::messages.has_row(message));
  EXPECT_FALSE(tables::adrbook.has_row(entry));
  EXPECT_FALSE(tables::button_lists.has_row(profile));
  EXPECT_FALSE(tables::buttons.has_row(key));
  // The MAC binding is written back with the address.
  EXPECT_NE(tables::macs.find("user", decimal(env.ext)), 0);

  EXPECT_EQ(env.ext_value(env.other, "first_name"), "Ann");
  EXPECT_EQ(env.ext_value(env.other, "name_use"), "true");
  EXPECT_TRUE(file_exists(greeting(env.other, 1)));
  EXPECT_TRUE(tables::adrbook.has_row(other_entry));
  EXPECT_TRUE(tables::users.has_row(hunt));
}

// A phone on a web address receives its check-sync as an HTTP POST, so the
// recorded POSTs show which registrations each action reached: a reboot
// goes to the live registrations only, a re-sync to every registration on
// record; an account of another type gets neither.
std::vector<std::string> posted_urls;

void record_post(int, str const& url, str const&, str const&, void (*)(int, str const&)) {
  posted_urls.emplace_back(url.view());
}

TEST(web_forms_account_actions, reboot_and_resync_reach_the_phones) {
  account_env env;
  mailbox_neighbour_hooks const saved = mailbox_neighbour_hook.installed();
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::http_post, &record_post);
  auto registration = [](int account, char const* contact, str const& date) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "contact", contact);
    tables::registrations.set(row, "date", date, true);
    return row;
  };
  rtimestamp const now = rtimestamp::now();
  int const hunt = testing_rows::make_account(env.a, "70", "hunts");
  (void)registration(env.ext, "http://192.0.2.1/live", (now + int64_t{3600} * 1000000000).to_hex());
  (void)registration(hunt, "http://192.0.2.3/hunt", str());
  struct {
    char const* action;
    std::vector<std::string> urls;
  } const cases[] = {
      {"reboot_selected", {"http://192.0.2.1/live"}},
      {"resync_selected", {"http://192.0.2.1/live", "http://192.0.2.2/lapsed"}},
  };
  for (auto const& c : cases) {
    // Lapsed ten seconds ago (the monotonic clock counts from boot).
    int const lapsed =
        registration(env.ext, "http://192.0.2.2/lapsed", (now + int64_t{-10} * 1000000000).to_hex());
    posted_urls.clear();
    env.post(session::domain, {{"acc_action", c.action}, {"accounts", "40 70"}});
    std::vector<std::string> urls = posted_urls;
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, c.urls) << c.action;
    if (tables::registrations.has_row(lapsed)) tables::registrations.delete_row(lapsed);
  }
  mailbox_neighbour_hook.install(saved);
}

TEST(web_forms_account_actions, open_pnp_minutes) {
  struct {
    char const* duration;
    int minutes;
  } const cases[] = {{"0", 10}, {"-5", 10}, {"", 10}, {"x", 10}, {"30", 30}};
  for (auto const& c : cases) {
    account_env env;
    ctrl_write_setting(setting::pnp_duration, str(c.duration));
    rtimestamp const before = rtimestamp::now();
    env.post(session::domain, {{"acc_action", "open_pnp"}, {"accounts", "40"}});
    std::string const hex = env.ext_value(env.ext, "pnp_open");
    ASSERT_EQ(hex.size(), 16u) << c.duration;
    int64_t const ahead = rtimestamp::from_hex(str(hex)).ns() - before.ns();
    EXPECT_GE(ahead, int64_t{c.minutes} * 60 * 1000000000) << c.duration;
    EXPECT_LT(ahead, int64_t{c.minutes} * 60 * 1000000000 + int64_t{5} * 1000000000) << c.duration;
    EXPECT_EQ(env.ext_value(env.ext, "mac"), "*") << c.duration;
  }
}

}  // namespace
}  // namespace vantrel
