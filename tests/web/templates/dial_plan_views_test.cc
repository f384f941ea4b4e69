// The dial plan and trunk views: the plans offered to a domain (own and
// global, each once, ascending) as JSON and as a selection box, the
// locations box (own before shared), escaping of names, and the views over
// admin's producers with their arguments and gates; one page with all
// eleven commands renders them in order.
#include "web/templates/internal/dial_plan_views.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/templates/neighbours.h"
#include "web/templates/processor.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_templates::joined;
using testing_templates::s;

std::string render(std::map<str, str> const& variables, char const* text,
                   session::session_t type = session::domain) {
  // The labels' translations on the page.
  for (char const* item : {"none", "x", "l", "A", "B", "C", "D"}) {
    dict_set(str("page.htm"), str(item), str("en"), str(item));
  }
  http_request request;
  request.session_id = testing_templates::add_session(type, variables);
  expand_template(request, str(text), str("page.htm"));
  return joined(request.body_parts);
}

// A plan row with the id wanted (rows are made up to it).
void plan_at(int id, char const* domain, char const* name, char const* global = "") {
  while (tables::dial_plan.last_id() < id) (void)tables::dial_plan.create_row(false);
  tables::dial_plan.set(id, "domain", domain);
  tables::dial_plan.set(id, "name", name);
  tables::dial_plan.set(id, "global", global, true);
}

void clear_plans() {
  for (int id = tables::dial_plan.first_id(); id != 0;) {
    int const next = tables::dial_plan.next_id(id);
    tables::dial_plan.delete_row(id);
    id = next;
  }
}

TEST(web_templates_dial_plan_views, offered_plans) {
  testing_templates::templates_env env;
  // Plans 7 and 3 of domain 1, a global 5 of domain 2, the own global 6,
  // and 4 of domain 2 that is not offered.
  plan_at(3, "1", "Three");
  plan_at(4, "2", "Other");
  plan_at(5, "2", "Shared", "true");
  plan_at(6, "1", "Own shared", "true");
  plan_at(7, "1", "<b>Seven</b>");
  for (int id : {1, 2}) tables::dial_plan.delete_row(id);
  std::map<str, str> const vars = {{"domain", "1"}, {"dp", "5"}};
  EXPECT_EQ(render(vars, "{ssi json_dialplans}"),
            R"([{"id":"3","name":"Three"},{"id":"5","name":"Shared"},)"
            R"({"id":"6","name":"Own shared"},{"id":"7","name":"<b>Seven</b>"}])");
  EXPECT_EQ(render(vars, "{ssi dialplan_select dp dial_plan none}"),
            "<select name=\"dial_plan\" size=\"1\" class=\"cCombo\">\r\n"
            "<option value=\"\">none</option>\r\n"
            "<option value=\"3\">Three</option>\r\n"
            "<option value=\"5\" selected=\"selected\">Shared</option>\r\n"
            "<option value=\"6\">Own shared</option>\r\n"
            "<option value=\"7\">&#60;b&#62;Seven&#60;/b&#62;</option>\r\n"
            "</select>\r\n");
  // dp empty: nothing selected.
  std::string const unselected = render({{"domain", "1"}, {"dp", ""}},
                                        "{ssi dialplan_select dp dial_plan none}");
  EXPECT_EQ(unselected.find("selected"), std::string::npos) << unselected;
  // No plans at all.
  clear_plans();
  EXPECT_EQ(render(vars, "{ssi json_dialplans}"), "[]");
  EXPECT_EQ(render(vars, "{ssi dialplan_select dp dial_plan none}"),
            "<select name=\"dial_plan\" size=\"1\" class=\"cCombo\">\r\n"
            "<option value=\"\">none</option>\r\n</select>\r\n");
}

TEST(web_templates_dial_plan_views, locations_own_before_shared) {
  testing_templates::templates_env env;
  struct {
    char const* domain;
    char const* user;
    char const* name;
  } const rows[] = {{"1", "", "Shared A"}, {"1", "9", "Other's"}, {"2", "", "Elsewhere"},
                    {"1", "40", "Mine"},   {"1", "", "Shared B"}};
  for (auto const& r : rows) {
    int const id = tables::locations.create_row(false);
    tables::locations.set(id, "domain", r.domain);
    tables::locations.set(id, "user", r.user);
    tables::locations.set(id, "name", r.name, true);
  }
  std::string const out =
      render({{"domain", "1"}, {"id", "40"}, {"loc", "1"}}, "{ssi location_select loc loc x}");
  EXPECT_EQ(out,
            "<select name=\"loc\" size=\"1\" class=\"cCombo\">\r\n<option value=\"\">x</option>\r\n"
            "<option value=\"4\">Mine</option>\r\n"
            "<option value=\"1\" selected=\"selected\">Shared A</option>\r\n"
            "<option value=\"5\">Shared B</option>\r\n</select>\r\n");
}

// What the producers were asked.
std::vector<std::string> asked;
str rec_trunk_rows(session const& who, int domain, str const& page, str const& link, bool edit) {
  asked.push_back("trunk_list " + std::to_string(domain) + " " + s(page) + " " + s(link) + " " +
                  (edit ? "edit" : "view") + " " + std::to_string(who.type));
  return "[trunks]";
}
str rec_all_trunks(session const&) { return "[all]"; }
str rec_trunk_links(str const& domain, str const& link) {
  asked.push_back("trunk_link_list " + s(domain) + " " + s(link));
  return "[trunk links]";
}
str rec_trunk_text(int trunk) {
  asked.push_back("trunk_txt " + std::to_string(trunk));
  return "Name: A&B \"x\"\r\nRegPass: ********\r\n";
}
str rec_plan_rows(str const& domain, str const& page) {
  asked.push_back("dial_plan_list " + s(domain) + " " + s(page));
  return "[plans]";
}
str rec_plan_links(str const& domain, str const& link) {
  asked.push_back("dial_plan_link_list " + s(domain) + " " + s(link));
  return "[plan links]";
}
str rec_editor(int domain, str const& plan, str const (&labels)[4], str const& page) {
  asked.push_back("dial_plan_show " + std::to_string(domain) + " " + s(plan) + " " +
                  s(labels[0]) + s(labels[1]) + s(labels[2]) + s(labels[3]) + " " + s(page));
  return "[editor]";
}
str rec_plan_text(int domain, str const& plan) {
  asked.push_back("dial_plan_txt " + std::to_string(domain) + " " + s(plan));
  return "[text]";
}

TEST(web_templates_dial_plan_views, views_over_the_producers) {
  testing_templates::templates_env env;
  templates_admin_hooks const saved = templates_admin_hook.installed();
  templates_admin_hooks hooks = saved;
  hooks.trunk_list_rows = rec_trunk_rows;
  hooks.all_trunks_rows = rec_all_trunks;
  hooks.trunk_link_rows = rec_trunk_links;
  hooks.trunk_text = rec_trunk_text;
  hooks.dial_plan_rows = rec_plan_rows;
  hooks.dial_plan_link_rows = rec_plan_links;
  hooks.dial_plan_editor_rows = rec_editor;
  hooks.dial_plan_text = rec_plan_text;
  templates_admin_hook.install(hooks);
  plan_at(1, "4", "P");
  // Trunk 9 of the page's domain.
  while (tables::trunks.last_id() < 9) (void)tables::trunks.create_row(false);
  tables::trunks.set(9, "domain", "4", true);
  asked.clear();
  std::map<str, str> const vars = {
      {"domain", "4"}, {"dialplan", "1"}, {"trunk", "9"}, {"id", "40"}, {"p", ""}};
  std::string const out = render(
      vars,
      "{ssi json_dialplans}|{ssi dialplan_select p n l}|{ssi location_select p n l}|"
      "{ssi dial_plan_list plan.htm}|{ssi dial_plan_link_list a%3Db+c&d=e}|"
      "{ssi dial_plan_show A B C D}|{ssi dial_plan_txt}|{ssi trunk_list trunk.htm}|"
      "{ssi all_trunks x.htm}|{ssi trunk_txt}|{ssi trunk_link_list t=$1}");
  EXPECT_EQ(out,
            "[{\"id\":\"1\",\"name\":\"P\"}]|"
            "<select name=\"n\" size=\"1\" class=\"cCombo\">\r\n<option value=\"\">l</option>\r\n"
            "<option value=\"1\">P</option>\r\n</select>\r\n|"
            "<select name=\"n\" size=\"1\" class=\"cCombo\">\r\n<option value=\"\">l</option>\r\n"
            "</select>\r\n|[plans]|[plan links]|[editor]|[text]|[trunks]|[all]|"
            "Name: A\\046B \\042x\\042\\015\\012RegPass: ********\\015\\012|[trunk links]");
  std::vector<std::string> const expected = {
      "dial_plan_list 4 plan.htm",
      "dial_plan_link_list 4 a=b c\nd:e",
      "dial_plan_show 4 1 ABDC page.htm",
      "dial_plan_txt 4 1",
      "trunk_list 4 page.htm trunk.htm edit 2",
      "trunk_txt 9",
      "trunk_link_list 4 t:$1",
  };
  EXPECT_EQ(asked, expected);
  // Domain 0: no editor and no text of a plan.
  asked.clear();
  EXPECT_EQ(render({{"domain", ""}, {"dialplan", "1"}}, "{ssi dial_plan_show A B C D}{ssi dial_plan_txt}"),
            "");
  EXPECT_TRUE(asked.empty());
  // Another domain's plan as the page's: the editor and the text get none.
  plan_at(2, "5", "Q");
  asked.clear();
  (void)render({{"domain", "4"}, {"dialplan", "2"}}, "{ssi dial_plan_show A B C D}{ssi dial_plan_txt}");
  EXPECT_EQ(asked, (std::vector<std::string>{"dial_plan_show 4  ABDC page.htm", "dial_plan_txt 4 "}));
  templates_admin_hook.install(saved);
}

TEST(web_templates_dial_plan_views, real_producers_escape_names) {
  testing_templates::templates_env env;
  int const domain = testing_rows::make_domain("a.example");
  int const trunk = testing_rows::make_trunk(domain, "<script>x</script>");
  std::string const out = render({{"domain", decimal(domain)}, {"trunk", decimal(trunk)}},
                                 "{ssi trunk_link_list $2}{ssi trunk_txt}",
                                 session::administrator);
  EXPECT_EQ(out.find("<script>"), std::string::npos) << out;
  EXPECT_NE(out.find("&#60;script&#62;"), std::string::npos) << out;
  EXPECT_NE(out.find("Name: \\074script\\076"), std::string::npos) << out;
  // Another tenant's trunk: no text and no page variables for a domain
  // session of another domain, nor for a user of the trunk's own domain.
  int const other = testing_rows::make_domain("b.example");
  for (auto const& [type, page_domain] :
       {std::pair{session::domain, other}, std::pair{session::user, domain}}) {
    std::string const hidden =
        render({{"domain", decimal(page_domain)}, {"trunk", decimal(trunk)}},
               "{ssi trunk_txt}{ssi load_trunk trunk}[{ssi varh tname}]", type);
    EXPECT_EQ(hidden, "[]") << type;
  }
  EXPECT_NE(render({{"domain", decimal(domain)}, {"trunk", decimal(trunk)}},
                   "{ssi load_trunk trunk}{ssi varh tname}")
                .find("&#60;script&#62;"),
            std::string::npos);
  // all_trunks lists nothing for a domain session.
  EXPECT_EQ(render({{"domain", decimal(domain)}}, "{ssi all_trunks x.htm}"), "");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Two domains each with a "Default Dialplan", a global plan "Shared", and
// trunks with registrars; entries set per case.
class dialplan_test_env : public testing_templates::templates_env {
 public:
  dialplan_test_env() {
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    ta = testing_rows::make_trunk(a, "Carrier A");
    tables::trunks.set(ta, "reg_registrar", "sip.a.example", true);
    tb = testing_rows::make_trunk(b, "Carrier <B>");
    tables::trunks.set(tb, "reg_registrar", "sip.b.example", true);
    off = testing_rows::make_trunk(a, "Off");
    tables::trunks.set(off, "dis", "true", true);
    plan_a = plan(a, "Default Dialplan");
    plan_b = plan(b, "Default Dialplan");
    shared = plan(b, "Shared", "true");
    dict_set(str("dom_dialplan_edit.htm"), str("name_notallowed"), str("en"),
             str("Not allowed"));
  }
  int plan(int domain, char const* name, char const* global = "") {
    int const id = tables::dial_plan.create_row(false);
    tables::dial_plan.set(id, "domain", decimal(domain));
    tables::dial_plan.set(id, "name", name);
    tables::dial_plan.set(id, "global", global, true);
    return id;
  }
  int entry(int plan_id, char const* pref, char const* pattern, char const* replacement,
            str const& trunk, char const* dis = "") {
    int const id = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(id, "id", decimal(plan_id));
    tables::dial_plan_entry.set(id, "preference", pref);
    tables::dial_plan_entry.set(id, "pattern", pattern);
    tables::dial_plan_entry.set(id, "replacement", replacement);
    tables::dial_plan_entry.set(id, "dis", dis);
    tables::dial_plan_entry.set(id, "trunk", trunk, true);
    return id;
  }
  std::string test(int domain, char const* plan_name, char const* input) {
    str answer;
    ajax_dialplan_test(answer, domain, str(plan_name), str(input));
    std::string const text = s(answer);
    std::string const head = "<?xml version=\"1.0\"?>\r\n<ResultSet>";
    std::string const tail = "</ResultSet>\r\n";
    if (text.rfind(head, 0) != 0 || text.size() < head.size() + tail.size()) return "bad:" + text;
    return text.substr(head.size(), text.size() - head.size() - tail.size());
  }
  int a = 0, b = 0, ta = 0, tb = 0, off = 0, plan_a = 0, plan_b = 0, shared = 0;
};

TEST(web_templates_dialplan_test, answers) {
  struct check {
    char const* what;
    std::function<void(dialplan_test_env&)> setup;
    int domain_index;  // 0: a, 1: b
    char const* plan;
    char const* input;
    char const* expected;
  };
  auto ta = [](dialplan_test_env& e) { return decimal(e.ta); };
  std::vector<check> const cases = {
      {"an input without @ gets @localhost",
       [&](dialplan_test_env& e) { e.entry(e.plan_a, "10", "^([0-9]+)@localhost.*", "sip:\\1@x", ta(e)); },
       0, "Default Dialplan", "123", "<output>sip:123@x</output><trunk>Carrier A</trunk><pref>10</pref>"},
      {"an input with @ is tested unchanged",
       [&](dialplan_test_env& e) { e.entry(e.plan_a, "10", "^([0-9]+)@localhost.*", "sip:\\1@x", ta(e)); },
       0, "Default Dialplan", "123@other", ""},
      {"preference 10 before 20, though made later",
       [&](dialplan_test_env& e) {
         e.entry(e.plan_a, "20", "9*", "+1*", ta(e));
         e.entry(e.plan_a, "10", "9*", "+49*", ta(e));
       },
       0, "Default Dialplan", "9301", "<output>sip:+49301@sip.a.example;user=phone</output>"
       "<trunk>Carrier A</trunk><pref>10</pref>"},
      {"a disabled entry is skipped",
       [&](dialplan_test_env& e) {
         e.entry(e.plan_a, "10", "9*", "+49*", ta(e), "true");
         e.entry(e.plan_a, "20", "9*", "+1*", ta(e));
       },
       0, "Default Dialplan", "9301", "<output>sip:+1301@sip.a.example;user=phone</output>"
       "<trunk>Carrier A</trunk><pref>20</pref>"},
      {"a matching entry with trunk - and its label",
       [&](dialplan_test_env& e) { e.entry(e.plan_a, "", "900*", "", str("-")); },
       0, "Default Dialplan", "9001", "<output>*</output><trunk>Not allowed</trunk>"},
      {"a disabled trunk ends the test",
       [&](dialplan_test_env& e) {
         e.entry(e.plan_a, "10", "9*", "+49*", decimal(e.off));
         e.entry(e.plan_a, "20", "9*", "+1*", ta(e));
       },
       0, "Default Dialplan", "9301", "<output />"},
      {"no entry matches", [&](dialplan_test_env& e) { e.entry(e.plan_a, "10", "9*", "", ta(e)); },
       0, "Default Dialplan", "8301", ""},
      {"an unknown plan", [](dialplan_test_env&) {}, 0, "Nope", "9301", ""},
      {"each domain tests its own plan of the name",
       [&](dialplan_test_env& e) {
         e.entry(e.plan_a, "10", "9*", "+49*", ta(e));
         e.entry(e.plan_b, "10", "9*", "+33*", decimal(e.tb));
       },
       1, "Default Dialplan", "9301", "<output>sip:+33301@sip.b.example;user=phone</output>"
       "<trunk>Carrier &lt;B&gt;</trunk><pref>10</pref>"},
      {"another domain's plan is not used",
       [&](dialplan_test_env& e) {
         int const only_b = e.plan(e.b, "Only B");
         e.entry(only_b, "10", "9*", "+33*", decimal(e.tb));
       },
       0, "Only B", "9301", ""},
      {"a global plan of another domain is offered",
       [&](dialplan_test_env& e) { e.entry(e.shared, "5", "9*", "+44*", decimal(e.tb)); },
       0, "Shared", "9301", "<output>sip:+44301@sip.b.example;user=phone</output>"
       "<trunk>Carrier &lt;B&gt;</trunk><pref>5</pref>"},
  };
  for (check const& c : cases) {
    dialplan_test_env e;
    c.setup(e);
    EXPECT_EQ(e.test(c.domain_index == 0 ? e.a : e.b, c.plan, c.input), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vantrel
