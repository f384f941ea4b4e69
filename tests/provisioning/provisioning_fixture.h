#pragma once
// Tables, settings and a captured log for the provisioning tests; the test
// holds ctrl_run_mutex as the loaders and lookups expect.

#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/web_server_recorders.h"
#include "tests/fixtures/templates_recorders.h"

namespace vantrel::testing_provisioning {

class provisioning_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    // The address book is read late and keeps its rows (and next id) across
    // declare_tables: entries of an earlier test would shift this one's ids.
    tables::adrbook.clear();
    testing_config::start_log_capture();
  }

  // The log lines since the last call, as "<level> <message>".
  static std::vector<std::string> log_lines() { return testing_config::take_leveled_log(); }

  testing_config::temp_workdir workdir_;
  testing_config::ctrl_lock lock_;
};

using testing_config::s;

}  // namespace vantrel::testing_provisioning
