// The account directory over one configuration of three domains: which
// domain a host name is, which account a name, number, address, URI or
// header is, and which accounts, trunks and registrations a domain has.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "admin/directory/account_directory.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::make_trunk;

int add_alias(int domain, char const* name) {
  int const row = tables::domain_alias.create_row(false);
  tables::domain_alias.set(row, "domain", decimal(domain));
  tables::domain_alias.set(row, "name", name, true);
  return row;
}

// A second name of an account.
void add_name(int account, int domain, char const* name) {
  int const row = tables::user_alias.create_row(false);
  tables::user_alias.set(row, "user", decimal(account));
  tables::user_alias.set(row, "domain", decimal(domain));
  tables::user_alias.set(row, "name", name, true);
}

void disable(int account) { tables::users.set(account, "disabled", "true", true); }

// example.com (country code 1, area 978; also "pbx.example.com" and an
// alias stored in capitals), other.org (no country code) and the default
// domain "localhost".
class directory : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    ex = make_domain("example.com");
    tables::domains.set(ex, "country_code", "1");
    tables::domains.set(ex, "area_code", "978", true);
    add_alias(ex, "pbx.example.com");
    add_alias(ex, "PBX.Upper");
    other = make_domain("other.org");
    local = make_domain("localhost");

    ann = make_account(ex, "100");
    ann_off = make_account(ex, "101");
    disable(ann_off);
    hunt = make_account(ex, "102", "hunts");
    bob = make_account(ex, "200");
    add_name(bob, ex, "+19785550200");
    other100 = make_account(other, "100");
    global = make_account(other, "+19785550100");
    global_off = make_account(other, "+19785550111");
    disable(global_off);
    anna = make_account(local, "anna");
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int ex = 0, other = 0, local = 0;
  int ann = 0, ann_off = 0, hunt = 0, bob = 0, other100 = 0, global = 0, global_off = 0,
      anna = 0;
};

TEST_F(directory, domains_by_host_name) {
  struct row {
    char const* name;
    int expected;
  } const rows[] = {
      {"example.com", ex},
      {"Example.COM", ex},
      {"pbx.example.com", ex},
      {"other.org", other},
      {"localhost", local},
      // The alias stored in capitals is never found: the unknown name falls
      // back to the default domain.
      {"PBX.Upper", local},
      {"pbx.upper", local},
      // The name is used whole.
      {"example.com:5060", local},
      {"example.com.", local},
      {" example.com", local},
      {"nowhere.net", local},
      {"", 0},
  };
  for (auto const& r : rows) EXPECT_EQ(find_domain(r.name), r.expected) << r.name;

  // Without a default domain an unknown name is no domain.
  tables::domain_alias.delete_rows("name", "localhost");
  EXPECT_EQ(find_domain("nowhere.net"), 0);
  EXPECT_EQ(find_domain(""), 0);
  EXPECT_EQ(find_domain("EXAMPLE.com"), ex);
}

TEST_F(directory, domain_name_first_row_wins_even_with_an_index) {
  // Two domains claim one name; the lower alias row decides, also after the
  // higher row's name was set later (an index keeps entry order).
  int const first = add_alias(other, "shared.net");
  int const second = add_alias(ex, "temporary");
  tables::domain_alias.set(second, "name", "shared.net", true);
  ASSERT_LT(first, second);
  EXPECT_EQ(find_domain("shared.net"), other);
}

TEST_F(directory, accounts_by_name) {
  struct row {
    int domain;
    char const* name;
    bool fallback;
    bool include_disabled;
    int expected;
  } const rows[] = {
      {ex, "100", false, false, ann},
      {other, "100", false, false, other100},
      {ex, "101", false, false, 0},
      {ex, "101", false, true, ann_off},
      // A disabled name of the domain is not looked for elsewhere.
      {ex, "101", true, false, 0},
      {ex, "102", false, false, hunt},
      {ex, "+19785550200", false, false, bob},
      // A global number of another domain only with the number fallback.
      {ex, "+19785550100", false, false, 0},
      {ex, "+19785550100", true, false, global},
      {ex, "+19785550111", true, false, 0},
      // example.com has a country code: include-disabled holds for "+" names.
      {ex, "+19785550111", true, true, global_off},
      // other.org has none: the fallback never finds a disabled account.
      {other, "+19785550111", false, true, global_off},
      {local, "+19785550111", true, true, 0},
      {local, "+19785550100", true, false, global},
      // Names are compared byte for byte.
      {local, "Anna", false, false, 0},
      {local, "anna", false, false, anna},
      {ex, "anna", true, false, anna},
      {ex, "anna", false, false, 0},
      {ex, "999", true, true, 0},
      {0, "100", false, false, 0},
      {ex, "", true, true, 0},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(find_account(r.domain, r.name, r.fallback, r.include_disabled), r.expected)
        << r.domain << " " << r.name << " " << r.fallback << r.include_disabled;
  }

  EXPECT_EQ(find_account_any_domain("100", false), ann) << "the lowest alias row";
  EXPECT_EQ(find_account_any_domain("+19785550111", false), 0);
  EXPECT_EQ(find_account_any_domain("+19785550111", true), global_off);
  EXPECT_EQ(find_account_any_domain("nobody", true), 0);

  EXPECT_EQ(find_enabled_account(ex, "100", false), ann);
  EXPECT_EQ(find_enabled_account(ex, "101", true), 0);
  EXPECT_EQ(find_enabled_account(ex, "anna", true), anna);
  EXPECT_EQ(find_enabled_account(ex, "anna", false), 0);
  EXPECT_EQ(find_enabled_account(ex, "+19785550111", true), 0);

  // An alias row whose user is no number names no account.
  int const broken = tables::user_alias.create_row(false);
  tables::user_alias.set(broken, "domain", decimal(ex));
  tables::user_alias.set(broken, "name", "broken");
  tables::user_alias.set(broken, "user", "x1", true);
  EXPECT_EQ(find_account(ex, "broken", false, true), 0);

  EXPECT_TRUE(account_disabled(ann_off));
  EXPECT_FALSE(account_disabled(ann));
  tables::users.set(ann, "disabled", "TRUE");
  EXPECT_FALSE(account_disabled(ann)) << "only exactly \"true\" disables";
  EXPECT_FALSE(account_disabled(0));
}

// A name is looked up through its index: the lowest alias row of the
// domain wins even when a higher row took the name first, a renamed row
// is seen at once, and a name that many tenants share is still found in
// each domain.
TEST_F(directory, account_names_follow_renames_and_shared_names) {
  int const low = tables::user_alias.create_row(false);
  int const high = tables::user_alias.create_row(false);
  auto name = [](int row, int account, int domain, char const* text) {
    tables::user_alias.set(row, "user", decimal(account));
    tables::user_alias.set(row, "domain", decimal(domain));
    tables::user_alias.set(row, "name", text, true);
  };
  name(high, bob, ex, "300");
  name(low, ann, ex, "300");
  EXPECT_EQ(find_account(ex, "300", false, false), ann) << "the lower row, set later";
  tables::user_alias.set(low, "name", "301", true);
  EXPECT_EQ(find_account(ex, "300", false, false), bob);
  EXPECT_EQ(find_account(ex, "301", false, false), ann);
  tables::user_alias.set(high, "domain", decimal(other), true);
  EXPECT_EQ(find_account(ex, "300", false, false), 0);
  EXPECT_EQ(find_account(other, "300", false, false), bob);

  std::vector<std::pair<int, int>> tenants;
  for (int i = 0; i < 40; i++) {
    std::string const host = "tenant" + std::to_string(i) + ".example";
    int const domain = make_domain(host.c_str());
    tenants.push_back({domain, make_account(domain, "500")});
  }
  for (auto const& [domain, account] : tenants) {
    EXPECT_EQ(find_account(domain, "500", false, false), account) << domain;
  }
  EXPECT_EQ(find_account(ex, "500", false, false), 0);
  EXPECT_EQ(find_account_any_domain("500", false), tenants.front().second);
}

TEST_F(directory, accounts_by_address_uri_and_header) {
  struct row {
    char const* text;
    bool fallback;
    int expected;
  } const rows[] = {
      {"100@example.com", false, ann},
      {"100@EXAMPLE.com", false, ann},
      {"100@pbx.example.com", false, ann},
      {"100@other.org", false, other100},
      {"@@100@@example.com", false, ann},
      {"101@example.com", true, 0},
      // An unknown host is the default domain, which has no "100".
      {"100@nowhere.net", false, 0},
      {"100@nowhere.net", true, ann},
      {"anna@nowhere.net", false, anna},
      {"+19785550111@nowhere.net", true, 0},
      // Texts without a name or a domain part.
      {"100", true, 0},
      {"@example.com", true, 0},
      {"anna@", true, 0},
      {"", true, 0},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(find_account_by_address(r.text, r.fallback), r.expected) << r.text << r.fallback;
  }

  tables::domains.set(other, "country_code", "1");
  tables::domains.set(other, "area_code", "978");
  struct uri_row {
    char const* uri;
    bool found;
    int account;
    int domain;
  } const uris[] = {
      // The user part in the domain's global form.
      {"sip:9785550100@other.org", true, global, other},
      {"sip:19785550100@other.org", true, global, other},
      {"sip:+19785550100@other.org", true, global, other},
      {"sip:100@other.org;user=phone", true, other100, other},
      {"sip:9785550111@other.org", false, 0, other},
      {"sip:999@example.com", false, 0, ex},
      {"sip:anna@nowhere.net", true, anna, local},
      {"sip:100@nowhere.net", false, 0, local},
  };
  for (auto const& r : uris) {
    int account = -1;
    int domain = -1;
    EXPECT_EQ(find_account_by_uri(sip_uri(str(r.uri)), account, domain), r.found) << r.uri;
    EXPECT_EQ(account, r.account) << r.uri;
    EXPECT_EQ(domain, r.domain) << r.uri;
  }

  int account = -1;
  int domain = -1;
  EXPECT_TRUE(find_account_by_header("\"Ann\" <sip:100@Example.com;transport=tcp>;tag=1", account,
                                     domain));
  EXPECT_EQ(account, ann);
  EXPECT_EQ(domain, ex);

  // Without a default domain an unknown host gives no domain and no account.
  tables::domain_alias.delete_rows("name", "localhost");
  account = domain = -1;
  EXPECT_FALSE(find_account_by_uri(sip_uri(str("sip:anna@nowhere.net")), account, domain));
  EXPECT_EQ(account, 0);
  EXPECT_EQ(domain, 0);
  EXPECT_FALSE(find_account_by_header("<sip:anna@nowhere.net>", account, domain));
}

TEST_F(directory, account_names) {
  struct row {
    char const* name;
    bool valid;
  } const rows[] = {
      {"+", true},       {"anna.b-2", true}, {"+4930123", true}, {"_x+y", true},
      {"100", true},     {"+49 30", false},  {"Anna", false},    {"+12a", false},
      {"a b", false},    {"a@b", false},     {"", false},        {"ä", false},
  };
  for (auto const& r : rows) EXPECT_EQ(is_valid_account_name(r.name), r.valid) << r.name;
}

TEST_F(directory, account_sets) {
  EXPECT_EQ(find_accounts("domain", decimal(ex)), (std::set<int>{ann, hunt, bob}));
  EXPECT_EQ(domain_accounts_of_type("domain", decimal(ex), "type", "extensions"),
            (std::set<int>{ann, bob}));
  EXPECT_EQ(domain_accounts_of_type("type", "extensions", "domain", decimal(other)),
            (std::set<int>{other100, global}));
  EXPECT_EQ(all_enabled_accounts(), (std::set<int>{ann, hunt, bob, other100, global, anna}));

  struct row {
    char const* selection;
    char const* type;
    std::set<int> expected;
  } const rows[] = {
      // Only the first word counts; 101 is disabled, 102 a hunt group.
      {"100-102 200", "extensions", {ann}},
      {"100-102", "hunts", {hunt}},
      {"0100-0102", "extensions", {ann}},
      {"200", "extensions", {bob}},
      {"200", "hunts", {}},
      {"*", "extensions", {ann, bob}},
      {"102-100", "hunts", {}},
      {"100-1x2", "extensions", {}},
      {"100-102", "no_such_table", {}},
      {"", "extensions", {}},
      // A range far wider than the domain's names ends at once.
      {"0-2147483647", "extensions", {ann, bob}},
  };
  for (auto const& r : rows) {
    std::set<int> out;
    select_accounts(out, r.selection, ex, r.type);
    EXPECT_EQ(out, r.expected) << r.selection << " " << r.type;
  }
  std::set<int> kept{42};
  select_accounts(kept, "100", ex, "extensions");
  EXPECT_EQ(kept, (std::set<int>{42, ann})) << "a name adds to the set";
  select_accounts(kept, "*", ex, "hunts");
  EXPECT_EQ(kept, (std::set<int>{hunt})) << "\"*\" replaces the set";
  std::set<int> none;
  accounts_in_number_range(none, 0, 100, 102, "extensions");
  EXPECT_TRUE(none.empty());
}

TEST_F(directory, wide_ranges_find_what_the_numbers_find) {
  // A narrow range looks each number up; a range wider than the domain's
  // names walks the names. Both treat a name that is no plain decimal form
  // and a second row of one name as the lookup of the number does.
  make_account(ex, "0300");
  int const first = make_account(ex, "300", "hunts");
  make_account(ex, "300");
  make_account(ex, "-5");
  struct row {
    char const* range;
    std::set<int> extensions;
    std::set<int> hunts;
  } const rows[] = {
      {"299-301", {}, {first}},
      {"0-2000000000", {ann, bob}, {hunt, first}},
  };
  for (auto const& r : rows) {
    std::set<int> ext, hunts;
    select_accounts(ext, r.range, ex, "extensions");
    select_accounts(hunts, r.range, ex, "hunts");
    EXPECT_EQ(ext, r.extensions) << r.range;
    EXPECT_EQ(hunts, r.hunts) << r.range;
  }
}

TEST_F(directory, trunks_of_a_domain) {
  int const own = make_trunk(ex, "own");
  int const own_off = make_trunk(ex, "own-off");
  tables::trunks.set(own_off, "dis", "true");
  int const shared = make_trunk(other, "shared");
  tables::trunks.set(shared, "global", "true");
  int const shared_off = make_trunk(other, "shared-off");
  tables::trunks.set(shared_off, "global", "true");
  tables::trunks.set(shared_off, "dis", "true");
  make_trunk(other, "foreign");
  std::set<int> out{99};
  domain_trunks(ex, out);
  EXPECT_EQ(out, (std::set<int>{99, own, shared})) << "the set is not cleared first";
}

TEST_F(directory, registrations_and_legs) {
  auto add = [](int account, char const* event, char const* date) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "date", date);
    return row;
  };
  add(ann, "", "");
  int const doomed = add(ann, "", "");
  add(ann, "dialog", "");
  add(ann, "", "0000000000000000");  // long lapsed
  add(bob, "", "");
  add(ann_off, "", "");
  add(hunt, "", "");
  add(other100, "", "");
  EXPECT_EQ(count_domain_registrations(ex), 3);
  EXPECT_EQ(count_domain_registrations(other), 1);
  EXPECT_EQ(count_domain_registrations(0), 0);

  for (int i = 0; i < 2; i++) {
    int const index = tables::regidx.create_row(false);
    tables::regidx.set(index, "reg", decimal(doomed));
    tables::regidx.set(index, "user", decimal(bob));
  }
  int const kept_index = tables::regidx.create_row(false);
  tables::regidx.set(kept_index, "reg", "1");
  delete_registration(doomed);
  EXPECT_FALSE(tables::registrations.has_row(doomed));
  EXPECT_EQ(tables::regidx.size(), 1);
  EXPECT_TRUE(tables::regidx.has_row(kept_index));
  EXPECT_EQ(count_domain_registrations(ex), 2);
  delete_registration(12345);  // nothing happens

  for (int account : {ann, ann, bob}) {
    int const leg = tables::legs.create_row(false);
    tables::legs.set(leg, "ext", decimal(account));
  }
  EXPECT_EQ(count_extension_legs(ann), 2);
  EXPECT_EQ(count_extension_legs(anna), 0);
}

}  // namespace
}  // namespace vantrel
