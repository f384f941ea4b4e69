#pragma once
// Fixture of the star-code tests: the phone-feature fixture with a domain
// "s.example" carrying the default codes, the caller 101, a star-code call
// object of 101 with its leg "d1" (SetDialogState recorded in
// `call_standin_calls`, the other engine requests read from the engine
// queue) and the extension-status reports recorded as
// "send_extension_status|account".

#include <string>
#include <vector>

#include "apps/features/star_code_call.h"
#include "call_control/event_handlers.h"
#include "engine_control/queues.h"
#include "server/hooks.h"
#include "tests/apps/features/features_fixture.h"

namespace vantrel::testing_features {

// The domain's codes as a new domain receives them.
inline constexpr std::pair<char const*, char const*> default_star_codes[] = {
    {"code_callcell", "*00"}, {"code_c1", "*51"},         {"code_c2", "*52"},
    {"code_conf", "*53"},     {"code_cm", "*54"},         {"code_ob", "*55"},
    {"code_play_recs", "*56"}, {"code_connect", "*601"},  {"code_seize", "*602"},
    {"code_unseize", "*603"}, {"code_readvm", "*604"},    {"code_intercom", "*90"},
    {"code_white", "*91"},    {"code_black", "*92"},      {"code_transfer", "*77"},
    {"code_dnde", "*78"},     {"code_credit", "*61"},     {"code_wakeup", "*62"},
    {"code_trace", "*63"},    {"code_agent_login", "*64"}, {"code_agent_logout", "*65"},
    {"code_redial", "*66"},   {"code_bcide", "*67"},      {"code_bcidd", "*68"},
    {"code_return", "*69"},   {"code_cfr", "*70"},        {"code_cfae", "*71"},
    {"code_cfad", "*72"},     {"code_cfbe", "*73"},       {"code_cfbd", "*74"},
    {"code_cfne", "*75"},     {"code_cfnd", "*76"},       {"code_dndd", "*79"},
    {"code_cfaa", "*80"},     {"code_barge", "*81"},      {"code_teach", "*82"},
    {"code_listen", "*83"},   {"code_cleanup", "*84"},    {"code_park", "*85"},
    {"code_retrieve", "*86"}, {"code_pickup", "*87"},     {"code_banoe", "*88"},
    {"code_banod", "*89"},    {"code_vme", "*95"},        {"code_vmd", "*96"},
    {"code_govm", "*97"},     {"code_rec", "*98"},        {"code_clrvm", "*99"},
};

inline void recorded_extension_status(int account, int) {
  call_standin_calls.push_back("send_extension_status|" + std::to_string(account));
}

class star_code_test : public features_test {
 protected:
  void SetUp() override {
    features_test::SetUp();
    clear_soap_queues();
    install_entry(voicemail_hook, &voicemail_hooks::send_extension_status,
                  recorded_extension_status);
    domain = make_domain("s.example");
    for (auto const& [column, code] : default_star_codes) tables::domains.set(domain, column, code);
    tables::domains.write_row(domain, false);
    caller = make_account(domain, "101");
    call = make_call(domain);
    tables::cobjs.set(call, "type", "starcode");
    tables::cobjs.set(call, "iu", testing_rows::decimal(caller));
    leg = add_leg(call, "d1", "sip-1@host", caller);
    tables::cobjs.write_row(call, false);
    clear_call_standin_calls();
    testing_config::start_log_capture();
  }
  void TearDown() override {
    clear_soap_queues();
    features_test::TearDown();
  }

 public:
  // The tables of cases reach the fixture from their lambdas.
  using features_test::calls;
  using features_test::set_ext;

  // The account of that name in the domain, made with the type when none.
  int account(char const* name, char const* type = "extensions") {
    int const found = call_hook(accounts_hook, &accounts_hooks::find_account, domain, str(name));
    return found != 0 ? found : make_account(domain, name, type);
  }
  // Keys as one DTMF event of the star-code call.
  void press(char const* keys) {
    call_hook(call_event_hook, &call_event_hooks::starcode_on_dtmf, call, str(keys));
  }
  // A connected call between the caller and an outside party, to park.
  void call_to_park() {
    int const other = make_call(domain, "p1@host");
    tables::cobjs.set(other, "type", "attendant", true);
    int const party = add_leg(other, "p1", "party@x");
    int const own = add_leg(other, "u1", "user@x", caller);
    for (int l : {party, own}) tables::legs.set(l, "state", "connected", true);
  }
  // Every call object of the domain but the star-code call goes, with its
  // legs.
  void drop_other_calls() {
    for (int c : tables::cobjs.search("domain", testing_rows::decimal(domain), table_max_row_id,
                                      0, false)) {
      if (c == call) continue;
      for (int l :
           tables::legs.search("ref", testing_rows::decimal(c), table_max_row_id, 0, false)) {
        tables::legs.delete_row(l);
      }
      tables::cobjs.delete_row(c);
    }
  }

  void code(char const* column, char const* value) {
    tables::domains.set(domain, column, value, true);
  }
  std::string ext(int account, char const* column) {
    return s(tables::extensions.get(tables::users.get(account, "id").to_int(), column));
  }
  std::string cobj(char const* column) { return s(tables::cobjs.get(call, column)); }

  // The SetDialogState requests since the last look as "code play loop",
  // then forgotten.
  std::vector<std::string> dialog_states() {
    std::vector<std::string> out;
    for (auto const& c : calls("SetDialogState|")) {
      std::vector<std::string> const f = recorded_fields(c);
      out.push_back(f[2] + " " + f[4] + " " + f[5]);
    }
    std::vector<std::string> rest;
    for (auto const& c : call_standin_calls) {
      if (c.rfind("SetDialogState|", 0) != 0) rest.push_back(c);
    }
    call_standin_calls = rest;
    return out;
  }
  // The engine requests posted since the last look (other than
  // SetDialogState, which is recorded).
  static std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
      out.emplace_back(t.view());
    }
    return out;
  }
  static int count_of(std::vector<std::string> const& all, std::string const& needle) {
    int n = 0;
    for (auto const& r : all) n += r.find(needle) != std::string::npos;
    return n;
  }

  int domain = 0;
  int caller = 0;
  int call = 0;
  int leg = 0;
};

}  // namespace vantrel::testing_features
