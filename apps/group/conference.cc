// Conference rooms: the lobby, entering the mix, the keys in the
// conference and the leaving.
#include "apps/group/conference.h"

#include <set>

#include "apps/attendant/prompts.h"
#include "apps/group/conference_mail.h"
#include "apps/group/internal/lookups.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/recording.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

constexpr char const* recordings_folder = "recordings";
constexpr char const* name_recording_id = "recname";
constexpr char const* chair = "chair";
constexpr char const* participant = "participant";

// Name recordings of this run: conf1.wav, conf2.wav, ... (ctrl_run_mutex).
int name_recording_count = 0;

// `i3` holds the role, a blank and the booking. The role is the text before
// the first blank, so an empty role keeps its place in front of a booking.
str role_of(str const& i3) {
  int const blank = i3.find(str(" "));
  return blank < 0 ? i3 : i3.leftstr(blank);
}
str schedule_of(str const& i3) {
  int const blank = i3.find(str(" "));
  return blank < 0 ? str() : i3.midstr(blank + 1).trim(' ').word(0, ' ');
}

int room_row(conference const& m) {
  int const row = tables::users.get(m.account, "id").to_int();
  return tables::conferences.has_row(row) ? row : 0;
}

str room_setting(conference const& m, char const* column) {
  int const row = room_row(m);
  return row == 0 ? str() : tables::conferences.get(row, column);
}

int schedule_row(conference const& m) {
  int const row = m.schedule.to_int();
  return row > 0 && tables::schedules.has_row(row) ? row : 0;
}

// A scheduled room's PIN length: its `length`, or 6 below 4 as the
// bookings' PINs are made.
int scheduled_pin_length(conference const& m) {
  int const length = room_setting(m, "length").to_int();
  return length < 4 ? 6 : length;
}

void conference_log(conference const& m, int level, str const& message) {
  call_log(log_app, level, conference_domain(m), message);
}

void set_number(conference& m, str const& number) {
  m.number = number;
  tables::cobjs.set(m.call, "i4", number);
}

str plain_room_number(conference const& m) { return str("-") + decimal_text(m.account); }

// Ends any prompt of the member's leg.
void stop_prompt(conference const& m) {
  post_set_dialog_state(m.leg, m.call_id, str(), 0, 0, 0, str(), 200, "Ok", str(), 0);
}

// The other members of the room's conference, lobby included.
std::set<int> other_members(conference const& m) {
  std::set<int> out;
  if (m.number.empty()) return out;
  for (int c : tables::cobjs.search2("iu", decimal_text(m.account), "i4", m.number,
                                     table_max_row_id, 0, false)) {
    if (c != m.call) out.insert(c);
  }
  return out;
}

// Hangs up every other member; `line` is the per-call log line with the
// call object id and, when it has a second %s, the code.
void clear_other_members(conference const& m, char const* line, str const& code) {
  for (int c : other_members(m)) {
    set_call_phase(c, str());
    hangup_call(c, 486, "Busy Here");
    conference_log(m, 8, str_format(line, str::arg_int(c), str::arg_str(code)));
  }
}

// The tone, and the recorded name after it, of an arrival or departure;
// empty when nothing is announced.
str announcement(conference const& m, char const* tone) {
  if (m.name_file.empty()) return conference_intro(m) == "none" ? str() : str(tone);
  if (m.name_file == "false") return str(tone);
  return str(tone) + " " + m.name_file;
}

void announce(conference const& m, char const* tone) {
  str const list = announcement(m, tone);
  if (!list.empty()) post_play_conference_annoucement(m.call_id, m.number, list);
}

void apply_music_rule(conference const& m) {
  if (conference_member_count(m) == 1) {
    conference_start_music(m);
  } else {
    conference_stop_music(m, m.call);
  }
}

bool room_records_internal_calls(conference const& m) {
  int const domain = get_user_domain(m.account);
  return tables::domains.get(domain, "rec_internal") == "true";
}

void enter_mix(conference& m) {
  post_set_dialog_state(m.leg, m.call_id, str(), 0, 0, 0, m.number, 200, "Ok", str(),
                        m.role == chair ? 1 : 0);
  tables::cobjs.set(m.call, "i5", call_time_now().to_str(), true);
  announce(m, "$m/dingdong.wav");
  str const rule = conference_mod_enter(m);
  if (m.role == chair) {
    if (conference_schedule_records(m)) {
      // Named by the booking's moderator PIN: the booking finds and deletes
      // its recording by that name.
      str const mpin = tables::schedules.get(schedule_row(m), "mpin");
      post_set_recording(m.call_id, m.number, conference_recording_path(mpin), true, true,
                         str());
    }
    if (rule == "unmute_enter") {
      conference_log(m, 8,
                     str_format("Conference %s is configured to unmute when the moderator enters",
                                str::arg_str(m.number)));
      post_conf_mute(m.number, false);
    } else if (rule == "unmute_explicit") {
      conference_log(
          m, 8,
          str_format("Conference %s is configured to unmute explicitily by the moderator",
                     str::arg_str(m.number)));
      post_conf_mute(m.number, true);
    }
    apply_music_rule(m);
  } else if (conference_has_chair(m)) {
    if (rule != "unmute_explicit") conference_stop_music(m, m.call);
  } else if (rule == "unmute_enter" || rule == "unmute_explicit") {
    conference_log(m, 8,
                   str_format("No moderator present in conference %s yet", str::arg_str(m.number)));
    post_conf_mute(m.number, true);
    conference_start_music(m);
  } else {
    apply_music_rule(m);
  }
  if (m.schedule.empty() && room_records_internal_calls(m)) {
    // The call object id keeps two members entering in one second apart.
    str const name =
        str_format("%s-%s-%d", str::arg_str(decimal_text(int(call_time_now().get_time()))),
                   str::arg_str(decimal_text(m.account)), str::arg_int(m.call));
    str const file = conference_recording_path(name);
    post_set_recording(m.call_id, decimal_text(m.account), file, true, false, str());
    add_leg_recording(m.leg, m.account, file);
  }
}

// A key before the mix. Keys move a member on only while a PIN can follow:
// in a room that needs one, for a member without a role yet.
void lobby_key(conference& m, str const& key) {
  if (m.state == "ask") return;
  if (m.state == "rec") {
    if (key == "#") conference_set_state(m, "rightpin");
    return;
  }
  if (m.state == "wrongpin") {
    m.pin_digits += key;
    conference_set_state(m, "enterpin");
    return;
  }
  if (!conference_needs_pin(m) || !m.role.empty()) return;
  if (m.pin_digits.empty()) stop_prompt(m);
  m.pin_digits += key;
  str const& digits = m.pin_digits;
  if (room_setting(m, "type") == "scheduled") {
    if (digits.length() != scheduled_pin_length(m)) return;
    str const room = decimal_text(m.account);
    int row = tables::schedules.find2("id", room, "upin", digits);
    if (row != 0) {
      m.role = participant;
    } else if ((row = tables::schedules.find2("id", room, "mpin", digits)) != 0) {
      m.role = chair;
    } else {
      m.pin_digits.clear();
      conference_set_state(m, "wrongpin");
      return;
    }
    // Mixed under the booking's row: PINs are unique only within a room.
    m.schedule = decimal_text(row);
    set_number(m, decimal_text(row));
  } else {
    str const pin = room_setting(m, "pin");
    str const upin = room_setting(m, "upin");
    if (!pin.empty() && digits == pin) {
      m.role = chair;
    } else if (!upin.empty() && digits == upin) {
      m.role = participant;
    } else {
      if (digits.length() == pin.length() || digits.length() == upin.length()) {
        m.pin_digits.clear();
        conference_set_state(m, "wrongpin");
      }
      return;
    }
    set_number(m, plain_room_number(m));
  }
  conference_ask_name(m);
}

void conference_key(conference& m, str const& digits) {
  int const key = digits.empty() ? 0 : digits[0];
  if (key == '*') {
    m.command_digits = "*";
    return;
  }
  if (key < '0' || key > '9') return;
  m.command_digits += digits;
  str const& typed = m.command_digits;
  struct code {
    int setting;
    bool chair_only;
  };
  static code const codes[] = {
      {setting::conf_terminate, true}, {setting::conf_list, true},
      {setting::conf_mute, false},     {setting::conf_unmute, false},
      {setting::conf_muteall, true},   {setting::conf_unmuteall, true},
  };
  for (code const& c : codes) {
    str const value = ctrl_read_registry(c.setting);
    if (value.empty() || (c.chair_only && m.role != chair) || value != typed) continue;
    switch (c.setting) {
      case setting::conf_terminate:
        conference_log(m, 4, str_format("Conference cleared up by pressing %s",
                                        str::arg_str(value)));
        clear_other_members(m, "Conference call %d cleared up by pressing %s", value);
        break;
      case setting::conf_list: {
        int const account = tables::legs.get(m.leg, "ext").to_int();
        if (account == 0) break;
        conference_log(m, 8,
                       str_format("Conference: %s is pressed, sending the participnats list",
                                  str::arg_str(typed)));
        send_conference_statistics(m.call, account);
        break;
      }
      case setting::conf_mute:
        conference_log(m, 8, str_format("Conference: %s is pressed, mute the leg %s",
                                        str::arg_str(typed), str::arg_str(m.call_id)));
        post_call_mute(m.call_id, true);
        break;
      case setting::conf_unmute:
        conference_log(m, 8, str_format("Conference: %s is pressed, unmute the leg %s",
                                        str::arg_str(typed), str::arg_str(m.call_id)));
        post_call_mute(m.call_id, false);
        conference_stop_music(m, m.call);
        break;
      case setting::conf_muteall:
        conference_log(m, 8, str_format("Conference: %s is pressed, mute the conf %s users",
                                        str::arg_str(typed), str::arg_str(m.number)));
        post_conf_mute(m.number, true);
        break;
      default:
        conference_log(m, 8, str_format("Conference: %s is pressed, unmute the conf %s users",
                                        str::arg_str(typed), str::arg_str(m.number)));
        post_conf_mute(m.number, false);
        conference_stop_music(m, m.call);
        break;
    }
    return;
  }
}

}  // namespace

conference::conference(int call_object, int leg_row) : call(call_object), leg(leg_row) {
  table const& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(call, "leg").to_int();
  call_id = tables::legs.get(leg, "id");
  account = cobjs.get(call, "iu").to_int();
  static char const* const columns[7] = {"is", "if", "i1", "i2", "i3", "i4", "i6"};
  for (int i = 0; i < 7; ++i) loaded_[i] = cobjs.get(call, columns[i]);
  state = loaded_[0];
  prompts = loaded_[1];
  pin_digits = loaded_[2];
  command_digits = loaded_[3];
  role = role_of(loaded_[4]);
  schedule = schedule_of(loaded_[4]);
  number = loaded_[5];
  name_file = loaded_[6];
}

conference::~conference() {
  if (!tables::cobjs.has_row(call)) return;
  str const i3 = schedule.empty() ? role : role + " " + schedule;
  str const now[7] = {state, prompts, pin_digits, command_digits, i3, number, name_file};
  static char const* const columns[7] = {"is", "if", "i1", "i2", "i3", "i4", "i6"};
  bool changed = false;
  for (int i = 0; i < 7; ++i) {
    if (now[i] == loaded_[i]) continue;
    tables::cobjs.set(call, columns[i], now[i]);
    changed = true;
  }
  if (changed) tables::cobjs.write_row(call, false);
}

// ---- entries ------------------------------------------------------------------------------

void conference_new_call(int call) {
  conference m(call, 0);
  hangup_other_legs(call, m.leg, 486, "Busy Here");
  set_call_state(call, "connected");
  m.pin_digits.clear();
  m.command_digits.clear();
  m.role.clear();
  m.schedule.clear();
  str const language = room_setting(m, "language");
  if (!language.empty()) tables::cobjs.set(call, "lang", language, true);
  m.state = "welcome";
  m.prompts = conference_state_prompts(m);
  conference_play_next(m);
}

void conference_prompt_end(int call) {
  conference m(call, 0);
  if (conference_play_next(m)) return;
  if (m.state == "welcome") {
    if (conference_needs_pin(m)) {
      conference_set_state(m, "enterpin");
    } else {
      set_number(m, plain_room_number(m));
      conference_ask_name(m);
    }
  } else if (m.state == "wrongpin") {
    conference_set_state(m, "enterpin");
  } else if (m.state == "rightpin") {
    m.command_digits.clear();
    conference_set_state(m, "conference");
  } else if (m.state == "ask") {
    conference_set_state(m, "rec");
  }
}

void conference_dtmf(int call, str const& digits) {
  conference m(call, 0);
  if (m.state == "conference") {
    conference_key(m, digits);
  } else if (!digits.empty()) {
    lobby_key(m, digits.leftstr(1));
  }
}

void conference_hangup(int call) {
  conference m(call, 0);
  int const count = conference_member_count(m);
  bool const last = m.role == chair && conference_is_last_chair(m);
  if (m.state == "conference" && count > 1) {
    announce(m, "$m/dongding.wav");
    if (last) {
      str const rule = conference_mod_exit(m);
      if (rule == "mute_all") {
        conference_log(m, 8,
                       str_format("Conference %s is configured to mute when last moderator exited",
                                  str::arg_str(m.number)));
        post_conf_mute(m.number, true);
      } else if (rule == "hangup_all") {
        conference_log(
            m, 5,
            str_format("Conference %s is configured to hang up all when the last moderator exited",
                       str::arg_str(m.number)));
        clear_other_members(m, "Conference is configured to clear call %d when last moderator exited",
                            str());
      }
    }
  }
  if (count == 1) {
    call_hook(accounts_hook, &accounts_hooks::wipe_context_files, str("c:") + m.number);
  }
  set_call_phase(call, str());
}

void conference_add_called_member(int call, int account, str const& called,
                                  str const& schedule) {
  conference m(call, 0);
  int const booking = schedule.to_int();
  bool const booked = booking > 0 && tables::schedules.has_row(booking);
  // The booking's room is the member's room, whatever account was given.
  int const room = booked ? tables::schedules.get(booking, "id").to_int() : account;
  if (room != 0 && room != m.account) {
    group_set_cobj_account(call, room, "conference");
    m.account = room;
  }
  set_call_state(call, "connected");
  m.pin_digits.clear();
  m.command_digits.clear();
  int const moderator = tables::schedules.get(booking, "moderator").to_int();
  if (moderator != 0) {
    int const alias = tables::users.get(moderator, "alias").to_int();
    m.role = tables::user_alias.get(alias, "name") == called ? chair : participant;
  }
  m.schedule = booking > 0 ? decimal_text(booking) : str();
  set_number(m, booked ? decimal_text(booking) : plain_room_number(m));
  conference_ask_name(m);
}

void conference_join_by_code(int call, int number) {
  conference m(call, 0);
  set_call_state(call, "connected");
  m.pin_digits.clear();
  m.command_digits.clear();
  m.role.clear();
  m.schedule.clear();
  set_number(m, decimal_text(-number));
  conference_ask_name(m);
}

// ---- operations ---------------------------------------------------------------------------

void conference_set_state(conference& m, str const& new_state) {
  if (new_state == m.state) return;
  set_call_phase(m.call, new_state == "conference" ? "dt" : "dw");
  if (m.state == "rec") post_set_recording(m.call_id, name_recording_id, str(), false, false, str());
  if (new_state == "rec") {
    m.name_file = str_format("%s/conf%d.wav", str::arg_str(str(recordings_folder)),
                             str::arg_int(++name_recording_count));
    call_hook(accounts_hook, &accounts_hooks::add_wiper, conference_domain(m),
              str("c:") + m.number, m.name_file);
    stop_prompt(m);
    post_set_recording(m.call_id, name_recording_id, m.name_file, false, false, str());
  }
  m.state = new_state;
  if (new_state != "conference") {
    m.prompts = conference_state_prompts(m);
    if (!m.prompts.empty()) conference_play_next(m);
    return;
  }
  enter_mix(m);
}

str conference_state_prompts(conference& m) {
  if (m.state == "welcome") {
    if (conference_intro(m) != "none" || conference_needs_pin(m)) {
      return "space10 $a/co_welcome_conference.wav";
    }
    set_number(m, plain_room_number(m));
    conference_set_state(m, "conference");
    return str();
  }
  if (m.state == "enterpin") return "$a/co_enter_pin.wav";
  if (m.state == "wrongpin") return "$a/co_wrong_pin.wav";
  if (m.state == "ask") return "$a/co_say_name.wav $m/mb_beep.wav";
  if (m.state != "rightpin") return str();
  str list = "$a/co_right_pin.wav";
  int const n = conference_member_count(m);
  if (n == 1) {
    list += " $a/co_only_one.wav";
  } else if (n == 2) {
    list += " $a/co_there_is.wav";
  } else if (n > 2) {
    list += " $a/co_there_are.wav";
    str const spoken = say_number(n - 1);
    if (!spoken.empty()) list += str(" ") + spoken;
    list += " $a/co_more_participants.wav";
  }
  if (conference_schedule_records(m)) list += " $a/co_record.wav";
  return list;
}

bool conference_play_next(conference& m) {
  str const queue = m.prompts.trim(str(" \t\r\n"));
  if (queue.empty()) {
    m.prompts.clear();
    return false;
  }
  str const file = queue.word(0, ' ');
  m.prompts = queue.words_from(1, ' ').trim(str(" \t\r\n"));
  post_set_dialog_state(m.leg, m.call_id, file, 0, 1, 0, str(), 200, "Ok", str(), 0);
  return true;
}

void conference_ask_name(conference& m) {
  str const intro = conference_intro(m);
  if (intro == "ask_name") {
    conference_set_state(m, "ask");
  } else if (intro == "none") {
    conference_set_state(m, "conference");
  } else {
    conference_set_state(m, "rightpin");
  }
}

bool conference_needs_pin(conference const& m) {
  return room_setting(m, "type") == "scheduled" || !room_setting(m, "upin").empty() ||
         !room_setting(m, "pin").empty();
}

str conference_intro(conference const& m) { return room_setting(m, "intro"); }

bool conference_schedule_records(conference const& m) {
  int const row = schedule_row(m);
  return row != 0 && tables::schedules.get(row, "record") == "true";
}

int conference_member_count(conference const& m) {
  if (m.number.empty()) return 0;
  return tables::cobjs.count("iu", decimal_text(m.account), "i4", m.number);
}

int conference_domain(conference const& m) { return call_domain(m.call); }

str conference_mod_enter(conference const& m) {
  if (m.schedule.to_int() == 0) return "no_mod";
  return tables::schedules.get(m.schedule.to_int(), "mod_enter");
}

str conference_mod_exit(conference const& m) {
  if (m.schedule.to_int() == 0) return "no_change";
  return tables::schedules.get(m.schedule.to_int(), "mod_exit");
}

str conference_moh(conference const& m) {
  int const row = room_setting(m, "moh").to_int();
  if (row <= 0 || !tables::mohs.has_row(row)) return str();
  str const domain = tables::mohs.get(row, "domain");
  if (!domain.empty() && domain.to_int() != conference_domain(m)) return str();
  return tables::mohs.get(row, "string");
}

void conference_start_music(conference const& m) {
  str const music = conference_moh(m);
  if (!music.empty()) post_set_moh_file(m.call_id, music, 65536, 4);
}

void conference_stop_music(conference const& m, int except) {
  if (m.number.empty()) return;
  for (int c : tables::cobjs.search("i4", m.number, table_max_row_id, 0, false)) {
    if (c == except) continue;
    int const leg = tables::cobjs.get(c, "leg").to_int();
    post_set_moh_file(tables::legs.get(leg, "id"), str(), 0, -512);
  }
}

bool conference_has_chair(conference const& m) {
  if (m.number.empty()) return false;
  for (int c : tables::cobjs.search2("iu", decimal_text(m.account), "i4", m.number,
                                     table_max_row_id, 0, false)) {
    if (role_of(tables::cobjs.get(c, "i3")) == chair) return true;
  }
  return false;
}

bool conference_is_last_chair(conference const& m) {
  if (m.number.empty()) return false;
  for (int c : other_members(m)) {
    if (role_of(tables::cobjs.get(c, "i3")) != participant) return false;
  }
  return true;
}

str conference_recording_path(str const& name) {
  return str_format("%s/conference%s.wav", str::arg_str(str(recordings_folder)),
                    str::arg_str(name));
}

}  // namespace vantrel
