// Key input of the external-call dialog.

#include "routing/extcall/keys.h"

#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/extcall/neighbours.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int account_of_name(int domain, str const& name) {
  if (name.empty()) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

// The account's `callingcards` row; 0 for other accounts.
int card_row(int account) {
  if (account == 0 || tables::users.get(account, "type") != "callingcards") return 0;
  return tables::users.get(account, "id").to_int();
}

// In the input states the first key stops the prompt.
void stop_prompt_on_first_key(extcall& e) {
  if (e.input.empty()) extcall_stop_prompt(e);
}

void accept_pin(extcall& e) {
  e.input.clear();
  int const row = card_row(e.account);
  if (row != 0 || tables::users.get(e.account, "type") == "callingcards") {
    bool const callback = row != 0 && tables::callingcards.get(row, "callback") == "true";
    extcall_set_state(e, callback ? "cb1" : "numw");
    return;
  }
  tables::legs.set(e.leg, "ext", decimal_text(e.account), true);
  extcall_set_state(e, "numw");
}

void callback(extcall& e, str const& number) {
  atimestamp when = call_time_now();
  when.add_seconds(10);
  int const named = account_of_name(e.domain, e.user);
  call_hook(extcall_features_hook, &extcall_features_hooks::add_wakeup_element, named,
            str("callback"), static_cast<int64_t>(when.get_time()), number,
            decimal_text(e.account));
  extcall_hangup_busy(e);
}

void dial_input(extcall& e) {
  if (e.input.length() > 5 && e.input[0] == '*') e.input = e.input.midstr(1);
  e.number = e.input;
  e.user = get_user_name(e.account);
  if (!e.input.empty() && e.input[0] == '*') {
    table& book = tables::adrbook;
    str const domain = decimal_text(e.domain);
    int row = book.find3("domain", domain, "speed", e.input, "user", decimal_text(e.account));
    if (row == 0) row = book.find3("domain", domain, "speed", e.input, "user", str());
    e.input = row == 0 ? str() : book.get(row, "number");
  }
  if (e.input.empty()) {
    extcall_set_state(e, "error");
    return;
  }
  extcall_dial(e, e.input, str());
}

void restart_dialling(extcall& e) {
  set_call_phase(e.call, str());
  hangup_other_legs(e.call, e.leg, 486, "Busy Here");
  post_clear_dialog_timeout(e.dialog);
  table& cobjs = tables::cobjs;
  for (char const* column : {"dw", "dr", "dt", "dh"}) cobjs.set(e.call, column, str());
  tables::legs.set(e.leg, "cc", str(), true);
  set_call_phase(e.call, "dw");
  // The number entry is entered without a phase step of its own: the time
  // until the next call starts counts as dialling.
  e.state = e.state == "connected" ? "numw" : "num";
  e.input.clear();
  e.queue = extcall_prompt(e);
  extcall_play_next(e);
}

void number_entry(extcall& e, char key) {
  stop_prompt_on_first_key(e);
  if (is_digit(key)) {
    e.input += key;
    int const row = tables::users.get(e.account, "id").to_int();
    if (row == 0) return;
    switch (autodial_check(e.input, tables::callingcards.get(row, "autodial"))) {
      case '#':
        extcall_on_dtmf(e, "#");
        return;
      case 'T':
        post_set_dialog_timeout(e.dialog, "5000", "send-input", "#");
        return;
      default:
        return;
    }
  }
  post_clear_dialog_timeout(e.dialog);
  if (key == '#') {
    if (!e.input.empty()) dial_input(e);
    return;
  }
  if (e.input.empty()) {
    e.input = str(key, 1);
  } else {
    e.input.clear();
    extcall_set_state(e, "num");
  }
}

void pin_entry(extcall& e, char key) {
  stop_prompt_on_first_key(e);
  if (is_digit(key)) {
    e.input += key;
    if (e.input.length() != expected_code_length(e.expected)) return;
    if (expected_code_matches(e.expected, e.input)) {
      accept_pin(e);
    } else {
      e.input.clear();
      extcall_set_state(e, "wrong_pin");
    }
  } else if (key == '#') {
    e.input.clear();
    extcall_set_state(e, "wrong_pin");
  } else if (key == '*') {
    e.input.clear();
    extcall_set_state(e, "enter_pin");
  } else {
    extcall_set_state(e, "enter_pin");
  }
}

void access_code_entry(extcall& e, char key) {
  if (e.state == "wap") e.state = "ap";
  stop_prompt_on_first_key(e);
  if (is_digit(key)) {
    e.input += key;
    if (e.input.length() != expected_code_length(e.expected)) return;
    if (expected_code_matches(e.expected, e.input)) {
      extcall_set_state(e, "wait");
    } else {
      e.input.clear();
      extcall_set_state(e, "wap");
    }
  } else if (key == '#') {
    e.input.clear();
    extcall_set_state(e, "wap");
  } else if (key == '*') {
    e.input.clear();
    extcall_set_state(e, "ap");
  }
}

void matter_code_entry(extcall& e, char key) {
  if (e.state == "wac") e.state = "ac";
  stop_prompt_on_first_key(e);
  if (is_digit(key)) {
    e.input += key;
    str const mode = tables::domains.get(e.domain, "cmcmode");
    if (!mode.empty() && mode.is_number() && mode.to_int() == e.input.length()) {
      tables::cobjs.set(e.call, "cmc", e.input, true);
      extcall_set_state(e, "wait");
    }
  } else if (key == '#') {
    if (cmc_valid(e.account, e.input)) {
      tables::cobjs.set(e.call, "cmc", e.input, true);
      extcall_set_state(e, "wait");
    } else {
      e.input.clear();
      extcall_set_state(e, "wac");
    }
  } else if (key == '*') {
    e.input.clear();
    extcall_set_state(e, "ac");
  }
}

void extension_entry(extcall& e, char key) {
  stop_prompt_on_first_key(e);
  if (!is_digit(key)) {
    e.input.clear();
    extcall_set_state(e, "enter_extension");
    return;
  }
  e.input += key;
  int const found = account_of_name(e.domain, e.input);
  if (found == 0 || !call_hook(accounts_hook, &accounts_hooks::is_extension, found)) return;
  e.user = e.input;
  e.input.clear();
  e.expected = expected_code_digest(
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, found, str("mb_pin")));
  extcall_set_state(e, "enter_pin");
}

void callback_number_entry(extcall& e, char key) {
  stop_prompt_on_first_key(e);
  if (is_digit(key)) {
    e.input += key;
  } else if (key == '#') {
    if (!e.input.empty()) callback(e, e.input);
  } else if (key == '*') {
    e.input.clear();
    extcall_set_state(e, "cb2");
  }
}

}  // namespace

void extcall_on_dtmf(extcall& e, str const& text) {
  if (text.length() != 1) {
    call_log(log_app, 0, e.domain,
             str_format("Received unknown DTMF %s", str::arg_str(text)));
    return;
  }
  char const key = static_cast<char>(text[0]);
  str const& s = e.state;
  if (s == "notallowed") {
    if (is_digit(key)) {
      extcall_stop_prompt(e);
      e.state = "enter_extension";
      e.input = str(key, 1);
    } else {
      extcall_set_state(e, "notallowed");
    }
  } else if (s == "enter_extension") {
    extension_entry(e, key);
  } else if (s == "enter_pin" || s == "wrong_pin") {
    pin_entry(e, key);
  } else if (s == "ap" || s == "wap") {
    access_code_entry(e, key);
  } else if (s == "ac" || s == "wac") {
    matter_code_entry(e, key);
  } else if (s == "numw" || s == "num") {
    number_entry(e, key);
  } else if (s == "id_not_exist") {
    if (is_digit(key)) {
      extcall_stop_prompt(e);
      e.input = str(key, 1);
    } else {
      e.input.clear();
    }
    extcall_set_state(e, "enter_extension");
  } else if (s == "busy" || s == "error") {
    table& legs = tables::legs;
    if (legs.get(e.leg, "trunk").to_int() != 0 && legs.get(e.leg, "ext").to_int() != 0) {
      e.input = str(key, 1);
      extcall_set_state(e, "num");
    }
  } else if (s == "cb1") {
    if (key == '1') {
      callback(e, from_to_spec(tables::cobjs.get(e.call, "from")).addr_spec().get_user());
    } else if (key == '2') {
      e.input.clear();
      extcall_set_state(e, "cb2");
    }
  } else if (s == "cb2") {
    callback_number_entry(e, key);
  } else if (s == "connected" || s == "ringing1" || s == "ringing2") {
    e.input += key;
    if (expected_code_matches(e.expected, e.input)) restart_dialling(e);
  }
}

char autodial_check(str const& digits, str const& mode) {
  if (mode == "row") return 'T';
  if (mode != "nanpa") return ' ';
  int const n = digits.length();
  if (n >= 3 && digits.leftstr(3) == "011") return 'T';
  if (n > 0 && digits[0] == '1') {
    if (n == 8 && digits.leftstr(4) == "1555") return '#';
    if (n == 11) return '#';
    return ' ';
  }
  if (n == 10) return '#';
  if (n == 3 && digits[1] == '1' && digits[2] == '1' && digits[0] > '1') return '#';
  return ' ';
}

bool cmc_valid(int account, str const& code) {
  int const domain = get_user_domain(account);
  str const mode = tables::domains.get(domain, "cmcmode");
  if (!mode.empty() && mode.is_number()) return code.length() == mode.to_int();
  if (mode == "#") return true;
  table& book = tables::adrbook;
  return book.find2("user", decimal_text(account), "cmc", code) != 0 ||
         book.find2("domain", decimal_text(domain), "cmc", code) != 0;
}

}  // namespace vantrel
