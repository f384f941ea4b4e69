// Dial plans as rows and pages: the plan list and link rows, the editor's
// rows of one plan, the plan's text form, and plans made from the set-up
// wizard's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/dialplans/dial_plan_pages.h"
#include "admin/dialplans/dial_plans.h"
#include "config/schema.h"
#include "config/settings.h"
#include "routing/outbound/neighbours.h"
#include "tests/admin/admin_test_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::set_columns;
using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::make_trunk;

str plan_dictionary(str const&, str const& item, str const& language) {
  if (language != "de") return str();
  if (item == "disabled") return "aus";
  if (item == "enabled") return "an";
  return str();
}

int make_plan(int domain, char const* name) {
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "name", name);
  tables::dial_plan.set(plan, "domain", decimal(domain), true);
  return plan;
}

int make_entry(int plan, std::initializer_list<std::pair<char const*, str>> columns) {
  int const entry = tables::dial_plan_entry.create_row(false);
  tables::dial_plan_entry.set(entry, "id", decimal(plan));
  for (auto const& [column, value] : columns) tables::dial_plan_entry.set(entry, column, value);
  tables::dial_plan_entry.write_row(entry, false);
  return entry;
}

// The numbers of the "dpz" fields, in the order the rows come.
std::vector<std::string> row_numbers(std::string const& rows) {
  std::vector<std::string> out;
  for (size_t at = rows.find("name=dpz"); at != std::string::npos; at = rows.find("name=dpz", at + 1))
    out.push_back(rows.substr(at + 8, rows.find(' ', at) - at - 8));
  return out;
}

// The row whose fields carry the number.
std::string row_of(std::string const& rows, std::string const& number) {
  size_t const at = rows.find("name=dpz" + number + " ");
  if (at == std::string::npos) return std::string();
  return rows.substr(at, rows.find("</tr>", at) - at);
}

class dial_plans : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
    outbound_web_hook.install({.translate = plan_dictionary});
    testing_outbound_recorders::install_domain_web_language();
    d = make_domain("pbx.example");
    tables::domains.set(d, "lang_web", "de", true);
    other = make_domain("other.example");
    local = make_domain("localhost");
  }
  void TearDown() override {
    outbound_web_hook.reset();
    outbound_provisioning_hook.reset();
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0, other = 0, local = 0;
};

TEST_F(dial_plans, editor_rows) {
  int const own = make_trunk(d, "Own");          // 1
  int const inbound = make_trunk(d, "In only");  // 2
  set_columns(inbound, {{"dir", "i"}});
  int const off = make_trunk(d, "Off");          // 3
  set_columns(off, {{"dis", "true"}});
  int const global = make_trunk(other, "Shared & Co");  // 4
  set_columns(global, {{"global", "true"}});
  make_trunk(other, "Foreign");  // 5
  int const flag = make_account(d, "sf1", "srvflags");
  tables::srvflags.set(tables::users.get(flag, "id").to_int(), "display", "Night", true);
  make_account(d, "sf2", "srvflags");  // no display: left out
  int const plan = make_plan(d, "Plan");
  int const e1 = make_entry(plan, {{"preference", "200"}, {"trunk", "+"}, {"pattern", "0*"},
                                   {"cmc", "c"}, {"sf", decimal(flag)}, {"dis", "true"}});
  int const e2 = make_entry(plan, {{"preference", "10"}, {"trunk", decimal(own)}, {"cmc", "p"}});
  int const e3 = make_entry(plan, {{"preference", "10"}, {"trunk", decimal(off)}, {"sf", "0"}});
  str const labels[4] = {"Refuse", "Local", "Other <x>", "Loop"};
  std::string const rows = s(dial_plan_editor_rows(d, decimal(plan), labels, "dp.htm"));
  // The new-entry row first, then preference 10 in entry order, then 200;
  // row numbers follow the entry order.
  EXPECT_EQ(row_numbers(rows), (std::vector<std::string>{"0", "2", "3", "1"})) << rows;
  EXPECT_EQ(rows.substr(0, 4), "<tr>");
  // Row ends, and the trunk options: two trunks and three markers each, one
  // more in the two rows whose trunk is not offered.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 4 + 4 * 5 + 2);

  std::string const first = row_of(rows, "1");
  std::string const trunk_options =
      "<option value=\"1\">Own</option>\r\n<option value=\"4\">Shared &#38; Co</option>\r\n";
  EXPECT_NE(first.find("name=dpz1 value=" + std::to_string(e1) +
                       "><input name=\"dpa1\" value=\"200\" style=\"width:50px\"></td>"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("<td><select name=\"dpb1\" class=\"cCombo\">" + trunk_options +
                       "<option value=\"-\">Refuse</option>\r\n"
                       "<option value=\"+\" selected>Local</option>\r\n"
                       "<option value=\"*\">Loop</option>\r\n</select></td>"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("<td><input type=\"checkbox\" name=\"dpe1\" id=\"dpe1\" onclick=\"click_cmc(1)\" checked></td>"
                       "<td><input type=\"checkbox\" name=\"dpf1\" id=\"dpf1\" onclick=\"click_pin(1)\"></td>"
                       "<td><input name=\"dpc1\" value=\"0*\"></td><td><input name=\"dpd1\" value=\"\"></td>"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("<td><select name=\"dpg1\" class=\"cCombo\"><option value=\"0\">Other &#60;x&#62;</option>"
                       "<option value=\"" + std::to_string(flag) + "\" selected>Night</option></select></td>"
                       "<td><select name=\"dph1\" class=\"cCombo\"><option value=\"true\" selected>aus</option>"
                       "<option value=\"false\">an</option></select></td>"
                       "<td align=\"center\"><a href=\"dp.htm?dialentrydel=" + std::to_string(e1) +
                       "\" onclick=\"return confirm_delete();\"><img src=\"img/delete.gif\"></a></td>"),
            std::string::npos)
      << first;
  // A trunk the editor does not offer (disabled) and the empty trunk of the
  // new entry get the extra choice with label 3, selected.
  EXPECT_NE(row_of(rows, "3").find("<option value=\"" + std::to_string(off) + "\" selected>Other &#60;x&#62;</option>"),
            std::string::npos);
  std::string const fresh = row_of(rows, "0");
  EXPECT_NE(fresh.find("name=dpz0 value=0><input name=\"dpa0\" value=\"100\""), std::string::npos);
  EXPECT_NE(fresh.find("<option value=\"\" selected>Other &#60;x&#62;</option>"), std::string::npos);
  EXPECT_NE(fresh.find("<option value=\"false\" selected>an</option><option value=\"true\">aus</option>"),
            std::string::npos);
  EXPECT_NE(fresh.find("</select></td><td></td>"), std::string::npos);  // no delete link
  EXPECT_EQ(fresh.find("dialentrydel"), std::string::npos);
  // The "0" service flag is selected for "0"; "p" checks the PIN box.
  EXPECT_NE(row_of(rows, "3").find("<option value=\"0\" selected>"), std::string::npos);
  EXPECT_NE(row_of(rows, "2").find("onclick=\"click_pin(2)\" checked"), std::string::npos);
  EXPECT_NE(row_of(rows, "2").find("<option value=\"1\" selected>Own</option>"), std::string::npos);
  EXPECT_EQ(rows.find("In only"), std::string::npos);
  EXPECT_EQ(rows.find("Foreign"), std::string::npos);
  (void)e2;
  (void)e3;
  // A plan without entries shows the new-entry row alone; without a page
  // address the rows carry no delete link.
  std::string const empty = s(dial_plan_editor_rows(d, "999", labels, ""));
  EXPECT_EQ(row_numbers(empty), std::vector<std::string>{"0"});
  EXPECT_EQ(s(dial_plan_editor_rows(d, decimal(plan), labels, "")).find("dialentrydel"), std::string::npos);
}

TEST_F(dial_plans, text_form) {
  int const own = make_trunk(d, "Own;Trunk");
  int const plan = make_plan(d, "Plan");
  make_entry(plan, {{"preference", "20"}, {"trunk", decimal(own)}, {"pattern", "9;1"},
                    {"replacement", "it's"}, {"dis", "false"}});
  make_entry(plan, {{"preference", "x"}, {"trunk", "-"}, {"pattern", "say \"hi\"\\"}, {"cmc", "c"}});
  make_entry(plan, {{"preference", "20"}, {"trunk", "77"}, {"pattern", "</script>"}, {"sf", "12"}});
  make_entry(plan, {{"preference", "5"}, {"trunk", "abc"}, {"replacement", "a\r\nb"}});
  EXPECT_EQ(s(dial_plan_text(d, decimal(plan))),
            "x;-;c;\"say \"\"hi\"\"\\\\\";;;\\n"
            "5;abc;;;\"a\\nb\";;\\n"
            "20;\"Own;Trunk\";;\"9;1\";it\\'s;;false\\n"
            "20;;;\\x3c/script>;;12;\\n");
  EXPECT_EQ(s(dial_plan_text(0, decimal(plan))), "");
  EXPECT_EQ(s(dial_plan_text(d, "999")), "");
  EXPECT_EQ(s(js_string_escape("a'b\\c\r\nd<e")), "a\\'b\\\\c\\nd\\x3ce");
}

TEST_F(dial_plans, link_templates_and_plan_rows) {
  struct row {
    char const* link_template;
    char const* expected;
  } const rows[] = {
      {"plan.htm?dp=$1 ($2)", "plan.htm?dp=5 (Main)"},
      {"$$1 costs $$", "$1 costs $"},
      {"a$3b$", "ab"},
      {"$2$1$2", "Main5Main"},
      {"", ""},
      {"$", ""},
      {"no dollars", "no dollars"},
  };
  for (auto const& r : rows)
    EXPECT_EQ(s(expand_link_template(r.link_template, "5", "Main")), r.expected) << r.link_template;

  int const a = make_plan(d, "B & B");
  int const b = make_plan(d, "A");
  int const c = make_plan(d, "A");  // hides the earlier "A"
  make_plan(other, "Foreign");
  std::string const tr = "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" onMouseOut=\"this.className='normal'\">";
  std::string const id_c = std::to_string(c), id_a = std::to_string(a);
  EXPECT_EQ(s(dial_plan_rows(decimal(d), "edit.htm")),
            tr + "<td><input type=\"checkbox\" name=\"dialplan_" + id_c + "\"></td><td><a href=\"edit.htm?dialplan=" +
                id_c + "\">A</a></td></tr>\r\n" + tr + "<td><input type=\"checkbox\" name=\"dialplan_" + id_a +
                "\"></td><td><a href=\"edit.htm?dialplan=" + id_a + "\">B &#38; B</a></td></tr>\r\n");
  EXPECT_EQ(s(dial_plan_link_rows(decimal(d), "<a href=\"p.htm?dp=$1\">$2</a>")),
            tr + "<a href=\"p.htm?dp=" + id_c + "\">A</a></tr>\r\n" + tr + "<a href=\"p.htm?dp=" + id_a +
                "\">B &#38; B</a></tr>\r\n");
  EXPECT_EQ(s(dial_plan_rows("999", "edit.htm")), "");
  (void)b;
}

TEST_F(dial_plans, plans_from_wizard_messages) {
  int const own = make_trunk(d, "Provider");
  make_trunk(other, "Elsewhere");
  // Two entries feed one set of parameters: one entry, the later pattern.
  EXPECT_EQ(dial_plan_from_xml("PBX.Example",
                               "<name>Default Dialplan</name>"
                               "<entry><preference>200</preference><trunk>Provider</trunk>"
                               "<pattern>*</pattern><replacement>*</replacement></entry>"
                               "<other>x</other>"
                               "<s:entry><s:Pattern>9&amp;1</s:Pattern><colour>red</colour></s:entry>"),
            1);
  int const plan = tables::dial_plan.find("name", "Default Dialplan");
  ASSERT_NE(plan, 0);
  EXPECT_EQ(s(tables::dial_plan.get(plan, "domain")), s(decimal(d)));
  std::set<int> entries = tables::dial_plan_entry.search("id", decimal(plan), 100, 0, false);
  ASSERT_EQ(entries.size(), 1u);
  int const entry = *entries.begin();
  EXPECT_EQ(s(tables::dial_plan_entry.get(entry, "pattern")), "9&1");
  EXPECT_EQ(s(tables::dial_plan_entry.get(entry, "trunk")), s(decimal(own)));
  EXPECT_EQ(s(tables::dial_plan_entry.get(entry, "preference")), "200");
  EXPECT_TRUE(logged("Unknown parameter colour"));
  EXPECT_TRUE(logged("Other parameter pattern, 9&1"));

  // A second message adds to the same plan; the trunk markers stay, a
  // trunk of another domain is not found.
  struct row {
    char const* trunk;
    char const* stored;
  } const trunks[] = {{"+", "+"}, {"-", "-"}, {"*", "*"}, {"Elsewhere", ""}, {"", ""}};
  for (auto const& r : trunks) {
    std::string const xml = std::string("<name>Default Dialplan</name><entry><trunk>") + r.trunk +
                            "</trunk></entry>";
    EXPECT_EQ(dial_plan_from_xml("pbx.example", xml.c_str()), 1);
    int const last = tables::dial_plan_entry.last_id();
    EXPECT_EQ(s(tables::dial_plan_entry.get(last, "id")), s(decimal(plan))) << r.trunk;
    EXPECT_EQ(s(tables::dial_plan_entry.get(last, "trunk")), r.stored) << r.trunk;
  }
  EXPECT_EQ(tables::dial_plan.size(), 1);
  EXPECT_TRUE(logged("Could not find the trunk Elsewhere. Dialplan will not be setup right"));
  // A name alone makes the plan without an entry.
  int const before = tables::dial_plan_entry.size();
  EXPECT_EQ(dial_plan_from_xml("pbx.example", "<name>Empty</name>"), 1);
  EXPECT_EQ(tables::dial_plan_entry.size(), before);
  EXPECT_NE(tables::dial_plan.find("name", "Empty"), 0);
  // An unknown domain name goes to the default domain.
  EXPECT_EQ(dial_plan_from_xml("nowhere.example", "<name>P</name><entry><pattern>1</pattern></entry>"), 1);
  EXPECT_EQ(s(tables::dial_plan.get(tables::dial_plan.find("name", "P"), "domain")), s(decimal(local)));
  // An `id` child moves the entry to the plan it names (the wizard is an
  // administrator's).
  EXPECT_EQ(dial_plan_from_xml("pbx.example", "<name>Q</name><entry><id>42</id></entry>"), 1);
  EXPECT_EQ(s(tables::dial_plan_entry.get(tables::dial_plan_entry.last_id(), "id")), "42");

  // Refused: nothing changes.
  int const plans = tables::dial_plan.size(), rows = tables::dial_plan_entry.size();
  EXPECT_EQ(dial_plan_from_xml("pbx.example", "<entry><pattern>1</pattern></entry>"), 0);
  EXPECT_TRUE(logged("Invalid XML message"));
  EXPECT_EQ(dial_plan_from_xml("", "<name>X</name>"), 0);
  tables::domain_alias.delete_rows("name", "localhost");
  EXPECT_EQ(dial_plan_from_xml("nowhere.example", "<name>X</name>"), 0);
  EXPECT_TRUE(logged("Wrong domain nowhere.example"));
  EXPECT_EQ(tables::dial_plan.size(), plans);
  EXPECT_EQ(tables::dial_plan_entry.size(), rows);
}

}  // namespace
}  // namespace vantrel
