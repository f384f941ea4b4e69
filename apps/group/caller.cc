// Calls the system places itself: creating and ringing them, the answer,
// the prompt, the keys, the time-out and failed legs.
#include "apps/group/caller.h"

#include <limits>
#include <set>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/prompts.h"
#include "apps/group/conference.h"
#include "apps/group/internal/lookups.h"
#include "apps/voicemail/email_list.h"
#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/failover.h"
#include "routing/outbound/number_forms.h"
#include "routing/outbound/place_call.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

constexpr int caller_first_preference = std::numeric_limits<int>::min();

void caller_log(caller const& c, int level, str const& message) {
  call_log(log_app, level, caller_domain(c), message);
}

str caller_bool_text(bool b) { return b ? str("true") : str("false"); }

str caller_ring_melody(char const* type) {
  return call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::ring_melody_of_type,
                   str(type));
}

// The legs of the call object, in row order.
std::vector<int> caller_legs(int call) {
  std::vector<int> out;
  for (int leg : tables::legs.search("ref", decimal_text(call), table_max_row_id, 0, false)) {
    out.push_back(leg);
  }
  return out;
}

// The local time of the account as "h:m".
time_date_struct caller_local_time(int account) {
  return get_localtime3(static_cast<int64_t>(call_time_now().get_time()),
                        get_user_timezone(account));
}

int caller_hang_up_busy(caller& c) {
  hangup_call(c.call, 486, "Busy Here");
  return 0;
}

int caller_start_kind(caller& c, char const* kind, str const& number, int timeout, bool intercom) {
  c.kind = kind;
  c.timeout = timeout;
  c.number = number;
  if (caller_dial(c, number, intercom) == 1) return 1;
  return caller_hang_up_busy(c);
}

// The cell phone of the rung account; 0 when it has none or the call
// could not be placed.
int caller_ring_cell_phone(caller& c, int rung) {
  std::set<int> const cells =
      tables::cells.search("user", decimal_text(rung), table_max_row_id, 0, false);
  if (cells.empty()) return 0;
  int leg = 0;
  if (place_outbound_call(leg, c.call, c.leg, c.account, tables::cells.get(*cells.begin(), "number"),
                          caller_first_preference, 1) != placed ||
      leg == 0) {
    return 0;
  }
  tables::legs.set(leg, "ext", decimal_text(rung), true);
  return 1;
}

// The party that answered gets the call: the call routed on to the
// destination of a click-to-dial call.
void caller_route_to_destination(caller& c) {
  set_call_state(c.call, "idle");
  str const destination = make_domain_uri(c.field5, get_user_domain(c.account)).serialize();
  caller_swap_from_to(c);
  int const call = c.call;
  c.call = 0;
  route_call_to_account(c.account, dial_plan_of_account(c.account), call, destination, str());
}

void caller_snooze(caller const& c) {
  time_date_struct const now = caller_local_time(c.account);
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, c.account, str("wakeup"),
            snooze_time(now.hour, now.minute));
}

void caller_hand_over_to_extcall(caller& c) {
  int const call = c.call;
  group_set_cobj_account(call, c.field5.to_int(), "extcall");
  tables::cobjs.set(call, "i1", get_user_name(c.field4.to_int()), true);
  c.call = 0;
  call_hook(call_application_hook, &call_application_hooks::extcall_answer, call, 0);
}

}  // namespace

// ---- the call object --------------------------------------------------------------------

caller::caller(int call_object, int leg_row) : call(call_object), leg(leg_row) {
  table& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(call, "leg").to_int();
  dialog = tables::legs.get(leg, "id");
  static char const* const columns[] = {"is", "i1", "i2", "i3", "i4", "i5", "i6"};
  for (int i = 0; i < 7; ++i) loaded_[i] = cobjs.get(call, columns[i]);
  kind = loaded_[0];
  account = loaded_[1].to_int();
  timeout = loaded_[2].to_int();
  number = loaded_[3];
  field4 = loaded_[4];
  field5 = loaded_[5];
  swap = loaded_[6] == "true";
}

caller::~caller() {
  if (call == 0 || !tables::cobjs.has_row(call)) return;
  str const values[] = {kind,   decimal_text(account), decimal_text(timeout), number,
                        field4, field5,                caller_bool_text(swap)};
  static char const* const columns[] = {"is", "i1", "i2", "i3", "i4", "i5", "i6"};
  bool changed = false;
  for (int i = 0; i < 7; ++i) {
    if (values[i] == loaded_[i]) continue;
    tables::cobjs.set(call, columns[i], values[i]);
    changed = true;
  }
  if (changed) tables::cobjs.write_row(call, true);
}

int caller_domain(caller const& c) { return tables::cobjs.get(c.call, "domain").to_int(); }

void caller_swap_from_to(caller const& c) {
  str const from = tables::cobjs.get(c.call, "from");
  tables::cobjs.set(c.call, "from", tables::cobjs.get(c.call, "to"));
  tables::cobjs.set(c.call, "to", from);
}

int create_caller_cobj(int account, str const& from, str const& to) {
  int const domain = get_user_domain(account);
  table& cobjs = tables::cobjs;
  int const call = cobjs.create_row(false);
  if (call == 0) return 0;
  cobjs.set(call, "i1", decimal_text(account));
  cobjs.set(call, "domain", decimal_text(domain));
  cobjs.set(call, "lang",
            call_hook(call_admin_hook, &call_admin_hooks::account_audio_language, account, domain));
  cobjs.set(call, "from", from);
  cobjs.set(call, "to", to, true);
  group_set_cobj_account(call, 0, "caller");
  set_call_state(call, "idle");
  return call;
}

// ---- starting -----------------------------------------------------------------------------

int caller_start_camp(caller& c, str const& number, bool swap_parties, int timeout) {
  c.swap = swap_parties;
  return caller_start_kind(c, "camp", number, timeout, false);
}

int caller_start_mwi(caller& c, str const& number, int timeout) {
  return caller_start_kind(c, "mwi", number, timeout, false);
}

int caller_start_c2d(caller& c, str const& number, str const& destination, int timeout) {
  c.field5 = destination;
  if (caller_start_kind(c, "c2d", number, timeout, false)) return 1;
  caller_log(c, 5, "c2d: create call failed");
  return 0;
}

int caller_start_c2d2(caller& c, str const& number, str const& destination, int timeout) {
  c.field5 = destination;
  if (caller_start_kind(c, "c2d2", number, timeout, true)) return 1;
  caller_log(c, 5, "c2d2: create call failed");
  return 0;
}

int caller_start_wakeup(caller& c, str const& number, str const& name, int timeout) {
  c.field5 = name;
  return caller_start_kind(c, "wakeup", number, timeout, false);
}

int caller_start_callback(caller& c, str const& number, str const& card, str const& account,
                          int timeout) {
  c.field4 = account;
  c.field5 = card;
  return caller_start_kind(c, "cb", number, timeout, false);
}

int caller_start_join_conference(caller& c, str const& number, str const& moderator,
                                 str const& schedule, int timeout) {
  c.field4 = schedule;
  c.field5 = moderator;
  return caller_start_kind(c, "jc", number, timeout, false);
}

int caller_dial(caller& c, str const& number, bool intercom) {
  int const domain = get_user_domain(c.account);
  int const rung = group_find_account(domain, number);
  tables::cobjs.set(c.call, "dialplan", decimal_text(dial_plan_of_account(c.account)), true);
  if (rung == 0) {
    int leg = 0;
    if (place_outbound_call(leg, c.call, c.leg, c.account, number, caller_first_preference, 0) !=
        placed) {
      return 0;
    }
    set_call_phase(c.call, "dr");
    return 1;
  }
  // The phones and the cell phone are those of the party being rung: for a
  // camp-on callback or a conference call-out that is not the account the
  // call is placed for.
  std::set<int> const registrations = get_user_registrations(get_cfr_account(rung), str());
  bool const cell = group_extension_value(rung, "cell_c2d") == "true";
  if (registrations.empty() && !cell) return 0;
  if (!account_has_free_line(rung, 1, 0)) return 0;
  str from = tables::cobjs.get(c.call, "from");
  str to = tables::cobjs.get(c.call, "to");
  if (c.kind != "jc") std::swap(from, to);
  str const picture =
      call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::expand_picture_tokens,
                group_extension_value(c.account, "picture"));
  if (!registrations.empty()) {
    for (int leg : call_registrations(registrations, c.call, c.leg, from, to, rung, 0,
                                      caller_ring_melody(intercom ? "intercom" : "internal"), picture)) {
      tables::legs.set(leg, "inbound", "true", true);
    }
  }
  if (cell && !caller_ring_cell_phone(c, rung)) return 0;
  set_call_phase(c.call, "dr");
  return 1;
}

// ---- starters of other folders ----------------------------------------------------------

int start_camp_callback(int target, str const& from, str const& to, str const& destination) {
  int const call = create_caller_cobj(target, from, to);
  if (call == 0) return 0;
  caller c(call, 0);
  return caller_start_camp(c, destination, true, 30);
}

int start_mwi_callout(int account, str const& from, str const& to, str const& number,
                      int timeout) {
  int const call = create_caller_cobj(account, from, to);
  if (call == 0) return 0;
  caller c(call, 0);
  return caller_start_mwi(c, number, timeout);
}

// ---- prompts and keys ----------------------------------------------------------------------

str caller_prompts(caller const& c) {
  if (c.kind == "camp") {
    return str_format("$a/aa_extension.wav %s $a/aa_now_available.wav space50",
                      str::arg_str(say_digits(get_user_name(c.account))));
  }
  if (c.kind == "mwi") return "$a/mb_your_mailbox.wav space50";
  if (c.kind == "c2d") {
    return str_format("$a/aa_clickdial.wav %s $a/bi_press_1.wav space50",
                      str::arg_str(say_phone_number(c.field5)));
  }
  if (c.kind == "jc") return "$a/co_welcome_conference.wav $a/co_join.wav space50";
  if (c.kind == "cb") return "space20";
  if (c.kind == "wakeup") {
    time_date_struct const now = caller_local_time(c.account);
    str const time =
        str_format("%d:%d", str::arg_int(now.hour), str::arg_int(now.minute));
    return str_format(
        "$a/wk_call.wav space10 $a/wk_curr_time.wav %s space10 $a/wk_snooze.wav %s space50",
        str::arg_str(say_time(time, tables::cobjs.get(c.call, "lang"))),
        str::arg_str(press_digit_prompt(1)));
  }
  return str();
}

str snooze_time(int hour, int minute) {
  minute += 5;
  if (minute > 59) {
    minute -= 60;
    hour++;
  }
  if (hour > 23) hour = 0;
  return str_format("%d:%d", str::arg_int(hour), str::arg_int(minute));
}

void send_wakeup_failure_email(int call, int leg, str const& reason) {
  (void)call;
  send_wakeup_failure_notice(tables::legs.get(leg, "ext").to_int(), reason);
}

void send_wakeup_failure_notice(int account, str const& reason) {
  if (account == 0 || !group_is_extension(account)) return;
  str const address = group_extension_value(account, "wakeup_fail_email");
  if (address.empty()) return;
  send_text_email(address,
                  str_format("Wakeup service: %s did not answer the wakeup call.",
                             str::arg_str(get_user_address(account))),
                  str_format("Reason %s\n. Please send someone to the guest room and wake them up!",
                             str::arg_str(reason)),
                  str());
}

// ---- events --------------------------------------------------------------------------------

void caller_success_response(int call, dialog_response_input const& event) {
  caller c(call, 0);
  int const leg = leg_of_dialog(event.call_id);
  if (leg == 0) return;
  c.leg = leg;
  c.dialog = event.call_id;
  tables::cobjs.set(call, "leg", decimal_text(leg), true);
  for (int other : caller_legs(call)) {
    if (other == leg) continue;
    post_set_dialog_state(other, tables::legs.get(other, "id"), str(), 0, 0, 0, str(), 1487,
                          "Request Terminated", str(), 0);
  }
  post_set_dialog_timeout(c.dialog, decimal_text(c.timeout * 1000), c.kind, str());
  if (c.kind == "c2d2") {
    caller_route_to_destination(c);
    return;
  }
  set_call_state(call, "connected");
  set_call_phase(call, "dw");
  post_set_dialog_state(leg, c.dialog, caller_prompts(c), 1, c.kind == "cb" ? 1 : 0, 0, str(),
                        200, "Ok", str(), 0);
}

void caller_failure_response(int call, int code, dialog_response_input const& event,
                             str const& redirect) {
  (void)redirect;
  caller c(call, 0);
  int const leg = leg_of_dialog(event.call_id);
  if (leg == 0) return;
  table& legs = tables::legs;
  int const trunk = legs.get(leg, "trunk").to_int();
  if (trunk != 0) {
    str const number = legs.get(leg, "number");
    if (failover_applies(trunk, code, number)) {
      int next = 0;
      int const cell = !legs.get(leg, "cell_leg").empty();
      if (place_outbound_call(next, call, leg, c.account, number, legs.get(leg, "prio").to_int(),
                              cell) == placed &&
          next != 0) {
        if (!legs.get(leg, "ext").empty()) legs.set(next, "ext", legs.get(leg, "ext"), true);
        return;
      }
    }
  }
  if (caller_legs(call).size() != 1) return;
  caller_log(c, 6, "Caller: Called party rejected or did not press any DTMF after connecting");
  if (c.kind == "wakeup") send_wakeup_failure_email(call, leg, "error");
  hangup_call(call, 486, "Busy Here");
}

void caller_dtmf(int call, str const& digits) {
  caller c(call, 0);
  if (digits.length() != 1) {
    caller_log(c, 0, str_format("Caller: Received unknown DTMF %s", str::arg_str(digits)));
    return;
  }
  post_clear_dialog_timeout(c.dialog);
  bool const one = digits == "1";
  if (c.kind == "camp" && one) {
    group_set_cobj_account(call, 0, "attendant");
    if (c.swap) caller_swap_from_to(c);
    str const name = get_user_name(c.account);
    c.call = 0;
    attendant a(call, 0);
    attendant_restart(a, name, 0);
  } else if (c.kind == "camp" && digits == "2") {
    hangup_call(call, 486, "Busy Here");
  } else if (c.kind == "mwi" && one) {
    group_set_cobj_account(call, c.account, "mailbox");
    call_hook(call_voicemail_hook, &call_voicemail_hooks::set_diversion, call, c.account,
              str("follow-me"));
    c.call = 0;
    call_hook(call_application_hook, &call_application_hooks::mailbox_start, call, 1, str());
  } else if (c.kind == "c2d" && one) {
    caller_route_to_destination(c);
  } else if (c.kind == "jc" && one) {
    // The call joins the booking's room; the moderator stays `i1`.
    int const booking = c.field4.to_int();
    int const room = booking > 0 && tables::schedules.has_row(booking)
                         ? tables::schedules.get(booking, "id").to_int()
                         : c.account;
    group_set_cobj_account(call, room, "conference");
    str const schedule = c.field4;
    str const called = c.number;
    c.call = 0;
    conference_add_called_member(call, room, called, schedule);
  } else if (c.kind == "wakeup" && one) {
    caller_snooze(c);
    hangup_call(call, 486, "Busy Here");
  } else if (c.kind == "cb") {
    caller_hand_over_to_extcall(c);
  }
}

void caller_timeout(int call, str const& name, str const& arg, int leg) {
  (void)name;
  (void)arg;
  caller c(call, 0);
  caller_log(c, 6, "Caller: No answer from called party, hanging up");
  if (c.kind == "wakeup") send_wakeup_failure_email(call, leg, "timeout");
  hangup_call(call, 486, "Busy Here");
}

void caller_prompt_end(int call) {
  caller c(call, 0);
  if (c.kind == "cb") caller_hand_over_to_extcall(c);
}

int caller_hold(int call) {
  (void)call;
  return 0;
}

}  // namespace vantrel
