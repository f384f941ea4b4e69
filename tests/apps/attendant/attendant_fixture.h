#pragma once
// Fixture of the attendant tests: one domain with two extensions (100
// calls, 200 is called), an auto attendant "800", a service flag "night1",
// a call object of the attendant with the caller's leg, the engine queue
// and the log captured. The permission rule answers from `permitted`.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "admin/install.h"
#include "apps/attendant/attendant_call.h"
#include "apps/attendant/install.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/attendant_neighbour_recorders.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/extcall_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel::testing_attendant_calls {

using testing_config::s;
using testing_rows::decimal;

// (holder, target, right) triples the permission rule grants.
inline std::set<std::string>& permitted() {
  static std::set<std::string> p;
  return p;
}

inline int permission(int account, int target, str const& name, int fallback) {
  std::string const key =
      std::to_string(account) + "|" + std::to_string(target) + "|" + std::string(name.view());
  if (permitted().count(key)) return 1;
  if (permitted().count(std::to_string(account) + "|*|" + std::string(name.view()))) return 1;
  return permitted().count("deny:" + key) ? 0 : fallback;
}

class attendant_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    tables::adrbook.clear();
    clear_soap_queues();
    reset_call_control_hooks();
    testing_call_control::install_call_control_recorders();
    accounts_hook.reset();
    install_admin_hooks();
    install_apps_attendant_hooks();
    testing_attendant_neighbours::install_attendant_neighbours();
    testing_extcall::install_call_extcall_recorders();
    reset_outbound_hooks();
    testing_outbound_recorders::install_outbound_recorders();
    call_features_hooks features = call_features_hook.installed();
    features.has_permission = permission;
    call_features_hook.install(features);
    permitted().clear();
    clear_call_standin_calls();
    testing_config::start_log_capture();
    domain = testing_rows::make_domain("a.example");
    caller = testing_rows::make_account(domain, "100");
    called = testing_rows::make_account(domain, "200");
    aa = testing_rows::make_account(domain, "800", "attendants");
    flag = testing_rows::make_account(domain, "night1", "srvflags");
    aa_row = tables::users.get(aa, "id").to_int();
    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", "attendant");
    tables::cobjs.set(call, "iu", decimal(aa));
    tables::cobjs.set(call, "domain", decimal(domain));
    tables::cobjs.set(call, "from", "\"Ann\" <sip:100@a.example>;tag=1");
    tables::cobjs.set(call, "to", "<sip:800@a.example>");
    leg = create_leg(1, "d1", "c1@host", "<sip:100@a.example>", "<sip:800@a.example>", call, 0,
                     0);
    tables::legs.set(leg, "ext", decimal(caller));
    tables::cobjs.set(call, "leg", decimal(leg), true);
    requests();
  }
  void TearDown() override {
    reset_call_control_hooks();
    reset_outbound_hooks();
    accounts_hook.reset();
    recording_file_hook.reset();
    clear_soap_queues();
  }

  void aa_set(char const* column, char const* value) {
    tables::attendants.set(aa_row, column, value, true);
  }
  void flag_state(char const* value) {
    tables::srvflags.set(tables::users.get(flag, "id").to_int(), "state", value, true);
  }

  // The engine requests posted since the last call.
  static std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
      out.emplace_back(t.view());
    }
    return out;
  }
  static std::vector<std::string> requests_of(std::vector<std::string> const& all,
                                              std::string const& kind) {
    std::vector<std::string> out;
    for (auto const& r : all) {
      if (r.find("<sns:" + kind + ">") != std::string::npos) out.push_back(r);
    }
    return out;
  }
  // The text of the first element `name` in the XML text.
  static std::string element(std::string const& xml, std::string const& name) {
    size_t const a = xml.find("<" + name + ">");
    if (a == std::string::npos) return "<none>";
    size_t const b = xml.find("</" + name + ">", a);
    return xml.substr(a + name.size() + 2, b - a - name.size() - 2);
  }
  static std::vector<std::string> calls(std::string const& prefix) {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }
  // Words of a prompt sequence joined by single blanks.
  static std::string words(str const& sequence) {
    std::string out;
    for (int i = 0;; ++i) {
      str const w = attendant_word(sequence, i);
      if (w.empty()) break;
      if (!out.empty()) out += ' ';
      out += std::string(w.view());
    }
    return out;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int domain = 0, caller = 0, called = 0, aa = 0, aa_row = 0, flag = 0, call = 0, leg = 0;
};

}  // namespace vantrel::testing_attendant_calls
