// The administrator settings: which fields write which settings for which
// session, the password policy, the write-only and never-written
// settings, pbx.xml written once, and the administrator lists.
#include "web/forms/admin_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/web/forms/forms_test_util.h"
#include "web/forms/neighbours.h"

namespace vantrel {
namespace {

using testing_web::s;

std::string setting(int index) { return s(ctrl_read_registry(index)); }

session typed(session::session_t type) {
  session made;
  made.type = type;
  made.variables[str("ip")] = str("192.0.2.7");
  return made;
}

TEST(web_forms_settings, fields_by_session_type) {
  testing_forms::forms_env env;
  str const old_hash = md5_hex(str("old-Pass-91"));
  struct {
    char const* what;
    session::session_t type;
    std::map<str, str> fields;
    char const* pw_user;
    bool password_changed;
  } const cases[] = {
      {"administrator changes both", session::administrator,
       {{"pw_user", "root2"}, {"pw_pass", "N3w;Pass!x"}}, "root2", true},
      {"an empty pw_user and pw_pass change nothing", session::administrator,
       {{"pw_user", ""}, {"pw_pass", ""}}, "admin", false},
      {"admin (type 1) changes neither", session::admin,
       {{"pw_user", "root2"}, {"pw_pass", "N3w;Pass!x"}}, "admin", false},
      {"other letter cases are not the log-in fields", session::administrator,
       {{"PW_USER", "root2"}, {"Pw_Pass", "N3w;Pass!x"}}, "admin", false},
  };
  for (auto const& c : cases) {
    ctrl_write_setting(setting::pw_user, str("admin"));
    ctrl_write_setting(setting::pw_pass, old_hash);
    ctrl_write_setting(setting::cdr_list_size, str("30"));
    std::map<str, str> fields = c.fields;
    fields[str("cdr_list_size")] = str("45");
    save_system_settings(fields, typed(c.type));
    EXPECT_EQ(setting(setting::pw_user), c.pw_user) << c.what;
    EXPECT_EQ(setting(setting::pw_pass), c.password_changed ? s(md5_hex(str("N3w;Pass!x"))) : s(old_hash))
        << c.what;
    EXPECT_EQ(setting(setting::cdr_list_size), "45") << c.what;
  }
  EXPECT_EQ(testing_forms::log_count("Admininistrator password changed from 192.0.2.7", 0, 0), 1);
}

TEST(web_forms_settings, password_policy) {
  testing_forms::forms_env env;
  struct {
    char const* policy;
    char const* password;
    bool accepted;
  } const cases[] = {
      {"medium", "acegi", true},    // 5 x 26 = 130
      {"medium", "abcdef", false},  // only the first letter counts: 26
      {"medium", "aceg", false},    // 104
      {"high", "acegi", false},
      {"high", "aC3;eG5!", false},     // 2 x 26 + 2 x 26 + 2 x 10 + 2 x 28 = 180
      {"high", "aC3;eG5!kM7@", true},  // 270
      {"", "abcdef", true},
  };
  for (auto const& c : cases) {
    ctrl_write_setting(setting::password_policy, str(c.policy));
    ctrl_write_setting(setting::pw_pass, str("kept"));
    save_system_settings({{"pw_pass", str(c.password)}}, typed(session::administrator));
    bool const changed = setting(setting::pw_pass) != "kept";
    EXPECT_EQ(changed, c.accepted) << c.policy << " " << c.password;
  }
  // Without admin's scorer every new password is refused, even while the
  // policy asks for nothing.
  ctrl_write_setting(setting::password_policy, str(""));
  ctrl_write_setting(setting::pw_pass, str("kept"));
  forms_admin_hook.reset();
  save_system_settings({{"pw_pass", "aC3;eG5!kM7@"}}, typed(session::administrator));
  EXPECT_EQ(setting(setting::pw_pass), "kept");
}

TEST(web_forms_settings, names_keys_and_write_only_fields) {
  testing_forms::forms_env env;
  ctrl_write_setting(setting::random, str("column-key"));
  for (int index : {setting::email_pass, setting::presence_auth_token, setting::ip_snmp_community,
                    setting::provpass}) {
    ctrl_write_setting(index, str("stored"));
  }
  ctrl_write_setting(setting::email_from, str("old@example.com"));
  save_system_settings({{"TIMEZONE", "Europe/Berlin"},
                        {"random", "attacker"},
                        {"RANDOM", "attacker"},
                        {"email_pass", ""},
                        {"presence_auth_token", ""},
                        {"ip_snmp_community", ""},
                        {"provpass", ""},
                        {"email_from", ""},
                        {"no_such_setting", "x"},
                        {"save", "Save"}},
                       typed(session::administrator));
  EXPECT_EQ(setting(setting::timezone), "Europe/Berlin");
  EXPECT_EQ(setting(setting::random), "column-key");
  for (int index : {setting::email_pass, setting::presence_auth_token, setting::ip_snmp_community,
                    setting::provpass}) {
    EXPECT_EQ(setting(index), "stored") << setting_name(index).c_str();
  }
  EXPECT_EQ(setting(setting::email_from), "");  // an ordinary setting is cleared
  save_system_settings({{"email_pass", "new-secret"}}, typed(session::administrator));
  EXPECT_EQ(setting(setting::email_pass), "new-secret");
  // pbx.xml holds what the form wrote.
  std::ifstream in("pbx.xml");
  std::string const file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("<timezone>Europe/Berlin</timezone>"), std::string::npos);
  EXPECT_NE(file.find("<email_pass>new-secret</email_pass>"), std::string::npos);
}

// The rows of `admins` of a domain text as "name:password:email:phone ".
std::string admin_rows(std::string const& domain) {
  std::string out;
  for (int id : tables::admins.search(str("domain"), str(domain.c_str()), 1000, 0, false)) {
    out += s(tables::admins.get(id, str("name"))) + ":" + s(tables::admins.get(id, str("password"))) +
           ":" + s(tables::admins.get(id, str("email"))) + ":" +
           s(tables::admins.get(id, str("phone"))) + " ";
  }
  return out;
}

void add_admin(std::string const& domain, std::string const& name, std::string const& password) {
  int const id = tables::admins.create_row(false);
  tables::admins.set(id, str("domain"), str(domain.c_str()));
  tables::admins.set(id, str("name"), str(name.c_str()));
  tables::admins.set(id, str("password"), str(password.c_str()));
}

TEST(web_forms_settings, administrator_lists) {
  testing_forms::forms_env env;
  struct {
    char const* what;
    std::map<str, str> fields;
    char const* system_rows;
  } const cases[] = {
      {"an empty password keeps the stored one",
       {{"admin_name0", " bob "}, {"admin_pass0", ""}, {"admin_email0", "b@x"}}, "bob:bob-pw:b@x: "},
      {"an empty name skips its entry",
       {{"admin_name0", ""}, {"admin_name1", "carl"}, {"admin_pass1", "c-pw"}}, "carl:c-pw:: "},
      {"a gap ends the list",
       {{"admin_name0", "carl"}, {"admin_pass0", "c"}, {"admin_name2", "dave"}, {"admin_pass2", "d"}},
       "carl:c:: "},
      {"a later entry of the same name wins, keeping the earlier password",
       {{"admin_name0", "eve"}, {"admin_pass0", "e1"}, {"admin_name1", "eve"}, {"admin_phone1", "7"}},
       "eve:e1::7 "},
      {"a new administrator without a password is not created",
       {{"admin_name0", "frank"}, {"admin_name1", "bob"}}, "bob:bob-pw:: "},
      {"no list: every system administrator goes", {{"admin_name0", ""}}, ""},
  };
  for (auto const& c : cases) {
    tables::admins.clear();
    add_admin("", "bob", "bob-pw");
    add_admin("5", "bob", "domain-pw");
    add_admin("6", "gina", "g");
    save_admins(c.fields, 0);
    EXPECT_EQ(admin_rows(""), c.system_rows) << c.what;
    EXPECT_EQ(admin_rows("5") + admin_rows("6"), "bob:domain-pw:: gina:g:: ") << c.what;
  }
  EXPECT_EQ(testing_forms::log_count("Administrator frank not saved: it has no password"), 1);
  // A domain's list touches that domain only.
  tables::admins.clear();
  add_admin("", "bob", "bob-pw");
  add_admin("5", "bob", "domain-pw");
  save_admins({{"admin_name0", "bob"}, {"admin_name1", "hal"}, {"admin_pass1", "h"}}, 5);
  EXPECT_EQ(admin_rows("5"), "bob:domain-pw:: hal:h:: ");
  EXPECT_EQ(admin_rows(""), "bob:bob-pw:: ");
  // The settings form replaces the system list only with "save_admin" and
  // only for the system administrator.
  for (auto type : {session::admin, session::administrator}) {
    save_system_settings({{"admin_name0", "ivy"}, {"admin_pass0", "i"}, {"save_admin", "1"}},
                         typed(type));
  }
  EXPECT_EQ(admin_rows(""), "ivy:i:: ");
}

}  // namespace
}  // namespace vantrel
