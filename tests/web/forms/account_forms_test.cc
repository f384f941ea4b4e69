// The account forms: the account page by session type (what each may write,
// the ownership columns, secrets, uploads' names), the ten-row form, the
// bulk update and the CSV import and update.
#include "web/forms/accounts.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/schema.h"
#include "config/settings.h"
#include "foundation/timestamp.h"
#include "foundation/file.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "tests/web/forms/account_test_util.h"

namespace vantrel {
namespace {

using testing_web::s;
using testing_rows::decimal;
using testing_forms::account_env;
using testing_forms::wav_bytes;

constexpr auto admin = session::administrator;
constexpr auto dom = session::domain;
constexpr auto user = session::user;

TEST(web_forms_accounts, edit_account_by_session_type) {
  struct check {
    char const* what;
    session::session_t type;
    std::map<str, str> fields;
    std::map<int, str> settings;  // set before
    // What to read afterwards, and what it must be.
    std::function<std::string(account_env&)> read;
    char const* expected;
    char const* log = nullptr;
  };
  auto ext_col = [](char const* c) {
    return [c](account_env& e) { return e.ext_value(e.ext, c); };
  };
  auto users_col = [](char const* c) {
    return [c](account_env& e) { return s(tables::users.get(e.ext, c)); };
  };
  std::vector<check> const cases = {
      {"a column of the type row", dom, {{"first_name", "Ann"}}, {}, ext_col("first_name"), "Ann"},
      {"max_regs above the limit for a domain session", dom, {{"max_regs", "6"}}, {},
       ext_col("max_regs"), "2"},
      {"max_regs at the limit for a domain session", dom, {{"max_regs", "5"}}, {},
       ext_col("max_regs"), "5"},
      {"max_regs above the limit for an administrator", admin, {{"max_regs", "6"}}, {},
       ext_col("max_regs"), "6"},
      {"max_regs as text", admin, {{"max_regs", "6x"}}, {}, ext_col("max_regs"), "2"},
      {"ani by an administrator", admin, {{"users:ani:acc", "123"}}, {}, users_col("ani"), "123"},
      {"ani by a domain session while allowed", dom, {{"users:ani:acc", "124"}}, {},
       users_col("ani"), "124"},
      {"ani by a domain session when ani_dom_admin is false", dom, {{"users:ani:acc", "125"}},
       {{setting::ani_dom_admin, str("false")}}, users_col("ani"), "",
       "No permission to assign the ANI"},
      {"ani by a user session", user, {{"users:ani:acc", "126"}}, {}, users_col("ani"), "",
       "No permission to assign the ANI"},
      {"the domain of the account from a domain session", dom, {{"users:domain:acc", "2"}}, {},
       users_col("domain"), "1", "refused"},
      {"the type of the account from a user session", user, {{"users:type:acc", "hunts"}}, {},
       users_col("type"), "extensions", "refused"},
      {"the domain of the account from an administrator", admin, {{"users:domain:acc", "2"}}, {},
       users_col("domain"), "2"},
      {"an administrator's password from a domain session", dom, {{"admins:password:x", "p"}},
       {}, [](account_env&) { return s(tables::admins.get(1, "password")); }, "", "refused"},
      {"a trunk from a domain session", dom, {{"trunks:name:t", "mine"}}, {},
       [](account_env& e) { return s(tables::trunks.get(e.trunk, "name")); }, "t1", "refused"},
      {"the account's own location", dom, {{"locations:name:loc", "Office"}}, {},
       [](account_env& e) { return s(tables::locations.get(e.own_location, "name")); }, "Office"},
      {"another account's location from a user session", user,
       {{"locations:name:otherloc", "Mine"}}, {},
       [](account_env& e) { return s(tables::locations.get(e.other_location, "name")); }, "",
       "refused"},
      {"a check box missing from the form", dom,
       {{"check_hint", "false dnd no_vpa"}, {"no_vpa", "true"}}, {},
       [](account_env& e) { return e.ext_value(e.ext, "dnd") + "/" + e.ext_value(e.ext, "no_vpa"); },
       "false/true"},
      {"a user's password while usr_change_sippass is false", user, {{"password", "n3w-Secret"}},
       {{setting::usr_change_sippass, str("false")}}, ext_col("password"), "old-secret",
       "refused"},
      {"a user's password while perm_sip_pass is false", user, {{"password", "n3w-Secret"}},
       {{setting::perm_sip_pass, str("false")}}, ext_col("password"), "old-secret", "refused"},
      {"a user's password while allowed", user, {{"password", "n3w-Secret"}}, {},
       ext_col("password"), "n3w-Secret"},
      {"an empty password keeps the stored one", admin, {{"password", ""}}, {},
       ext_col("password"), "old-secret"},
  };
  for (check const& c : cases) {
    account_env env;
    for (auto const& [index, value] : c.settings) ctrl_write_setting(index, value);
    std::map<str, str> fields = c.fields;
    fields[str("editaccount")] = str("Save");
    env.post(c.type, fields);
    EXPECT_EQ(c.read(env), c.expected) << c.what;
    if (c.log) {
      EXPECT_GE(testing_forms::log_count(c.log), 1) << c.what;
    }
  }
}

TEST(web_forms_accounts, edit_account_secrets_epid_and_domain) {
  account_env env;
  env.post(dom, {{"editaccount", "Save"}, {"password", "*"}, {"mb_pin", "*"}, {"web_pass", "*"}});
  std::string const password = env.ext_value(env.ext, "password");
  EXPECT_EQ(password.size(), 16u);
  EXPECT_NE(password, "old-secret");
  EXPECT_NE(env.ext_value(env.ext, "web_pass"), password);
  std::string const pin = env.ext_value(env.ext, "mb_pin");
  EXPECT_EQ(pin.size(), 10u);
  EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);

  env.post(dom, {{"editaccount", "Save"}, {"users:epid:acc", "*"}});
  std::string const epid = s(tables::users.get(env.ext, "epid"));
  EXPECT_FALSE(epid.empty());
  tables::users.set(env.other, "epid", "taken", true);
  env.post(dom, {{"editaccount", "Save"}, {"users:epid:acc", "taken"}});
  EXPECT_EQ(s(tables::users.get(env.ext, "epid")), epid);

  // The account of another domain than the page's: nothing.
  env.post(admin, {{"editaccount", "Save"}, {"first_name", "X"}}, env.foreign);
  EXPECT_EQ(env.ext_value(env.foreign, "first_name"), "");
}

TEST(web_forms_accounts, edit_account_upload_names) {
  std::string const wav = wav_bytes();
  struct {
    char const* what;
    std::map<str, str> fields;
    char const* column;
    char const* stored;  // the column afterwards
    char const* file;    // a file that must exist, or none
  } const cases[] = {
      {"a prompt", {{"wav_hint", "up:wavfile:att"}, {"up", str(wav)}}, "wavfile",
       "recordings/att%d.wav", "recordings/att%d.wav"},
      {"a prompt with a path in its prefix", {{"wav_hint", "up:wavfile:../x"}, {"up", str(wav)}},
       "wavfile", "", nullptr},
      {"a prompt that is no WAV", {{"wav_hint", "up:wavfile:att"}, {"up", "text"}}, "wavfile", "",
       nullptr},
      {"a picture", {{"image_hint", "pic:picture:p"}, {"pic", "PNGDATA"}, {"file_ext", ".png"}},
       "picture", "http://{x-pre-http}/images/p%d.png", "recordings/p%d.png"},
      {"a picture without extension", {{"image_hint", "pic:picture:p"}, {"pic", "B"}}, "picture",
       "http://{x-pre-http}/images/p%d.bmp", "recordings/p%d.bmp"},
      {"a picture as a page", {{"image_hint", "pic:picture:p"}, {"pic", "x"}, {"file_ext", ".htm"}},
       "picture", "", nullptr},
      {"a picture with a path in its prefix",
       {{"image_hint", "pic:picture:../p"}, {"pic", "x"}, {"file_ext", ".png"}}, "picture", "",
       nullptr},
  };
  for (auto const& c : cases) {
    account_env env;
    int const att = testing_rows::make_account(env.a, "60", "attendants");
    if (std::string(c.column) == "picture") {
      std::map<str, str> fields = c.fields;
      fields[str("editaccount")] = str("Save");
      env.post(dom, fields);
      std::string const want = s(str_format(c.stored, str::arg_int(env.ext)));
      EXPECT_EQ(env.ext_value(env.ext, "picture"), want) << c.what;
      if (c.file) {
        EXPECT_TRUE(file_exists(str_format(c.file, str::arg_int(env.ext))));
      }
    } else {
      std::map<str, str> fields = c.fields;
      fields[str("editaccount")] = str("Save");
      env.post(dom, fields, att);
      int const row = tables::users.get(att, "id").to_int();
      EXPECT_EQ(s(tables::attendants.get(row, "wavfile")), s(str_format(c.stored, str::arg_int(att))))
          << c.what;
      if (c.file) {
        EXPECT_TRUE(file_exists(str_format(c.file, str::arg_int(att))));
      }
    }
    if (!c.file) {
      EXPECT_GE(testing_forms::log_count("refused") + (std::string(c.what).find("no WAV") != std::string::npos), 1) << c.what;
    }
  }
}

TEST(web_forms_accounts, add_extensions_and_open_provisioning) {
  account_env env;
  ctrl_write_setting(setting::pnp_open_on_creation, str("true"));
  ctrl_write_setting(setting::pnp_duration, str("30"));
  rtimestamp const before = rtimestamp::now();
  env.post(dom, {{"addacc", "Add"},
                 {"type", "extensions"},
                 {"account1", "42/Reception"},
                 {"first_name1", "Rita"},
                 {"last_name1", "Front desk"},
                 {"mac1", "001122334455"},
                 {"account3", "43"},
                 {"account4", "40"},  // taken: refused by the creation
                 {"pnp", "perm"}});
  int const made = call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("Reception"));
  ASSERT_NE(made, 0);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("42")), made);
  EXPECT_EQ(env.ext_value(made, "first_name"), "Rita");
  EXPECT_EQ(env.ext_value(made, "display_name"), "Front desk");
  EXPECT_EQ(env.ext_value(made, "password").size(), 16u);
  EXPECT_NE(env.ext_value(made, "password"), env.ext_value(made, "web_pass"));
  EXPECT_FALSE(s(tables::users.get(made, "epid")).empty());
  rtimestamp const until = rtimestamp::from_hex(str(env.ext_value(made, "pnp_open")));
  EXPECT_GE(until.ns() - before.ns(), int64_t{30} * 60 * 1000000000);
  EXPECT_LT(until.ns() - before.ns(), int64_t{31} * 60 * 1000000000);
  int const plain = call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("43"));
  ASSERT_NE(plain, 0);
  EXPECT_EQ(env.ext_value(plain, "mac"), "*");  // pnp "perm"
  EXPECT_EQ(env.ext_value(plain, "pnp_open"), "");

  // Without the account right (a user session) nothing is made.
  env.post(user, {{"addacc", "Add"}, {"type", "extensions"}, {"account1", "44"}});
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("44")), 0);
}

// The names on an account's page rename that account: its id, type row
// and settings stay, and no other account appears. A taken name refuses the
// whole list; the unchanged text is no change.
TEST(web_forms_accounts, edit_account_names_stay_on_the_account) {
  account_env env;
  int const row = tables::users.get(env.ext, "id").to_int();
  auto accounts = [] { return tables::users.row_count(); };
  int const users_before = accounts();
  struct {
    char const* names;    // the page's field
    char const* shown;    // the account's names afterwards
    char const* log;      // a line that must be logged, or none
  } const cases[] = {
      {"40 Alice", "40 Alice", "Deleting existing alias"},
      {"41 Bob", "40 Alice", "Create User: The name 41 is already in use"},
      {"Bob", "Bob", nullptr},
      {"Bob", "Bob", nullptr},  // the same text again: nothing to do
  };
  for (auto const& c : cases) {
    testing_templates::fresh_log();
    env.post(dom, {{"editaccount", "Save"}, {"alias_hint", "names"}, {"names", c.names}});
    EXPECT_EQ(s(get_alias_display(env.ext, 0)), c.shown) << c.names;
    EXPECT_EQ(accounts(), users_before) << c.names;
    EXPECT_EQ(tables::users.get(env.ext, "id").to_int(), row) << c.names;
    EXPECT_EQ(s(tables::users.get(env.ext, "type")), "extensions") << c.names;
    EXPECT_EQ(s(tables::users.get(env.ext, "domain")), decimal(env.a).view()) << c.names;
    if (c.log) {
      EXPECT_GE(testing_forms::log_count(c.log), 1) << c.names;
    }
  }
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("Bob")), env.ext);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("40")), 0);
  EXPECT_EQ(testing_forms::log_count("Deleting existing alias"), 0);  // the last: unchanged
}

// The page's account (the session's "id") is never the target of the forms
// that add accounts: the ten-row form, the form for other types and the
// CSV import each make new accounts and leave it as it is.
TEST(web_forms_accounts, adding_leaves_the_shown_account_alone) {
  account_env env;
  int const row = tables::users.get(env.ext, "id").to_int();
  struct {
    char const* what;
    std::map<str, str> fields;
    char const* made;  // a name of the new account
  } const cases[] = {
      {"ten-row form", {{"addacc", "Add"}, {"type", "extensions"}, {"account1", "45"}}, "45"},
      {"other type", {{"addacc", "Add"}, {"type", "hunts"}, {"account", "75"}}, "75"},
      {"CSV", {{"addacc", "Add"}, {"type", ""}, {"csv", "alias,type,first_name\n46,extensions,Ann\n"}},
       "46"},
  };
  for (auto const& c : cases) {
    env.post(dom, c.fields, env.ext);
    int const made = call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str(c.made));
    EXPECT_NE(made, 0) << c.what;
    EXPECT_NE(made, env.ext) << c.what;
    EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, env.a, str("40")), env.ext)
        << c.what;
    EXPECT_EQ(tables::user_alias.count("user", decimal(env.ext)), 1) << c.what;
    EXPECT_EQ(tables::users.get(env.ext, "id").to_int(), row) << c.what;
    EXPECT_EQ(s(tables::users.get(env.ext, "type")), "extensions") << c.what;
  }
}

TEST(web_forms_accounts, bulk_update) {
  account_env env;
  int const h1 = testing_rows::make_account(env.a, "70", "hunts");
  int const h2 = testing_rows::make_account(env.a, "71", "hunts");
  int const hb = testing_rows::make_account(env.b, "72", "hunts");
  // A disabled account is left out, by "*" and by a range alike.
  int const off = testing_rows::make_account(env.a, "73", "hunts");
  tables::users.set(off, "disabled", "true");
  auto hunt = [](int account) {
    return s(tables::hunts.get(tables::users.get(account, "id").to_int(), "display"));
  };
  env.post(dom, {{"bulkupdate", "1"}, {"tbls", "hunts"}, {"col_names", "display"}, {"val", "Sales"},
                 {"range_value", "*"}});
  EXPECT_EQ(hunt(h1), "Sales");
  EXPECT_EQ(hunt(h2), "Sales");
  EXPECT_EQ(hunt(hb), "");
  env.post(dom, {{"bulkupdate", "1"}, {"tbls", "hunts"}, {"col_names", "display"}, {"val", "Desk"},
                 {"range_value", "71-73"}});
  EXPECT_EQ(hunt(h1), "Sales");
  EXPECT_EQ(hunt(h2), "Desk");
  EXPECT_EQ(hunt(off), "");
  env.post(dom, {{"bulkupdate", "1"}, {"tbls", "extensions"}, {"col_names", "first_name"},
                 {"val", "R"}, {"range_value", "40-40"}});
  EXPECT_EQ(env.ext_value(env.ext, "first_name"), "R");
  EXPECT_EQ(env.ext_value(env.other, "first_name"), "");
  env.post(dom, {{"bulkupdate", "1"}, {"tbls", "users"}, {"col_names", "domain"}, {"val", "2"},
                 {"range_value", "*"}});
  EXPECT_EQ(s(tables::users.get(env.ext, "domain")), "1");
  EXPECT_EQ(testing_forms::log_count("Bulk update: table users does not exist"), 1);
  env.post(dom, {{"bulkupdate", "1"}, {"tbls", "hunts"}, {"col_names", "display"}, {"val", "x"},
                 {"range_value", "99"}});
  EXPECT_EQ(testing_forms::log_count("Bulk update: no account(s) found in table hunts for 99"), 1);
  env.post(dom, {{"bulkupdate", "1"}, {"tbls", "hunts"}}, 0, {{"domain", ""}});
  EXPECT_EQ(testing_forms::log_count("Bulk update: domain index is not set"), 1);
  // A domain session of another domain than the page's.
  env.post(user, {{"bulkupdate", "1"}, {"tbls", "hunts"}, {"col_names", "display"}, {"val", "U"},
                  {"range_value", "*"}});
  EXPECT_EQ(hunt(h1), "Sales");
}

}  // namespace
}  // namespace vantrel
