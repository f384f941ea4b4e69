// The administration page's small actions: access-list entries by address
// and prefix, clearing a domain's log or the whole log, switching and
// loading domains, deleting an alias by id or by name (an unknown name
// deletes nothing), an address-book entry by owner, and the test e-mail.
#include "web/forms/admin_page_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

// Two domains: a.example (with the alias "www.a.example", the page's
// domain) and b.example; an extension in a.
class actions_env : public testing_forms::forms_env {
 public:
  actions_env() {
    a = testing_rows::make_domain("a.example");
    www = add_alias(a, "www.a.example");
    b = testing_rows::make_domain("b.example");
    alice = testing_rows::make_account(a, "40");
    bw_clear();
  }
  ~actions_env() { bw_clear(); }

  static int add_alias(int domain, char const* name) {
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(domain));
    tables::domain_alias.set(alias, "name", name, true);
    return alias;
  }

  // post_file as a session of the type in domain a (account: "id").
  session& post(session::session_t type, std::map<str, str> const& fields, int account = 0) {
    std::map<str, str> variables{{"domain", decimal(a)}};
    if (account != 0) variables["id"] = decimal(account);
    str const id = testing_forms::add_session(type, variables);
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }

  int a = 0, b = 0, www = 0, alice = 0;
};

TEST(web_forms_admin_actions, access_entries) {
  struct check {
    char const* ip;
    char const* netmask;
    char const* type;
    char const* stored;  // "adr/mask type comment", empty: no row
    char const* probe;   // an address inside the prefix
    int lookup;          // bw_lookup of the probe in both lists afterwards
  };
  std::vector<check> const cases = {
      {"10.0.0.0", "8", "true", "10.0.0.0/8 true c", "10.1.2.3", 1},
      {"192.0.2.5", "32", "false", "192.0.2.5/32 false c", "192.0.2.5", -1},
      {"[2001:db8::]", "64", "true", "[2001:db8::]/64 true c", "2001:db8::9", 1},
      {"2001:db8:1::", "64", "0", "[2001:db8:1::]/64 false c", "2001:db8:1::9", -1},
      {"10.0.0.0", "33", "true", "", "10.0.0.1", 0},
      {"2001:db8:2::", "129", "true", "", "2001:db8:2::1", 0},
      {"host.example", "32", "true", "", "0.0.0.0", 0},
      {"192.0.2.6", "-1", "true", "", "192.0.2.6", 0},
      {"192.0.2.7", "x", "true", "", "192.0.2.7", 0},
      {"", "32", "true", "", "192.0.2.8", 0},
  };
  for (check const& c : cases) {
    actions_env env;
    env.post(session::admin, {{"addaccess", "1"},
                              {"ip", c.ip},
                              {"netmask", c.netmask},
                              {"type", c.type},
                              {"comment", "c"}});
    std::string stored;
    if (tables::accesslist.size() == 1) {
      int const row = tables::accesslist.first_id();
      stored = s(tables::accesslist.get(row, "adr")) + "/" + s(tables::accesslist.get(row, "mask")) +
               " " + s(tables::accesslist.get(row, "type")) + " " +
               s(tables::accesslist.get(row, "comment"));
      EXPECT_EQ(s(tables::accesslist.get(row, "reason")), "") << c.ip;
    }
    EXPECT_LE(tables::accesslist.size(), 1) << c.ip;
    EXPECT_EQ(stored, c.stored) << c.ip << "/" << c.netmask;
    str const probe = parse_ip_adr(str(c.probe));
    EXPECT_EQ(bw_lookup(probe, bw_family_sip), c.lookup) << c.ip;
    EXPECT_EQ(bw_lookup(probe, bw_family_web), c.lookup) << c.ip;
  }
}

TEST(web_forms_admin_actions, access_entry_posted_twice_is_one_row) {
  actions_env env;
  env.post(session::administrator,
           {{"addaccess", "1"}, {"ip", "10.0.0.0"}, {"netmask", "8"}, {"type", "true"},
            {"comment", "first"}});
  env.post(session::administrator,
           {{"addaccess", "1"}, {"ip", "10.0.0.0"}, {"netmask", "8"}, {"type", "false"},
            {"comment", "second"}});
  ASSERT_EQ(tables::accesslist.size(), 1);
  int const row = tables::accesslist.first_id();
  EXPECT_EQ(s(tables::accesslist.get(row, "comment")), "second");
  EXPECT_EQ(s(tables::accesslist.get(row, "type")), "false");
  EXPECT_EQ(bw_lookup(parse_ip_adr(str("10.9.9.9")), bw_family_sip), -1);
  // A domain administrator adds nothing.
  env.post(session::domain,
           {{"addaccess", "1"}, {"ip", "10.0.0.0"}, {"netmask", "16"}, {"type", "true"}});
  EXPECT_EQ(tables::accesslist.size(), 1);
}

TEST(web_forms_admin_actions, clearlog) {
  struct check {
    char const* value;
    bool global_cleared;
    bool domain_cleared;
  };
  std::vector<check> const cases = {{"a", false, true}, {"0", true, false}, {"x", true, false},
                                    {"999", true, false}};
  for (check const& c : cases) {
    actions_env env;
    // "a" stands for domain a's id.
    str const value = std::string(c.value) == "a" ? decimal(env.a) : str(c.value);
    testing_templates::fresh_log(env.a);
    set_domain_log_length(env.a, 50);
    set_domain_log_level(env.a, log_general, "9");
    log_line_domain(log_general, 0, env.a, "marker line");
    ASSERT_EQ(testing_forms::log_count("marker line", env.a), 1);
    env.post(session::admin, {{"clearlog", value}});
    EXPECT_EQ(testing_forms::log_count("marker line") == 0, c.global_cleared) << c.value;
    EXPECT_EQ(testing_forms::log_count("marker line", env.a) == 0, c.domain_cleared) << c.value;
  }
}

TEST(web_forms_admin_actions, gotodomain_and_domainedit) {
  struct check {
    char const* command;
    char const* value;
    char const* domain;  // the page variable afterwards ("a"/"b": their ids)
  };
  std::vector<check> const cases = {
      {"gotodomain", "77", "77"},                // a number as posted
      {"gotodomain", "WWW.A.EXAMPLE", "a"},      // an alias in upper case
      {"gotodomain", "B.example", "b"},
      {"gotodomain", "unknown.example", "b"},    // no "localhost": unchanged
  };
  for (check const& c : cases) {
    actions_env env;
    str const id = testing_forms::add_session(session::admin, {{"domain", decimal(env.b)}});
    testing_forms::form_request r(id, {{c.command, c.value}});
    post_file(r.request, str("p.htm"));
    std::string expected = c.domain;
    if (expected == "a") expected = s(decimal(env.a));
    if (expected == "b") expected = s(decimal(env.b));
    EXPECT_EQ(s(session_variable(get_session(id), str("domain"))), expected) << c.value;
  }
  // An unknown name goes to the domain that holds "localhost".
  {
    actions_env env;
    int const local = testing_rows::make_domain("localhost");
    session& went = env.post(session::admin, {{"gotodomain", "nowhere.example"}});
    EXPECT_EQ(s(session_variable(went, str("domain"))), s(decimal(local)));
  }

  actions_env env;
  actions_env::add_alias(env.a, "x.a.example");
  session& edit = env.post(session::admin, {{"domainedit", decimal(env.a)}});
  EXPECT_EQ(s(session_variable(edit, str("domain"))), s(decimal(env.a)));
  EXPECT_EQ(s(session_variable(edit, str("primary_name"))), "a.example");
  EXPECT_EQ(s(session_variable(edit, str("alias_name"))), "www.a.example x.a.example");
  session& none = env.post(session::admin, {{"domainedit", "999"}});
  EXPECT_EQ(s(session_variable(none, str("domain"))), "999");
  EXPECT_EQ(s(session_variable(none, str("primary_name"))), "");
  EXPECT_EQ(s(session_variable(none, str("alias_name"))), "");
  // Not for a domain administrator.
  session& refused = env.post(session::domain, {{"gotodomain", decimal(env.b)}});
  EXPECT_EQ(s(session_variable(refused, str("domain"))), s(decimal(env.a)));
}

// Regression: a name that is no alias was resolved to a domain id and
// handed on as an alias id, deleting an unrelated alias or a whole tenant.
TEST(web_forms_admin_actions, domaindel_by_name_removes_that_alias_only) {
  actions_env env;
  // An unknown name (also one whose fallback domain exists) deletes nothing.
  testing_rows::make_domain("localhost");
  int const aliases = tables::domain_alias.size();
  env.post(session::admin, {{"domaindel", "nowhere.example"}});
  EXPECT_EQ(tables::domain_alias.size(), aliases);
  EXPECT_EQ(testing_forms::log_count("Domain alias nowhere.example not deleted"), 1);

  // By name, in any case: that alias only; the domain stays.
  env.post(session::admin, {{"domaindel", "WWW.A.Example"}});
  EXPECT_FALSE(tables::domain_alias.has_row(env.www));
  EXPECT_EQ(tables::domain_alias.size(), aliases - 1);
  EXPECT_TRUE(tables::domains.has_row(env.a));
  EXPECT_TRUE(tables::users.has_row(env.alice));

  // By row id: the last alias takes its domain with its accounts.
  int const last = tables::domain_alias.find("name", "a.example");
  env.post(session::admin, {{"domaindel", decimal(last)}});
  EXPECT_FALSE(tables::domains.has_row(env.a));
  EXPECT_FALSE(tables::users.has_row(env.alice));
  EXPECT_TRUE(tables::domains.has_row(env.b));

  // Not for a domain administrator.
  env.post(session::domain, {{"domaindel", "b.example"}});
  EXPECT_NE(tables::domain_alias.find("name", "b.example"), 0);
}

TEST(web_forms_admin_actions, adrbookdel_by_owner) {
  struct check {
    char const* what;
    session::session_t type;
    bool as_alice;      // the session's account is alice
    char const* entry;  // "personal" (alice's), "domain" (no user), "other" (domain b)
    bool deleted;
  };
  std::vector<check> const cases = {
      {"user, own entry", session::user, true, "personal", true},
      {"user, domain entry", session::user, true, "domain", false},
      {"user, another's entry", session::user, false, "personal", false},
      {"domain admin, domain entry", session::domain, false, "domain", true},
      {"domain admin, personal entry", session::domain, false, "personal", true},
      {"admin, other domain's entry", session::admin, false, "other", false},
      {"admin, domain entry", session::admin, false, "domain", true},
  };
  for (check const& c : cases) {
    actions_env env;
    int const bob = testing_rows::make_account(env.a, "41");
    int const row = tables::adrbook.create_row(false);
    std::string const entry = c.entry;
    tables::adrbook.set(row, "domain", decimal(entry == "other" ? env.b : env.a));
    if (entry == "personal") tables::adrbook.set(row, "user", decimal(env.alice));
    tables::adrbook.set(row, "name", "n", true);
    env.post(c.type, {{"adrbookdel", decimal(row)}}, c.as_alice ? env.alice : bob);
    EXPECT_EQ(!tables::adrbook.has_row(row), c.deleted) << c.what;
  }
}

std::vector<std::string> action_mails;
int record_action_mail(int, str const& from, str const& to, str const&, str const&, str const& body,
                email_headers const& headers) {
  std::string subject;
  for (auto const& h : headers)
    if (h.name == "Subject") subject = s(h.value);
  action_mails.push_back(s(from) + " > " + s(to) + " | " + subject + " | " + s(body));
  return 1;
}

TEST(web_forms_admin_actions, testemail_to_the_performance_list) {
  actions_env env;
  clients_hooks hooks = clients_hook.installed();
  clients_hooks const saved = hooks;
  hooks.send_email = record_action_mail;
  clients_hook.install(hooks);
  ctrl_write_setting(setting::email_from, str("pbx@example.com"));
  ctrl_write_setting(setting::email_list_performance, str("ops@example.com; noc@example.com"));
  action_mails.clear();
  env.post(session::admin, {{"testemail", "1"}});
  EXPECT_EQ(action_mails, (std::vector<std::string>{
                       "<pbx@example.com> > <ops@example.com> | Test | This is a test email.\r\n",
                       "<pbx@example.com> > <noc@example.com> | Test | This is a test email.\r\n"}));
  // Not for a domain administrator.
  action_mails.clear();
  env.post(session::domain, {{"testemail", "1"}});
  EXPECT_TRUE(action_mails.empty());
  clients_hook.install(saved);
}

}  // namespace
}  // namespace vantrel
