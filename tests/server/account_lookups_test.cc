// The server core's least forms of the domain and account lookups.
#include <gtest/gtest.h>

#include "config/schema.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_server::decimal;
using testing_server::make_account;
using testing_server::make_domain;

class account_lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    accounts_hook.reset();
  }
  static int domain_of(char const* host) {
    return call_hook(accounts_hook, &accounts_hooks::find_domain, str(host));
  }
  static int account_of(int domain, char const* name) {
    return call_hook(accounts_hook, &accounts_hooks::find_account, domain, str(name));
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

TEST_F(account_lookups, domains_and_accounts) {
  int const d = make_domain("pbx.example");
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", "10.0.0.1");
  EXPECT_EQ(domain_of("PBX.Example"), d);
  EXPECT_EQ(domain_of("10.0.0.1"), d);
  EXPECT_EQ(domain_of("nowhere.example"), 0);
  EXPECT_EQ(domain_of(""), 0);
  int const local = make_domain("localhost");
  EXPECT_EQ(domain_of("nowhere.example"), local) << "unknown hosts land in localhost";

  int const ann = make_account(d, "100");
  int const acd = make_account(d, "800", "acds");
  make_account(local, "100");
  EXPECT_EQ(account_of(d, "100"), ann);
  EXPECT_EQ(account_of(d, "101"), 0);
  EXPECT_EQ(account_of(0, "100"), 0);
  tables::users.set(ann, "disabled", "true");
  EXPECT_EQ(account_of(d, "100"), 0);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::is_account_disabled, ann), 1);
  tables::users.set(ann, "disabled", "");

  int account = -1, domain = -1;
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account_by_header,
                      str("\"Ann\" <sip:100@pbx.example;transport=tcp>;tag=1"), account, domain),
            1);
  EXPECT_EQ(account, ann);
  EXPECT_EQ(domain, d);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account_by_header,
                      str("<sip:999@pbx.example>"), account, domain),
            0);
  EXPECT_EQ(account, 0);
  EXPECT_EQ(domain, d) << "the domain is found even without an account";

  // Extension columns only through an extension's own row, even where the
  // ACD's own row id also names an extensions row.
  int const ann_row = tables::users.get(ann, "id").to_int();
  tables::users.set(acd, "id", decimal(ann_row + 1));
  tables::extensions.set(ann_row, "password", "pw");
  tables::extensions.set(ann_row + 1, "password", "not the acd's");
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, ann, str("password"))),
            "pw");
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, acd, str("password"))),
            "");
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::is_extension, ann), 1);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::is_extension, acd), 0);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::is_extension, 0), 0);
}

TEST_F(account_lookups, registrations_deleted_with_their_index_rows) {
  auto add = [](char const* tuser) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", tuser);
    int const index = tables::regidx.create_row(false);
    tables::regidx.set(index, "reg", decimal(row));
    return row;
  };
  int const a = add("5");
  int const b = add("5");
  int const c = add("6");
  call_hook(accounts_hook, &accounts_hooks::delete_registrations_where, str("tuser"), str("5"));
  EXPECT_FALSE(tables::registrations.has_row(a));
  EXPECT_FALSE(tables::registrations.has_row(b));
  EXPECT_TRUE(tables::registrations.has_row(c));
  EXPECT_EQ(tables::regidx.size(), 1);
  EXPECT_EQ(s(tables::regidx.get(tables::regidx.first_id(), "reg")), s(decimal(c)));
}

}  // namespace
}  // namespace vantrel
