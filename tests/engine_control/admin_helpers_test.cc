// find_dial_plan.
#include "engine_control/admin_helpers.h"

#include <gtest/gtest.h>
#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

TEST(engine_control_admin_helpers, find_dial_plan) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  auto plan = [](char const* domain, char const* name) {
    int const id = tables::dial_plan.create_row(false);
    tables::dial_plan.set(id, "domain", domain);
    tables::dial_plan.set(id, "name", name);
    return id;
  };
  int const a = plan("1", "Default");
  int const b = plan("2", "Only here");
  plan("1", "Default");
  EXPECT_EQ(find_dial_plan(1, "Default"), a);  // the first of two
  EXPECT_EQ(find_dial_plan(2, "Only here"), b);
  EXPECT_EQ(find_dial_plan(1, "Only here"), 0);  // another domain's plan
  EXPECT_EQ(find_dial_plan(1, "DEFAULT"), 0);    // another name
}

}  // namespace
}  // namespace vantrel
