// Cell phones and intercom.

#include "apps/attendant/cell_phones.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/direct_dial.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/states.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/wildcard.h"
#include "routing/outbound/place_call.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

str cell_setting(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

// The account of the cell row whose number equals `number` and that lies
// in the domain; 0 for none.
int owner_in_domain(int domain, str const& number) {
  for (int row : tables::cells.search("number", number, table_max_row_id, 0, false)) {
    int const account = tables::cells.get(row, "user").to_int();
    if (account != 0 && get_user_domain(account) == domain) return account;
  }
  return 0;
}

// The steps the cell-phone and intercom star codes share: the call starts
// over towards the named extension. False when there is no such account
// (the caller then hears not_existing).
bool start_over(attendant& a, str const& extension) {
  hangup_other_legs(a.cobj, a.leg, 486, str("Busy Here"));
  if (!a.call_id.empty()) post_clear_dialog_timeout(a.call_id);
  set_call_state(a.cobj, str("idle"));
  a.target_text = extension;
  a.external_number = str();
  a.recorded_name = str();
  a.candidates = str();
  a.key_text = str();
  a.origin = str();
  a.loop_count = 0;
  a.target_account = call_hook(accounts_hook, &accounts_hooks::find_account, a.domain, extension);
  if (a.target_account == 0) {
    attendant_set_state(a, str("not_existing"));
    return false;
  }
  return true;
}

// At the line limit or in do-not-disturb for the caller: the busy outcome.
bool target_refuses(attendant& a) {
  if (!account_has_free_line(a.target_account, 1, 1)) {
    call_log(log_app, 5, a.domain,
             str_format("Extension %s has already maximum number of calls",
                        str::arg_str(a.target_text)));
    attendant_busy(a);
    return true;
  }
  if (extension_in_dnd(a.target_account, tables::legs.get(a.leg, "ext").to_int())) {
    attendant_busy(a);
    return true;
  }
  return false;
}

}  // namespace

str ring_melody_of_type(char const* type) {
  return call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::ring_melody_of_type,
                   str(type));
}

bool attendant_cell_phones_ring(attendant const& a, std::set<int>& cells, str& delay) {
  int const target = a.target_account;
  cells.clear();
  for (int row : tables::cells.search("user", decimal_text(target), table_max_row_id, 0, false)) {
    cells.insert(row);
  }
  delay = cell_setting(target, "cell_time");
  call_log(log_app, 8, a.domain,
           str_format("Attendant: %d cell phones of account %d, delay \"%s\"",
                      str::arg_int(static_cast<int>(cells.size())), str::arg_int(target),
                      str::arg_str(delay)));
  if (cells.empty() || delay.empty()) return false;
  str const number = attendant_caller_number(a);
  if (!number.empty() && find_cell_phone_owner(a.domain, number) == target) {
    call_log(log_app, 7, a.domain,
             str_format("Attendant: %s is calling its own extension %s. Provide PVA",
                        str::arg_str(number), str::arg_str(get_user_address(target))));
    return true;
  }
  return cell_phone_included(target, number);
}

bool matches_any_pattern(str const& text, str const& patterns) {
  for (int i = 0;; ++i) {
    str const pattern = attendant_word(patterns, i);
    if (pattern.empty()) return false;
    if (wildcard_match(text, pattern)) return true;
  }
}

bool cell_phone_included(int extension, str const& number) {
  if (matches_any_pattern(number, cell_setting(extension, "cell_never"))) return false;
  if (matches_any_pattern(number, cell_setting(extension, "cell_always"))) return true;
  str const night = cell_setting(extension, "cell_night");
  if (night == "specify") {
    return call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::office_hours_cover_now,
                     extension) == 0;
  }
  if (!night.empty() && night.is_number()) {
    return call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::srvflag_state,
                     night.to_int()) == "false";
  }
  return true;
}

int find_cell_phone_owner(int domain, str const& number) {
  if (number.empty()) return 0;
  int const exact = owner_in_domain(domain, number);
  if (exact != 0) return exact;
  if (tables::domains.get(domain, "seven_digits") != "true") return 0;
  str const tail = number.length() > 7 ? number.rightstr(7) : number;
  return owner_in_domain(domain, tail);
}

int attendant_call_cell_phone(attendant& a, str const& number) {
  a.external_number = number;
  int leg = 0;
  int const result =
      place_outbound_call(leg, a.cobj, a.leg, a.target_account, number, 0, 1);
  if (result != placed) {
    call_log(log_app, 5, a.domain,
             str_format("Attendant: cell phone %s of account %d could not be called (%d)",
                        str::arg_str(number), str::arg_int(a.target_account),
                        str::arg_int(result)));
    return 0;
  }
  if (leg != 0) {
    tables::legs.set(leg, "ext", decimal_text(a.target_account), true);
    if (a.state.empty()) attendant_set_state(a, str("noise"));
  }
  call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, a.target_account);
  return 1;
}

int cell_phone_caller_assistant(attendant& a) {
  table& legs = tables::legs;
  if (!legs.get(a.leg, "ext").empty()) return 0;
  str const number = attendant_caller_number(a);
  if (number.empty()) return 0;
  int const owner = find_cell_phone_owner(a.domain, number);
  if (owner == 0) return 0;
  a.target_account = owner;
  if (cell_setting(owner, "mb_pin").empty()) return 0;
  if (tables::cobjs.get(a.cobj, "lang").empty()) {
    tables::cobjs.set(a.cobj, "lang",
                      call_hook(attendant_neighbour_hook,
                                &attendant_neighbour_hooks::account_web_language, owner),
                      true);
  }
  str const address = get_user_address(owner);
  if (cell_setting(owner, "no_vpa") == "true") {
    call_log(log_app, 7, a.domain,
             str_format("Received call from cell phone %s, but VPA is turned off for extension %s",
                        str::arg_str(number), str::arg_str(address)));
    return 0;
  }
  legs.set(a.leg, "ext", decimal_text(owner));
  legs.set(a.leg, "cell_leg", "confirmed", true);
  attendant_arm_hangup_timeout(a);
  set_call_state(a.cobj, str("connected"));
  call_log(log_app, 7, a.domain,
           str_format("Received call from cell phone %s, extension %s", str::arg_str(number),
                      str::arg_str(address)));
  str const code = tables::domains.get(a.domain, "code_cm");
  if (code.empty()) return 0;
  // The caller number is all that identifies the owner here, and anyone can
  // send any number: the owner's mailbox PIN is spared only where the
  // domain trusts caller numbers.
  int const trusted = tables::domains.get(a.domain, "trust_callerid") == "true" ? 1 : 0;
  int const call = a.cobj;
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, owner,
            str("starcode"));
  call_hook(call_application_hook, &call_application_hooks::starcode_execute, call, code, trusted);
  tables::cobjs.set(call, "i3", decimal_text(a.account), true);
  a.cobj = 0;
  return 1;
}

void attendant_call_cell_phones(attendant& a, str const& extension) {
  if (!start_over(a, extension)) return;
  tables::cobjs.set(a.cobj, "to", get_user_from_header(a.target_account, str()), true);
  post_set_dialog_cid(a.call_id, tables::cobjs.get(a.cobj, "to"),
                      tables::cobjs.get(a.cobj, "from"), 0);
  if (target_refuses(a)) return;
  std::set<int> const rows = tables::cells.search("user", decimal_text(a.target_account),
                                                  table_max_row_id, 0, false);
  if (rows.empty()) {
    attendant_unavailable(a);
    return;
  }
  for (int row : rows) attendant_call_cell_phone(a, tables::cells.get(row, "number"));
}

void attendant_intercom(attendant& a, str const& extension) {
  if (!start_over(a, extension)) return;
  if (target_refuses(a)) return;
  int const receiver = get_cfr_account(a.target_account);
  std::set<int> const registrations = get_user_registrations(receiver, str());
  if (registrations.empty()) {
    attendant_unavailable(a);
    return;
  }
  table& cobjs = tables::cobjs;
  str const to = get_user_from_header(a.target_account, cobjs.get(a.cobj, "to"));
  cobjs.set(a.cobj, "to", to, true);
  bool const secure = tables::legs.get(a.leg, "sec") == "true";
  int const caller_ext = tables::legs.get(a.leg, "ext").to_int();
  str picture;
  if (caller_ext != 0) {
    picture = cell_setting(caller_ext, "picture");
    if (!picture.empty()) {
      picture = call_hook(attendant_neighbour_hook,
                          &attendant_neighbour_hooks::expand_picture_tokens, picture);
    }
  }
  str melody;
  if (registrations.size() == 1) {
    melody = ring_melody_of_type("intercom");
  } else {
    str const internal = ring_melody_of_type("internal");
    melody = cell_setting(receiver, "melody");
    if (melody.empty()) melody = internal;
    if (melody == internal) {
      call_log(log_app, 7, a.domain,
               str_format("Extension %s has more than 1 regs, not performing intercom",
                          str::arg_str(extension)));
    }
  }
  (void)call_registrations(registrations, a.cobj, a.leg, cobjs.get(a.cobj, "from"), to,
                           a.target_account, secure,
                           melody, picture);
  attendant_set_state(a, str("noise"));
}

bool extension_reachable(int extension) {
  if (extension_in_dnd(extension, 0)) return false;
  if (get_user_registrations(get_cfr_account(extension), str()).empty()) return false;
  return account_has_free_line(extension, 1, 0) != 0;
}

}  // namespace vantrel
