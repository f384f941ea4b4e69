#pragma once
// Fixture of the external-call tests: a fresh working folder with empty
// tables, the control lock held, a stepped clock, the log captured, and
// the engine requests as brief lines. The domain "cc.example" (+49 30) has
// the extensions 100 (PIN 1234) and 101, the calling card 500, the trunks
// carrier1 (fails over on 5xx) and carrier2, and the plan "Office" that
// sends "0…" to carrier1 (10) and carrier2 (20). The call object is an
// "extcall" of the card with the caller's leg "d1". Accounts are found by
// their alias rows; placed legs go to routing/outbound's recording
// stand-ins (StartDialog, SetDialogTimeout); call control's application
// steps and the star codes are recorded in `call_standin_calls`.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/log.h"
#include "routing/extcall/extcall.h"
#include "routing/extcall/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/extcall_standins.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel::testing_extcall_app {

using testing_config::s;
using testing_rows::decimal;

inline uint64_t& clock_ms() {
  static uint64_t ms = 0;
  return ms;
}
inline atimestamp stepped_wall() { return atimestamp::from_ms(clock_ms()); }
inline rtimestamp stepped_monotonic() { return rtimestamp(int64_t(clock_ms()) * 1000000 + 7); }

// Accounts by their alias rows, as the directory finds them.
inline int lookup_account(int domain, str const& name) {
  for (int row = tables::user_alias.first_id(); row != 0; row = tables::user_alias.next_id(row)) {
    if (tables::user_alias.get(row, "name") == name &&
        tables::user_alias.get(row, "domain").to_int() == domain) {
      return tables::user_alias.get(row, "user").to_int();
    }
  }
  return 0;
}
inline int lookup_domain(str const& name) {
  int const row = tables::domain_alias.find("name", name);
  return row == 0 ? 0 : tables::domain_alias.get(row, "domain").to_int();
}
inline int lookup_is_extension(int account) {
  return account != 0 && tables::users.get(account, "type") == "extensions";
}
inline str lookup_extension_value(int account, str const& column) {
  if (!lookup_is_extension(account)) return str();
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

inline void note(std::string line) { call_standin_calls.push_back(std::move(line)); }

class extcall_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    declare_rates_table();
    for (table* t : {&tables::cdr, &tables::cdri, &tables::cdre, &tables::cdrt, &tables::rates,
                     &tables::adrbook}) {
      t->clear();
    }
    reset_call_control_hooks();
    testing_call_control::install_call_control_recorders();
    reset_outbound_hooks();
    reset_extcall_hooks();
    install_extcall_standins();
    accounts_hook.install({.find_domain = lookup_domain,
                           .find_account = lookup_account,
                           .get_extension_value = lookup_extension_value,
                           .is_extension = lookup_is_extension});
    outbound_admin_hook.install({.find_account = lookup_account,
                                 .get_extension_value = lookup_extension_value,
                                 .is_extension = lookup_is_extension});
    install_entry(outbound_calls_hook, &outbound_calls_hooks::random_call_id,
                  +[] { return str("out-1"); });
    testing_outbound_recorders::install_outbound_recorders();
    register_call_applications(
        {.attendant_new_call =
             [](int call_object, int extension, int to_attendant) {
               note("attendant_new_call|" + std::to_string(call_object) + "|" +
                    std::to_string(extension) + "|" + std::to_string(to_attendant));
             },
         .hunt_new_call = [](int call_object) {
           note("hunt_new_call|" + std::to_string(call_object));
         },
         .starcode_execute =
             [](int call_object, str const& code, int trusted) {
               note("starcode_execute|" + std::to_string(call_object) + "|" +
                    std::string(code.view()) + "|" + std::to_string(trusted));
             }});
    clear_soap_queues();
    clear_call_standin_calls();
    clear_outbound_standin_records();
    clock_ms() = 1700000000000ull;
    set_call_clock({.wall = stepped_wall, .monotonic = stepped_monotonic});

    domain = testing_rows::make_domain("cc.example");
    tables::domains.set(domain, "country_code", "49");
    tables::domains.set(domain, "area_code", "30", true);
    ext100 = testing_rows::make_account(domain, "100");
    testing_rows::set_ext(ext100, "mb_pin", "1234");
    ext101 = testing_rows::make_account(domain, "101");
    card = testing_rows::make_account(domain, "500", "callingcards");
    card_row = tables::users.get(card, "id").to_int();
    t1 = testing_rows::make_trunk(domain, "carrier1");
    tables::trunks.set(t1, "failover", "only_5xx");
    t2 = testing_rows::make_trunk(domain, "carrier2");
    plan = tables::dial_plan.create_row(false);
    tables::dial_plan.set(plan, "name", "Office");
    tables::dial_plan.set(plan, "domain", decimal(domain), true);
    e10 = add_entry(10, decimal(t1).c_str(), "0*");
    add_entry(20, decimal(t2).c_str(), "0*");
    tables::domains.set(domain, "default_dialplan", decimal(plan), true);

    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", "extcall");
    tables::cobjs.set(call, "iu", decimal(card));
    tables::cobjs.set(call, "domain", decimal(domain));
    tables::cobjs.set(call, "from", "\"Ann\" <sip:100@cc.example>;tag=1");
    tables::cobjs.set(call, "to", "<sip:500@cc.example>");
    leg = create_leg(1, "d1", "c1@host", "<sip:100@cc.example>", "<sip:500@cc.example>", call, 0,
                     0);
    tables::cobjs.set(call, "leg", decimal(leg), true);
    requests();
    testing_config::start_log_capture();
  }
  void TearDown() override {
    set_call_clock({});
    reset_call_control_hooks();
    reset_outbound_hooks();
    reset_extcall_hooks();
    accounts_hook.reset();
    clear_soap_queues();
  }

  int add_entry(int preference, char const* trunk, char const* pattern, char const* cmc = "",
                char const* replacement = "") {
    int const id = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(id, "id", decimal(plan));
    tables::dial_plan_entry.set(id, "preference", decimal(preference));
    tables::dial_plan_entry.set(id, "trunk", trunk);
    tables::dial_plan_entry.set(id, "pattern", pattern);
    tables::dial_plan_entry.set(id, "cmc", cmc);
    tables::dial_plan_entry.set(id, "replacement", replacement, true);
    return id;
  }

  void card_set(char const* column, char const* value) {
    tables::callingcards.set(card_row, column, value, true);
  }
  void call_set(char const* column, str const& value) {
    tables::cobjs.set(call, column, value, true);
  }
  // The newest leg, with the engine dialog id the engine would give it.
  static int placed_leg() {
    int const row = tables::legs.last_id();
    if (tables::legs.get(row, "id").empty()) {
      tables::legs.set(row, "id", str(("far-" + std::to_string(row)).c_str()), true);
    }
    return row;
  }
  std::string col(char const* column) const { return s(tables::cobjs.get(call, column)); }
  std::string leg_col(int row, char const* column) const {
    return s(tables::legs.get(row, column));
  }

  // The text of the first element `name` of an XML text; "<none>" when absent.
  static std::string element(std::string const& xml, std::string const& name) {
    size_t const a = xml.find("<" + name + ">");
    if (a == std::string::npos) return "<none>";
    size_t const b = xml.find("</" + name + ">", a);
    return xml.substr(a + name.size() + 2, b - a - name.size() - 2);
  }
  static std::string last_part(std::string const& path) {
    size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // The engine requests since the last call, one brief line each:
  //   SetDialogState|dialog|file|loop alert cache|code
  //   SetDialogTimeout|dialog|arg1|arg2|expires  ClearDialogTimeout|dialog
  //   ConnectCalls|a|b  and the bare name of any other request.
  static std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
      std::string const r(t.view());
      size_t const a = r.find("<sns:") + 5;
      std::string const name = r.substr(a, r.find_first_of("> /", a) - a);
      std::string const id = element(r, "CallID");
      if (name == "SetDialogState") {
        std::string flags;
        for (char const* f : {"PlayLoop", "PlayAlert", "Cache"}) {
          flags += element(r, f) == "true" ? "1" : "0";
        }
        out.push_back(name + "|" + id + "|" + last_part(element(r, "PlayFile")) + "|" + flags +
                      "|" + element(r, "StateCode"));
      } else if (name == "SetDialogTimeout") {
        out.push_back(name + "|" + id + "|" + element(r, "Arg1") + "|" + element(r, "Arg2") +
                      "|" + element(r, "Expires"));
      } else if (name == "ClearDialogTimeout") {
        out.push_back(name + "|" + id);
      } else if (name == "ConnectCalls") {
        size_t const second = r.find("<CallID>", r.find("</CallID>"));
        out.push_back(name + "|" + id + "|" + element(r.substr(second), "CallID"));
      } else {
        out.push_back(name);
      }
    }
    return out;
  }
  static std::vector<std::string> requests_named(std::vector<std::string> const& all,
                                                 std::string const& name) {
    std::vector<std::string> out;
    for (auto const& r : all) {
      if (r.compare(0, name.size() + 1, name + "|") == 0 || r == name) out.push_back(r);
    }
    return out;
  }
  static std::vector<std::string> calls(std::string const& prefix) {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }

  // Runs `work` with only `category` logging at `level`, then one level
  // below and with every other category at 9: whether the line appears in
  // exactly that category and level.
  template <class run>
  static bool logged_at(std::string const& line, int category, int level, run work) {
    auto attempt = [&](int cat, int lvl, int others) {
      testing_config::start_log_capture();
      for (int c = 0; c < log_category_count; c++) {
        set_log_level(c, str(decimal(c == cat ? lvl : others)));
      }
      work();
      return testing_config::logged(line);
    };
    bool const seen = attempt(category, level, -1);
    bool const below = level > 0 && attempt(category, level - 1, -1);
    bool const elsewhere = attempt(category, -1, 9);
    testing_config::start_log_capture();
    return seen && !below && !elsewhere;
  }

  // Whether a column holds an expected-code digest of a code of `length`
  // characters: "h:", the length, ":" and 64 hex digits, so no code in clear.
  static bool holds_digest(std::string const& value, int length) {
    std::string const head = "h:" + std::to_string(length) + ":";
    if (value.compare(0, head.size(), head) != 0 || value.size() != head.size() + 64) return false;
    return value.find_first_not_of("0123456789abcdef", head.size()) == std::string::npos;
  }

  // The extra text of the last captured entry with this message.
  static std::string logged_extra(std::string const& message) {
    std::string out = "<none>";
    log_mutex.lock("logged_extra", __LINE__);
    for (auto const& e : get_global_log().entries) {
      if (std::string(e.message.view()) == message) out = std::string(e.extra.view());
    }
    log_mutex.unlock("logged_extra", __LINE__);
    return out;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int domain = 0, ext100 = 0, ext101 = 0, card = 0, card_row = 0, t1 = 0, t2 = 0, plan = 0;
  int e10 = 0, call = 0, leg = 0;
};

}  // namespace vantrel::testing_extcall_app
