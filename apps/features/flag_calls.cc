// The flag call: toggling a manual service flag by phone.
#include "apps/features/flag_calls.h"

#include <string_view>

#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/wildcard.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

str const state_pin("pin");
str const state_wrong("wrong");
str const state_invalid("invalid");
str const state_on("on");
str const state_off("off");
str const busy_here("Busy Here");

// Whether a blank-separated pattern of the list matches the name.
bool any_pattern_matches(str const& name, str const& patterns) {
  std::string_view const text = patterns.view();
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (end > at && wildcard_match(name, str(text.substr(at, end - at)))) return true;
    at = end;
  }
  return false;
}

}  // namespace

srvflag::srvflag(int call_object, int event_leg) : call(call_object) {
  leg = event_leg != 0 ? event_leg : tables::cobjs.get(call, "leg").to_int();
  dialog = tables::legs.get(leg, "id");
  account = tables::cobjs.get(call, "iu").to_int();
  row = tables::users.get(account, "id").to_int();
  is = is_at_start_ = tables::cobjs.get(call, "is");
  if_ = if_at_start_ = tables::cobjs.get(call, "if");
  i1 = i1_at_start_ = tables::cobjs.get(call, "i1");
}

srvflag::~srvflag() {
  if (!tables::cobjs.has_row(call)) return;
  if (is != is_at_start_) tables::cobjs.set(call, "is", is);
  if (if_ != if_at_start_) tables::cobjs.set(call, "if", if_);
  if (i1 != i1_at_start_) tables::cobjs.set(call, "i1", i1);
  tables::cobjs.write_row(call, false);
}

str srvflag::column(char const* name) const {
  return row != 0 ? tables::srvflags.get(row, name) : str();
}

bool srvflag::caller_allowed() const {
  str const allowed = column("allow_ext");
  if (allowed == "**") return true;
  if (allowed.empty()) return false;
  int const extension = tables::legs.get(leg, "ext").to_int();
  if (extension == 0) return false;
  return any_pattern_matches(get_user_name(extension), allowed);
}

void srvflag::toggle() {
  if (column("mode") == "clock" || row == 0 || !tables::srvflags.has_row(row)) return;
  bool const on = column("state") != "true";
  tables::srvflags.set(row, "state", on ? str_true : str_false, true);
  is = on ? state_on : state_off;
}

str srvflag::prompt() const {
  if (column("mode") == "clock") return "$a/code_unavailable.wav";
  if (is == state_invalid) return "$a/ex_permission.wav";
  if (is == state_pin) {
    return "$a/ex_enter_access_code.wav space50 $a/ex_enter_access_code.wav space50";
  }
  if (is == state_wrong) return "$a/ex_wrong_pin_try_again.wav space20";
  if (is != state_on && is != state_off) return str();
  bool const on = is == state_on;
  str const sound = column("sound");
  if (sound == "night") return on ? "$a/bi_night_on.wav" : "$a/bi_night_off.wav";
  if (sound == "service") return on ? "$a/bi_active.wav" : "$a/bi_inactive.wav";
  return on ? "$m/bi_gong1.wav" : "$m/bi_gong2.wav";
}

void srvflag::play_prompt() {
  if_ = prompt();
  if (if_.empty()) return;
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg, dialog, if_, 0, 1, 0,
            str(), 200, str("Ok"), str(), 0);
}

void srvflag::stop_prompt() {
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg, dialog, str(), 0, 0,
            0, str(), 200, str("Ok"), str(), 0);
}

void srvflag::pin_key(str const& key) {
  str const pin = column("pin");
  i1 += key;
  if (i1 == pin) {
    toggle();
    play_prompt();
  } else if (i1.length() >= pin.length()) {
    is = state_wrong;
    i1.clear();
    play_prompt();
  }
}

void srvflag_new_call(int call) {
  hangup_other_legs(call, 0, 486, busy_here);
  set_call_state(call, "connected");
  srvflag flag(call);
  if (flag.caller_allowed()) {
    flag.toggle();
  } else {
    flag.is = flag.row != 0 && !tables::srvflags.get(flag.row, "pin").empty() ? state_pin
                                                                               : state_invalid;
  }
  set_call_phase(call, "dt");
  flag.play_prompt();
}

void srvflag_on_dtmf(int call, str const& digits) {
  srvflag flag(call);
  if (flag.is == state_pin) {
    if (flag.i1.empty()) flag.stop_prompt();
    flag.pin_key(digits);
  } else if (flag.is == state_wrong) {
    // The key stops the "wrong" prompt and starts the next attempt; an
    // attempt that it completes is judged at once.
    flag.stop_prompt();
    flag.is = state_pin;
    flag.i1.clear();
    flag.pin_key(digits);
  }
}

void srvflag_on_eof(int call) {
  {
    srvflag flag(call);
    if (flag.is == state_wrong) {
      flag.is = state_pin;
      flag.play_prompt();
      return;
    }
  }
  hangup_call(call, 486, busy_here);
}

}  // namespace vantrel
