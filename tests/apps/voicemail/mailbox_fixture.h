#pragma once
// Fixture of the mailbox tests: one domain with the caller 100 and the
// mailbox owner 101, a call object of type "mailbox" owned by 101 with the
// caller's leg (dialog "d1", Call-ID "c1@host"), a stepped clock, the
// engine queue and the log captured.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "admin/install.h"
#include "apps/attendant/attendant_call.h"
#include "apps/attendant/install.h"
#include "apps/voicemail/install.h"
#include "apps/voicemail/mailbox_call.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "config/prompts.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/queues.h"
#include "foundation/file.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/extcall_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel::testing_mailbox {

using testing_config::s;
using testing_rows::decimal;

inline uint64_t& clock_ms() {
  static uint64_t ms = 0;
  return ms;
}
inline atimestamp fixture_wall() { return atimestamp::from_ms(clock_ms()); }

// The templates the notices rendered, as "<page> <user>".
inline std::vector<std::string>& rendered_pages() {
  static std::vector<std::string> pages;
  return pages;
}
// The values of the last rendering.
inline std::map<str, str>& rendered_values() {
  static std::map<str, str> values;
  return values;
}
inline str record_render(str const&, std::map<str, str>& values, str const& page, email_headers&) {
  rendered_pages().push_back(std::string(page.view()) + " " + std::string(values["user"].view()));
  rendered_values() = values;
  return str();
}

class mailbox_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
    reset_call_control_hooks();
    accounts_hook.reset();
    install_admin_hooks();
    install_apps_attendant_hooks();
    install_apps_voicemail_hooks();
    testing_extcall::install_call_extcall_recorders();
    call_engine_hook.install({.post_set_dialog_state = post_set_dialog_state});
    testing_call_control::install_call_control_recorders();
    clients_hook.install({.render_email_template = record_render});
    rendered_pages().clear();
    clear_call_standin_calls();
    prompt_file_set.clear();
    testing_config::start_log_capture();
    clock_ms() = 1700000000000ull;
    set_call_clock({.wall = fixture_wall});
    ::mkdir("recordings", 0755);
    domain = testing_rows::make_domain("a.example");
    caller = testing_rows::make_account(domain, "100");
    owner = testing_rows::make_account(domain, "101");
    call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "type", "mailbox");
    tables::cobjs.set(call, "iu", decimal(owner));
    tables::cobjs.set(call, "domain", decimal(domain));
    tables::cobjs.set(call, "lang", "en");
    tables::cobjs.set(call, "from", "\"Ann\" <sip:100@a.example>;tag=1");
    tables::cobjs.set(call, "to", "<sip:101@a.example>");
    leg = create_leg(1, "d1", "c1@host", "<sip:100@a.example>", "<sip:101@a.example>", call, 0, 0);
    tables::legs.set(leg, "ext", decimal(caller));
    tables::cobjs.set(call, "leg", decimal(leg), true);
    requests();
  }
  void TearDown() override {
    set_call_clock({});
    reset_call_control_hooks();
    accounts_hook.reset();
    recording_file_hook.reset();
    clients_hook.reset();
    prompt_file_set.clear();
    clear_soap_queues();
  }

  void ext(int account, char const* column, char const* value) {
    testing_rows::set_ext(account, column, value);
  }
  void dom(char const* column, char const* value) {
    tables::domains.set(domain, column, value, true);
  }
  void step_ms(int ms) { clock_ms() += static_cast<uint64_t>(ms); }

  // A message row of the account; its file is made unless `file` is false.
  int message(int account, char const* type, char const* state, bool file = true) {
    table& m = tables::messages;
    int const id = m.create_row(false);
    std::string const path = "recordings/msg" + std::to_string(id) + ".wav";
    m.set(id, "user", decimal(account));
    m.set(id, "type", type);
    m.set(id, "new", state);
    m.set(id, "from", "<sip:100@a.example>");
    m.set(id, "callid", ("m" + std::to_string(id)).c_str());
    m.set(id, "start", fixture_wall().to_str());
    m.set(id, "filename", path.c_str(), true);
    if (file) {
      EXPECT_TRUE(save_file("RIFF", str(path.c_str())));
    }
    return id;
  }
  int count_rows(int account, char const* type) {
    return tables::messages.count(str("user"), decimal(account), str("type"), str(type));
  }

  // The engine requests posted since the last call.
  static std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
      out.emplace_back(t.view());
    }
    return out;
  }
  // The request kinds in order ("SetDialogState", ...).
  static std::vector<std::string> kinds(std::vector<std::string> const& all) {
    std::vector<std::string> out;
    for (auto const& r : all) {
      size_t const a = r.find("<sns:");
      if (a == std::string::npos) continue;
      size_t const b = r.find_first_of("> ", a);
      out.push_back(r.substr(a + 5, b - a - 5));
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
  static bool log_has(std::string const& needle) { return testing_config::logged(needle); }
  static int log_count(std::string const& needle) {
    int n = 0;
    for (auto const& m : testing_config::logged_messages()) {
      if (m.find(needle) != std::string::npos) ++n;
    }
    return n;
  }
  std::string column(char const* name) { return s(tables::cobjs.get(call, name)); }
  // How often the notices rendered the template (for any account).
  static int rendered(std::string const& page) {
    int n = 0;
    for (auto const& p : rendered_pages()) n += p.rfind(page + " ", 0) == 0;
    return n;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int domain = 0, caller = 0, owner = 0, call = 0, leg = 0;
};

}  // namespace vantrel::testing_mailbox
