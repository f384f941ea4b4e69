#pragma once
// Fixture of the phone-feature tests: call control's fixture (empty tables,
// stepped clock, recorded engine requests) with the time zones loaded, the
// features installed, domain "a.example" in GMT and "b.example" in
// Europe/Berlin, and helpers for service flags and flag calls.

#include <string>
#include <vector>

#include "apps/features/install.h"
#include "config/schema.h"
#include "engine_control/instant_messages.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "tests/call_control/call_fixture.h"
#include "tests/fixtures/browser_connections.h"

namespace vantrel::testing_features {

// A MESSAGE handed to the message service (the phone keys' blocks).
struct sent_message {
  int from = 0;
  int to = 0;
  int registration = 0;
  std::string body;
  std::string type;
  std::string subject;
};

inline std::vector<sent_message>& sent_messages() {
  static std::vector<sent_message> list;
  return list;
}

using testing_calls::s;
using testing_rows::decimal;

class features_test : public testing_calls::call_test {
 protected:
  void SetUp() override {
    call_test::SetUp();
    read_timezones();
    install_apps_features_hooks();
    a = make_domain("a.example");
    tables::domains.set(a, "tz", "GMT", true);
    b = make_domain("b.example");
    tables::domains.set(b, "tz", "Europe/Berlin", true);
    // One browser of each domain: every notice of an account's watchers
    // ends with a push of its user state to the browsers of its domain.
    testing_browser::connections().clear();
    testing_browser::frames().clear();
    testing_browser::connections()[1] = {.kind = connection_kind_websocket, .domain = a};
    testing_browser::connections()[2] = {.kind = connection_kind_websocket, .domain = b};
    testing_browser::install();
    sent_messages().clear();
    messages_before = message_control_hook.installed();
    install_entry(message_control_hook, &message_control_hooks::send_instant_message,
                  +[](int from, int to, int registration, str const& body, str const& type,
                      str const& subject) {
                    sent_messages().push_back({from, to, registration, s(body), s(type),
                                               s(subject)});
                  });
  }
  void TearDown() override {
    browser_hook.reset();
    message_control_hook.install(messages_before);
    sent_messages().clear();
    testing_browser::connections().clear();
    testing_browser::frames().clear();
    call_test::TearDown();
  }

  // The accounts whose watchers were noticed since the last call, oldest
  // first (read from the user-state pushes to the browsers).
  static std::vector<int> notices() {
    std::vector<int> out;
    std::string const mark = "{\"action\":\"user-state\",\"account\":\"";
    for (auto const& [key, text] : testing_browser::frames()) {
      std::string const t(text.view());
      if (t.compare(0, mark.size(), mark) != 0) continue;
      std::string const name = t.substr(mark.size(), t.find('"', mark.size()) - mark.size());
      int const domain = testing_browser::connections()[key].domain;
      for (int id : tables::users.list(table_max_row_id, 0, false)) {
        if (get_user_name(id) == str(name.c_str()) &&
            tables::users.get(id, "domain").to_int() == domain) {
          out.push_back(id);
        }
      }
    }
    testing_browser::frames().clear();
    return out;
  }

  // A service flag of the domain with the given `srvflags` columns.
  static int make_flag(int domain, char const* name,
                       std::vector<std::pair<char const*, char const*>> const& columns) {
    int const flag = make_account(domain, name, "srvflags");
    int const row = flag_row(flag);
    for (auto const& [column, value] : columns) tables::srvflags.set(row, column, value);
    tables::srvflags.write_row(row, false);
    return flag;
  }
  static int flag_row(int flag) { return tables::users.get(flag, "id").to_int(); }
  static std::string flag_column(int flag, char const* column) {
    return s(tables::srvflags.get(flag_row(flag), column));
  }
  // The stepped clock at a local time of the zone.
  static void set_local_time(char const* zone, int year, int month, int day, int hour,
                             int minute, int second = 0) {
    testing_calls::clock_ms() =
        uint64_t(get_time(zone, year, month, day, hour, minute, second)) * 1000;
  }

  // The "|"-separated fields of a recorded call
  // ("SetDialogState|dialog|code|reason|play|loop|alert|...").
  static std::vector<std::string> recorded_fields(std::string const& c) {
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
      size_t const bar = c.find('|', at);
      f.push_back(c.substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    return f;
  }

  int a = 0;
  int b = 0;
  message_control_hooks messages_before;
};

}  // namespace vantrel::testing_features
