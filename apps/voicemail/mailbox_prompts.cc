// Entry prompts of the mailbox states, playing them, the inactivity
// time-out and the owner's message list.

#include "apps/voicemail/mailbox_prompts.h"

#include <set>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/prompt_words.h"
#include "apps/attendant/prompts.h"
#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "config/prompts.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// Appends the words with one blank between them.
void add(str& sequence, str const& words) {
  if (words.empty()) return;
  if (!sequence.empty()) sequence += " ";
  sequence += words;
}

str press(int digit) { return press_digit_prompt(digit); }

// "$a/bi_1f.wav" for one, else the number in words.
str spoken_count(int n) { return n == 1 ? str("$a/bi_1f.wav") : say_number(n); }

bool is_true_text(str const& text) { return text.to_lower() == "true"; }

bool optional_prompt(mailbox const& m, char const* reference) {
  return prompt_exists(str(reference), call_language(m.cobj));
}

// The owner's name: the name file when `use_file`, else the account name
// digit by digit.
str owner_name_words(mailbox const& m, bool use_file) {
  if (use_file) return name_recording_file(m.account);
  return say_digits(get_user_name(m.account));
}

// The greeting a caller hears: the personal greeting or the standard
// announcement, ending with the beep.
str announcement_prompt(mailbox& m, int greeting) {
  str out;
  if (m.extension_setting("mb_enable") == "fax") {
    return str("space50 space50 $a/busy.wav");
  }
  int const domain = m.domain();
  str file;
  str const chosen = decimal_text(greeting);
  if (greeting != 0) {
    str const set = m.extension_setting("personal_greetings");
    for (int i = 0;; ++i) {
      str const word = attendant_word(set, i);
      if (word.empty()) break;
      if (word == chosen) {
        file = personal_greeting_file(m.account, chosen);
        break;
      }
    }
  }
  if (file.empty()) {
    file = m.extension_setting("personal");
    // The setting is written from forms and scripts: it may only name a
    // prompt or one of the owner's own recordings.
    if (!file.empty() && !prompt_word_allowed(file, prompt_scope::owner, m.account)) {
      call_log(log_app, 2, domain,
               str_format("Mailbox: Greeting %s of account %d refused, playing the standard "
                          "announcement",
                          str::arg_str(file), str::arg_int(m.account)));
      file = str();
    }
  }
  str const escape = mailbox_escape_destination(domain, m.account);
  if (file.empty()) {
    str const name_file = name_recording_file(m.account);
    bool const has_name_file = !name_file.empty() && file_exists(name_file);
    str const account_name = get_user_name(m.account);
    bool const named = m.extension_setting("name_use") != "false" &&
                       (has_name_file || is_dial_string(account_name));
    if (named) {
      add(out, "$a/mb_this_is_the_mailbox_of.wav");
      add(out, has_name_file ? name_file : say_digits(account_name));
    } else {
      add(out, "$a/mb_you_have_reached.wav");
    }
    add(out, "$a/mb_leave_msg_after_tone.wav");
    if (!escape.empty()) {
      add(out, "$a/mb_connect_operator.wav");
      add(out, press(0));
      add(out, "space20");
    }
  } else {
    add(out, file);
    if (m.domain_setting("record_annoucement") != "false") {
      add(out, "$a/mb_leave_msg_after_tone.wav");
      if (!escape.empty()) {
        add(out, "$a/mb_connect_operator.wav");
        add(out, press(0));
      }
      str const caller = mailbox_caller_number_of_call(m);
      bool const offer = mailbox_offers_cell_phone(domain, m.account, caller);
      if (offer) add(out, "$a/aa_offer_cellphone.wav");
      if (!escape.empty() || offer) add(out, "space20");
    }
  }
  add(out, "$m/mb_beep.wav");
  return out;
}

str greet_list_prompt(mailbox& m) {
  str out;
  str const stored = m.extension_setting("personal_greetings");
  std::set<str> numbers;
  for (int i = 0;; ++i) {
    str const word = attendant_word(stored, i);
    if (word.empty()) break;
    numbers.insert(word);
  }
  std::set<str> kept = numbers;
  for (str const& g : numbers) {
    int const n = g.to_int();
    str const file = personal_greeting_file(m.account, g);
    if (n < 1 || n > 5 || file.empty() || !file_exists(file)) {
      if (!file.empty()) post_delete_file(file, false);
      kept.erase(g);
      str joined;
      for (str const& k : kept) add(joined, k);
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, m.account,
                str("personal_greetings"), joined);
      continue;
    }
    add(out, "$a/aa_for.wav");
    add(out, file);
    add(out, press(n));
    add(out, "space10");
  }
  str const name_use = m.extension_setting("name_use");
  if (is_true_text(name_use) || is_dial_string(get_user_name(m.account))) {
    add(out, "$a/aa_for.wav");
    add(out, "$a/mb_this_is_the_mailbox_of.wav");
    add(out, owner_name_words(m, is_true_text(name_use)));
    add(out, press(0));
    add(out, "space10");
  }
  add(out, "$a/aa_for.wav");
  add(out, "$a/mb_you_have_reached.wav");
  add(out, press(9));
  add(out, "space50");
  return out;
}

str read_messages_prompt(mailbox& m) {
  int const n = mailbox_new_count(m);
  int const s = mailbox_saved_count(m);
  str out("$a/mb_you_have.wav");
  if (n > 0) {
    add(out, spoken_count(n));
    add(out, "$a/mb_new.wav");
  }
  if (n > 0 && s > 0) add(out, "$a/mb_and.wav");
  if (s > 0) {
    add(out, spoken_count(s));
    add(out, s >= 2 && optional_prompt(m, "$a/mb_saved2.wav") ? "$a/mb_saved2.wav"
                                                              : "$a/mb_saved.wav");
  }
  if (n + s == 0) {
    add(out, say_number(0));
    add(out, "$a/mb_messages.wav");
    add(out, "space20");
  } else {
    add(out, n + s == 1 ? "$a/mb_message.wav" : "$a/mb_messages.wav");
  }
  return out;
}

// The caller number of a message when it can be said and dialled.
str message_caller_number(mailbox const& m, int row) {
  str const number = mailbox_caller_number(tables::messages.get(row, "from"), m.domain());
  return is_dial_string(number) ? number : str();
}

str envelope_prompt(mailbox const& m, int row) {
  str out("$a/bi_received.wav");
  add(out, say_date_time(atimestamp::from_str(tables::messages.get(row, "start")), call_time_now(),
                         ctrl_read_registry(setting::language_audio),
                         get_user_timezone(m.account)));
  str const number = message_caller_number(m, row);
  if (!number.empty()) {
    add(out, "$a/bi_from.wav");
    add(out, say_phone_number(number));
  }
  return out;
}

str read_message_prompt(mailbox& m) {
  str const entry = attendant_word(m.message_list, 0);
  int const row = entry.to_int();
  if (row == 0) return str();
  int const colon = entry.find(str(":"));
  int const position = colon < 0 ? 0 : entry.midstr(colon + 1).to_int();
  str out;
  if (m.state == "read_env") {
    add(out, envelope_prompt(m, row));
  } else {
    if (position > 0) {
      add(out, "$a/mb_number.wav");
      add(out, say_number(position));
    }
    if (m.domain_setting("play_envelope") == "true") add(out, envelope_prompt(m, row));
  }
  str const urgent = tables::messages.get(row, "urgent");
  if (urgent == "urgent") add(out, "$a/mb_marked_urgent.wav");
  if (urgent == "private") add(out, "$a/mb_marked_private.wav");
  add(out, tables::messages.get(row, "filename"));
  return out;
}

str next_message_prompt(mailbox& m) {
  str out("$a/mb_end_of_message.wav $a/mb_to_repeat.wav");
  add(out, press(4));
  add(out, "space5 $a/mb_to_delete.wav");
  add(out, press(7));
  add(out, "space5");
  int const row = first_message_row(m.message_list);
  if (row != 0 && tables::messages.has_row(row) && !message_caller_number(m, row).empty()) {
    add(out, "$a/mb_to_callback.wav");
    add(out, press(8));
    add(out, "space5");
  }
  if (m.domain() != 0 && m.domain_setting("play_envelope") == "true") {
    add(out, "$a/mb_to_envelope.wav");
    add(out, press(5));
    add(out, "space5");
  }
  add(out, "$a/mb_to_help.wav");
  add(out, press(0));
  add(out, "space20");
  return out;
}

str menu_prompt(mailbox const& m) {
  str out(
      "$a/mb_main_menu.wav $a/mb_main_menu1.wav $a/mb_main_menu2.wav $a/mb_main_menu3.wav "
      "$a/mb_main_menu4.wav");
  if (optional_prompt(m, "$a/mb_enter_choice2.wav")) {
    add(out, "$a/mb_enter_choice2.wav");
    add(out, press(5));
  }
  add(out, "$a/mb_main_menu9.wav space50");
  return out;
}

str after_recording_prompt(mailbox& m) {
  str out("$a/mb_after_recording.wav");
  if (!mailbox_escape_destination(m.domain(), m.account).empty()) {
    add(out, "$a/mb_connect_operator.wav");
    add(out, press(0));
  }
  add(out, "space10 $a/mb_to_send.wav");
  str const name_use = m.extension_setting("name_use");
  if (is_true_text(name_use) || is_dial_string(get_user_name(m.account))) {
    add(out, owner_name_words(m, name_use == "true"));
  }
  add(out, press(9));
  add(out, "space20");
  return out;
}

str move_mb2_prompt(mailbox const& m) {
  str out("$a/mb_move.wav");
  add(out, press(1));
  add(out, "$a/mb_copy.wav");
  add(out, press(2));
  if (tables::messages.get(m.current_message, "type") != "msg") {
    add(out, "$a/mb_to_comment.wav");
    add(out, press(3));
  }
  if (optional_prompt(m, "$a/mb_to_mark_urgent.wav")) {
    add(out, "$a/mb_to_mark_urgent.wav");
    add(out, press(4));
  }
  if (optional_prompt(m, "$a/mb_to_mark_private.wav")) {
    add(out, "$a/mb_to_mark_private.wav");
    add(out, press(5));
  }
  add(out, "space20");
  return out;
}

// The states whose prompt is a fixed text; "<digits>" stands for `digits`
// read digit by digit, "<press1>" for the press prompt of 1.
struct fixed_prompt {
  char const* state;
  char const* words;
};
constexpr fixed_prompt fixed_prompts[] = {
    {"announcement3", "$a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
    {"full", "$a/mb_full.wav"},
    {"fax", "$m/bi_ced.wav"},
    {"record", ""},
    {"thanks", "$a/mb_thank_you_for_message.wav"},
    {"thanks2", "$a/mb_message_deleted.wav"},
    {"ask_pin", "$a/ex_enter_access_code.wav"},
    {"wait_pin", ""},
    {"wrong_pin", "$a/mb_wrong_pin.wav space20"},
    {"name_greet", "$a/mb_no_name_ask1.wav $a/mb_no_name_ask2.wav $a/mb_no_name_ask3.wav space20"},
    {"message_deleted", "$a/mb_message_deleted.wav"},
    {"call_back",
     "$a/mb_callback_number.wav <digits> $a/mb_confirm.wav $a/bi_press_1.wav $a/mb_cancel.wav "
     "$a/bi_press_star.wav space20"},
    {"starcode", "space20"},
    {"name_prerec", "$a/mb_record_name_start.wav $m/mb_beep.wav"},
    {"name_rec", ""},
    {"name_postrec", "$a/mb_record_name_verify.wav space20"},
    {"greet_prerec", "$a/mb_record_greet_start.wav $m/mb_beep.wav"},
    {"greet_rec", ""},
    {"greet_postrec", "$a/mb_record_name_verify.wav space20"},
    {"pin_greet", "$a/mb_pin_greet.wav space20"},
    {"pin_enter", ""},
    {"pin_verify", "$a/mb_pin_verify1.wav <digits> $a/mb_pin_verify2.wav space20"},
    {"move_mailbox", "$a/mb_move_mailbox.wav space20"},
    {"move_confirm",
     "$a/mb_to_send.wav <digits> <press1> space10 $a/mb_to_comment.wav space10 $a/mb_to_copy.wav "
     "space20"},
    {"move_rec1", "$a/code_record_start.wav $m/mb_beep.wav"},
    {"move_rec2", ""},
    {"mm1", "$a/code_speeda.wav space20"},
    {"mm2", "$a/aa_not_existing.wav space20"},
    {"mm3", "space10"},
    {"cc1", "$a/mb_sendmessagerecipalm.wav space20"},
    {"rec1", "$a/mb_recordmessage.wav $m/mb_beep.wav"},
    {"rec2", ""},
};

str fill_fixed(mailbox const& m, char const* words) {
  str out;
  str const text(words);
  for (int i = 0;; ++i) {
    str const word = attendant_word(text, i);
    if (word.empty()) break;
    if (word == "<digits>") {
      add(out, say_digits(m.digits));
    } else if (word == "<press1>") {
      add(out, press(1));
    } else {
      add(out, word);
    }
  }
  return out;
}

}  // namespace

str mailbox_caller_number(str const& from, int domain) {
  if (from.empty()) return str();
  from_to_spec const spec(from);
  sip_uri const& uri = spec.addr_spec();
  bool const local = uri.get_parameter("user").to_lower() == "phone" ||
                     call_hook(accounts_hook, &accounts_hooks::find_domain, uri.get_host()) == domain;
  return local ? uri.get_user() : str();
}

str mailbox_escape_destination(int domain, int account) {
  str const own =
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("mailbox_escape"));
  if (own == "-") return str();
  if (!own.empty()) return own;
  return domain == 0 ? str() : tables::domains.get(domain, "mailbox_escape");
}

str mailbox_state_prompts(mailbox& m, int greeting) {
  str const& s = m.state;
  if (s == "announcement") return announcement_prompt(m, greeting);
  if (s == "greet_list") return greet_list_prompt(m);
  if (s == "read_messages") return read_messages_prompt(m);
  if (s == "read_short" || s == "read_env") return read_message_prompt(m);
  if (s == "next_message") return next_message_prompt(m);
  if (s == "menu") return menu_prompt(m);
  if (s == "after_recording") return after_recording_prompt(m);
  if (s == "move_mb2") return move_mb2_prompt(m);
  if (s == "name_play") return name_recording_file(m.account);
  if (s == "greet_play") return personal_greeting_file(m.account, str("1"));
  for (fixed_prompt const& p : fixed_prompts) {
    if (s == p.state) return fill_fixed(m, p.words);
  }
  call_log(log_app, 0, m.domain(), str_format("Mailbox: Illegal state %s", str::arg_str(s)));
  return str();
}

bool mailbox_play_prompts(mailbox& m) {
  if (m.playlist.empty()) return false;
  if ((m.state == "read_short" || m.state == "read_env") && !m.speed.empty()) {
    str const first = attendant_word(m.playlist, 0);
    int const at = m.playlist.find(first);
    post_set_playfile(m.dialog_id, first, false, false, m.speed);
    m.playlist = m.playlist.midstr(at + first.length()).trim(str(" \t\r\n"));
    return true;
  }
  post_set_dialog_state(m.leg, m.dialog_id, m.playlist, 0, 1, 0, str(), 200, str("Ok"), str(), 0);
  m.playlist = str();
  return true;
}

void mailbox_arm_inactivity_timeout(mailbox& m, int extra_seconds) {
  long long delay = static_cast<long long>(extra_seconds) * 1000 + 300000;
  if (delay > 2000000000LL) delay = 2000000000LL;
  if (delay < 0) delay = 0;
  post_set_dialog_timeout(m.dialog_id, decimal_text(static_cast<int>(delay)), str("inactive"),
                          str());
}

void mailbox_load_message_list(mailbox& m) {
  mailbox_counts c;
  m.message_list = list_mailbox_messages(m.account, c);
  m.counts = str_format("%d %d %d %d", str::arg_int(c.new_messages), str::arg_int(c.heard),
                        str::arg_int(c.urgent_new), str::arg_int(c.urgent_heard));
  m.list_loaded = 1;
}

str mailbox_list_state(mailbox& m) {
  mailbox_load_message_list(m);
  return m.message_list.empty() ? str("menu") : str("read_messages");
}

int mailbox_new_count(mailbox& m) {
  if (m.list_loaded != 1) mailbox_load_message_list(m);
  return attendant_word(m.counts, 0).to_int();
}

int mailbox_saved_count(mailbox& m) {
  if (m.list_loaded != 1) mailbox_load_message_list(m);
  return attendant_word(m.counts, 1).to_int();
}

void mailbox_next_message(mailbox& m, bool drop) {
  if (drop) {
    str const first = attendant_word(m.message_list, 0);
    int const at = m.message_list.find(first);
    m.message_list = first.empty() ? str()
                                   : m.message_list.midstr(at + first.length()).trim(str(" "));
  }
  if (m.message_list.empty()) {
    mailbox_set_state(m, str("menu"));
    return;
  }
  m.current_message = first_message_row(m.message_list);
  mailbox_set_state(m, str("read_short"));
}

}  // namespace vantrel
