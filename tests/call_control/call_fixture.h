#pragma once
// Fixture of the call-control tests: a fresh working folder with empty
// tables, the control lock held, a stepped clock, the stand-ins' records
// reset (the flag-call application and the permission rule recorded) and
// the log captured; helpers that make domains, accounts, trunks,
// CO lines, call objects and legs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/voicemail/install.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/acd_recorders.h"
#include "tests/fixtures/attendant_recorders.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/extcall_recorders.h"
#include "tests/fixtures/features_recorders.h"
#include "tests/fixtures/group_recorders.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/records_recorders.h"

namespace vantrel::testing_calls {

using testing_config::s;

using testing_rows::decimal;

// The stepped clock: wall time in ms since 1970, monotonic time follows it.
inline uint64_t& clock_ms() {
  static uint64_t ms = 0;
  return ms;
}
inline atimestamp stepped_wall() { return atimestamp::from_ms(clock_ms()); }
inline rtimestamp stepped_monotonic() { return rtimestamp(int64_t(clock_ms()) * 1000000 + 7); }
inline void step_s(int seconds) { clock_ms() += uint64_t(seconds) * 1000; }

class call_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    for (table* t : {&tables::cdr, &tables::cdri, &tables::cdre, &tables::cdrt}) t->clear();
    reset_call_control_hooks();
    testing_call_control::install_call_control_recorders();
    accounts_hook.reset();
    install_admin_hooks();
    install_apps_voicemail_hooks();
    testing_attendant::install_attendant_recorders();
    testing_features::install_call_features_recorders();
    testing_features::install_clear_web_call_recorder();
    testing_acd_recorders::install_call_acd_recorders();
    testing_group::install_call_group_recorders();
    testing_extcall::install_call_extcall_recorders();
    testing_records::install_call_records_recorders();
    // CTI's events, recorded in the same list as the stand-ins' calls.
    call_cti_hook.install(
        {.csta_call_event = [](int leg, str const& unused, str const& state, str const& cause) {
          call_standin_calls.push_back("csta_call_event|" + std::to_string(leg) + "|" +
                                       std::string(unused.view()) + "|" +
                                       std::string(state.view()) + "|" + std::string(cause.view()));
        }});
    clear_call_standin_calls();
    clock_ms() = 1700000000000ull;
    set_call_clock({.wall = stepped_wall, .monotonic = stepped_monotonic});
    testing_config::start_log_capture();
  }
  void TearDown() override {
    set_call_clock({});
    reset_call_control_hooks();
    accounts_hook.reset();
    statistics_hook.reset();
    recording_file_hook.reset();
    voicemail_hook.reset();
  }

  // Recorded stand-in calls whose text starts with `prefix`.
  static std::vector<std::string> calls(std::string const& prefix = "") {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }

  static int make_domain(char const* name) { return testing_rows::make_domain(name); }
  static int make_account(int domain, char const* name, char const* type = "extensions") {
    return testing_rows::make_account(domain, name, type);
  }
  static void set_ext(int account, char const* column, char const* value) {
    testing_rows::set_ext(account, column, value);
  }
  static int make_trunk(int domain, char const* name) {
    return testing_rows::make_trunk(domain, name);
  }
  static int make_co_line(int trunk, char const* name) {
    return testing_rows::make_co_line(trunk, name);
  }

  static int make_call(int domain, char const* sip_id = "a1@host") {
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "id", sip_id);
    tables::cobjs.set(call, "domain", decimal(domain));
    tables::cobjs.set(call, "from", "\"Ann\" <sip:201@pbx.example>");
    tables::cobjs.set(call, "to", "<sip:202@pbx.example>");
    return call;
  }
  // A leg of the call with a dialog id; the first leg becomes primary.
  static int add_leg(int call, char const* dialog_id, char const* sip_id, int ext = 0) {
    int const leg = create_leg(1, dialog_id, sip_id, "<sip:201@pbx.example>",
                               "<sip:202@pbx.example>", call, 0, 0);
    if (ext) tables::legs.set(leg, "ext", decimal(ext));
    if (tables::cobjs.get(call, "leg").empty()) tables::cobjs.set(call, "leg", decimal(leg));
    return leg;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

}  // namespace vantrel::testing_calls
