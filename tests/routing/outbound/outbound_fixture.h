#pragma once
// Fixture of the outbound-routing tests: a fresh working folder with empty
// tables, the control lock held, the test recorders installed and emptied, the
// log captured; helpers that make domains, accounts, trunks, plans and CO
// lines; and a check of a log line's category and level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/key_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel::testing_outbound {

using testing_config::s;

inline str decimal(int n) { return str_format("%d", str::arg_int(n)); }

struct notice {
  int domain;
  int event;
  std::string subject;
  std::string body;
};
inline std::vector<notice>& notices() {
  static std::vector<notice> list;
  return list;
}

class outbound_test : public ::testing::Test {
 protected:
  // The English texts of the dictionary items that outbound routing uses.
  static str english_texts(str const&, str const& item, str const&) {
    static char const* const items[][2] = {
        {"trunk_fail_subj1", "Trunk"},
        {"trunk_fail_subj2", "failed with status"},
        {"trunk_fail_body1", "The call to"},
        {"trunk_fail_body2", "was moved to the next trunk of the dial plan."},
    };
    for (auto const& entry : items) {
      if (item == entry[0]) return str(entry[1]);
    }
    return str();
  }

  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    declare_rates_table();
    tables::rates.clear();
    reset_outbound_hooks();
    install_admin_hooks();
    outbound_web_hook.install({.translate = english_texts});
    testing_keys::install_outbound_key_recorders();
    testing_outbound_recorders::install_outbound_recorders();
    clear_outbound_standin_records();
    notices().clear();
    voicemail_hook.install({.send_event_notification = [](int domain, int event, str const& subject,
                                                          str const& body, str const&) {
      notices().push_back({domain, event, s(subject), s(body)});
    }});
    testing_config::start_log_capture();
  }
  void TearDown() override {
    voicemail_hook.reset();
    reset_outbound_hooks();
  }

  static int make_domain(char const* name, char const* cc = "", char const* ac = "") {
    int const id = testing_rows::make_domain(name);
    tables::domains.set(id, "country_code", cc);
    tables::domains.set(id, "area_code", ac, true);
    return id;
  }

  static int make_account(int domain, char const* name, char const* type = "extensions") {
    return testing_rows::make_account(domain, name, type);
  }
  static void set_ext(int account, char const* column, char const* value) {
    testing_rows::set_ext(account, column, value);
  }

  // The extension 201, "Ann Lee", with the caller number +4930555201.
  static int make_caller(int domain) {
    int const account = make_account(domain, "201");
    set_ext(account, "first_name", "Ann");
    set_ext(account, "display_name", "Lee");
    tables::users.set(account, "ani", "+4930555201");
    return account;
  }

  static int make_trunk(int domain, char const* name,
                        char const* registrar = "sip.carrier.example") {
    int const id = tables::trunks.create_row(false);
    tables::trunks.set(id, "name", name);
    tables::trunks.set(id, "domain", decimal(domain));
    tables::trunks.set(id, "reg_registrar", registrar, true);
    return id;
  }

  static int make_plan(int domain, char const* name) {
    int const id = tables::dial_plan.create_row(false);
    tables::dial_plan.set(id, "name", name);
    tables::dial_plan.set(id, "domain", decimal(domain), true);
    return id;
  }
  static int add_entry(int plan, int preference, char const* trunk, char const* pattern,
                       char const* replacement) {
    int const id = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(id, "id", decimal(plan));
    tables::dial_plan_entry.set(id, "preference", decimal(preference));
    tables::dial_plan_entry.set(id, "trunk", trunk);
    tables::dial_plan_entry.set(id, "pattern", pattern);
    tables::dial_plan_entry.set(id, "replacement", replacement, true);
    return id;
  }

  // A CO line of the trunk with its account of that name; its `colines` id.
  static int make_co_line(int trunk, char const* name, char const* type = "") {
    int const domain = tables::trunks.get(trunk, "domain").to_int();
    int const account = make_account(domain, name, "colines");
    int const line = tables::users.get(account, "id").to_int();
    tables::colines.set(line, "trunk", decimal(trunk));
    tables::colines.set(line, "type", type, true);
    return line;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

// Whether the message is logged in exactly that category at that level: it
// appears with only that category enabled at the level, not at the level
// below, and not with every other category enabled. `run` makes the line.
template <class Run>
::testing::AssertionResult logged_as(std::string const& message, int category, int level, Run run) {
  auto attempt = [&](int cat, int lvl, int others) {
    testing_config::start_log_capture();
    for (int c = 0; c < log_category_count; c++)
      set_log_level(c, str(decimal(c == cat ? lvl : others)));
    run();
    return testing_config::logged(message);
  };
  if (!attempt(category, level, 0))
    return ::testing::AssertionFailure() << message << " not logged";
  if (attempt(category, level - 1, 0)) {
    return ::testing::AssertionFailure() << message << " logged below level " << level;
  }
  if (attempt(category, 0, 9)) {
    return ::testing::AssertionFailure() << message << " logged in another category";
  }
  testing_config::start_log_capture();
  return ::testing::AssertionSuccess();
}

}  // namespace vantrel::testing_outbound
