// The server core's stand-in of delete_registrations_where: each row through
// the delete_registration entry (admin's, installed as the program does).
#include <gtest/gtest.h>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_server::decimal;

class account_lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    accounts_hook.reset();
    install_admin_hooks();
  }
  void TearDown() override { accounts_hook.reset(); }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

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
