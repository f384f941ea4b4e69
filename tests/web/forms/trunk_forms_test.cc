// The trunk and dial-plan object forms by session type and owner: deleting
// a trunk (with its CO lines and every plan's entries), its text, the list
// selections, rates, re-registration, new dial plans and button lists.
#include "web/forms/trunk_forms.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

constexpr auto k_admin = session::administrator;
constexpr auto k_domain = session::domain;
constexpr auto k_user = session::user;

// Domains a and b; trunks t1 and t2 of a, t3 of b; a plan in each domain
// with an entry routing to t1; a CO line of t1.
class trunk_env : public testing_forms::forms_env {
 public:
  trunk_env() {
    declare_rates_table();
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    t1 = testing_rows::make_trunk(a, "one");
    t2 = testing_rows::make_trunk(a, "two");
    t3 = testing_rows::make_trunk(b, "three");
    for (int d : {a, b}) {
      int const plan = tables::dial_plan.create_row(false);
      tables::dial_plan.set(plan, "domain", decimal(d));
      tables::dial_plan.set(plan, "name", "Default Dialplan", true);
      int const entry = tables::dial_plan_entry.create_row(false);
      tables::dial_plan_entry.set(entry, "id", decimal(plan));
      tables::dial_plan_entry.set(entry, "trunk", decimal(t1), true);
    }
    line = testing_rows::make_co_line(t1, "co1");
    clear_soap_queues();
  }
  ~trunk_env() { clear_soap_queues(); }

  session& post(session::session_t type, std::map<str, str> const& fields, int domain) {
    str const id = testing_forms::add_session(
        type, {{"domain", domain < 0 ? str() : decimal(domain)}, {"trunk", str("7")}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }

  // The engine requests posted so far.
  std::string posted() {
    std::string out;
    for (str text = take_request_text(); !text.empty(); text = take_request_text()) out += s(text);
    return out;
  }

  int a = 0, b = 0, t1 = 0, t2 = 0, t3 = 0, line = 0;
};

TEST(web_forms_trunks, delete_one_trunk) {
  struct check {
    char const* what;
    session::session_t type;
    char const* command;  // the field naming the trunk
    bool dom_admin_false;
    bool deleted;
    char const* log = nullptr;
  };
  std::vector<check> const cases = {
      {"deletetrunk of the domain's trunk", k_domain, "deletetrunk", false, true},
      {"trunkdel of the domain's trunk", k_domain, "trunkdel", false, true},
      {"trunkdel by an administrator", k_admin, "trunkdel", false, true},
      {"trunkdel with trunk_dom_admin false", k_domain, "trunkdel", true, false},
      {"trunkdel by an administrator with trunk_dom_admin false", k_admin, "trunkdel", true, true},
      {"deletetrunk from a user session", k_user, "deletetrunk", false, false,
       "Did not delete trunk because domain is not the same"},
      {"trunkdel from a user session", k_user, "trunkdel", false, false},
  };
  for (check const& c : cases) {
    trunk_env e;
    if (c.dom_admin_false) ctrl_write_setting(setting::trunk_dom_admin, str("false"));
    std::map<str, str> fields = {{str(c.command), str("x")}};
    fields[str(std::string(c.command) == "trunkdel" ? "trunkdel" : "trunk")] = decimal(e.t1);
    session& after = e.post(c.type, fields, e.a);
    EXPECT_EQ(!tables::trunks.has_row(e.t1), c.deleted) << c.what;
    // The entries of both domains' plans and the CO line account go with it.
    EXPECT_EQ(tables::dial_plan_entry.count("trunk", decimal(e.t1)), c.deleted ? 0 : 2) << c.what;
    EXPECT_EQ(tables::users.count("type", "colines"), c.deleted ? 0 : 1) << c.what;
    EXPECT_TRUE(tables::trunks.has_row(e.t2)) << c.what;
    if (c.deleted && std::string(c.command) == "deletetrunk") {
      EXPECT_EQ(after.variables.count(str("trunk")), 0u) << c.what;
    }
    if (c.log) {
      EXPECT_EQ(testing_forms::log_count(c.log), 1) << c.what;
    }
  }
  // Another domain's trunk, by deletetrunk and trunkdel: kept, the first logged.
  trunk_env e;
  e.post(k_domain, {{"deletetrunk", "x"}, {"trunk", decimal(e.t3)}}, e.a);
  e.post(k_domain, {{"trunkdel", decimal(e.t3)}}, e.a);
  EXPECT_TRUE(tables::trunks.has_row(e.t3));
  EXPECT_EQ(testing_forms::log_count("Did not delete trunk because domain is not the same"), 1);
}

TEST(web_forms_trunks, save_trunk_text) {
  struct check {
    char const* what;
    session::session_t type;
    int trunk_index;  // 1: own, 3: foreign, 0: missing
    bool saved;
  };
  std::vector<check> const cases = {
      {"own trunk", k_domain, 1, true},
      {"own trunk with trunk_dom_admin false", k_domain, 1, true},
      {"a trunk of another domain", k_domain, 3, false},
      {"a trunk that does not exist", k_domain, 0, false},
      {"own trunk from a user session", k_user, 1, false},
  };
  for (check const& c : cases) {
    trunk_env e;
    if (std::string(c.what).find("false") != std::string::npos) {
      ctrl_write_setting(setting::trunk_dom_admin, str("false"));
    }
    int const trunk = c.trunk_index == 1 ? e.t1 : c.trunk_index == 3 ? e.t3 : 999;
    e.post(c.type,
           {{"savetrunk", "Save"}, {"trunk", decimal(trunk)}, {"text", "tname: Renamed\r\n"}},
           e.a);
    int const looked = c.trunk_index == 0 ? e.t1 : trunk;
    EXPECT_EQ(s(tables::trunks.get(looked, "name")) == "Renamed", c.saved) << c.what;
    EXPECT_EQ(testing_forms::log_count("Could not save trunk because it affects another domain"),
              c.saved ? 0 : 1)
        << c.what;
  }
}

TEST(web_forms_trunks, selections_of_the_list) {
  trunk_env e;
  // Two own trunks and a foreign one: the foreign stays.
  str const all = decimal(e.t1) + " " + decimal(e.t2) + "  " + decimal(e.t3) + " x 999";
  e.post(k_domain, {{"disable_trunks", "x"}, {"trunk", all}}, e.a);
  e.post(k_domain, {{"disable_trunks", "x"}, {"trunk", all}}, e.a);
  EXPECT_EQ(s(tables::trunks.get(e.t1, "dis")), "true");
  EXPECT_EQ(s(tables::trunks.get(e.t2, "dis")), "true");
  EXPECT_EQ(s(tables::trunks.get(e.t3, "dis")), "");
  e.post(k_domain, {{"enable_trunks", "x"}, {"trunk", all}}, e.a);
  EXPECT_EQ(s(tables::trunks.get(e.t1, "dis")), "false");
  EXPECT_EQ(s(tables::trunks.get(e.t3, "dis")), "");
  // A user session changes nothing.
  e.post(k_user, {{"disable_trunks", "x"}, {"trunk", all}}, e.a);
  EXPECT_EQ(s(tables::trunks.get(e.t1, "dis")), "false");
  // The page's domain empty: only trunks without a domain.
  int const loose = tables::trunks.create_row(false);
  tables::trunks.set(loose, "name", "loose", true);
  e.post(k_admin, {{"disable_trunks", "x"}, {"trunk", all + " " + decimal(loose)}}, -1);
  EXPECT_EQ(s(tables::trunks.get(loose, "dis")), "true");
  EXPECT_EQ(s(tables::trunks.get(e.t1, "dis")), "false");
  EXPECT_EQ(s(tables::trunks.get(e.t3, "dis")), "");
  // Deletion: the two own trunks with every entry and CO line of theirs.
  e.post(k_domain, {{"delete_trunks", "x"}, {"trunk", all}}, e.a);
  EXPECT_FALSE(tables::trunks.has_row(e.t1));
  EXPECT_FALSE(tables::trunks.has_row(e.t2));
  EXPECT_TRUE(tables::trunks.has_row(e.t3));
  EXPECT_EQ(tables::dial_plan_entry.count("trunk", decimal(e.t1)), 0);
  EXPECT_EQ(tables::users.count("type", "colines"), 0);
}

TEST(web_forms_trunks, rates_reregistration_plans_and_button_lists) {
  trunk_env e;
  auto rates_of = [](int trunk) { return tables::rates.count("trunk", decimal(trunk)); };
  str const two = "#Currency: EUR\nMobile,+491,0.20,60,0\nFixed,+49,0.05,60,0\n";
  e.post(k_domain, {{"setrates", "x"}, {"trunk", decimal(e.t1)}, {"rates", two}}, e.a);
  EXPECT_EQ(rates_of(e.t1), 2);
  e.post(k_domain, {{"setrates", "x"}, {"trunk", decimal(e.t1)}, {"rates", "All,*,0.01,60,0\n"}},
         e.a);
  EXPECT_EQ(rates_of(e.t1), 1);
  e.post(k_domain, {{"setrates", "x"}, {"trunk", decimal(e.t1)}, {"rates", ""}}, e.a);
  EXPECT_EQ(rates_of(e.t1), 0);
  // Another domain's trunk: refused and logged; an administrator may.
  e.post(k_domain, {{"setrates", "x"}, {"trunk", decimal(e.t3)}, {"rates", two}}, e.a);
  EXPECT_EQ(rates_of(e.t3), 0);
  EXPECT_EQ(testing_forms::log_count("belongs to another domain"), 1);
  e.post(k_admin, {{"setrates", "x"}, {"trunk", decimal(e.t3)}, {"rates", two}}, e.a);
  EXPECT_EQ(rates_of(e.t3), 2);

  // addtrunk naming another domain's trunk: not changed, not shown.
  session& shown = e.post(k_domain, {{"addtrunk", "x"}, {"trunk", decimal(e.t3)},
                                     {"name", "mine now"}},
                          e.a);
  EXPECT_EQ(s(tables::trunks.get(e.t3, "name")), "three");
  EXPECT_EQ(shown.variables.count(str("tname")), 0u);
  session& own = e.post(k_domain, {{"addtrunk", "x"}, {"trunk", decimal(e.t2)}}, e.a);
  EXPECT_EQ(s(session_variable(own, str("tname"))), "two");

  // Re-registration: the domain's trunk, also when disabled; not another's.
  tables::trunks.set(e.t2, "dis", "true", true);
  e.posted();
  e.post(k_domain, {{"trunkreg", decimal(e.t2)}}, e.a);
  std::string const sent = e.posted();
  EXPECT_NE(sent.find("ReregisterTrunk"), std::string::npos) << sent;
  EXPECT_NE(sent.find(">" + s(decimal(e.t2)) + "<"), std::string::npos) << sent;
  EXPECT_EQ(testing_forms::log_count("Web interface triggered reregistration of trunk " +
                                     s(decimal(e.t2))),
            1);
  e.post(k_domain, {{"trunkreg", decimal(e.t3)}}, e.a);
  e.post(k_user, {{"trunkreg", decimal(e.t1)}}, e.a);
  EXPECT_EQ(e.posted().find("ReregisterTrunk"), std::string::npos);

  // New dial plans: trimmed, a second of the name, a refused name; none
  // from a user session.
  session& made = e.post(k_domain, {{"adddialplan", "x"}, {"name", " x "}}, e.a);
  EXPECT_NE(tables::dial_plan.find2("domain", decimal(e.a), "name", "x"), 0);
  EXPECT_EQ(made.variables.count(str("dom_exists")), 0u);
  session& again = e.post(k_domain, {{"adddialplan", "x"}, {"name", "x"}}, e.a);
  EXPECT_EQ(s(session_variable(again, str("dom_exists"))), "true");
  session& slash = e.post(k_domain, {{"adddialplan", "x"}, {"name", "a/b"}}, e.a);
  EXPECT_EQ(s(session_variable(slash, str("dom_name"))), "true");
  EXPECT_EQ(tables::dial_plan.find("name", "a/b"), 0);
  e.post(k_user, {{"adddialplan", "x"}, {"name", "mine"}}, e.a);
  EXPECT_EQ(tables::dial_plan.find("name", "mine"), 0);

  // Button lists: in the page's domain, none for domain 0 or a user.
  e.post(k_domain, {{"addbutton", "x"}, {"name", "Desk"}}, e.a);
  EXPECT_NE(tables::button_lists.find2("domain", decimal(e.a), "name", "Desk"), 0);
  int const lists = tables::button_lists.size();
  e.post(k_admin, {{"addbutton", "x"}, {"name", "Nowhere"}}, -1);
  e.post(k_user, {{"addbutton", "x"}, {"name", "Mine"}}, e.a);
  EXPECT_EQ(tables::button_lists.size(), lists);
}

}  // namespace
}  // namespace vantrel
