// Entering attendant states: phases, recordings, prompts and answer codes.

#include "apps/attendant/states.h"

#include <atomic>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/called_party.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/prompt_words.h"
#include "apps/attendant/prompts.h"
#include "apps/attendant/screening.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/ringing.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/interfaces.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

std::atomic<int> name_recording_counter{1};

void append(str& sequence, str const& words) {
  if (words.empty()) return;
  sequence += " ";
  sequence += words;
}

bool is_ascii_true(str const& text) { return text.to_lower() == "true"; }

// The recorded name of an extension that wants it played, else its name
// read digit by digit.
str account_name_prompt(int account, str const& name) {
  if (call_hook(accounts_hook, &accounts_hooks::is_extension, account) &&
      is_ascii_true(call_hook(accounts_hook, &accounts_hooks::get_extension_value, account,
                              str("name_use")))) {
    return call_hook(recording_file_hook, &recording_file_hooks::name_recording_file, account);
  }
  return say_digits(name);
}

str welcome_prompt(attendant& a) {
  str file;
  bool found = false;
  for (int k = 1; k <= 6 && !found; ++k) {
    str const file_column = k <= 5 ? str_format("wf%d", str::arg_int(k)) : str("wavfile");
    str const condition = k <= 5 ? str_format("wc%d", str::arg_int(k)) : str();
    if (!welcome_file_if_active(a.domain, a.attendant_row, file_column, condition, file)) continue;
    if (prompt_word_allowed(file, prompt_scope::domain, a.domain)) {
      found = true;
    } else {
      call_log(log_app, 4, a.domain,
               [&] { return str_format("Prompt word %s refused", str::arg_str(file)); });
    }
  }
  str sequence;
  if (found) {
    append(sequence, file);
  } else if (a.setting("play_def") != "false") {
    str const def = a.setting("def_file");
    str const word = def.empty() ? str("$a/aa_welcome_auto.wav")
                                 : str_format("$a/%s", str::arg_str(def));
    append(sequence, allowed_prompt_words(word, prompt_scope::domain, a.domain));
  }
  if (sequence.trim(str(" ")).empty()) return str(" space5");
  append(sequence, gap_prompt(a.setting("def_gap")));
  return sequence;
}

str extension_prompt(attendant& a) {
  str sequence;
  if (a.setting("se") != "false") {
    append(sequence, a.setting("completion") == "pound" ? str("$a/aa_enter_extension_number_pound.wav")
                                                        : str("$a/aa_enter_extension_number.wav"));
  }
  for (int k = 0; k <= 9; ++k) {
    str const entry = menu_entry_prompt(a.cobj, a.attendant_row, str_format("prompt_%d", str::arg_int(k)),
                                        str_format("input_%d", str::arg_int(k)),
                                        str_format("gap_%d", str::arg_int(k)));
    append(sequence, entry);
  }
  str const trigger = a.setting("name_trigger");
  if (a.setting("sd") != "false" && !trigger.empty()) {
    append(sequence, str("space10 $a/aa_dial_name_prompt.wav"));
    append(sequence, say_digits(trigger));
  }
  if (a.setting("sl") != "false" && a.setting("timeout").is_number() &&
      !attendant_word(a.setting("operator"), 0).empty()) {
    append(sequence, str("space10 $a/aa_general_assistance.wav"));
  }
  append(sequence, str("space20"));
  return sequence;
}

str callback_offer(attendant& a) {
  str sequence;
  append(sequence, a.state == "ask_cb" ? str("$a/aa_busy_callback.wav") : str("$a/aa_no_answer.wav"));
  append(sequence, str("space10 $a/aa_receive_callback.wav"));
  if (mailbox_enabled(a.target_account)) append(sequence, str("$a/aa_leave_message.wav"));
  if (a.state == "ask_cb2" &&
      call_hook(accounts_hook, &accounts_hooks::is_extension, a.target_account) &&
      tables::cells.find("user", decimal_text(a.target_account)) != 0) {
    // The cell-phone ring rule per caller comes with the cell-phone calls.
    append(sequence, str("$a/aa_offer_cellphone.wav"));
  }
  append(sequence, str("space50"));
  return sequence;
}

str candidate_list(attendant& a) {
  str sequence;
  for (int k = 0;; ++k) {
    int const candidate = attendant_word(a.candidates, k).to_int();
    if (candidate == 0) break;
    if (!sequence.empty()) append(sequence, str("space10"));
    append(sequence, str("$a/aa_for.wav"));
    append(sequence, account_name_prompt(candidate, get_user_name(candidate)));
    append(sequence, press_digit_prompt(k + 1));
  }
  append(sequence, str("space50"));
  return sequence;
}

}  // namespace

str next_name_recording_file() {
  int const n = name_recording_counter.fetch_add(1);
  return str_format("recordings/anonymous%d.wav", str::arg_int(n));
}

str gap_prompt(str const& gap) {
  int const code = gap.empty() ? 2 : gap.to_int();
  switch (code) {
    case 0: return str("space5");
    case 1: return str("space10");
    case 3: return str("space20 space10");
    case 4: return str("space20 space20");
    case 5: return str("space20 space20 space10");
    default: return str("space20");
  }
}

bool welcome_file_if_active(int domain, int attendant_row, str const& file_column,
                            str const& condition_column, str& file) {
  str const value = tables::attendants.get(attendant_row, file_column);
  if (attendant_row == 0 || value.empty()) return false;
  if (condition_column.empty()) {
    file = value;
    return true;
  }
  str const flag = tables::attendants.get(attendant_row, condition_column);
  if (flag.empty()) return false;
  int const account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, flag);
  if (account == 0) return false;
  if (call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::srvflag_state, account) !=
      "true") {
    return false;
  }
  file = value;
  return true;
}

str menu_entry_prompt(int call, int attendant_row, str const& prompt_column,
                      str const& input_column, str const& gap_column) {
  table const& row = tables::attendants;
  str input = row.get(attendant_row, input_column);
  if (input.rightstr(1) == "#") input = input.leftstr(input.length() - 1);
  if (attendant_row == 0 || input.empty()) return str();
  str const prompt = row.get(attendant_row, prompt_column);
  if (prompt == "lang") {
    str const first = row.get(attendant_row, "first_lang");
    str const second = row.get(attendant_row, "second_lang");
    if (input.length() != 1 || input[0] < '0' || input[0] > '9' || second.empty()) return str();
    str other = second;
    if (tables::cobjs.get(call, "lang") == second) other = first.empty() ? second : first;
    str const key = press_key_prompt(input, other);
    if (key.empty()) return str();
    return str_format("audio_%s/bi_for_language.wav %s", str::arg_str(other), str::arg_str(key));
  }
  if (prompt.empty()) return str();
  str const file = str_format("$a/%s.wav", str::arg_str(prompt));
  int const domain = tables::users.get(tables::cobjs.get(call, "iu").to_int(), "domain").to_int();
  if (!prompt_word_allowed(file, prompt_scope::domain, domain)) {
    // A refused prompt leaves the whole entry out: its keys alone say nothing.
    call_log(log_app, 4, domain,
             [&] { return str_format("Prompt word %s refused", str::arg_str(file)); });
    return str();
  }
  return str_format(" %s %s %s", str::arg_str(gap_prompt(row.get(attendant_row, gap_column))),
                    str::arg_str(file), str::arg_str(say_digits(input)));
}

str say_ip_prompt(str const& address) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  if (address.length() == 4) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(address[i]);
  }
  str sequence("$a/aa_your_ip_is.wav");
  for (int i = 0; i < 4; ++i) {
    if (i > 0) append(sequence, str("$a/bi_dot.wav"));
    append(sequence, say_number(bytes[i]));
  }
  append(sequence, str("space50"));
  return sequence;
}

str attendant_state_prompt(attendant& a) {
  str const& s = a.state;
  str sequence;
  if (s == "wait") {
    int const wait = a.setting("answer_wait").to_int();
    if (wait < 1) {
      attendant_set_timeout(a, 1, str("wait"));
      append(sequence, str("$m/noise.wav"));
    } else {
      attendant_set_timeout(a, wait, str("wait"));
      append(sequence, ringback_file(a.target_account));
    }
  } else if (s == "welcome") {
    return welcome_prompt(a);
  } else if (s == "ask_extension") {
    return extension_prompt(a);
  } else if (s == "wait_digits" || s == "ask2" || s == "connected" || s == "special") {
  } else if (s == "say_name") {
    append(sequence, str("$a/aa_say_extension.wav"));
    if (a.target_account != 0) append(sequence, account_name_prompt(a.target_account, a.target_text));
  } else if (s == "ringing") {
    append(sequence, ringback_file(a.target_account));
  } else if (s == "redirecting") {
    append(sequence, str("$a/pb_hold_redirect.wav"));
  } else if (s == "noise") {
    append(sequence, str("$m/noise.wav"));
  } else if (s == "busy") {
    append(sequence, str("$a/aa_busy_callback.wav space50"));
  } else if (s == "blocked") {
    append(sequence, str("$a/aa_no_anonymous.wav $a/aa_try_valid.wav space50"));
  } else if (s == "no_answer") {
    append(sequence, str("$a/aa_no_answer.wav space50"));
  } else if (s == "ask_cb" || s == "ask_cb2") {
    return callback_offer(a);
  } else if (s == "callback_active") {
    append(sequence, str("$a/bi_active.wav"));
  } else if (s == "not_existing" || s == "name_not_existing") {
    append(sequence, str("$a/aa_not_existing.wav space20"));
  } else if (s == "search_name") {
    append(sequence, str("$a/aa_enter_first_name.wav space50"));
  } else if (s == "select_name") {
    return candidate_list(a);
  } else if (s == "ask1") {
    append(sequence, str("$a/aa_say_name.wav $m/mb_beep.wav"));
  } else if (s == "ask3" || s == "ask4") {
    append(sequence, str("$a/pb_hold.wav space50"));
  } else if (s == "say_ip") {
    unsigned char const probe[4] = {192, 0, 2, 1};
    append(sequence, say_ip_prompt(get_ip_adr(str(reinterpret_cast<char const*>(probe), 4))));
  } else if (s == "say_ver") {
    append(sequence, say_digits(str("5.1.1")));
  } else if (s == "callback_added") {
    append(sequence, str("$a/aa_callback_added.wav"));
  } else {
    call_log(log_app, 0, a.domain,
             [&] { return str_format("Attendant: Illegal state %s", str::arg_str(s)); });
  }
  return sequence;
}

void attendant_play_state(attendant& a, str const& prompt) {
  str const& s = a.state;
  int const loop = s == "ringing" || s == "noise" || s == "busy" || s == "wait";
  int const cache = s == "noise" || s == "ringing" || s == "wait";
  int code = 200;
  if (s == "noise") {
    code = 100;
  } else if (s == "ringing" || s == "busy" || s == "wait") {
    code = use_180_ringing(a.leg);
  }
  char const* reason = code == 180 ? "Ringing" : code > 199 ? "Ok" : "Session Progress";
  post_set_dialog_state(a.leg, a.call_id, prompt, loop, !loop, cache, str(), code, str(reason),
                        tables::legs.get(a.leg, "pic"), 0);
}

void attendant_set_state(attendant& a, str const& state) {
  if (state == "connected") {
    set_call_state(a.cobj, str("connected"));
    set_call_phase(a.cobj, str("dt"));
  } else if (state == "noise" || state == "ringing" || state == "redirecting" ||
             state == "ring_regirect") {
    set_call_phase(a.cobj, str("dr"));
  } else {
    set_call_phase(a.cobj, str("dw"));
  }
  bool const changed = state != a.state;
  if (changed && a.state == "ask2") post_set_recording(a.call_id, str("recname"), str(), false, false, str());
  a.state = state;
  if (changed) attendant_arm_press_timeout(a, 0);
  if (state == "ask2") {
    if (!changed) return;
    if (a.recorded_name.empty()) a.recorded_name = next_name_recording_file();
    post_set_dialog_state(a.leg, a.call_id, str(), 0, 0, 0, str(), 200, str("Ok"), str(), 0);
    post_set_recording(a.call_id, str("recname"), a.recorded_name, false, false, str());
  } else if (state == "ring_regirect") {
    int const other = other_active_leg(a.cobj, a.leg);
    if (other != 0) attendant_announce_on_leg(a, other, screening_announcement(a));
  } else if (state != "connected") {
    attendant_play_state(a, attendant_state_prompt(a));
  }
}

void attendant_set_timeout(attendant const& a, int seconds, str const& name) {
  post_set_dialog_timeout(a.call_id, decimal_text(seconds * 1000), name, str());
}

void attendant_arm_hangup_timeout(attendant const& a) {
  if (a.attendant_row == 0) return;
  str const hangup = a.setting("hangup");
  if (!hangup.is_number() || hangup.to_int() == 0) return;
  attendant_set_timeout(a, hangup.to_int(), str("timeout"));
}

void attendant_arm_press_timeout(attendant const& a, int seconds) {
  if (seconds == 0) {
    post_set_dialog_timeout(a.call_id, str(), str("press"), str());
    return;
  }
  post_set_dialog_timeout(a.call_id, decimal_text(seconds * 1000), str("press"), str("#"));
}

int use_180_ringing(int leg) {
  int const trunk = tables::legs.get(leg, "trunk").to_int();
  if (trunk != 0) return is_ascii_true(tables::trunks.get(trunk, "ring180")) ? 180 : 183;
  if (!tables::legs.get(leg, "ext").empty()) {
    return is_ascii_true(ctrl_read_registry(setting::ring180)) ? 180 : 183;
  }
  return 183;
}

}  // namespace vantrel
