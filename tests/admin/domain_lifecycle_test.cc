// Domains made, renamed and removed: the names a domain may have, a new
// domain's defaults, refusals that write nothing, the engine told of every
// change, the caller's session rights untouched, a deleted domain leaving
// no row behind, and stored numbers brought into the global form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/accounts/account_creation.h"
#include "admin/accounts/account_settings.h"
#include "admin/accounts/domain_lifecycle.h"
#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/admin_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::take_calls;
using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using strings = std::vector<std::string>;

std::string column(int domain, char const* name) { return s(tables::domains.get(domain, name)); }

strings aliases_of(int domain) {
  strings out;
  for (int row : tables::domain_alias.search("domain", decimal(domain), table_max_row_id, 0, false))
    out.push_back(s(tables::domain_alias.get(row, "name")));
  return out;
}

class domain_lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    install_admin_hooks();
    testing_admin::install_admin_recorders();
    testing_config::start_log_capture();
    tables::trunks.set_change_callback(on_trunk_changed);
  }
  void TearDown() override {
    tables::trunks.set_change_callback(nullptr);
    testing_admin::reset_admin_recorders();
  }

  static session domain_admin(int domain) {
    session made;
    made.type = session::domain;
    made.variables["domain"] = decimal(domain);
    return made;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST(domain_names, syntax) {
  struct row {
    char const* name;
    bool valid;
  } const rows[] = {{"pbx.tenant1", true}, {"a--b.c", true}, {"a.", true},   {"x", true},
                    {".tenant1", false},   {"a..b", false},  {"a-.b", false}, {"a.-b", false},
                    {"-a", false},         {"a-", false},    {"", false},     {"Pbx.example", false},
                    {"a_b", false},        {"a b", false}};
  for (row const& r : rows) EXPECT_EQ(is_valid_domain_name(r.name), r.valid) << r.name;
}

TEST_F(domain_lifecycle, new_domain_with_defaults) {
  session sn = domain_admin(0);
  sn.variables["primary_name"] = "old";
  int const d = save_domain(sn, "Pbx.Tenant1", "Tenant1.Example  10.0.0.1");
  ASSERT_NE(d, 0);
  EXPECT_EQ(column(d, "name"), "pbx.tenant1");
  EXPECT_EQ(aliases_of(d), (strings{"pbx.tenant1", "tenant1.example", "10.0.0.1"}));
  EXPECT_EQ(domain_of_alias_name("PBX.tenant1"), d);
  for (auto const& [name, value] : std::initializer_list<std::pair<char const*, char const*>>{
           {"cfn_timeout", "10"}, {"mb_timeout", "20"}, {"mb_pinsize", "4"}, {"mb_prefix", "8"},
           {"mb_size", "20"}, {"prov_user", "admin"}, {"code_callcell", "*00"},
           {"code_connect", "*601"}, {"code_agent_logout", "*65"}, {"code_clrvm", "*99"}}) {
    EXPECT_EQ(column(d, name), value) << name;
  }
  int codes = 0;
  for (str const& c : tables::domains.column_names()) {
    if (c.leftstr(5) == "code_" && !tables::domains.get(d, c).empty()) codes++;
  }
  EXPECT_EQ(codes, 48);
  EXPECT_EQ(column(d, "prov_pass").size(), 16u);
  EXPECT_EQ(column(d, "prov_pin").size(), 10u);
  EXPECT_EQ(column(d, "prov_pin").find_first_not_of("0123456789"), std::string::npos);
  // The page moves to the new domain; the session keeps its rights.
  EXPECT_EQ(sn.type, session::domain);
  EXPECT_EQ(s(sn.variables["domain"]), std::to_string(d));
  EXPECT_EQ(s(sn.variables["dom_created"]), "true");
  EXPECT_EQ(s(sn.variables["dom_primary"]), "pbx.tenant1");
  EXPECT_EQ(sn.variables.count("primary_name"), 0u);
  EXPECT_EQ(take_calls(), strings{"engine:ReplicateDomains"});
}

TEST_F(domain_lifecycle, edited_domain_keeps_its_settings) {
  session sn = domain_admin(0);
  int const d = save_domain(sn, "pbx.tenant1", "alias.tenant1");
  tables::domains.set(d, "cfn_timeout", "30", true);
  str const pin = tables::domains.get(d, "prov_pin");
  testing_rows::make_trunk(d, "provider");
  testing_rows::make_trunk(d + 1, "elsewhere");
  take_calls();

  EXPECT_EQ(save_domain(sn, "pbx.tenant1", "alias.tenant1"), d) << "its own names pass";
  EXPECT_EQ(save_domain(sn, "pbx.tenant1", "new.tenant1"), d);
  EXPECT_EQ(aliases_of(d), (strings{"pbx.tenant1", "new.tenant1"}));
  EXPECT_EQ(column(d, "cfn_timeout"), "30");
  EXPECT_EQ(tables::domains.get(d, "prov_pin"), pin);
  EXPECT_EQ(s(sn.variables["primary_name"]), "pbx.tenant1");
  EXPECT_EQ(s(sn.variables["alias_name"]), "new.tenant1");
  EXPECT_EQ(tables::domains.size(), 1);
  EXPECT_EQ(take_calls(), (strings{"engine:SetupTrunk", "engine:ReplicateDomains",
                                   "engine:SetupTrunk", "engine:ReplicateDomains"}));

  // A page left open on a domain that was deleted meanwhile makes a new one.
  session stale = domain_admin(d + 5);
  int const fresh = save_domain(stale, "fresh.example", "");
  EXPECT_NE(fresh, d + 5);
  EXPECT_EQ(column(fresh, "mb_size"), "20");
}

TEST_F(domain_lifecycle, refusals_write_nothing) {
  session owner = domain_admin(0);
  int const taken = save_domain(owner, "taken.example", "also.taken");
  take_calls();
  struct row {
    char const* primary;
    char const* aliases;
    char const* flag;
  } const rows[] = {
      {"new.example", "ALSO.taken", "dom_exists"},
      {"taken.example", "", "dom_exists"},
      {"new.example", "good.example bad..example", "dom_name"},
      {"", "", "dom_name"},
      {"-new.example", "", "dom_name"},
  };
  for (row const& r : rows) {
    session sn = domain_admin(0);
    int const domains = tables::domains.size();
    int const aliases = tables::domain_alias.size();
    EXPECT_EQ(save_domain(sn, r.primary, r.aliases), 0) << r.primary;
    EXPECT_EQ(s(sn.variables[r.flag]), "true") << r.primary;
    EXPECT_EQ(s(sn.variables["primary_name"]), str(r.primary).to_lower().c_str()) << r.primary;
    EXPECT_EQ(s(sn.variables["alias_name"]), str(r.aliases).to_lower().c_str()) << r.primary;
    EXPECT_EQ(sn.variables.count("dom_created"), 0u);
    EXPECT_EQ(tables::domains.size(), domains);
    EXPECT_EQ(tables::domain_alias.size(), aliases);
  }
  EXPECT_EQ(aliases_of(taken), (strings{"taken.example", "also.taken"}));
  EXPECT_EQ(take_calls(), strings{});
}

TEST_F(domain_lifecycle, dial_plans_by_name) {
  int const d = make_domain("pbx.example");
  session sn = domain_admin(d);
  add_dial_plan_by_name(sn, " \tOffice plan\r\n");
  EXPECT_EQ(tables::dial_plan.find2("domain", decimal(d), "name", "Office plan") != 0, true);
  EXPECT_EQ(sn.variables.count("name"), 0u);
  struct row {
    char const* name;
    char const* flag;
  } const rows[] = {{"a/b", "dom_name"}, {"   ", "dom_name"}, {"Office plan", "dom_exists"},
                    {"x<y", "dom_name"}};
  for (row const& r : rows) {
    int const plans = tables::dial_plan.size();
    add_dial_plan_by_name(sn, r.name);
    EXPECT_EQ(s(sn.variables[r.flag]), "true") << r.name;
    EXPECT_EQ(s(sn.variables["name"]), str(r.name).trim(" \t\r\n").c_str()) << r.name;
    EXPECT_EQ(tables::dial_plan.size(), plans) << r.name;
    sn.variables.erase(r.flag);
  }
  session other = domain_admin(d + 1);
  add_dial_plan_by_name(other, "Office plan");
  EXPECT_EQ(other.variables.count("dom_exists"), 0u) << "a plan of another domain";
}

TEST_F(domain_lifecycle, names_deleted_one_by_one) {
  session sn = domain_admin(0);
  int const d = save_domain(sn, "first.example", "second.example third.example");
  session admin = administrator_session(d, "192.0.2.1");
  int const account = create_account(admin, {"100"}, "extensions");
  take_calls();
  int const third = tables::domain_alias.find("name", "third.example");
  delete_domain_alias(third);
  EXPECT_EQ(column(d, "name"), "first.example");
  int const first = tables::domain_alias.find("name", "first.example");
  delete_domain_alias(first);
  EXPECT_EQ(column(d, "name"), "second.example");
  EXPECT_EQ(take_calls(), (strings{"engine:ReplicateDomains", "engine:ReplicateDomains"}));

  set_domain_log_level(d, log_webserver, str("9"));
  set_domain_log_length(d, 100);
  delete_domain_alias(tables::domain_alias.find("name", "second.example"));
  EXPECT_FALSE(tables::domains.has_row(d));
  EXPECT_FALSE(tables::users.has_row(account));
  EXPECT_TRUE(logged("Deleting last alias, removing all domain data"));
  bool domain_line = false;
  for (auto const& e : get_domain_log(d).entries)
    domain_line = domain_line || e.message == "Deleting last alias, removing all domain data";
  EXPECT_TRUE(domain_line);
  strings const calls = take_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "engine:ReplicateDomains"), 1);
}

TEST_F(domain_lifecycle, deleted_domain_leaves_no_row) {
  session sn = domain_admin(0);
  int const keep = save_domain(sn, "keep.example", "");
  sn = domain_admin(0);
  int const d = save_domain(sn, "gone.example", "gone2.example");
  str const id = decimal(d);
  session admin = administrator_session(d, "192.0.2.1");
  int const ann = create_account(admin, {"100", "+4930100"}, "extensions");
  int const ann_row = tables::extensions.create_row(true);
  tables::users.set(ann, "id", decimal(ann_row), true);
  set_account_setting(ann, "cell_dis", "0171 555");
  int const queue = create_account(admin, {"200"}, "acds");
  int const queue_row = tables::acds.create_row(true);
  tables::users.set(queue, "id", decimal(queue_row), true);
  // An account of the domain whose only name lies elsewhere.
  int const stray = make_account(keep, "300");
  tables::users.set(stray, "domain", id, true);
  int const survivor = make_account(keep, "100");

  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "domain", id, true);
  int const entry = tables::dial_plan_entry.create_row(false);
  tables::dial_plan_entry.set(entry, "id", decimal(plan), true);
  testing_rows::make_trunk(d, "provider");
  int const profile = tables::button_lists.create_row(false);
  tables::button_lists.set(profile, "domain", id, true);
  int const button = tables::buttons.create_row(false);
  tables::buttons.set(button, "profile", decimal(profile), true);
  int const registration = tables::registrations.create_row(false);
  tables::registrations.set(registration, "domain", id);
  tables::registrations.set(registration, "tuser", "77", true);
  for (table* t : {&tables::adrbook, &tables::admins, &tables::mohs, &tables::audiofiles,
                   &tables::webpages, &tables::locations, &tables::synced_contacts}) {
    int const row = t->create_row(false);
    t->set(row, "domain", id, true);
    int const other = t->create_row(false);
    t->set(other, "domain", decimal(keep), true);
  }
  take_calls();

  delete_domain(d);

  // No table holds a row of the domain (call objects live only as long as
  // their calls; temporary-file records go with their files).
  EXPECT_FALSE(tables::domains.has_row(d));
  for (table* t : {&tables::domain_alias, &tables::users, &tables::user_alias, &tables::dial_plan,
                   &tables::trunks, &tables::registrations, &tables::adrbook, &tables::admins,
                   &tables::button_lists, &tables::mohs, &tables::audiofiles, &tables::webpages,
                   &tables::locations, &tables::synced_contacts}) {
    ASSERT_TRUE(t->has_column("domain")) << t->get_name().c_str();
    EXPECT_EQ(t->count("domain", id), 0) << t->get_name().c_str();
  }
  for (table* t : {&tables::adrbook, &tables::admins, &tables::mohs, &tables::audiofiles,
                   &tables::webpages, &tables::locations, &tables::synced_contacts}) {
    EXPECT_EQ(t->count("domain", decimal(keep)), 1) << t->get_name().c_str();
  }
  for (int account : {ann, queue, stray}) EXPECT_FALSE(tables::users.has_row(account)) << account;
  EXPECT_TRUE(tables::users.has_row(survivor));
  EXPECT_EQ(tables::cells.size(), 0);
  EXPECT_FALSE(tables::extensions.has_row(ann_row));
  EXPECT_FALSE(tables::acds.has_row(queue_row));
  EXPECT_FALSE(tables::dial_plan_entry.has_row(entry));
  EXPECT_FALSE(tables::buttons.has_row(button));
  EXPECT_TRUE(tables::domains.has_row(keep));
  EXPECT_EQ(aliases_of(keep), strings{"keep.example"});
  strings const calls = take_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "engine:DeleteTrunk"), 1);
  EXPECT_EQ(calls.back(), "engine:ReplicateDomains");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "engine:ReplicateDomains"), 1);
}

TEST_F(domain_lifecycle, numbers_brought_into_global_form) {
  int const d = make_domain("pbx.example");
  tables::domains.set(d, "country_code", "1");
  tables::domains.set(d, "area_code", "978", true);
  struct row {
    char const* display;
    char const* stored;  // as stored before
    char const* after;
  } const rows[] = {
      {"(978) 555-0100", "9785550100", "+19785550100"},
      {"978.555.0101", "9785550101", "+19785550101"},
      {"anna", "anna", "anna"},
      {"100", "100", "100"},
      {"", "frozen", "frozen"},
  };
  std::vector<int> aliases;
  for (row const& r : rows) {
    int const account = make_account(d, r.stored);
    int const alias = tables::users.get(account, "alias").to_int();
    tables::user_alias.set(alias, "display", r.display, true);
    aliases.push_back(alias);
  }
  int const ann = make_account(d, "200");
  testing_rows::set_ext(ann, "cell_dis", "978-555-0199");
  int const entry = tables::adrbook.create_row(false);
  tables::adrbook.set(entry, "domain", decimal(d));
  tables::adrbook.set(entry, "display_number", "(978) 555-0150");
  tables::adrbook.set(entry, "number", "9785550150");
  tables::adrbook.set(entry, "display_mopbile", "");
  tables::adrbook.set(entry, "mobile", "keep", true);
  testing_rows::make_trunk(d, "provider");
  take_calls();

  reformat_domain_numbers(d, false);
  for (size_t i = 0; i < std::size(rows); i++) {
    EXPECT_EQ(s(tables::user_alias.get(aliases[i], "name")), rows[i].after) << rows[i].display;
  }
  EXPECT_EQ(s(tables::adrbook.get(entry, "number")), "+19785550150");
  EXPECT_EQ(s(tables::adrbook.get(entry, "mobile")), "keep");
  EXPECT_EQ(tables::cells.find("number", "+19785550199") != 0, true);
  EXPECT_EQ(take_calls(), strings{});
  reformat_domain_numbers(d, true);
  EXPECT_EQ(take_calls(), strings{"engine:SetupTrunk"});
}

}  // namespace
}  // namespace vantrel
