// The external-call object, its dialog states, prompts and dialling.

#include "routing/extcall/extcall.h"

#include <atomic>
#include <climits>

#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "crypto/hmac.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "routing/extcall/neighbours.h"
#include "routing/outbound/dial_plan.h"
#include "routing/outbound/number_forms.h"
#include "routing/outbound/place_call.h"
#include "routing/outbound/rates.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

std::atomic<long> row_writes{0};

char const* const dialog_columns[7] = {"is", "if", "i1", "i2", "i3", "i5", "i6"};

str const blanks(" \t\r\n");

// The key of the expected-code digests: drawn once, never stored.
str const& code_key() {
  static str const key = random_bytes(32);
  return key;
}

str hex_text(str const& bytes) {
  static char const digits[] = "0123456789abcdef";
  str out;
  for (int i = 0; i < bytes.length(); ++i) {
    out += digits[(bytes[i] >> 4) & 15];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// One prompt sequence from parts, each already a blank-separated list.
void add_part(str& sequence, str const& part) {
  str const trimmed = part.trim(blanks);
  if (trimmed.empty()) return;
  if (!sequence.empty()) sequence += ' ';
  sequence += trimmed;
}

int find_account(int domain, str const& name) {
  if (name.empty()) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

// The account's row in the table of its type; 0 when not a calling card.
int calling_card_row(int account) {
  if (account == 0 || tables::users.get(account, "type") != "callingcards") return 0;
  return tables::users.get(account, "id").to_int();
}

str card_setting(int account, char const* column) {
  int const row = calling_card_row(account);
  return row == 0 ? str() : tables::callingcards.get(row, column);
}

str extension_pin(int account) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("mb_pin"));
}

int is_extension_account(int account) {
  return call_hook(accounts_hook, &accounts_hooks::is_extension, account);
}

str from_user(int call) {
  return from_to_spec(tables::cobjs.get(call, "from")).addr_spec().get_user();
}

void log_line(extcall const& e, int category, int level, str const& message) {
  call_log(category, level, e.domain, message);
}

// The entry states' prompt: play it from its first file.
void start_prompt(extcall& e) {
  e.queue = extcall_prompt(e);
  extcall_play_next(e);
}

}  // namespace

long extcall_row_writes() { return row_writes.load(std::memory_order_relaxed); }

// ---- expected code ------------------------------------------------------------------------

str expected_code_digest(str const& code) {
  if (code.empty()) return str();
  return str_format("h:%d:", str::arg_int(code.length())) + hex_text(hmac_sha256(code_key(), code));
}

int expected_code_length(str const& digest) {
  if (digest.length() < 4 || digest.word(0, ':') != "h") return -1;
  str const length = digest.word(1, ':');
  if (length.empty() || !length.is_number()) return -1;
  return length.to_int();
}

bool expected_code_matches(str const& digest, str const& typed) {
  if (digest.empty() || typed.empty()) return false;
  return equal_constant_time(expected_code_digest(typed), digest);
}

// ---- object -------------------------------------------------------------------------------

extcall::extcall(int call_object, int leg_row) : call(call_object), leg(leg_row) {
  table& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(call, "leg").to_int();
  if (leg != 0) dialog = tables::legs.get(leg, "id");
  account = cobjs.get(call, "iu").to_int();
  domain = cobjs.get(call, "domain").to_int();
  for (int i = 0; i < 7; ++i) loaded_[i] = cobjs.get(call, dialog_columns[i]);
  state = loaded_[0];
  queue = loaded_[1];
  user = loaded_[2];
  expected = loaded_[3];
  number = loaded_[4].word(0, ' ');
  int const blank = loaded_[4].find(" ");
  if (blank >= 0) alternatives = loaded_[4].midstr(blank + 1).trim(blanks);
  max_duration = loaded_[5];
  input = loaded_[6];
}

extcall::~extcall() {
  table& cobjs = tables::cobjs;
  if (call == 0 || !cobjs.has_row(call)) return;
  str numbers = number;
  if (!alternatives.empty()) numbers += str(" ") + alternatives;
  str const now[7] = {state, queue, user, expected, numbers, max_duration, input};
  bool changed = false;
  for (int i = 0; i < 7; ++i) {
    if (now[i] == loaded_[i]) continue;
    cobjs.set(call, dialog_columns[i], now[i]);
    changed = true;
  }
  if (!changed) return;
  cobjs.write_row(call, true);
  row_writes.fetch_add(1, std::memory_order_relaxed);
}

bool extcall_on_confirmed_cell_leg(extcall const& e) {
  return tables::legs.get(e.leg, "cell_leg") == "confirmed";
}

bool extcall_call_answered(extcall const& e) {
  return leg_state_is_active(tables::cobjs.get(e.call, "state"));
}

// ---- entry --------------------------------------------------------------------------------

void extcall_route(extcall& e, str const& number) {
  hangup_other_legs(e.call, e.leg, 486, "Busy Here");
  post_clear_dialog_timeout(e.dialog);
  set_call_state(e.call, "idle");
  e.number = number;
  e.user.clear();
  e.expected.clear();
  e.max_duration.clear();

  if (number.empty()) {
    if (card_setting(e.account, "callback") != "true") set_call_state(e.call, "connected");
    if (is_extension_account(e.account)) {
      e.state = "numw";
    } else {
      e.state = "enter_extension";
      if (tables::legs.get(e.leg, "ext").to_int() == 0) {
        str const global =
            call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, e.domain,
                      from_user(e.call));
        int const owner = global.empty() ? 0
                                         : call_hook(extcall_prompts_hook,
                                                     &extcall_prompts_hooks::find_cell_phone_owner,
                                                     e.domain, global);
        if (owner != 0) {
          e.user = get_user_name(owner);
          e.input.clear();
          if (tables::domains.get(e.domain, "trust_callerid") == "true") {
            e.state = "numw";
          } else {
            e.expected = expected_code_digest(extension_pin(owner));
            e.state = "enter_pin";
          }
        }
      }
    }
    start_prompt(e);
    return;
  }

  e.user = get_user_name(e.account);
  if (is_extension_account(e.account)) {
    str const cmc =
        dial_plan_entry_cmc(e.account, number, tables::cobjs.get(e.call, "tp").to_int());
    if (cmc == "c" || cmc == "p") {
      if (cmc == "c") {
        e.state = "ac";
      } else {
        e.state = "ap";
        e.expected = expected_code_digest(extension_pin(e.account));
      }
      e.input.clear();
      start_prompt(e);
      return;
    }
  }
  e.expected.clear();
  extcall_dial(e, number, str());
}

void extcall_answer(extcall& e, int ask_pin) {
  post_clear_dialog_timeout(e.dialog);
  set_call_state(e.call, "connected");
  if (ask_pin) {
    e.state = "enter_pin";
    e.expected = expected_code_digest(extension_pin(e.account));
  } else {
    e.state = "numw";
  }
  e.input.clear();
  start_prompt(e);
}

// ---- states and prompts -------------------------------------------------------------------

bool extcall_state_loops(str const& state) {
  return state == "noise" || state == "ringing1" || state == "ringing2" || state == "wait_server";
}

bool extcall_state_cached(str const& state) { return state == "noise" || state == "ringing1"; }

str extcall_state_phase(str const& state) {
  if (state == "connected") return "dt";
  if (state == "noise" || state == "ringing1" || state == "ringing2") return "dr";
  return "di";
}

void extcall_set_state(extcall& e, str const& state) {
  e.state = state;
  if (e.call != 0) set_call_phase(e.call, extcall_state_phase(state));
  if (state == "busy" || state == "error") {
    post_set_dialog_timeout(e.dialog, "30000", "hang-up", str());
  }
  if (state == "ringing2") {
    int const other = other_active_leg(e.call, e.leg);
    post_set_dialog_state(e.leg, e.dialog, str(), 0, 0, 0, str(), 183, "Session Progress", str(),
                          0);
    post_connect_calls(tables::legs.get(other, "id"), e.dialog);
    return;
  }
  e.queue = extcall_prompt(e);
  if (!e.queue.empty()) extcall_play_next(e);
}

str extcall_prompt(extcall& e) {
  struct fixed {
    char const* state;
    char const* files;
  };
  static fixed const table[] = {
      {"num", "$a/ex_enter_number.wav space20"},
      {"enter_extension", "$a/ex_enter_extension_number.wav space20"},
      {"enter_pin", "$a/ex_enter_access_code.wav space20"},
      {"wrong_pin", "$a/ex_wrong_pin_try_again.wav space20"},
      {"ap", "$a/ex_enter_access_code.wav space20"},
      {"wap", "$a/ex_wrong_pin_try_again.wav space20"},
      {"wac", "$a/ex_wrong_id.wav space20"},
      {"wait", "$a/pb_hold.wav"},
      {"cb2", "$a/mb_enter_callback_number.wav $a/code_pound_confirm.wav"},
      {"wait_server", "$m/noise.wav"},
      {"id_not_exist", "$a/ex_wrong_id.wav space20"},
      {"permission", "$a/ex_permission.wav space20"},
      {"empty", "$a/ex_empty.wav space20"},
      {"notallowed", "$a/ex_permission.wav $a/ex_not_allowed.wav space20"},
      {"noise", "$m/noise.wav"},
      {"ringing1", "$t/ringback.wav"},
      {"ringing2", ""},
      {"connected", ""},
      {"busy", "$a/busy.wav space10"},
      {"error", "$a/ex_wrong_id.wav space20"},
      {"disconnected", "$a/ex_disconnected.wav space50 $a/busy.wav"},
  };
  for (fixed const& f : table) {
    if (e.state == f.state) return f.files;
  }
  if (e.state == "numw") {
    str sequence;
    str const threshold = card_setting(e.account, "balthres");
    int const named = find_account(e.domain, e.user);
    if (!threshold.empty() && named != 0) {
      str const credit = tables::users.get(named, "credit");
      if (decimal_less_than(credit, threshold)) {
        add_part(sequence, "$a/ex_your_credit.wav");
        add_part(sequence,
                 call_hook(extcall_prompts_hook, &extcall_prompts_hooks::say_decimal, credit));
        add_part(sequence, "space10");
      }
    }
    add_part(sequence, "$a/ex_enter_number.wav space20");
    return sequence;
  }
  if (e.state == "ac") {
    str const mode = tables::domains.get(e.domain, "cmcmode");
    if (!mode.empty() && mode.is_number()) return "$a/ex_enter_customer_id.wav space20";
    return "$a/ex_enter_customer_id.wav $a/code_pound_confirm.wav space20";
  }
  if (e.state == "cb1") {
    using p = extcall_prompts_hooks;
    str sequence;
    str const caller = from_user(e.call);
    if (call_hook(extcall_prompts_hook, &p::is_dial_string, caller)) {
      add_part(sequence, "$a/mb_use_caller_id.wav");
      add_part(sequence, call_hook(extcall_prompts_hook, &p::say_digits, caller));
      add_part(sequence, call_hook(extcall_prompts_hook, &p::press_digit_prompt, 1));
    }
    add_part(sequence, "$a/mb_use_other_caller_id.wav");
    add_part(sequence, call_hook(extcall_prompts_hook, &p::press_digit_prompt, 2));
    add_part(sequence, "space20");
    return sequence;
  }
  log_line(e, log_app, 0, str_format("Extcall: Illegal state %s", str::arg_str(e.state)));
  return str();
}

int extcall_play_next(extcall& e) {
  str const queue = e.queue.trim(blanks);
  if (queue.empty()) {
    e.queue.clear();
    return 0;
  }
  str const file = queue.word(0, ' ');
  int const blank = queue.find(" ");
  e.queue = blank < 0 ? str() : queue.midstr(blank + 1).trim(blanks);
  bool const loop = extcall_state_loops(e.state);
  bool const answered = extcall_call_answered(e);
  post_set_dialog_state(e.leg, e.dialog, file, loop, !loop, extcall_state_cached(e.state), str(),
                        answered ? 200 : 183, answered ? str("Ok") : str("Session Progress"),
                        str(), 0);
  return 1;
}

void extcall_stop_prompt(extcall& e) {
  bool const answered = extcall_call_answered(e);
  post_set_dialog_state(e.leg, e.dialog, str(), 0, 0, 0, str(), answered ? 200 : 183,
                        answered ? str("Ok") : str("Session Progress"), str(), 0);
}

// ---- dialling -----------------------------------------------------------------------------

void extcall_dial(extcall& e, str const& number, str const& max_duration) {
  if (calling_card_row(e.account) != 0) {
    int const local = find_account(e.domain, number);
    if (local != 0 && card_setting(e.account, "intern") == "true") {
      log_line(e, log_app, 7,
               str_format("Extcall: Dialling internal account %s", str::arg_str(number)));
      str const uri = make_domain_uri(number, e.domain).serialize();
      route_call_to_account(local, dial_plan_of_account(local), e.call, uri, str());
      e.call = 0;
      return;
    }
  }
  int const plan = dial_plan_of_account(e.account);
  if (plan != 0) tables::cobjs.set(e.call, "dialplan", decimal_text(plan), true);
  e.number = number;
  e.max_duration = max_duration;
  if (extcall_place(e, number, INT_MIN, 0)) return;
  if (extcall_call_answered(e)) {
    extcall_set_state(e, "notallowed");
  } else {
    hangup_call(e.call, 404, "Not Found");
  }
}

int extcall_place(extcall& e, str const& number, int start_preference, int cell) {
  int caller = find_account(e.domain, e.user);
  if (caller == 0) caller = e.account;
  int new_leg = 0;
  switch (place_outbound_call(new_leg, e.call, e.leg, caller, number, start_preference, cell)) {
    case placed:
      e.number = number;
      extcall_set_state(e, "noise");
      return 1;
    case place_no_credit:
      extcall_set_state(e, "empty");
      return 1;
    case place_handed_over:
      e.call = 0;
      return 1;
    case place_not_permitted:
      hangup_leg(e.call, e.leg, 403, "Forbidden");
      return 1;
    default:
      return 0;
  }
}

void extcall_hangup_busy(extcall& e) { hangup_call(e.call, 486, "Busy Here"); }

// ---- events -------------------------------------------------------------------------------

void extcall_on_eof(extcall& e) {
  if (extcall_play_next(e)) return;
  str const s = e.state;
  if (s == "numw") {
    extcall_set_state(e, "num");
  } else if (s == "wrong_pin") {
    extcall_set_state(e, "enter_pin");
  } else if (s == "wap") {
    extcall_set_state(e, "ap");
  } else if (s == "wac") {
    extcall_set_state(e, "ac");
  } else if (s == "wait") {
    extcall_dial(e, e.number, str());
  } else if (s == "busy" || s == "error") {
    if (extcall_on_confirmed_cell_leg(e)) {
      e.input.clear();
      extcall_set_state(e, "num");
    } else {
      extcall_hangup_busy(e);
    }
  } else if (s == "disconnected") {
    extcall_hangup_busy(e);
  } else if (s == "num" || s == "enter_extension" || s == "enter_pin" || s == "ap" ||
             s == "ac" || s == "cb1" || s == "id_not_exist" || s == "permission" ||
             s == "empty" || s == "notallowed") {
    extcall_set_state(e, s);
  }
}

int extcall_on_hold(extcall const& e) { return e.state == "connected" ? 1 : 0; }

}  // namespace vantrel
