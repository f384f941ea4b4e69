// The dial-plan editor's forms: the page's rows and a pasted CSV text saved
// into the checked plan of the page's domain, the trunks an entry may name,
// the service-flag account check, and plan and entry deletion.
#include "web/forms/dial_plan_form.h"

#include <gtest/gtest.h>

#include "config/schema.h"
#include "foundation/log.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

constexpr auto k_admin = session::administrator;
constexpr auto k_domain = session::domain;
constexpr auto k_user = session::user;

constexpr char const* k_inconsistent = "Received inconsistent input for dial plan, not writing it";

// Domains a and b. Trunk "one" of a; b has its own "one", a private
// "three" and a global "shared". Plans p and q of a, r of b; entry ep of p,
// er of r. Accounts 40 of a and 50 of b.
class plan_env : public testing_forms::forms_env {
 public:
  plan_env() {
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    b_one = testing_rows::make_trunk(b, "one");  // found first by name
    one = testing_rows::make_trunk(a, "one");
    three = testing_rows::make_trunk(b, "three");
    shared = testing_rows::make_trunk(b, "shared");
    tables::trunks.set(shared, "global", "true", true);
    p = make_plan(a, "Default Dialplan");
    q = make_plan(a, "Other");
    r = make_plan(b, "Default Dialplan");
    ep = make_entry(p, "10", decimal(one), "1");
    er = make_entry(r, "10", decimal(b_one), "1");
    acc_a = testing_rows::make_account(a, "40");
    acc_b = testing_rows::make_account(b, "50");
  }

  static int make_plan(int domain, char const* name) {
    int const plan = tables::dial_plan.create_row(false);
    tables::dial_plan.set(plan, "domain", decimal(domain));
    tables::dial_plan.set(plan, "name", name, true);
    return plan;
  }
  static int make_entry(int plan, str const& preference, str const& trunk, str const& pattern) {
    int const entry = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entry, "id", decimal(plan));
    tables::dial_plan_entry.set(entry, "preference", preference);
    tables::dial_plan_entry.set(entry, "trunk", trunk);
    tables::dial_plan_entry.set(entry, "pattern", pattern, true);
    return entry;
  }

  // Posts the fields from a session of the type in the domain, with the
  // page variable "dialplan" when `page_plan` is not 0.
  session& post(session::session_t type, std::map<str, str> const& fields, int domain,
                int page_plan) {
    std::map<str, str> variables = {{"domain", decimal(domain)}};
    if (page_plan != 0) variables["dialplan"] = decimal(page_plan);
    str const id = testing_forms::add_session(type, variables);
    testing_forms::form_request req(id, fields);
    post_file(req.request, str("dom_plan.htm"));
    return get_session(id);
  }

  // The plan's entries as "preference;trunk;cmc;pattern;replacement;sf;dis"
  // lines in entry order.
  static std::string entries(int plan) {
    std::string out;
    table& t = tables::dial_plan_entry;
    for (int e : t.search("id", decimal(plan), table_max_row_id, 0, false)) {
      out += s(t.get(e, "preference"));
      for (char const* c : {"trunk", "cmc", "pattern", "replacement", "sf", "dis"})
        out += ";" + s(t.get(e, c));
      out += "\n";
    }
    return out;
  }

  int a = 0, b = 0, one = 0, b_one = 0, three = 0, shared = 0;
  int p = 0, q = 0, r = 0, ep = 0, er = 0, acc_a = 0, acc_b = 0;
};

TEST(web_forms_dial_plan, rows_of_the_page) {
  plan_env e;
  std::string const one = s(decimal(e.one));
  std::map<str, str> const fields = {
      {"savedial", "Save"},
      // Row 0: a new entry with both check boxes and the domain's account.
      {"dpz0", "0"},
      {"dpa0", "5"},
      {"dpb0", decimal(e.one)},
      {"dpc0", "0*"},
      {"dpd0", "sip:\\1@\\r;user=phone"},
      {"dpe0", "on"},
      {"dpf0", "on"},
      {"dpg0", decimal(e.acc_a)},
      {"dph0", "false"},
      // Row 1: the existing entry, the PIN box, another domain's account.
      {"dpz1", decimal(e.ep)},
      {"dpa1", "20"},
      {"dpb1", "*"},
      {"dpc1", "1"},
      {"dpf1", "on"},
      {"dpg1", decimal(e.acc_b)},
      {"dph1", "true"},
      // Row 3 follows a gap: never read.
      {"dpz3", "0"},
      {"dpa3", "9"},
      {"dpb3", "-"},
      {"dpc3", "9"}};
  e.post(k_domain, fields, e.a, e.p);
  EXPECT_EQ(plan_env::entries(e.p), "20;*;p;1;;;true\n5;" + one + ";c;0*;sip:\\1@\\r;user=phone;" +
                                        s(decimal(e.acc_a)) + ";false\n");
  EXPECT_EQ(testing_forms::log_count(k_inconsistent), 0);

  // An existing entry with an empty pattern goes; a new row without a
  // pattern is ignored.
  e.post(k_domain,
         {{"savedial", "Save"},
          {"dpz0", "0"},
          {"dpa0", "1"},
          {"dpb0", "-"},
          {"dpz1", decimal(e.ep)},
          {"dpa1", "20"},
          {"dpb1", "*"},
          {"dpc1", ""}},
         e.a, e.p);
  EXPECT_FALSE(tables::dial_plan_entry.has_row(e.ep));
  EXPECT_EQ(plan_env::entries(e.p),
            "5;" + one + ";c;0*;sip:\\1@\\r;user=phone;" + s(decimal(e.acc_a)) + ";false\n");
}

TEST(web_forms_dial_plan, refused_rows) {
  enum target {
    entry_of_b,
    entry_of_q,
    trunk_three,
    trunk_b_one,
    trunk_missing,
    trunk_shared,
    trunk_one
  };
  struct check {
    char const* what;
    target row;
    bool written;
  };
  std::vector<check> const cases = {
      {"an entry of another domain's plan", entry_of_b, false},
      {"an entry of another plan of the domain", entry_of_q, false},
      {"another domain's private trunk", trunk_three, false},
      {"another domain's trunk of the same name", trunk_b_one, false},
      {"a trunk that does not exist", trunk_missing, false},
      {"another domain's global trunk", trunk_shared, true},
      {"the domain's own trunk", trunk_one, true},
  };
  for (check const& c : cases) {
    plan_env e;
    set_domain_log_length(e.a, 100);
    set_domain_log_level(e.a, log_webserver, str("9"));
    testing_templates::fresh_log(e.a);
    std::string const before_r = plan_env::entries(e.r);
    int const before = tables::dial_plan_entry.count("id", decimal(e.p));
    str entry = "0";
    str trunk = "-";
    switch (c.row) {
      case entry_of_b:
        entry = decimal(e.er);
        break;
      case entry_of_q:
        entry = decimal(plan_env::make_entry(e.q, "1", "-", "1"));
        break;
      case trunk_three:
        trunk = decimal(e.three);
        break;
      case trunk_b_one:
        trunk = decimal(e.b_one);
        break;
      case trunk_missing:
        trunk = "999";
        break;
      case trunk_shared:
        trunk = decimal(e.shared);
        break;
      case trunk_one:
        trunk = decimal(e.one);
        break;
    }
    e.post(k_domain,
           {{"savedial", "Save"},
            {"dpz0", entry},
            {"dpa0", "7"},
            {"dpb0", trunk},
            {"dpc0", "7"},
            {"dpz1", "0"},
            {"dpa1", "8"},
            {"dpb1", "+"},
            {"dpc1", "8"}},
           e.a, e.p);
    // The refused row is logged (also in the domain's log); the next row is
    // still saved.
    EXPECT_EQ(testing_forms::log_count(k_inconsistent), c.written ? 0 : 1) << c.what;
    EXPECT_EQ(testing_forms::log_count(k_inconsistent, e.a), c.written ? 0 : 1) << c.what;
    EXPECT_EQ(tables::dial_plan_entry.count("id", decimal(e.p)), before + (c.written ? 2 : 1))
        << c.what;
    EXPECT_EQ(plan_env::entries(e.r), before_r) << c.what;
  }
}

TEST(web_forms_dial_plan, plan_checks_name_and_global) {
  struct check {
    char const* what;
    session::session_t type;
    int form_plan;  // 1: p, 2: q, 3: r (another domain's), 0: none
    int page_plan;  // the same numbering
    char const* log;
    int saved;  // the plan that got name, global and the entry (same numbering)
    bool global_set;
  };
  std::vector<check> const cases = {
      {"domain administrator, page plan", k_domain, 0, 1, nullptr, 1, false},
      {"administrator sets global", k_admin, 0, 1, nullptr, 1, true},
      {"form plan other than the page's: entries follow it", k_domain, 2, 1, nullptr, 2, false},
      {"form plan without a page plan", k_domain, 2, 0, nullptr, 2, false},
      {"no plan at all", k_domain, 0, 0,
       "Could not save dial plan because some issue in the session. Please try it later...", 0,
       false},
      {"another domain's plan in the form", k_domain, 3, 1,
       "Could not save dial plan because it affects another domain", 0, false},
      {"another domain's plan as page variable", k_domain, 0, 3,
       "Could not save dial plan because it affects another domain", 0, false},
      {"a user session", k_user, 0, 1, nullptr, 0, false},
  };
  for (check const& c : cases) {
    plan_env e;
    int const plans[] = {0, e.p, e.q, e.r};
    std::map<str, str> fields = {{"savedial", "Save"}, {"name", "Renamed"}, {"global", "true"},
                                 {"dpz0", "0"},        {"dpa0", "1"},       {"dpb0", "-"},
                                 {"dpc0", "110"}};
    if (c.form_plan != 0) fields["dialplan"] = decimal(plans[c.form_plan]);
    e.post(c.type, fields, e.a, plans[c.page_plan]);
    for (int i = 1; i <= 3; i++) {
      bool const saved = i == c.saved;
      EXPECT_EQ(s(tables::dial_plan.get(plans[i], "name")) == "Renamed", saved) << c.what << i;
      EXPECT_EQ(s(tables::dial_plan.get(plans[i], "global")) == "true", saved && c.global_set)
          << c.what << i;
      EXPECT_EQ(tables::dial_plan_entry.count("pattern", "110", "id", decimal(plans[i])),
                saved ? 1 : 0)
          << c.what << i;
    }
    if (c.log) {
      EXPECT_EQ(testing_forms::log_count(c.log), 1) << c.what;
    }
  }
}

TEST(web_forms_dial_plan, csv_text_replaces_the_entries) {
  plan_env e;
  std::string const own = s(decimal(e.one));
  std::string const shared = s(decimal(e.shared));
  str const csv =
      str("Preference;Trunk;CMC;Pattern;Replacement;Flag;Disabled\r\n"  // header: no such trunk
          "10;one;c;0*;\"sip:\\1@\\r;user=phone\";") +
      decimal(e.acc_a) +
      ";false\r\n"
      "20;shared;;1*;;" +
      decimal(e.acc_b) +
      ";\n"                  // global trunk; foreign account dropped
      "30;three;;3*;;;\n"    // another domain's private trunk
      "40;nowhere;;4*;;;\n"  // unknown name
      "50;*;p;5*;;;true\n"
      ";-;;6*;;;\n"  // no preference
      "70;+;;;;;\n"  // no pattern
      "\n";
  e.post(k_domain,
         {{"savedial", "Save"},
          {"csv", csv},
          {"dpz0", "0"},
          {"dpa0", "1"},
          {"dpb0", "-"},
          {"dpc0", "row"}},
         e.a, e.p);
  EXPECT_EQ(plan_env::entries(e.p), "10;" + own + ";c;0*;sip:\\1@\\r;user=phone;" +
                                        s(decimal(e.acc_a)) + ";false\n20;" + shared +
                                        ";;1*;;;\n50;*;p;5*;;;true\n");
  EXPECT_FALSE(tables::dial_plan_entry.has_row(e.ep));
  EXPECT_EQ(plan_env::entries(e.r), "10;" + s(decimal(e.b_one)) + ";;1;;;\n");
  EXPECT_EQ(testing_forms::log_count(k_inconsistent), 0);

  // Only refused lines: the plan is left empty.
  e.post(k_domain, {{"savedial", "Save"}, {"csv", "1;three;;1;;;\n"}}, e.a, e.p);
  EXPECT_EQ(plan_env::entries(e.p), "");
}

TEST(web_forms_dial_plan, edit_and_delete_commands) {
  // dialplanedit: the page variable as given, for who administers the domain.
  {
    plan_env e;
    EXPECT_EQ(
        s(session_variable(e.post(k_domain, {{"dialplanedit", "77"}}, e.a, 0), str("dialplan"))),
        "77");
    EXPECT_EQ(e.post(k_user, {{"dialplanedit", "77"}}, e.a, 0).variables.count(str("dialplan")),
              0u);
  }
  struct check {
    char const* what;
    session::session_t type;
    char const* command;
    int target;  // 1: own plan p / entry ep, 3: plan r / entry er of b
    bool removed;
    char const* log;
  };
  std::vector<check> const cases = {
      {"own plan", k_domain, "dialplandel", 1, true, nullptr},
      {"another domain's plan", k_domain, "dialplandel", 3, false, nullptr},
      {"own plan from a user session", k_user, "dialplandel", 1, false, nullptr},
      {"own entry", k_domain, "dialentrydel", 1, true, nullptr},
      {"another domain's entry", k_domain, "dialentrydel", 3, false,
       "Wrong domain: Trying to delete the dialplan entry"},
      {"own entry by an administrator", k_admin, "dialentrydel", 1, true, nullptr},
  };
  for (check const& c : cases) {
    plan_env e;
    bool const plan = std::string(c.command) == "dialplandel";
    int const target = plan ? (c.target == 1 ? e.p : e.r) : (c.target == 1 ? e.ep : e.er);
    e.post(c.type, {{str(c.command), decimal(target)}}, e.a, 0);
    table& t = plan ? tables::dial_plan : tables::dial_plan_entry;
    EXPECT_EQ(!t.has_row(target), c.removed) << c.what;
    if (plan) {
      // A plan goes with its entries.
      EXPECT_EQ(tables::dial_plan_entry.has_row(c.target == 1 ? e.ep : e.er), !c.removed) << c.what;
    }
    if (c.log) {
      EXPECT_EQ(testing_forms::log_count(c.log, 0, 5), 1) << c.what;
    }
  }
}

TEST(web_forms_dial_plan, same_domain_account) {
  plan_env e;
  str const a = decimal(e.a);
  struct check {
    str value;
    str expected;
  };
  for (check const& c : std::vector<check>{{decimal(e.acc_a), decimal(e.acc_a)},
                                           {decimal(e.acc_b), ""},
                                           {"0", ""},
                                           {"", ""},
                                           {"40x", ""},
                                           {"-1", ""},
                                           {"99999", ""}}) {
    EXPECT_EQ(s(same_domain_account(a, c.value)), s(c.expected)) << s(c.value);
  }
}

}  // namespace
}  // namespace vantrel
