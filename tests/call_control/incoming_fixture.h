#pragma once
// Fixture of the incoming-call tests: two domains ("a.example", country 49
// area 089; "b.example", country 1), extensions with passwords, authorised
// addresses, uses, line limits and cell phones, an attendant, a trunk of
// domain A with its settings, and helpers that build GetDialogState events
// and read back what was posted to the engine and what the stand-ins were
// asked.

#include <string>
#include <vector>

#include "admin/accounts/domain_lifecycle.h"
#include "call_control/applications.h"
#include "call_control/incoming.h"
#include "config/run_mutex.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/fields.h"
#include "engine_control/queues.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "tests/call_control/call_fixture.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/fixtures/number_form_hooks.h"

namespace vantrel::testing_calls {

// One request posted to the engine: its element name and decoded fields.
struct posted_request {
  std::string name;
  str content;
  std::string text(char const* field) const { return s(soap_fields(content).text(field)); }
  bool has(char const* field) const { return soap_fields(content).has(field); }
};

class incoming_test : public call_test {
 protected:
  void SetUp() override {
    call_test::SetUp();
    clear_soap_queues();
    read_timezones();
    provisioning_hook.reset();
    testing_numbers::install_number_form_hooks();
    dialog_control_hook.reset();
    testing_call_control::install_call_table_services();
    a = make_domain("a.example");
    tables::domains.set(a, "country_code", "49");
    tables::domains.set(a, "area_code", "089", true);
    b = make_domain("b.example");
    tables::domains.set(b, "country_code", "1", true);
    ext201 = make_account(a, "201");
    set_ext(ext201, "password", "pw201");
    set_ext(ext201, "first_name", "Ann");
    ext202 = make_account(a, "202");
    set_ext(ext202, "password", "pw202");
    att = make_account(a, "700", "attendants");
    ext301 = make_account(b, "301");
    trunk = make_trunk(a, "carrier");
    tables::trunks.set(trunk, "reg_user", "acct");
    tables::trunks.set(trunk, "reg_pass", "secret", true);
  }
  void TearDown() override {
    clear_soap_queues();
    call_test::TearDown();
  }

  // A GetDialogState event from `from` to `to`.
  static get_dialog_state_input event(char const* from, char const* to, char const* uri,
                                      char const* trunk_text = "", char const* dialog = "7") {
    get_dialog_state_input in;
    in.call_id = dialog;
    in.sip_id = "sip-call-1@host";
    in.from = from;
    in.to = to;
    in.uri = uri;
    in.trunk = trunk_text;
    in.transport = "udp:127.0.0.1:5062";
    return in;
  }

  // Every request posted to the engine since the last call, oldest first.
  static std::vector<posted_request> take_posted() {
    testing_soap::recording_readers readers;
    srv_run_mutex.lock("take_posted", __LINE__);
    for (str text = take_request_text(); !text.empty(); text = take_request_text()) {
      handle_soap_request(text);
    }
    srv_run_mutex.unlock("take_posted", __LINE__);
    std::vector<posted_request> out;
    for (auto const& m : readers.log) out.push_back({m.name, m.content});
    return out;
  }
  static std::vector<std::string> posted_names() {
    std::vector<std::string> out;
    for (auto const& p : take_posted()) out.push_back(p.name);
    return out;
  }

  // The star codes a new domain receives (administration's defaults).
  static void set_star_codes(int domain) { set_default_star_codes(domain); }

  // A registration of the account from a phone.
  static int make_registration(int account, char const* contact, char const* call_id) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "contact", contact);
    tables::registrations.set(row, "callid", call_id, true);
    return row;
  }


 public:
  int a = 0, b = 0, ext201 = 0, ext202 = 0, att = 0, ext301 = 0, trunk = 0;
};

}  // namespace vantrel::testing_calls
