// Routing a call object to the account that owns its destination.

#include "call_control/routing.h"

#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/star_codes.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

int begins_with(str const& text, str const& prefix) {
  return !prefix.empty() && text.length() >= prefix.length() &&
         text.leftstr(prefix.length()) == prefix;
}

str code_of(int domain, char const* column) { return tables::domains.get(domain, column); }

str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

int is_extension(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account);
}

// The caller's leg takes the new remote identity.
void show_new_to(int call, int leg, str const& to) {
  post_set_dialog_cid(tables::legs.get(leg, "id"), to, tables::cobjs.get(call, "from"), 0);
}

// A name-addr for a number: display name and user the number, host the
// domain, scheme that of the caller's From.
str number_address(int call, int domain, str const& number) {
  str scheme = from_to_spec(tables::cobjs.get(call, "from")).addr_spec().get_scheme();
  if (scheme.empty()) scheme = "sip";
  from_to_spec address(sip_uri(scheme, number, get_domain_name(domain), str()));
  address.set_display_name(number);
  return address.format();
}

// The target of a speed-dial code: the caller's own entry, else the
// domain's shared one; its number, else its mobile.
str speed_dial_target(int domain, int caller, str const& code) {
  str const d = decimal_text(domain);
  str const own = decimal_text(caller);
  int personal = 0, shared = 0;
  for (int entry : tables::adrbook.search("speed", code, table_max_row_id, 0, false)) {
    if (tables::adrbook.get(entry, "domain") != d) continue;
    str const user = tables::adrbook.get(entry, "user");
    if (user == own && personal == 0) personal = entry;
    if (user.empty() && shared == 0) shared = entry;
  }
  int const row = personal != 0 ? personal : shared;
  if (row == 0) return str();
  str const number = tables::adrbook.get(row, "number");
  return number.empty() ? tables::adrbook.get(row, "mobile") : number;
}

void emergency_notice(int call, int caller, int domain, str const& number) {
  str const from_user = from_to_spec(tables::cobjs.get(call, "from")).addr_spec().get_user();
  str const date = format_date(static_cast<int64_t>(call_time_now().get_time()),
                               get_domain_timezone(domain));
  str const subject =
      str_format("%s is calling %s!", str::arg_str(from_user), str::arg_str(number));
  str const year = date.word(0, ' '), month = date.word(1, ' '), day = date.word(2, ' '),
            time = date.word(3, ' ');
  str const body = str_format("Account %s is calling the emergency number %s at %s/%s/%s %s",
                              str::arg_str(get_user_address(caller)), str::arg_str(number),
                              str::arg_str(year), str::arg_str(month), str::arg_str(day),
                              str::arg_str(time));
  call_hook(voicemail_hook, &voicemail_hooks::send_event_notification, domain,
            setting::email_emergency_call, subject, body, str());
}

// The account of a URI: the domain of its host, the account of its user in
// that domain's global form.
void account_of_uri(str const& uri_text, int& account, int& domain) {
  sip_uri const uri(uri_text);
  domain = call_hook(accounts_hook, &accounts_hooks::find_domain, uri.get_host());
  str const user = uri.get_user();
  str const global =
      call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain, user);
  account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, global);
}

void set_owner(int call, int account, char const* type) {
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, account, str(type));
}

// Hands the call to the application of the account's type.
void hand_to_account(int call, int account) {
  str const type = tables::users.get(account, "type");
  auto const& apps = call_application_hook;
  using a = call_application_hooks;
  if (type == "extensions") {
    set_owner(call, 0, "attendant");
    call_hook(apps, &a::attendant_new_call, call, account, 0);
  } else if (type == "attendants") {
    set_owner(call, account, "attendant");
    call_hook(apps, &a::attendant_new_call, call, 0, 1);
  } else if (type == "callingcards") {
    set_owner(call, account, "extcall");
    call_hook(apps, &a::extcall_route, call, str());
  } else if (type == "hunts") {
    set_owner(call, account, "hunt");
    call_hook(apps, &a::hunt_new_call, call);
  } else if (type == "conferences") {
    set_owner(call, account, "conference");
    call_hook(apps, &a::conference_new_call, call);
  } else if (type == "orbits") {
    set_owner(call, account, "orbit");
    call_hook(apps, &a::orbit_new_call, call);
  } else if (type == "hoots") {
    set_owner(call, account, "hoot");
    call_hook(apps, &a::hoot_new_call, call);
  } else if (type == "acds") {
    set_owner(call, account, "acd");
    call_hook(apps, &a::acd_new_call, call);
  } else if (type == "srvflags") {
    set_owner(call, account, "srvflag");
    call_hook(apps, &a::srvflag_new_call, call);
  } else if (type == "ivrnodes") {
    set_owner(call, account, "ivrnode");
    call_hook(apps, &a::ivrnode_new_call, call, str());
  } else {
    hangup_call(call, 404, "Not Found");
  }
}

}  // namespace

int check_redirection_loop(int call) {
  int const limit = ctrl_read_registry(setting::max_loop).to_int();
  int const count = tables::cobjs.get(call, "loop").to_int();
  if (count > limit) {
    call_log(log_app, 5, call_domain(call), [&] {
      return str_format("Too many redirection loops, configured %d, current %d",
                        str::arg_int(limit), str::arg_int(count));
    });
    return 1;
  }
  tables::cobjs.set(call, "loop", decimal_text(count + 1));
  return 0;
}

int is_service_number(int domain, str const& number, int& emergency_index) {
  if (!number.empty() && number[0] == '*') return 1;
  for (char const* column : {"code_govm", "code_wakeup", "code_credit"}) {
    str const code = code_of(domain, column);
    if (!code.empty() && number == code) return 1;
  }
  for (char const* column : {"code_intercom", "code_callcell", "code_ob"}) {
    if (begins_with(number, code_of(domain, column))) return 1;
  }
  str const list = code_of(domain, "e911");
  if (list.trim(' ').empty()) return 0;
  str const words = list.trim_left(' ');
  for (int i = 0;; ++i) {
    str const word = words.word(i, " ");
    if (word.empty()) return 0;
    str const global =
        call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain, word);
    if (global == number) {
      emergency_index = i;
      return 1;
    }
  }
}

void route_call_to_account(int caller, int dial_plan, int call, str const& destination,
                           str const& dialled_to) {
  table& cobjs = tables::cobjs;
  cobjs.set(call, "dialplan", decimal_text(dial_plan));
  int const leg = primary_leg(call);
  if (check_redirection_loop(call)) {
    hangup_call(call, 482, "Loop Detected");
    return;
  }
  hangup_other_legs(call, leg, 486, "Busy Here");
  call_hook(call_engine_hook, &call_engine_hooks::post_set_moh_file, tables::legs.get(leg, "id"),
            str(), 0, -4);

  str target = destination;
  str const number = sip_uri(destination).get_user();
  int const domain = caller != 0 ? get_user_domain(caller) : 0;
  int emergency = -1;
  int const service = caller != 0 && !number.empty() && is_service_number(domain, number, emergency);
  if (!(service && is_extension(caller))) {
    if (!dialled_to.empty() && is_extension(caller)) {
      // Written to disk: after the call's requests.
      after_engine_requests([caller, dialled_to] {
        call_hook(accounts_hook, &accounts_hooks::set_account_setting, caller,
                  str("call_redial"), dialled_to);
      });
    }
  } else {
    str new_to;
    str const intercom = code_of(domain, "code_intercom");
    str const callcell = code_of(domain, "code_callcell");
    if (number == code_of(domain, "code_return") && !number.empty()) {
      new_to = extension_value(caller, "call_return");
      if (!new_to.empty()) {
        cobjs.set(call, "to", new_to);
        show_new_to(call, leg, new_to);
      }
    } else if (number == code_of(domain, "code_redial")) {
      new_to = extension_value(caller, "call_redial");
      if (!new_to.empty()) {
        cobjs.set(call, "to", new_to);
        show_new_to(call, leg, new_to);
      }
    } else if (begins_with(number, intercom) || begins_with(number, callcell)) {
      int const is_intercom = begins_with(number, intercom);
      str const rest = number.midstr((is_intercom ? intercom : callcell).length());
      int const target_account =
          rest.empty() ? 0 : call_hook(accounts_hook, &accounts_hooks::find_account, domain, rest);
      if (target_account != 0) {
        int permitted = 0;
        if (is_intercom) {
          set_owner(call, 0, "attendant");
          permitted = call_hook(call_features_hook, &call_features_hooks::has_permission, caller,
                                target_account, str("picom"), 0);
        } else {
          permitted = target_account == caller ||
                      call_hook(call_features_hook, &call_features_hooks::has_permission, caller,
                                target_account, str("pcc"), 1);
          if (permitted) set_owner(call, 0, "attendant");
        }
        if (permitted) {
          call_hook(call_application_hook,
                    is_intercom ? &call_application_hooks::attendant_intercom
                                : &call_application_hooks::attendant_call_cell_phones,
                    call, rest);
          return;
        }
        call_log(log_app, 5, domain, [&] {
          return str_format(is_intercom ? "No permission to intercom to %s"
                                        : "No permission to call the cell phone to %s",
                            str::arg_str(dialled_to));
        });
      }
    } else {
      str const speed = speed_dial_target(domain, caller, number);
      if (!speed.empty()) {
        new_to = number_address(call, domain, speed);
        cobjs.set(call, "to", new_to);
        show_new_to(call, leg, new_to);
      }
      if (emergency >= 0) {
        emergency_notice(call, caller, domain, number);
        str const list = extension_value(caller, "edest").trim(' ');
        str where = list.word(emergency, ' ');
        if (where.empty()) where = list.word(0, ' ');
        if (!where.empty()) {
          call_log(log_app, 4, domain, [&] {
            return str_format(
                "Calling emergency number %s from extension %s", str::arg_str(where),
                str::arg_str(from_to_spec(cobjs.get(call, "from")).addr_spec().get_user()));
          });
          new_to = number_address(call, domain, where);
          show_new_to(call, leg, new_to);
        }
        cobjs.set(call, "priority", "911");
      }
    }
    if (!new_to.empty()) {
      target = from_to_spec(new_to).addr_spec().serialize();
    } else if (emergency < 0 && route_star_code(call, leg, caller, domain, number)) {
      return;
    }
  }

  int account = 0;
  int account_domain = domain;
  if (emergency < 0) account_of_uri(target, account, account_domain);
  if (account != 0) {
    if (caller != 0) {
      int const line = tables::colines.find("user", decimal_text(caller));
      if (line != 0) call_hook(call_features_hook, &call_features_hooks::release_coline, line);
    }
    hand_to_account(call, account);
    return;
  }
  str mailbox;
  int const box = call_hook(call_voicemail_hook, &call_voicemail_hooks::match_mailbox_prefix,
                            account_domain, sip_uri(target).get_user(), mailbox);
  if (box != 0) {
    set_owner(call, box, "mailbox");
    call_hook(call_voicemail_hook, &call_voicemail_hooks::set_diversion, call, box,
              str("unconditional"));
    call_hook(call_application_hook, &call_application_hooks::mailbox_start, call, 0, mailbox);
    return;
  }
  set_owner(call, caller, "extcall");
  call_hook(call_application_hook, &call_application_hooks::extcall_route, call, target);
}

}  // namespace vantrel
