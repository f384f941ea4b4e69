// The set-up wizard: one description makes a domain with extensions,
// accounts, trunks and their default dial plan and removes every other
// domain; a domain export wins over the sections; "default" wizard_restores the
// default configuration; the caller's session keeps its type.
#include "web/forms/setup_wizard.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/domain_archive.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"
#include "web/forms/system_actions.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

int wizard_restores = 0;
int record_wizard_restore() {
  wizard_restores++;
  return 1;
}
std::vector<std::string> wizard_notices;
void record_wizard_notice(str const& text) { wizard_notices.push_back(s(text)); }

class wizard_env : public testing_forms::forms_env {
 public:
  wizard_env() {
    old = testing_rows::make_domain("old.example");
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(old));
    tables::domain_alias.set(alias, "name", "other.example", true);
    old_account = testing_rows::make_account(old, "10");
    backup_hook.install({.restore_default_config = record_wizard_restore});
    saved_notice_ = system_action_notice;
    system_action_notice = record_wizard_notice;
    wizard_restores = 0;
    wizard_notices.clear();
  }
  ~wizard_env() {
    backup_hook.reset();
    system_action_notice = saved_notice_;
  }

  // Posts the wizard as a session of the type working in the old domain;
  // the session afterwards.
  session& run(session::session_t type, std::string const& description,
               std::string const& archive = "") {
    str const id = testing_forms::add_session(type, {{"domain", decimal(old)}, {"ip", "192.0.2.1"}});
    testing_forms::form_request r(id, {{"wizard_submit", "1"},
                                       {"to_post", str(description)},
                                       {"dom_tar_file", str(archive)}});
    post_file(r.request, str("wizard.htm"));
    return get_session(id);
  }

  static int domain_named(char const* name) {
    int const alias = tables::domain_alias.find("name", name);
    return alias == 0 ? 0 : tables::domain_alias.get(alias, "domain").to_int();
  }
  static bool has_account(int domain, char const* name) {
    return call_hook(accounts_hook, &accounts_hooks::find_account, domain, str(name)) != 0;
  }
  // The entries of the domain's "Default Dialplan" as "preference trunk
  // pattern replacement", in row order.
  static std::vector<std::string> default_plan(int domain) {
    std::vector<std::string> out;
    int const plan = tables::dial_plan.find2("domain", decimal(domain), "name", "Default Dialplan");
    if (plan == 0) return out;
    for (int e = tables::dial_plan_entry.first_id(); e != 0; e = tables::dial_plan_entry.next_id(e)) {
      if (tables::dial_plan_entry.get(e, "id").to_int() != plan) continue;
      int const trunk = tables::dial_plan_entry.get(e, "trunk").to_int();
      out.push_back(s(tables::dial_plan_entry.get(e, "preference")) + " " +
                    s(tables::trunks.get(trunk, "name")) + " " +
                    s(tables::dial_plan_entry.get(e, "pattern")) + " " +
                    s(tables::dial_plan_entry.get(e, "replacement")));
    }
    return out;
  }

  int old = 0;
  int old_account = 0;

 private:
  void (*saved_notice_)(str const&) = nullptr;
};

std::string wizard_text(std::string const& sections) {
  return "<?xml version=\"1.0\"?><s:WizardConfig xmlns:s=\"x\">" + sections + "</s:WizardConfig>";
}

char const wizard_gateway[] =
    "<pstngw><name>Gateway</name><type>gateway</type>"
    "<reg_registrar>127.0.0.2:5080</reg_registrar></pstngw>";
char const wizard_provider[] = "<ITSP><name>Provider</name><type>register</type></ITSP>";

TEST(web_forms_setup_wizard, builds_the_domain_and_removes_the_others) {
  wizard_env env;
  std::string const pw_user = s(ctrl_read_registry(setting_index(str("pw_user"))));
  session& after = env.run(
      session::admin,
      "<Other><domain><name>ignored.example</name></domain></Other>" +
          wizard_text("<system><TimeZone>Europe/Berlin</TimeZone><nosuch>1</nosuch>"
                 "<pw_user>taken</pw_user></system>"
                 "<domain><Name>Default</Name><extra>x</extra></domain>"
                 "<extensions><range>40-42</range></extensions>"
                 "<aa><primary_name>70</primary_name></aa>"
                 "<hunt><primary_name>71</primary_name></hunt>"
                 "<conf><primary_name>72</primary_name></conf>" +
                 std::string(wizard_gateway) + wizard_provider));
  // A name differing from "default" in case makes a domain (lower-cased).
  int const made = wizard_env::domain_named("default");
  ASSERT_NE(made, 0);
  EXPECT_EQ(wizard_restores, 0);
  EXPECT_EQ(wizard_env::domain_named("ignored.example"), 0);
  // Every other domain went with its aliases and accounts; the log names
  // each alias.
  EXPECT_FALSE(tables::domains.has_row(env.old));
  EXPECT_FALSE(tables::users.has_row(env.old_account));
  EXPECT_EQ(tables::domain_alias.size(), 1);
  EXPECT_EQ(testing_forms::log_count("Delete domain with alias id"), 3);
  EXPECT_EQ(testing_forms::log_count("The alias name old.example, domain name old.example"), 1);
  // The domain took its next alias's name when its primary one went.
  EXPECT_EQ(testing_forms::log_count("The alias name other.example, domain name other.example"), 1);

  for (char const* name : {"40", "41", "42", "70", "71", "72"})
    EXPECT_TRUE(wizard_env::has_account(made, name)) << name;
  EXPECT_FALSE(wizard_env::has_account(made, "43"));
  int const hunt = call_hook(accounts_hook, &accounts_hooks::find_account, made, str("71"));
  EXPECT_EQ(s(tables::users.get(hunt, "type")), "hunts");
  EXPECT_EQ(wizard_env::default_plan(made),
            (std::vector<std::string>{"200 Gateway * *", "201 Provider * *"}));
  // The plan is the new domain's default, so its accounts' calls use it.
  EXPECT_EQ(tables::domains.get(made, "default_dialplan").to_int(),
            tables::dial_plan.find("name", "Default Dialplan"));

  EXPECT_EQ(s(ctrl_read_registry(setting_index(str("timezone")))), "Europe/Berlin");
  // The wizard works with rights of its own: the admin stays an admin and
  // never reaches the system administrator's log-in.
  EXPECT_EQ(after.type, session::admin);
  EXPECT_EQ(s(ctrl_read_registry(setting_index(str("pw_user")))), pw_user);
  EXPECT_EQ(s(session_variable(after, str("domain"))), s(decimal(made)));
}

TEST(web_forms_setup_wizard, trunk_preferences_and_second_run) {
  wizard_env env;
  env.run(session::administrator, wizard_text("<domain><name>first.example</name></domain>" +
                                         std::string(wizard_provider)));
  int const first = wizard_env::domain_named("first.example");
  ASSERT_NE(first, 0);
  EXPECT_EQ(wizard_env::default_plan(first), (std::vector<std::string>{"200 Provider * *"}));
  EXPECT_FALSE(tables::domains.has_row(env.old));

  // A second run with another name removes the first domain with its
  // trunk and plan; a trunk that cannot be made still uses up 200.
  env.run(session::administrator,
          wizard_text("<domain><name>second.example</name></domain><pstngw><type>x</type></pstngw>" +
                 std::string(wizard_provider)));
  int const second = wizard_env::domain_named("second.example");
  ASSERT_NE(second, 0);
  EXPECT_FALSE(tables::domains.has_row(first));
  EXPECT_EQ(tables::trunks.size(), 1);
  EXPECT_EQ(tables::dial_plan.size(), 1);
  std::vector<std::string> const plan = wizard_env::default_plan(second);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[1], "201 Provider * *");
  EXPECT_EQ(plan[0].substr(0, 4), "200 ");
}

TEST(web_forms_setup_wizard, domain_export_wins_over_the_sections) {
  wizard_env env;
  std::vector<str> pieces;
  ASSERT_TRUE(export_domain(env.old, pieces));
  str archive;
  for (str const& p : pieces) archive += p;
  env.run(session::administrator,
          wizard_text("<domain><name>imported.example</name></domain>"
                 "<extensions><range>40-41</range></extensions>" +
                 std::string(wizard_gateway)),
          s(archive));
  int const made = wizard_env::domain_named("imported.example");
  ASSERT_NE(made, 0);
  EXPECT_TRUE(wizard_env::has_account(made, "10"));
  EXPECT_FALSE(wizard_env::has_account(made, "40"));
  EXPECT_EQ(tables::trunks.size(), 0);
  EXPECT_EQ(tables::dial_plan.size(), 0);
}

TEST(web_forms_setup_wizard, without_a_domain_or_with_default) {
  struct check {
    char const* what;
    std::string description;
    int wizard_restores;
    int missing_name_lines;
  };
  std::vector<check> const cases = {
      {"no WizardConfig", "<domain><name>a.example</name></domain>", 0, 1},
      {"no name", wizard_text("<domain><other>a.example</other></domain>"), 0, 1},
      {"empty text", "", 0, 1},
      {"default", wizard_text("<domain><name>default</name></domain><extensions><range>40-41"
                         "</range></extensions>"),
       1, 0},
  };
  for (check const& c : cases) {
    wizard_env env;
    int const domains = tables::domains.size();
    env.run(session::administrator, c.description);
    EXPECT_EQ(wizard_restores, c.wizard_restores) << c.what;
    EXPECT_EQ(testing_forms::log_count(
                  "Wizard: You have to supply the domain name when creating the domain."),
              c.missing_name_lines)
        << c.what;
    // Nothing is created or removed.
    EXPECT_EQ(tables::domains.size(), domains) << c.what;
    EXPECT_TRUE(tables::domains.has_row(env.old)) << c.what;
    EXPECT_EQ(wizard_notices.size(), static_cast<size_t>(c.wizard_restores)) << c.what;
  }
}

TEST(web_forms_setup_wizard, refused_domain_name_removes_nothing) {
  wizard_env env;
  // The name of an existing domain (or an invalid one) is refused by
  // save_domain: no domain is removed, the page stays where it was.
  for (char const* name : {"other.example", "no way"}) {
    session& after = env.run(session::administrator,
                             wizard_text(std::string("<domain><name>") + name +
                                    "</name></domain><extensions><range>40-41</range>"
                                    "</extensions>"));
    EXPECT_TRUE(tables::domains.has_row(env.old)) << name;
    EXPECT_EQ(tables::domains.size(), 1) << name;
    EXPECT_FALSE(wizard_env::has_account(env.old, "40")) << name;
    EXPECT_EQ(s(session_variable(after, str("domain"))), s(decimal(env.old))) << name;
  }
  // Domain administrators and users cannot run it.
  for (auto type : {session::domain, session::user}) {
    env.run(type, wizard_text("<domain><name>new.example</name></domain>"));
    EXPECT_EQ(wizard_env::domain_named("new.example"), 0);
  }
}

}  // namespace
}  // namespace vantrel
