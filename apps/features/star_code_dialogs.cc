// The keys of the star-code dialogs and hot desking.
#include "apps/features/star_code_dialogs.h"

#include <initializer_list>
#include <set>

#include "apps/features/internal/lookups.h"
#include "apps/features/neighbours.h"
#include "apps/features/permissions.h"
#include "apps/features/star_code_call.h"
#include "apps/features/star_code_helpers.h"
#include "apps/features/star_code_menu.h"
#include "apps/features/star_code_operations.h"
#include "apps/group/park_orbit.h"
#include "apps/voicemail/extension_state.h"
#include "apps/voicemail/mwi.h"
#include "call_control/applications.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using namespace features_internal;

// The browser of recordings: stepping and the playback speed.
void rec_play_key(starcode& c, char key) {
  int step = 0;
  switch (key) {
    case '#': step = -1; break;
    case '*': step = 1; break;
    case '8': step = 0; break;
    case '7': step = 10; break;
    case '9': step = -10; break;
    case '1':
    case '2':
    case '3': {
      int const now = c.i3.to_int();
      int speed = 0;
      if (key == '1') speed = now < 0 ? now - 1 : -1;
      if (key == '2') speed = c.i3.empty() || now == 1 ? 0 : 1;
      if (key == '3') speed = now <= 1 ? 2 : now + 1;
      post_set_playback_speed(leg_dialog(c.leg), speed);
      c.i3 = decimal(speed);
      return;
    }
    default:
      return;
  }
  starcode_enter_state(c, rec_play_step(c, step));
}

// The night destination of the groups the caller may redirect (`i2` empty:
// all of them); the number of groups changed.
int redirect_groups(starcode& c, str const& destination) {
  static char const* const tables_of_groups[] = {"attendants", "hunts", "acds"};
  if (c.i2.empty()) {
    int changed = 0;
    for (char const* t : tables_of_groups) {
      changed += set_night_redirection_all(c.iu, c.domain, t, "flag", "night", destination);
    }
    return changed;
  }
  int const group = find_account(c.domain, c.i2);
  str const type = tables::users.get(group, "type");
  for (char const* t : tables_of_groups) {
    if (type == t) return set_night_redirection(c.domain, c.iu, group, t, "flag", "night", destination);
  }
  return 0;
}

struct forwarding {
  char const* asking;   // waiting for the first digit
  char const* keying;   // the rest of the number
  char const* column;   // empty: the night redirection of groups
  char const* cleared;
  char const* stored;
};
forwarding const forwardings[] = {
    {"cfae", "cfae1", "cfa", "cfad", "cfae2"},
    {"cfbe", "cfbe1", "cfb", "cfbd", "cfbe2"},
    {"cfne", "cfne1", "cfn", "cfnd", "cfne2"},
    {"cfaa", "cfaa1", "", "cfad", "cfae2"},
};

forwarding const* forwarding_of(str const& state) {
  for (forwarding const& f : forwardings) {
    if (state == f.asking || state == f.keying) return &f;
  }
  return nullptr;
}

// Stores (or with an empty number clears) the forwarding; the next state.
str store_forwarding(starcode& c, forwarding const& f, str const& number) {
  if (*f.column) {
    set_setting_reported(c.iu, f.column, number);
  } else if (redirect_groups(c, number) < 1) {
    return "not_allowed";
  }
  return number.empty() ? f.cleared : f.stored;
}

// "#" on the clean-up prompt: the extension in `i1` is emptied for its next
// user and its phones resynchronise.
void clean_up(starcode& c) {
  int const target = c.i1.to_int();
  if (is_extension(target)) {
    set_setting(target, "vm_indicator", "0/0 (0/0)");
    notify_message_summary(target, 0);
    notify_xml_message_summary(target, 0);
    send_account_notify(target, 0, "check-sync;reboot=true", str(), str());
    call_hook(features_admin_hook, &features_admin_hooks::reset_extension, target, 1);
  }
  starcode_reject(c);
}

// "*" in the recording states: the recording and the setting that names it
// are deleted.
void delete_recording(starcode& c) {
  recording_target const t = parse_recording_descriptor(c.i1);
  if (t.row != 0 && recordable_table(t.table)) {
    table& rows = table_by_name(t.table);
    if (rows.has_row(t.row) && rows.has_column(t.column)) rows.set(t.row, t.column, t.on_delete, true);
  }
  post_set_recording(leg_dialog(c.leg), str("prompt"), str(), false, false, str());
  if (!t.file.empty()) post_delete_file(t.file, false);
  starcode_enter_state(c, "deleted");
}

void pound_key(starcode& c) {
  if (forwarding const* f = forwarding_of(c.is); f != nullptr && c.is == f->keying) {
    starcode_enter_state(c, store_forwarding(c, *f, c.i1));
  } else if (c.is == "cleanup") {
    clean_up(c);
  } else if (one_of(c.is, {"cfr1", "cfr2", "cfr6", "ie", "pe", "re"})) {
    c.i1.clear();
    starcode_enter_state(c, c.is);
  } else if (c.is == "wkw") {
    if (valid_wakeup_time(c.i1, true)) {
      c.i1 = set_wakeup_time(c.iu, c.i1);
      starcode_enter_state(c, "wkc");
    } else {
      c.i1.clear();
      starcode_enter_state(c, "wkw");
    }
  } else if (c.is == "pin" || c.is == "wrongpin") {
    c.i1.clear();
    starcode_enter_state(c, c.is == "pin" ? "wrongpin" : "pin");
  }
}

void star_key(starcode& c) {
  forwarding const* f = forwarding_of(c.is);
  if (c.is == "prerec" || c.is == "record") {
    delete_recording(c);
  } else if (c.is == "cleanup") {
    // The extension to clean up stays as the code named it.
  } else if (one_of(c.is, {"cfr1", "cfr2", "cfr6", "ie", "pe", "re"})) {
    c.i1.clear();
    starcode_enter_state(c, c.is);
  } else if (c.is == "wkw") {
    c.i1.clear();
    set_wakeup_time(c.iu, str());
    starcode_enter_state(c, "wko");
  } else if (c.is == "pin" || c.is == "wrongpin") {
    c.i1.clear();
    starcode_enter_state(c, "pin");
  } else if (f != nullptr && c.i1.empty()) {
    starcode_enter_state(c, store_forwarding(c, *f, str()));
  } else {
    c.i1.clear();
  }
}

void log_hot_desk(starcode const& c, char const* format, str const& a, str const& b = str()) {
  app_log(5, c.domain, str_format(format, str::arg_str(a), str::arg_str(b)));
}

// The extension in `i3` has keyed its PIN right at the phone of the
// star-code call's account.
void hot_desk(starcode& c) {
  str const phone = get_user_name(c.iu);
  int const e = c.i3.to_int();
  str const e_name = get_user_name(e);
  if (extension_value(e, "cfr") == phone) {
    log_hot_desk(c, "Extension %s cleared hot desking", e_name);
    hot_desk_restore_mwi(e);
    set_setting_reported(e, "cfr", str());
    starcode_enter_state(c, "cfr4");
    return;
  }
  int const seated = find_extension_by_cfr(c.domain, phone);
  if (seated != 0 && ctrl_read_registry(setting::multiple_hot_destking) != "true") {
    log_hot_desk(c, "Hot desking for extension %s is being replaced", e_name);
    hot_desk_restore_mwi(seated);
    set_setting_reported(seated, "cfr", str());
  } else {
    log_hot_desk(c, "Extension %s sets hot desking to %s", e_name, phone);
  }
  set_setting(e, "cfr", phone);
  hot_desk_show_mwi(e);
  send_extension_status(e);
  starcode_enter_state(c, "cfr3");
}

void hot_desk_key(starcode& c) {
  if (c.i1.length() == 1) starcode_stop_prompt(c);
  if (c.is == "cfr1") {
    int const e = find_account(c.domain, c.i1);
    // The first prefix that names an extension is taken.
    if (!is_extension(e)) return;
    if (e == tables::legs.get(c.leg, "ext").to_int()) {
      log_hot_desk(c, "Extension %s cleared hot seating", c.i1);
      hot_desk_restore_mwi(e);
      set_setting_reported(e, "cfr", str());
      starcode_enter_state(c, "cfr4");
      return;
    }
    str const keyed = c.i1;
    c.i1.clear();
    c.i2 = extension_value(e, "mb_pin");
    c.i3 = decimal(e);
    if (c.i2.empty()) {
      log_hot_desk(c, "Extension %s has no PIN, hot desking not possible for that account", keyed);
      starcode_enter_state(c, "cfr5");
      return;
    }
    starcode_enter_state(c, "cfr2");
    return;
  }
  if (c.i2.empty() || c.i1.length() < c.i2.length()) return;
  if (c.i1 != c.i2) {
    c.i1.clear();
    starcode_enter_state(c, "cfr6");
    return;
  }
  hot_desk(c);
}

// The kind of account the extension, park and retrieve dialogs act on.
bool fits_dialog(str const& state, int account) {
  str const type = tables::users.get(account, "type");
  if (state == "ie") return type == "extensions";
  if (state == "pe") return type == "orbits";
  return type == "orbits" || type == "ivrnodes";
}

void account_key(starcode& c) {
  if (c.i1.length() == 1) starcode_stop_prompt(c);
  int const e = find_account(c.domain, c.i1);
  if (e == 0 || !fits_dialog(c.is, e)) {
    if (e == 0 &&
        tables::user_alias.exists_prefix("domain", decimal(c.domain), "name", c.i1) != 0) {
      return;
    }
    // An intercom to an account of another type waits, as the code has it;
    // park and retrieve name an orbit (or an IVR node to take a call from).
    if (e != 0 && c.is == "ie") return;
    starcode_enter_state(c, "not_exist");
    return;
  }
  if (c.is == "ie") {
    if (!has_permission(c.iu, e, "picom", false)) {
      starcode_enter_state(c, "not_allowed");
      return;
    }
    int const call = c.id;
    set_cobj_account(call, 0, "attendant");
    c.id = 0;
    call_hook(call_application_hook, &call_application_hooks::attendant_intercom, call, c.i1);
    return;
  }
  if (c.is == "pe") {
    int const orbit = park_call(c.iu, c.leg, c.i1);
    if (orbit == 0) {
      starcode_enter_state(c, "park_failed");
      return;
    }
    c.i1 = get_user_name(orbit);
    starcode_enter_state(c, "park");
    return;
  }
  int const parked = find_parked_cobj(c.iu, c.leg, c.i1);
  std::set<int> const legs =
      parked == 0 ? std::set<int>()
                  : tables::legs.search("ref", decimal(parked), table_max_row_id, 0, false);
  if (legs.empty()) {
    starcode_enter_state(c, "retrieve_failed");
    return;
  }
  // The caller's leg moves into the parked call and meets its party there;
  // the star-code call object ends with it.
  c.id = 0;
  call_hook(call_application_hook, &call_application_hooks::bridge_leg_into_call, parked, c.leg,
            *legs.begin());
}

void pin_key(starcode& c, str const& key) {
  if (c.is == "wrongpin" || c.i1.length() == 1) starcode_stop_prompt(c);
  if (c.is == "wrongpin") {
    c.i1 = key;
    c.is = "pin";
    return;
  }
  str const pin = extension_value(c.iu, "mb_pin");
  if (c.i1 == pin) {
    starcode_execute(c, c.i2, 1);
    return;
  }
  if (c.i1.length() >= pin.length()) {
    c.i1.clear();
    starcode_enter_state(c, "wrongpin");
  }
}

void wakeup_key(starcode& c) {
  if (c.i1.length() == 1) starcode_stop_prompt(c);
  if (valid_wakeup_time(c.i1, false)) {
    c.i1 = set_wakeup_time(c.iu, c.i1);
    starcode_enter_state(c, "wkc");
  } else if (c.i1.length() >= 4) {
    c.i1.clear();
    starcode_enter_state(c, "wkw");
  }
}

void other_key(starcode& c, str const& key) {
  // The recording descriptor and the extension to clean up come from the
  // code; keys must not retarget them.
  if (one_of(c.is, {"prerec", "record", "cleanup"})) return;
  if (c.is == "wrongpin") {
    pin_key(c, key);
    return;
  }
  c.i1 += key;
  if (one_of(c.is, {"cfr1", "cfr2", "cfr6"})) {
    hot_desk_key(c);
  } else if (c.is == "wkw") {
    wakeup_key(c);
  } else if (one_of(c.is, {"ie", "pe", "re"})) {
    account_key(c);
  } else if (c.is == "pin") {
    pin_key(c, key);
  } else if (forwarding const* f = forwarding_of(c.is); f != nullptr && c.is == f->asking) {
    c.is = f->keying;
    starcode_stop_prompt(c);
  }
}

bool is_key(str const& key) {
  if (key.length() != 1) return false;
  char const k = key[0];
  return (k >= '0' && k <= '9') || k == '*' || k == '#';
}

}  // namespace

void starcode_dtmf(starcode& c, str const& key) {
  if (!is_key(key)) return;
  if (starcode_menu_state(c.is)) {
    starcode_menu_key(c, key);
    return;
  }
  if (c.is == "rec_play") {
    rec_play_key(c, key[0]);
    return;
  }
  if (key == "#") {
    pound_key(c);
  } else if (key == "*") {
    star_key(c);
  } else {
    other_key(c, key);
  }
}

void starcode_on_dtmf(int call, str const& digits) {
  if (!tables::cobjs.has_row(call)) return;
  starcode c(call);
  for (int i = 0; i < digits.length() && c.id != 0; i++) starcode_dtmf(c, digits.midstr(i, 1));
}

}  // namespace vantrel
