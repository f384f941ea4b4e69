// State changes, recordings, delivery, end of prompt, time-outs and
// hang-up of mailbox calls.

#include "apps/voicemail/mailbox_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string_view>

#include "apps/attendant/attendant_call.h"
#include "apps/voicemail/mailbox_call.h"
#include "apps/voicemail/mailbox_keys.h"
#include "apps/voicemail/mailbox_prompts.h"
#include "apps/voicemail/mwi.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/notices.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/prompts.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "media/files/wav.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool no_cell_phone(int, str const&) { return false; }

void log_account_state(int account) {
  call_log(log_app, 7, get_user_domain(account),
           str_format("Mailbox: account state of %d not told, no phone features",
                      str::arg_int(account)));
}

void log_button_state(int button, int) {
  call_log(log_app, 7, 0,
           str_format("Mailbox: button %d not refreshed, no phone features", str::arg_int(button)));
}

bool is_reading(str const& state) { return state == "read_short" || state == "read_env"; }

bool is_recording_state(str const& state) {
  return state == "record" || state == "name_rec" || state == "greet_rec" || state == "rec2" ||
         state == "move_rec2";
}

bool is_waiting_state(str const& state) {
  return state == "announcement" || state == "announcement3" || state == "full" ||
         state == "thanks" || state == "thanks2" || state == "after_recording";
}

// The domain's `max_mb_duration` when positive, else 0.
int message_limit(mailbox const& m) {
  int const limit = m.domain_setting("max_mb_duration").to_int();
  return limit > 0 ? limit : 0;
}

void stop_recording(mailbox& m) {
  post_set_recording(m.dialog_id, str("mailbox"), str(), false, false, str());
}

void end_call(mailbox& m) {
  set_call_phase(m.cobj, str());
  post_set_dialog_state(m.leg, m.dialog_id, str(), 0, 0, 0, str(), 487,
                        str("Temporarily Unavailable"), str(), 0);
}

// Leaves the mailbox: the call object goes to the destination in the
// owner's domain under the owner's dial plan.
void route_away(mailbox& m, str const& destination, int calling_account) {
  sip_uri const uri = make_domain_uri(destination, m.domain());
  route_call_to_account(calling_account, dial_plan_of_account(m.account), m.cobj, uri.serialize(),
                        str());
  m.cobj = 0;
}

// Whether the message's file is stored compressed (any code but linear);
// a file not written yet counts as compressed for a caller's message.
bool message_file_compressed(int row) {
  str const file = tables::messages.get(row, "filename");
  int const fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char head[256];
    ssize_t const n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n > 0) {
      wav_info const info = read_wav_header(str(std::string_view(head, static_cast<size_t>(n))), file);
      if (info.found && info.code != 0) return info.code != wav_code_pcm;
    }
  }
  return tables::messages.get(row, "type") == "vmail";
}

void add_to_greeting_set(mailbox& m, str const& number) {
  str const set = m.extension_setting("personal_greetings");
  str joined;
  bool present = false;
  for (int i = 0;; ++i) {
    str const word = attendant_word(set, i);
    if (word.empty()) break;
    if (word == number) present = true;
    if (!joined.empty()) joined += " ";
    joined += word;
  }
  if (!present) {
    if (!joined.empty()) joined += " ";
    joined += number;
  }
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, m.account,
            str("personal_greetings"), joined);
}

// The copy's e-mail goes when its file is written, as the owner's does.
void email_when_written(int copy) {
  table& messages = tables::messages;
  if (messages.get(copy, "avail").empty()) {
    messages.set(copy, "when", str("send"), true);
  } else {
    email_voicemail(copy);
  }
}

void copy_to_mailboxes(mailbox& m, int message, char const* setting, bool keep_call_id,
                       bool send_email) {
  str const names = m.extension_setting(setting);
  int const domain = m.domain();
  for (int i = 0;; ++i) {
    str const name = attendant_word(names, i);
    if (name.empty()) break;
    int const target = call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
    if (!call_hook(accounts_hook, &accounts_hooks::is_extension, target)) continue;
    int const copy = copy_message_record(target, message, keep_call_id);
    if (copy == 0) continue;
    if (send_email) email_when_written(copy);
    update_mwi_state(target);
  }
}

str caller_as_is(str const& value, int, str const&) { return value; }
str no_state_items(int, int) { return str(); }
str system_web_file(str const& name, int) { return server_get_file(name); }
str own_web_language(int account) {
  str const own = call_hook(accounts_hook, &accounts_hooks::get_extension_value, account,
                            str("lang_web"));
  return own.empty() ? str("en") : own;
}

}  // namespace

str mailbox_forwarding_state(mailbox const& m) {
  return prompt_exists(str("$a/mb_to_move2.wav"), call_language(m.cobj)) ? str("move_mb2")
                                                                         : str("move_confirm");
}

void mailbox_leave_to(mailbox& m, str const& destination, int calling_account) {
  post_fax_detection(m.dialog_id, false);
  set_call_phase(m.cobj, str());
  route_away(m, destination, calling_account);
}

hook_set<mailbox_neighbour_hooks> mailbox_neighbour_hook({.cell_phone_included = no_cell_phone,
                                                          .notify_account_state = log_account_state,
                                                          .send_button_state = log_button_state,
                                                          .caller_display_text = caller_as_is,
                                                          .account_state_items = no_state_items,
                                                          .web_file = system_web_file,
                                                          .account_web_language = own_web_language});

void mailbox_stop_playback(mailbox& m) {
  post_set_dialog_state(m.leg, m.dialog_id, str(), 0, 0, 0, str(), 200, str("Ok"), str(), 0);
}

str mailbox_caller_number_of_call(mailbox const& m) {
  from_to_spec const from(tables::cobjs.get(m.cobj, "from"));
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, m.domain(),
                   from.addr_spec().get_user());
}

void mailbox_set_state(mailbox& m, str const& state) {
  str const old = m.state;
  if (is_reading(old) || state == "record") {
    int const limit = message_limit(m);
    mailbox_arm_inactivity_timeout(m, limit > 0 ? limit : 3300);
  }
  if (state == "menu") remove_draft_messages(m);
  set_call_phase(m.cobj, is_waiting_state(state) ? str("dw") : str("dt"));
  if (old == "record" && state != old) mailbox_end_recording(m, 0);
  m.state = state;
  if (is_reading(state)) m.speed = str("1");
  if (is_reading(old)) post_set_playback_speed(m.dialog_id, 1);
  m.playlist = mailbox_state_prompts(m, 0);
  if (!m.playlist.empty()) {
    // A caller's message already stopped in mailbox_end_recording.
    if (is_recording_state(old) && old != "record") stop_recording(m);
    mailbox_play_prompts(m);
    return;
  }
  table& messages = tables::messages;
  if (state == "record") {
    m.current_message = create_message_record(m.cobj, m.account, str("com"), str("wav"));
    mailbox_stop_playback(m);
    post_set_recording(m.dialog_id, str("mailbox"), messages.get(m.current_message, "filename"),
                       true, false, str());
    int const limit = message_limit(m);
    if (limit > 0) {
      post_set_dialog_timeout(m.dialog_id, decimal_text(limit * 1000), str("stop"), str());
    }
  } else if (state == "rec2") {
    mailbox_stop_playback(m);
    m.current_message = create_message_record(m.cobj, m.account, str("msg"), str("wav"));
    post_set_recording(m.dialog_id, str("mailbox"), messages.get(m.current_message, "filename"),
                       false, false, str());
  } else if (state == "name_rec") {
    mailbox_stop_playback(m);
    post_set_recording(m.dialog_id, str("mailbox"), name_recording_file(m.account), false, false,
                       str());
  } else if (state == "greet_rec") {
    mailbox_stop_playback(m);
    add_to_greeting_set(m, str("1"));
    post_set_recording(m.dialog_id, str("mailbox"), personal_greeting_file(m.account, str("1")),
                       false, false, str());
  } else if (state == "move_rec2") {
    int const row = first_message_row(m.message_list);
    if (row == 0) return;
    str const file = comment_recording_file(row);
    messages.set(row, "comment", file, true);
    mailbox_stop_playback(m);
    // The comment is joined in front of its message later: same format.
    bool const compressed = message_file_compressed(row);
    post_set_recording(m.dialog_id, str("mailbox"), file, compressed, false, str());
    int const limit = message_limit(m);
    if (limit > 0) {
      post_set_dialog_timeout(m.dialog_id, decimal_text(limit * 1000), str("comment"), str());
    }
  }
}

void mailbox_end_recording(mailbox& m, int minimum_seconds) {
  stop_recording(m);
  table& messages = tables::messages;
  int const row = m.current_message;
  if (!messages.has_row(row)) return;
  long long const length = static_cast<long long>(call_time_now().ms()) -
                           static_cast<long long>(
                               atimestamp::from_str(messages.get(row, "start")).ms());
  if (minimum_seconds > 0 && length < static_cast<long long>(minimum_seconds) * 1000) {
    call_log(log_app, 5, m.domain(),
             str_format("Voicemail from %s to %s too short, discarding it",
                        str::arg_str(messages.get(row, "from")),
                        str::arg_str(get_user_name(messages.get(row, "user").to_int()))));
    remove_message(row);
    return;
  }
  messages.set(row, "type", str("vmail"));
  messages.set(row, "callid", tables::legs.get(m.leg, "cid"));
  messages.set(row, "duration", decimal_text(static_cast<int>(length > 0 ? length / 1000 : 0)),
               true);
  bool const owner_mails = !m.extension_setting("email_address").empty();
  copy_to_mailboxes(m, row, "mailbox_access", true, !owner_mails);
  copy_to_mailboxes(m, row, "mailbox_group", false, !owner_mails);
}

void mailbox_deliver_message(mailbox& m, int message) {
  table& messages = tables::messages;
  if (!messages.has_row(message)) {
    call_log(log_app, 5, m.domain(),
             str_format("Voice mail message %d may be too short, not sending MWI",
                        str::arg_int(message)));
    return;
  }
  // Until its file is written the message is counted on the owner's lamp
  // and marked: the file's completion delivers it once (e-mail, cell phones).
  if (messages.get(message, "avail").empty()) {
    messages.set(message, "when", str("deliver"), true);
    update_mwi_state(messages.get(message, "user").to_int());
    return;
  }
  deliver_written_message(message, true);
}

void mailbox_on_eof(mailbox& m) {
  if (mailbox_play_prompts(m)) return;
  str const s = m.state;
  if (s == "menu" || s == "name_greet" || s == "name_postrec" || s == "greet_postrec" ||
      s == "after_recording" || s == "move_mb2") {
    mailbox_set_state(m, s);
  } else if (s == "full" || s == "thanks" || s == "thanks2") {
    end_call(m);
  } else if (s == "announcement" || s == "announcement3") {
    if (m.extension_setting("mb_enable") == "fax") {
      end_call(m);
    } else {
      mailbox_set_state(m, str("record"));
    }
  } else if (s == "record") {
    mailbox_set_state(m, str("thanks"));
  } else if (s == "read_messages" || s == "message_deleted" || s == "move_confirm") {
    mailbox_next_message(m, false);
  } else if (is_reading(s)) {
    mailbox_set_state(m, str("next_message"));
  } else if (s == "next_message") {
    int const heard = first_message_row(m.message_list);
    mailbox_next_message(m, true);
    if (tables::messages.has_row(heard)) tables::messages.set(heard, "new", str("false"), true);
  } else if (s == "rec1") {
    mailbox_set_state(m, str("rec2"));
  } else if (s == "name_prerec") {
    mailbox_set_state(m, str("name_rec"));
  } else if (s == "greet_prerec") {
    mailbox_set_state(m, str("greet_rec"));
  } else if (s == "name_rec" || s == "name_play") {
    mailbox_set_state(m, str("name_postrec"));
  } else if (s == "greet_rec" || s == "greet_play") {
    mailbox_set_state(m, str("greet_postrec"));
  } else if (s == "wrong_pin") {
    mailbox_set_state(m, str("ask_pin"));
  } else if (s == "move_rec1") {
    mailbox_set_state(m, str("move_rec2"));
  } else if (s == "move_rec2") {
    mailbox_set_state(m, mailbox_forwarding_state(m));
  } else if (s == "mm1") {
    mailbox_set_state(m, str("mm3"));
  } else if (s == "mm2") {
    mailbox_set_state(m, m.message_list.empty() ? str("menu") : str("move_mb2"));
  } else if (s == "mm3") {
    if (tables::messages.has_row(m.current_message) &&
        tables::messages.get(m.current_message, "type") == "msg") {
      mailbox_set_state(m, str("menu"));
    } else {
      mailbox_next_message(m, false);
    }
  } else if (s == "fax") {
    post_clear_dialog_timeout(m.dialog_id);
    int const row = create_message_record(m.cobj, m.account, str("fax"), str("pdf"));
    post_start_t38(m.dialog_id, tables::messages.get(row, "filename"));
  }
}

void mailbox_on_timeout(mailbox& m, str const& label) {
  if (label == "stop" && m.state == "record") {
    post_set_dialog_timeout(m.dialog_id, str("30000"), str("inactive"), str());
    mailbox_set_state(m, str("after_recording"));
  } else if (label == "comment" && m.state == "move_rec2") {
    mailbox_set_state(m, mailbox_forwarding_state(m));
  } else if (label == "inactive") {
    mailbox_on_hangup(m);
    hangup_call(m.cobj, 486, str("Busy Here"));
  }
}

void mailbox_on_hangup(mailbox& m) {
  str const s = m.state;
  if (s == "record") {
    str const setting = m.domain_setting("mb_min_dur");
    mailbox_end_recording(m, setting.is_number() ? setting.to_int() : 1);
    mailbox_deliver_message(m, m.current_message);
  } else if (s == "announcement" || s == "announcement3" || s == "full") {
    email_missed_call(m.account, m.cobj);
  } else if (s == "after_recording") {
    mailbox_deliver_message(m, m.current_message);
  }
  // A deposit above has told the phones already; what is left is a change
  // the owner made without a recount (a message marked heard).
  refresh_mwi_state(m.account);
  remove_draft_messages(m);
  set_call_phase(m.cobj, str());
}

void remove_draft_messages(mailbox& m) {
  if (m.account == 0) return;
  std::set<int> const rows =
      tables::messages.search2(str("user"), decimal_text(m.account), str("type"), str("msg"),
                               1 << 30, 0, false);
  for (int row : rows) remove_message(row);
}

bool mailbox_caller_escape(mailbox& m, str const& key) {
  int const domain = m.domain();
  if (key == "0") {
    str const destination = mailbox_escape_destination(domain, m.account);
    if (destination.empty()) return false;
    mailbox_leave_to(m, destination, m.account);
    return true;
  }
  str const code = domain == 0 ? str() : tables::domains.get(domain, "code_callcell");
  if (key == "3") {
    if (!mailbox_offers_cell_phone(domain, m.account, mailbox_caller_number_of_call(m)) ||
        code.empty()) {
      return false;
    }
    mailbox_leave_to(m, code + get_user_name(m.account), m.account);
    return true;
  }
  if (key == "9") {
    if (m.extension_setting("mailbox_escape9") != "true") return false;
    post_fax_detection(m.dialog_id, false);
    set_call_phase(m.cobj, str());
    if (code.empty()) return false;
    route_away(m, code + get_user_name(m.account), 0);
    return true;
  }
  return false;
}

bool mailbox_offers_cell_phone(int domain, int account, str const& caller_number) {
  if (tables::cells.find(str("user"), decimal_text(account)) == 0) return false;
  if (!call_hook(mailbox_neighbour_hook, &mailbox_neighbour_hooks::cell_phone_included, account,
                 caller_number)) {
    return false;
  }
  str const own =
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("mb_offer_cell"));
  if (own == "false") return false;
  if (own == "true") return true;
  return domain == 0 || tables::domains.get(domain, "mb_offer_cell") != "false";
}

void mailbox_on_dtmf(mailbox& m, str const& key) {
  if (key.length() != 1) {
    call_log(log_app, 0, m.domain(), str_format("Received unknown DTMF %s", str::arg_str(key)));
    return;
  }
  mailbox_arm_inactivity_timeout(m, 0);
  if (m.state == "fax") return;
  if (key == "F" || key == "f") {
    call_log(log_app, 8, m.domain(), str("Received FAX CNG tone"));
    mailbox_set_state(m, str("fax"));
    return;
  }
  mailbox_on_key(m, key);
}

}  // namespace vantrel
