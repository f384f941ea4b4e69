// Direct dial of an account and the outcomes of an attempt.

#include "apps/attendant/direct_dial.h"

#include <set>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/camp_on.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/states.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/media_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/caller_identity.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

str extension_setting(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

int find_in_domain(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

void clear_caller_timers(attendant const& a) {
  if (!a.call_id.empty()) post_clear_dialog_timeout(a.call_id);
}

// Ends a call object that direct dial handed to nobody: the caller hears 404
// instead of silence, and the log names the account and its type.
void no_application(attendant& a, int call, str const& type) {
  call_log(log_app, 4, a.domain, [&] {
    return str_format("Call %d: account %s of type %s has no application", str::arg_int(call),
                      str::arg_str(get_user_name(a.target_account)), str::arg_str(type));
  });
  set_call_state(call, str("idle"));
  hangup_call(call, 404, str("Not Found"));
}

template <class... parameters, class... arguments>
void start_application(attendant& a, int call, str const& type,
                       void (*call_application_hooks::*entry)(parameters...),
                       arguments&&... args) {
  if (!hook_present(call_application_hook, entry)) {
    no_application(a, call, type);
    return;
  }
  call_hook(call_application_hook, entry, std::forward<arguments>(args)...);
}

// Step 22: an account of another type gets its own application.
void hand_to_application(attendant& a, str const& type) {
  int const call = a.cobj;
  a.cobj = 0;
  if (domain_uses_canonical_headers(a.domain)) {
    tables::cobjs.set(call, "to", get_user_from_header(a.target_account, str()), true);
  }
  auto own = [&](char const* cobj_type) {
    call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, a.target_account,
              str(cobj_type));
  };
  using h = call_application_hooks;
  if (type == "attendants") {
    own("attendant");
    attendant second(call, 0);
    attendant_restart(second, str(), 1);
  } else if (type == "callingcards") {
    own("extcall");
    start_application(a, call, type, &h::extcall_route, call, str());
  } else if (type == "hunts") {
    own("hunt");
    start_application(a, call, type, &h::hunt_new_call, call);
  } else if (type == "conferences") {
    own("conference");
    start_application(a, call, type, &h::conference_new_call, call);
  } else if (type == "orbits") {
    own("orbit");
    start_application(a, call, type, &h::orbit_new_call, call);
  } else if (type == "hoots") {
    own("hoot");
    start_application(a, call, type, &h::hoot_new_call, call);
  } else if (type == "acds") {
    own("acd");
    start_application(a, call, type, &h::acd_new_call, call);
  } else if (type == "srvflags") {
    own("srvflag");
    start_application(a, call, type, &h::srvflag_new_call, call);
  } else if (type == "ivrnodes") {
    own("ivrnode");
    start_application(a, call, type, &h::ivrnode_new_call, call, str());
  } else {
    no_application(a, call, type);
  }
}

// The melody the ringing extension's phones play: its own `melody`, else
// the catalogue's tone for callers of the system (an extension) or from
// outside.
str ring_melody(int ringing_account, int caller_ext) {
  str const melody = extension_setting(ringing_account, "melody");
  if (!melody.empty()) return melody;
  return ring_melody_of_type(caller_ext != 0 ? "internal" : "external");
}

str picture_of(int account) {
  str const picture = extension_setting(account, "picture");
  if (picture.empty()) return picture;
  return call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::expand_picture_tokens,
                   picture);
}

void delete_callbacks(int from, int to) {
  tables::autocallback.delete_rows2(str("fuser"), decimal_text(from), str("tuser"),
                                    decimal_text(to));
}

// Legs of the table `legs` that belong to the account.
int target_legs(int account) {
  if (account == 0) return 0;
  return tables::legs.count("ext", decimal_text(account));
}

// "mailbox" (else "noanswer") and "extension" while the target rings; a
// delay of mailbox_never arms nothing.
void arm_ringing_timers(attendant& a, int mailbox_delay, int noanswer_delay, int extension_delay) {
  if (mailbox_delay != mailbox_never) {
    attendant_set_timeout(a, mailbox_delay, str("mailbox"));
  } else if (noanswer_delay != mailbox_never) {
    attendant_set_timeout(a, noanswer_delay, str("noanswer"));
  }
  if (extension_delay != mailbox_never) attendant_set_timeout(a, extension_delay, str("extension"));
}

bool camp_on_offer(attendant const& a) {
  return camp_on_allowed(a.cobj, a.leg, a.domain, a.target_account);
}

}  // namespace

str attendant_destination(attendant const& a, char const* column) {
  return call_hook(web_hook, &web_hooks::clean_phone_number, a.domain,
                   extension_setting(a.target_account, column));
}

bool is_anonymous_caller(str const& number) {
  return number.find("anonymous") >= 0 || number.find("Anonymous") >= 0;
}

bool domain_uses_canonical_headers(int domain) {
  return tables::domains.get(domain, "canon") != "false";
}

bool is_callers_own_extension(attendant const& a, str const& text) {
  int const caller = tables::legs.get(a.leg, "ext").to_int();
  if (caller == 0 || text.empty()) return false;
  return find_in_domain(a.domain, text) == caller;
}

void attendant_stop_fax_detection(attendant const& a) {
  if (a.attendant_row != 0 && !a.call_id.empty()) post_fax_detection(a.call_id, false);
}

void attendant_hangup_busy(attendant& a) { hangup_call(a.cobj, 486, str("Busy Here")); }

void attendant_ask_name(attendant& a) { attendant_set_state(a, str("ask1")); }

void attendant_note_missed_call(attendant& a) {
  if (a.target_account == 0) return;
  call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::email_missed_call,
            a.target_account, a.cobj);
  tables::cobjs.set(a.cobj, "tr", str("missed"), true);
}

void attendant_transfer_back(attendant& a) {
  int const account = find_in_domain(a.domain, a.origin);
  if (!call_hook(accounts_hook, &accounts_hooks::is_extension, account)) return;
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, a.cobj, 0,
            str("attendant"));
  str const origin = a.origin;
  attendant_restart(a, origin, 0);
}

void attendant_fail(attendant& a, str const& state, int code, str const& reason) {
  if (!a.origin.empty()) {
    attendant_transfer_back(a);
    return;
  }
  hangup_other_legs(a.cobj, 0, 486, str("Busy Here"));
  if (a.attendant_row != 0) {
    attendant_set_state(a, state);
    return;
  }
  str const call_state = tables::cobjs.get(a.cobj, "state");
  if (call_state == "connected" || call_state == "onhold" || call_state == "holding") {
    attendant_set_state(a, state);
    return;
  }
  hangup_call(a.cobj, code, reason);
}

void attendant_to_mailbox(attendant& a, str const& reason, int selection) {
  if (!a.origin.empty()) {
    attendant_transfer_back(a);
    return;
  }
  int const call = a.cobj;
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, a.target_account,
            str("mailbox"));
  call_hook(call_voicemail_hook, &call_voicemail_hooks::set_diversion, call, a.target_account,
            reason);
  a.cobj = 0;
  call_hook(call_application_hook, &call_application_hooks::mailbox_start, call, 0,
            selection != 0 ? decimal_text(selection) : str());
}

void attendant_redirect(attendant& a, str const& destination, str const& reason) {
  if (check_redirection_loop(a.cobj)) {
    hangup_call(a.cobj, 482, str("Loop Detected"));
    return;
  }
  clear_caller_timers(a);
  int const account = find_in_domain(a.domain, destination);
  if (account != 0 && account == a.target_account) {
    call_log(log_app, 3, a.domain, str("Cannot redirect to myself"));
    attendant_unavailable(a);
    return;
  }
  if ((a.state == "ringing" || a.state == "ring_regirect") && account == 0) {
    call_log(log_app, 5, a.domain, [&] {
      return str_format("Attendant: Redirecting to external number %s", str::arg_str(destination));
    });
    a.external_number = destination;
    attendant_set_state(a, str("redirecting"));
    return;
  }
  call_log(log_app, 5, a.domain,
           [&] { return str_format("Attendant: Redirect to %s", str::arg_str(destination)); });
  str const uri =
      call_hook(call_routing_hook, &call_routing_hooks::make_domain_uri, destination, a.domain);
  attendant_stop_fax_detection(a);
  if (!reason.empty()) {
    call_hook(call_voicemail_hook, &call_voicemail_hooks::set_diversion, a.cobj, a.target_account,
              reason);
  }
  int const call = a.cobj;
  a.cobj = 0;
  route_call_to_account(a.target_account, dial_plan_of_account(a.target_account), call, uri,
                        str());
}

void attendant_unavailable(attendant& a) {
  clear_caller_timers(a);
  str const cfa = attendant_destination(a, "cfa");
  if (!cfa.empty() && !is_callers_own_extension(a, cfa)) {
    attendant_redirect(a, cfa, str("unknown"));
    return;
  }
  if (target_legs(a.target_account) > 0 && camp_on_offer(a)) {
    set_call_state(a.cobj, str("connected"));
    attendant_set_state(a, str("ask_cb2"));
    return;
  }
  if (call_hook(accounts_hook, &accounts_hooks::is_extension, a.target_account) &&
      extension_setting(a.target_account, "mb_enable") != "false" &&
      extension_setting(a.target_account, "euse") != "none") {
    attendant_to_mailbox(a, str("unavailable"), 0);
    return;
  }
  attendant_note_missed_call(a);
  call_log(log_sip, 3, a.domain, str("Busy: Not accepting this call"));
  attendant_fail(a, str("busy"), 480, str("Temporarily Unavailable"));
}

void attendant_busy(attendant& a) {
  clear_caller_timers(a);
  str const cfb = attendant_destination(a, "cfb");
  if (!cfb.empty() && !is_callers_own_extension(a, cfb)) {
    if (cfb.to_lower() == "busy") {
      attendant_fail(a, str("busy"), 486, str("Busy Here"));
    } else {
      attendant_redirect(a, cfb, str("user-busy"));
    }
    return;
  }
  if (target_legs(a.target_account) > 0 && camp_on_offer(a)) {
    set_call_state(a.cobj, str("connected"));
    attendant_set_state(a, str("ask_cb"));
    return;
  }
  attendant_note_missed_call(a);
  if (mailbox_enabled(a.target_account)) {
    attendant_to_mailbox(a, str("user-busy"), 0);
  } else {
    attendant_fail(a, str("busy"), 486, str("Busy Here"));
  }
}

void attendant_reject_anonymous(attendant& a) {
  attendant_note_missed_call(a);
  str const cfb = attendant_destination(a, "cfb");
  if (!cfb.empty() && !is_callers_own_extension(a, cfb)) {
    attendant_redirect(a, cfb, str("user-busy"));
  } else {
    attendant_set_state(a, str("blocked"));
  }
}

void attendant_dial_name_target(attendant& a, str const& text) {
  a.target_account = find_in_domain(a.domain, text);
  if (a.target_account == 0) {
    str number;
    int const owner =
        call_hook(call_voicemail_hook, &call_voicemail_hooks::match_mailbox_prefix, a.domain,
                  text, number);
    if (owner != 0) {
      a.target_account = owner;
      attendant_to_mailbox(a, str("unconditional"), number.to_int());
      return;
    }
  }
  attendant_direct_dial(a);
}

void attendant_direct_dial(attendant& a) {
  attendant_stop_fax_detection(a);
  if (a.target_account == 0) {
    attendant_set_state(a, str("not_existing"));
    return;
  }
  int const target = a.target_account;
  str const type = tables::users.get(target, "type");
  if (type != "extensions") {
    hand_to_application(a, type);
    return;
  }
  table& cobjs = tables::cobjs;
  cobjs.set(a.cobj, "dialplan", decimal_text(dial_plan_of_account(target)), true);
  tables::legs.set(a.leg, "pic", picture_of(target), true);
  int const caller_ext = tables::legs.get(a.leg, "ext").to_int();
  if (tables::domains.get(a.domain, "mailbox_call") != "false" && caller_ext == target) {
    call_hook(call_features_hook, &call_features_hooks::set_cobj_account, a.cobj, target,
              str("mailbox"));
    attendant_to_mailbox(a, str("unconditional"), 0);
    return;
  }
  cobjs.set(a.cobj, "ia", decimal_text(target), true);
  str const cfn = attendant_destination(a, "cfn");
  int const mailbox_delay = mailbox_timeout(target);
  int const extension_delay = cfn.empty() ? mailbox_never : cfn_timeout(target);
  int const noanswer_delay = cfn.empty() ? cfn_timeout(target) : mailbox_never;
  if (extension_in_dnd(target, caller_ext)) {
    attendant_busy(a);
    return;
  }
  str const cfa = attendant_destination(a, "cfa");
  if (!cfa.empty() && !is_callers_own_extension(a, cfa)) {
    attendant_redirect(a, cfa, str("unconditional"));
    return;
  }
  std::set<int> cells;
  str cell_delay_text;
  bool const cells_ring = attendant_cell_phones_ring(a, cells, cell_delay_text);
  int const cell_delay = cell_delay_text.to_int();
  int const ringing_account = get_cfr_account(target);
  std::set<int> const registrations = get_user_registrations(ringing_account, str());
  if (registrations.empty()) {
    str const cfd = attendant_destination(a, "cfd");
    if (!cfd.empty() && !is_callers_own_extension(a, cfd)) {
      attendant_redirect(a, cfd, str("out-of-service"));
      return;
    }
    if (!cells_ring) {
      attendant_unavailable(a);
      return;
    }
  }
  if (!account_has_free_line(target, 1, 0)) {
    attendant_busy(a);
    return;
  }
  str const from = cobjs.get(a.cobj, "from");
  str cmc;
  str const caller_from = find_caller_name(from, a.domain, target, cmc);
  if (!cmc.empty()) cobjs.set(a.cobj, "cmc", cmc, true);
  str const number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                               a.domain, attendant_uri_user(caller_from));
  str const list = caller_list_type(target, number, a.domain);
  if (list == "white") {
    call_log(log_app, 7, a.domain,
             [&] { return str_format("Caller %s is on white list", str::arg_str(number)); });
  } else if (list == "black") {
    call_log(log_app, 7, a.domain,
             [&] { return str_format("Caller %s is on black list", str::arg_str(number)); });
    call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::email_black_call, target,
              a.cobj, number);
    attendant_set_state(a, str("blocked"));
    return;
  }
  str const anonymous = extension_setting(target, "anonymous");
  int const call_leg = cobjs.get(a.cobj, "leg").to_int();
  if (anonymous == "all" && call_leg != 0 && !tables::legs.get(call_leg, "trunk").empty()) {
    attendant_ask_name(a);
    return;
  }
  bool const non_numeric =
      call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::is_non_numeric_caller,
                from) != 0;
  if (is_anonymous_caller(number) || non_numeric) {
    if (anonymous == "true") {
      attendant_reject_anonymous(a);
      return;
    }
    if (anonymous == "ask") {
      attendant_ask_name(a);
      return;
    }
    if (anonymous == "reject") {
      attendant_set_state(a, str("blocked"));
      return;
    }
  }
  // The phones ring first: the caller's own state is posted before the new
  // legs' StartDialogs (a relayed 180 needs it; the engine handles the first
  // StartDialog ahead of it and the state right after, in the same hold of
  // its lock), and the timers, the callback clean-up, the call state and
  // the call-return number follow them.
  attendant_set_state(a, str("noise"));
  str const to = get_user_from_header(target, cobjs.get(a.cobj, "to"));
  bool const secure = tables::legs.get(a.leg, "sec") == "true";
  str const caller_picture = caller_ext != 0 ? picture_of(caller_ext) : str();
  if (!registrations.empty()) {
    // The caller waits in "noise" and hears the first phone's ringing as
    // the ringing state plays it: when that is a 180, the engine relays it.
    (void)call_registrations(registrations, a.cobj, a.leg, caller_from, to, target, secure,
                             ring_melody(ringing_account, caller_ext), caller_picture,
                             use_180_ringing(a.leg) == 180);
  }
  arm_ringing_timers(a, mailbox_delay, noanswer_delay, extension_delay);
  bool const cells_usable = cells_ring && !cells.empty() && !cell_delay_text.empty();
  if (cells_usable && !registrations.empty() && cell_delay >= 1) {
    attendant_set_timeout(a, cell_delay, str("cell"));
  }
  if (caller_ext != 0) {
    delete_callbacks(caller_ext, target);
    delete_callbacks(target, caller_ext);
  }
  set_call_state(a.cobj, str("alerting"));
  if (!non_numeric) {
    call_hook(accounts_hook, &accounts_hooks::set_account_setting, target, str("call_return"),
              caller_from);
  }
  if (cells_usable && (registrations.empty() || cell_delay == 0)) {
    for (int row : cells) attendant_call_cell_phone(a, tables::cells.get(row, "number"));
  }
}

bool attendant_anonymous_intercept(attendant& a) {
  int const target = a.target_account;
  std::set<int> cells;
  str cell_delay_text;
  bool const cells_ring = attendant_cell_phones_ring(a, cells, cell_delay_text);
  int const ringing_account = get_cfr_account(target);
  std::set<int> const registrations = get_user_registrations(ringing_account, str());
  if (registrations.empty() && !cells_ring) {
    call_log(log_app, 5, a.domain, str("Attendant: Registration lost while anonymous call intercept"));
    attendant_unavailable(a);
    return false;
  }
  if (!account_has_free_line(target, 1, 0)) {
    call_log(log_app, 5, a.domain,
             str("Attendant: Extension has too many calls to complete anonymous intercept"));
    attendant_unavailable(a);
    return false;
  }
  str const cfn = attendant_destination(a, "cfn");
  int const cell_delay = cell_delay_text.to_int();
  arm_ringing_timers(a, mailbox_timeout(target), cfn.empty() ? cfn_timeout(target) : mailbox_never,
                     cfn.empty() ? mailbox_never : cfn_timeout(target));
  bool const cells_usable = cells_ring && !cells.empty() && !cell_delay_text.empty();
  if (cells_usable && !registrations.empty() && cell_delay > 0) {
    attendant_set_timeout(a, cell_delay, str("cell"));
  }
  set_call_state(a.cobj, str("alerting"));
  table const& cobjs = tables::cobjs;
  if (!registrations.empty()) {
    str const to = get_user_from_header(target, cobjs.get(a.cobj, "to"));
    bool const secure = tables::legs.get(a.leg, "sec") == "true";
    int const caller_ext = tables::legs.get(a.leg, "ext").to_int();
    str const caller_picture = caller_ext != 0 ? picture_of(caller_ext) : str();
    (void)call_registrations(registrations, a.cobj, a.leg, cobjs.get(a.cobj, "from"), to, target,
                             secure, ring_melody(ringing_account, caller_ext), caller_picture);
  }
  if (cells_usable && (registrations.empty() || cell_delay == 0)) {
    for (int row : cells) attendant_call_cell_phone(a, tables::cells.get(row, "number"));
  }
  attendant_set_state(a, str("ask3"));
  return true;
}

}  // namespace vantrel
