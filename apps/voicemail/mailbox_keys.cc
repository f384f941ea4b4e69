// Key tables of the mailbox states.

#include "apps/voicemail/mailbox_keys.h"

#include <vector>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/prompts.h"
#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_prompts.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/message_copies.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/prompts.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool is_digit(str const& key) { return key.length() == 1 && key[0] >= '0' && key[0] <= '9'; }

void enter(mailbox& m, char const* state) { mailbox_set_state(m, str(state)); }

void play(mailbox& m, str const& prompts) {
  m.playlist = prompts;
  mailbox_play_prompts(m);
}

void set_extension(mailbox& m, char const* column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, m.account, str(column), value);
}

int account_named(mailbox const& m, str const& name) {
  if (name.empty()) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, m.domain(), name);
}

bool is_extension_row(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

// Drops the first entry of the message list; its row (0: the list was
// empty).
int drop_first_entry(mailbox& m) {
  int const row = first_message_row(m.message_list);
  str const first = attendant_word(m.message_list, 0);
  if (first.empty()) {
    m.message_list = str();
    return 0;
  }
  int const at = m.message_list.find(first);
  m.message_list = m.message_list.midstr(at + first.length()).trim(str(" "));
  return row;
}

bool in_greeting_set(mailbox const& m, str const& number) {
  str const set = m.extension_setting("personal_greetings");
  for (int i = 0;; ++i) {
    str const word = attendant_word(set, i);
    if (word.empty()) return false;
    if (word == number) return true;
  }
}

bool move2_prompt_exists(mailbox const& m) {
  return prompt_exists(str("$a/mb_to_move2.wav"), call_language(m.cobj));
}

// The destination named after a move or copy: its recorded name, or its
// number digit by digit; empty otherwise. Starts with a blank.
str destination_announcement(int destination) {
  str const use = call_hook(accounts_hook, &accounts_hooks::get_extension_value, destination,
                            str("name_use"));
  if (use.to_lower() == "true") return str(" $a/bi_to.wav ") + name_recording_file(destination);
  str const name = get_user_name(destination);
  if (is_dial_string(name)) return str(" $a/bi_to.wav $a/aa_extension.wav ") + say_digits(name);
  return str();
}

str help_prompt(mailbox const& m) {
  std::vector<char const*> const files = {
      "$a/mb_reverse.wav",     "$a/mb_stop_playback.wav",
      "$a/mb_fastforward.wav", "$a/mb_to_repeat.wav",
      "$a/mb_to_envelope.wav", move2_prompt_exists(m) ? "$a/mb_to_move2.wav" : "$a/mb_to_move.wav",
      "$a/mb_to_delete.wav",   "$a/mb_to_callback.wav",
      "$a/mb_to_save.wav"};
  str out;
  int key = 1;
  for (char const* file : files) {
    out += str(file) + " " + press_digit_prompt(key++) + " ";
  }
  return out + "space20";
}

// The message being worked on is an unsent recording ("msg").
bool current_is_draft(mailbox const& m) {
  return tables::messages.has_row(m.current_message) &&
         tables::messages.get(m.current_message, "type") == "msg";
}

void set_urgency(mailbox& m, char const* value, char const* pause) {
  if (tables::messages.has_row(m.current_message)) {
    tables::messages.set(m.current_message, "urgent", str(value), true);
  }
  str const file = str(value) == "urgent" ? str("$a/mb_message_urgent.wav")
                                          : str("$a/mb_message_private.wav");
  play(m, file + " " + pause);
}

// The PIN entry of "ask_pin" and "wait_pin".
void pin_key(mailbox& m, str const& key) {
  if (m.digits.empty()) mailbox_stop_playback(m);
  if (is_digit(key)) m.digits += key;
  else if (key == "*") m.digits = str();
  str const pin = m.extension_setting("mb_pin");
  if (key != "#" && m.digits.length() != pin.length()) return;
  if (!pin.empty() && m.digits == pin) {
    enter(m, mailbox_new_count(m) > 0 ? "read_messages" : "menu");
    return;
  }
  m.digits = str();
  int const allowed = m.domain_setting("mb_fail_count").to_int();
  if (allowed <= 0) {
    enter(m, "wrong_pin");
  } else if (m.pin_failures < allowed) {
    ++m.pin_failures;
    enter(m, "wrong_pin");
  } else {
    m.pin_failures = 0;
    call_log(log_app, 3, m.domain(),
             str_format("User %s failed %d times trying to access the mailbox. Hangup cobj %d",
                        str::arg_str(get_user_address(m.account)), str::arg_int(allowed),
                        str::arg_int(m.cobj)));
    hangup_call(m.cobj, 486, str("Busy Here"));
  }
}

void announcement_key(mailbox& m, str const& key) {
  if (mailbox_caller_escape(m, key)) return;
  if (m.cobj == 0) return;
  if (key == "*") {
    m.digits = str();
    enter(m, "ask_pin");
  } else if (key == "#") {
    post_set_dialog_state(m.leg, m.dialog_id, str("$m/mb_beep.wav"), 0, 1, 0, str(), 200,
                          str("Ok"), str(), 0);
  } else if (m.extension_setting("mb_pin").length() > 1) {
    mailbox_stop_playback(m);
    m.digits = is_digit(key) ? key : str();
    enter(m, "wait_pin");
  }
}

void menu_key(mailbox& m, str const& key) {
  char const* const next = key == "1"   ? "read_messages"
                           : key == "2" ? "pin_greet"
                           : key == "3" ? "name_prerec"
                           : key == "4" ? "greet_prerec"
                           : key == "5" ? "rec1"
                           : key == "9" ? "greet_list"
                                        : nullptr;
  if (next) {
    enter(m, next);
  } else if (key == "*") {
    m.digits = str("*");
    enter(m, "starcode");
  }
}

void greet_list_key(mailbox& m, str const& key) {
  if (key == "0" || key == "9") {
    set_extension(m, "personal", str());
    set_extension(m, "name_use", str(key == "0" ? "true" : "false"));
    enter(m, "menu");
  } else if (key.length() == 1 && key[0] >= '1' && key[0] <= '5') {
    if (!in_greeting_set(m, key)) return;
    set_extension(m, "personal", personal_greeting_file(m.account, key));
    enter(m, "menu");
  } else if (key == "*") {
    enter(m, "menu");
  }
}

void reading_key(mailbox& m, str const& key) {
  bool const reading = m.state == "read_short" || m.state == "read_env";
  if (key == "0") {
    play(m, help_prompt(m));
  } else if (reading && (key == "1" || key == "2" || key == "3")) {
    int const speed = mailbox_next_speed(m.speed, key[0]);
    post_set_playback_speed(m.dialog_id, speed);
    m.speed = decimal_text(speed);
  } else if (key == "4") {
    enter(m, "read_short");
  } else if (key == "5") {
    enter(m, "read_env");
  } else if (key == "6") {
    m.digits = str();
    enter(m, move2_prompt_exists(m) ? "move_mb2" : "move_mailbox");
  } else if (key == "7") {
    int const row = drop_first_entry(m);
    if (row != 0) remove_messages_by_callid(tables::messages.get(row, "callid"), row);
    enter(m, "message_deleted");
  } else if (key == "8") {
    int const row = first_message_row(m.message_list);
    if (row == 0) return;
    str const number = mailbox_caller_number(tables::messages.get(row, "from"), m.domain());
    if (!is_dial_string(number)) return;
    tables::messages.set(row, "new", str("false"), true);
    update_mwi_state(m.account);
    m.digits = number;
    enter(m, "call_back");
  } else if (key == "9") {
    int const row = first_message_row(m.message_list);
    if (row != 0) mark_messages_read(tables::messages.get(row, "callid"), row);
    mailbox_next_message(m, true);
  } else if (key == "#") {
    mailbox_next_message(m, true);
  } else if (key == "*") {
    enter(m, "menu");
  }
}

void name_key(mailbox& m, str const& key) {
  str const& s = m.state;
  if (s == "name_greet") {
    if (key == "1") {
      enter(m, "name_prerec");
    } else if (key == "2") {
      set_extension(m, "name_use", str("false"));
      mailbox_set_state(m, mailbox_list_state(m));
    }
  } else if (s == "name_rec") {
    if (key == "#" || key == "*") enter(m, "name_postrec");
  } else if (key == "1") {
    enter(m, "name_play");
  } else if (key == "2" || key == "4") {
    set_extension(m, "name_use", str(key == "2" ? "true" : "false"));
    mailbox_set_state(m, mailbox_list_state(m));
  } else if (key == "3") {
    enter(m, "name_prerec");
  } else if (key == "*" && s == "name_postrec") {
    mailbox_set_state(m, mailbox_list_state(m));
  } else if ((key == "#" || key == "*") && s == "name_play") {
    enter(m, "name_postrec");
  }
}

void greeting_key(mailbox& m, str const& key) {
  str const& s = m.state;
  if (s == "greet_rec") {
    if (key == "#" || key == "*") enter(m, "greet_postrec");
  } else if (key == "1") {
    enter(m, "greet_play");
  } else if (key == "2") {
    set_extension(m, "personal", personal_greeting_file(m.account, str("1")));
    mailbox_set_state(m, mailbox_list_state(m));
  } else if (key == "3") {
    enter(m, "greet_prerec");
  } else if (key == "4") {
    remove_file(personal_greeting_file(m.account, str("1")), 1);
    str const set = m.extension_setting("personal_greetings");
    str kept;
    for (int i = 0;; ++i) {
      str const word = attendant_word(set, i);
      if (word.empty()) break;
      if (word == "1") continue;
      if (!kept.empty()) kept += " ";
      kept += word;
    }
    set_extension(m, "personal_greetings", kept);
    mailbox_set_state(m, mailbox_list_state(m));
  } else if (key == "*" && s == "greet_postrec") {
    mailbox_set_state(m, mailbox_list_state(m));
  } else if ((key == "#" || key == "*") && s == "greet_play") {
    enter(m, "greet_postrec");
  }
}

void pin_change_key(mailbox& m, str const& key) {
  str const& s = m.state;
  if (s == "pin_greet") {
    if (is_digit(key)) {
      m.digits = key;
      enter(m, "pin_enter");
    } else if (key == "*") {
      enter(m, "menu");
    }
  } else if (s == "pin_enter") {
    if (is_digit(key)) {
      m.digits += key;
      int size = m.domain_setting("mb_pinsize").to_int();
      if (size <= 0) size = 4;
      if (m.digits.length() >= size) enter(m, "pin_verify");
    } else if (key == "*") {
      enter(m, "pin_greet");
    }
  } else if (key == "1") {
    set_extension(m, "mb_pin", m.digits);
    enter(m, "menu");
  } else if (key == "*") {
    enter(m, "menu");
  }
}

void after_recording_key(mailbox& m, str const& key) {
  if (key == "0") {
    str const destination = mailbox_escape_destination(m.domain(), m.account);
    if (destination.empty()) return;
    update_mwi_state(m.account);
    mailbox_leave_to(m, destination, 0);
  } else if (key == "1" || key == "2") {
    remove_message(m.current_message);
    enter(m, key == "1" ? "thanks2" : "announcement3");
  } else if (key == "3") {
    set_urgency(m, "urgent", "space10");
  } else if (key == "4") {
    set_urgency(m, "private", "space10");
  } else if (key == "9") {
    mailbox_deliver_message(m, m.current_message);
    enter(m, "thanks");
  }
}

void move_mailbox_key(mailbox& m, str key) {
  mailbox_stop_playback(m);
  if (is_digit(key)) {
    m.digits += key;
    if (account_named(m, m.digits) == 0) return;
    key = str("#");
  }
  if (key == "*") {
    bool const nothing = m.digits.empty();
    m.digits = str();
    enter(m, nothing ? "next_message" : "move_mailbox");
  } else if (key == "#") {
    if (account_named(m, m.digits) != 0) {
      enter(m, "move_confirm");
    } else {
      m.digits = str();
      play(m, str("$a/mb_move_noexist.wav"));
    }
  }
}

void move_mb2_key(mailbox& m, str const& key) {
  if (key == "1" || key == "2") {
    m.digits = str();
    enter(m, key == "1" ? "mm1" : "cc1");
  } else if (key == "3") {
    enter(m, "move_rec1");
  } else if (key == "4") {
    set_urgency(m, "urgent", "space20");
  } else if (key == "5") {
    set_urgency(m, "private", "space20");
  } else if (key == "*") {
    enter(m, current_is_draft(m) ? "menu" : "next_message");
  }
}

// A moved message becomes a new message of the destination.
void move_row(mailbox& m, int row, int destination, bool as_voice_message) {
  table& messages = tables::messages;
  if (as_voice_message) messages.set(row, "type", str("vmail"));
  messages.set(row, "user", decimal_text(destination));
  messages.set(row, "new", str("true"), true);
  mailbox_deliver_message(m, row);
}

void mm1_key(mailbox& m, str const& key) {
  mailbox_stop_playback(m);
  if (is_digit(key)) {
    m.digits += key;
  } else if (key == "#") {
    int const destination = account_named(m, m.digits);
    if (!is_extension_row(destination)) {
      enter(m, "mm2");
      return;
    }
    int const row = drop_first_entry(m);
    if (row == 0) return;
    move_row(m, row, destination, true);
    play(m, str("$a/mb_moving.wav") + destination_announcement(destination));
    m.digits = str();
    update_mwi_state(m.account);
  } else {
    enter(m, "move_mb2");
  }
}

void mm2_key(mailbox& m, str const& key) {
  if (key != "#" && key != "*") return;
  if (current_is_draft(m)) enter(m, "menu");
  else mailbox_next_message(m, false);
}

void cc1_key(mailbox& m, str const& key) {
  mailbox_stop_playback(m);
  if (is_digit(key)) {
    m.digits += key;
  } else if (key == "*") {
    m.digits = str();
    enter(m, "cc1");
  } else if (key == "#" && m.digits.empty()) {
    table& messages = tables::messages;
    str const type =
        messages.has_row(m.current_message) ? messages.get(m.current_message, "type") : str();
    if (type == "msg" || type == "vmail") enter(m, "menu");
    else mailbox_next_message(m, false);
  } else if (key == "#") {
    int const destination = account_named(m, m.digits);
    int const row = first_message_row(m.message_list);
    if (destination != 0 && row != 0 &&
        copy_message_to_account(destination, m.account, row, m.digits)) {
      play(m, str("$a/mb_copied.wav") +
                  (is_extension_row(destination) ? destination_announcement(destination) : str()));
    } else {
      play(m, str("$a/aa_not_existing.wav"));
    }
    m.digits = str();
  } else {
    enter(m, "move_mb2");
  }
}

void move_confirm_key(mailbox& m, str const& key) {
  int const destination = account_named(m, m.digits);
  if (key == "1") {
    if (destination == 0) return;
    int const row = drop_first_entry(m);
    if (row == 0) return;
    if (is_extension_row(destination)) {
      move_row(m, row, destination, false);
      play(m, str("$a/mb_moving.wav"));
    } else {
      play(m, str("$a/mb_move_noexist.wav"));
    }
  } else if (key == "2") {
    enter(m, "move_rec1");
  } else if (key == "3") {
    int const row = first_message_row(m.message_list);
    if (destination == 0 || row == 0) return;
    if (copy_message_to_account(destination, m.account, row, m.digits)) {
      m.digits = str();
      enter(m, "move_mailbox");
    } else {
      play(m, str("$a/mb_move_noexist.wav"));
    }
  } else if (key == "*") {
    m.digits = str();
    enter(m, "next_message");
  }
}

void comment_key(mailbox& m, str const& key) {
  if (m.state == "move_rec1") {
    if (key == "#") enter(m, "move_rec2");
    else if (key == "*") mailbox_set_state(m, mailbox_forwarding_state(m));
    return;
  }
  if (key == "*") {
    // The comment is dropped from the message; its file stays on disk.
    int const row = first_message_row(m.message_list);
    if (tables::messages.has_row(row)) tables::messages.set(row, "comment", str(), true);
  }
  if (key == "#" || key == "*") mailbox_set_state(m, mailbox_forwarding_state(m));
}

}  // namespace

int mailbox_next_speed(str const& current, char key) {
  int const speed = current.to_int();
  if (key == '1') return speed < 0 ? speed - 1 : -1;
  if (key == '2') return current.empty() || speed == 1 ? 0 : 1;
  return speed > 1 ? speed + 1 : 2;
}

void mailbox_on_key(mailbox& m, str const& key) {
  str const s = m.state;
  if (s == "announcement") {
    announcement_key(m, key);
  } else if (s == "full") {
    if (key == "*") {
      m.digits = str();
      enter(m, "ask_pin");
    } else if (is_digit(key)) {
      mailbox_stop_playback(m);
      m.digits = key;
      enter(m, "ask_pin");
    }
  } else if (s == "ask_pin" || s == "wait_pin") {
    pin_key(m, key);
  } else if (s == "wrong_pin") {
    m.digits = is_digit(key) ? key : str();
    enter(m, "wait_pin");
  } else if (s == "read_messages") {
    if (key == "*") enter(m, "menu");
    else if (key == "#") mailbox_next_message(m, false);
  } else if (s == "menu") {
    menu_key(m, key);
  } else if (s == "greet_list") {
    greet_list_key(m, key);
  } else if (s == "starcode") {
    if (is_digit(key)) m.digits += key;
    else if (key == "#" && !m.digits.empty()) mailbox_leave_to(m, m.digits, m.account);
    else if (key == "*") enter(m, "menu");
  } else if (s == "next_message" || s == "read_short" || s == "read_env") {
    reading_key(m, key);
  } else if (s == "call_back") {
    if (key == "1") mailbox_leave_to(m, m.digits, m.account);
    else if (key == "*") enter(m, "next_message");
  } else if (s == "name_greet" || s == "name_rec" || s == "name_postrec" || s == "name_play") {
    name_key(m, key);
  } else if (s == "greet_rec" || s == "greet_postrec" || s == "greet_play") {
    greeting_key(m, key);
  } else if (s == "pin_greet" || s == "pin_enter" || s == "pin_verify") {
    pin_change_key(m, key);
  } else if (s == "rec2") {
    if (key != "#" && key != "*") return;
    m.message_list = decimal_text(m.current_message) + ":1";
    enter(m, "move_mb2");
  } else if (s == "record") {
    if (key == "#" || key == "*") {
      post_set_dialog_timeout(m.dialog_id, str("30000"), str("inactive"), str());
      enter(m, "after_recording");
    } else if (key == "S") {
      mailbox_on_hangup(m);
      hangup_call(m.cobj, 486, str("Busy Here"));
    }
  } else if (s == "after_recording") {
    after_recording_key(m, key);
  } else if (s == "move_mailbox") {
    move_mailbox_key(m, key);
  } else if (s == "move_mb2") {
    move_mb2_key(m, key);
  } else if (s == "mm1") {
    mm1_key(m, key);
  } else if (s == "mm2" || s == "mm3") {
    mm2_key(m, key);
  } else if (s == "cc1") {
    cc1_key(m, key);
  } else if (s == "move_confirm") {
    move_confirm_key(m, key);
  } else if (s == "move_rec1" || s == "move_rec2") {
    comment_key(m, key);
  }
}

}  // namespace vantrel
