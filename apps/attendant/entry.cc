// Starting the attendant on a new or running call.

#include "apps/attendant/entry.h"


#include "apps/attendant/attendant_call.h"
#include "apps/attendant/cell_phones.h"
#include "apps/attendant/direct_dial.h"
#include "apps/attendant/neighbours.h"
#include "apps/attendant/states.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

bool ascii_equal_fold(str const& text, char const* lower) { return text.to_lower() == lower; }

void clear_attempt(attendant& a, str const& target) {
  a.target_text = target;
  a.external_number = str();
  a.recorded_name = str();
  a.candidates = str();
  a.key_text = str();
  a.origin = str();
  a.target_account = 0;
  a.loop_count = 0;
}

void drop_other_legs(attendant& a) {
  hangup_other_legs(a.cobj, a.leg, 486, str("Busy Here"));
  post_clear_dialog_timeout(a.call_id);
  set_call_state(a.cobj, str("idle"));
}

// Routes the call to the destination in the domain on behalf of `owner`
// and lets go of the call object.
void redirect_call(attendant& a, int owner, str const& destination) {
  str const uri = call_hook(call_routing_hook, &call_routing_hooks::make_domain_uri, destination,
                            a.domain);
  str const to = tables::cobjs.get(a.cobj, "to");
  int const call = a.cobj;
  a.cobj = 0;
  route_call_to_account(owner, dial_plan_of_account(owner), call, uri, to);
}

void begin_dialog(attendant& a) {
  if (ascii_equal_fold(a.setting("name_trigger"), "start")) {
    a.key_text = str();
    attendant_set_state(a, str("search_name"));
    return;
  }
  set_call_state(a.cobj, str("connected"));
  if (tables::legs.get(a.leg, "trunk").empty()) {
    a.state = str("welcome");
    set_call_phase(a.cobj, str("dt"));
  } else {
    a.state = str("wait");
  }
  attendant_play_state(a, attendant_state_prompt(a));
}

}  // namespace

str attendant_uri_user(str const& uri) {
  str user = uri;
  int const lt = user.find("<");
  if (lt >= 0) user = user.midstr(lt + 1);
  int const colon = user.find(":");
  if (colon >= 0) user = user.midstr(colon + 1);
  for (char const* end : {"@", ";", ">"}) {
    int const at = user.find(end);
    if (at >= 0) user = user.leftstr(at);
  }
  return user;
}

str attendant_caller_number(attendant const& a) {
  str const user = attendant_uri_user(tables::cobjs.get(a.cobj, "from"));
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, a.domain, user);
}

str caller_list_type(int account, str const& number, int domain) {
  table const& book = tables::adrbook;
  if (account != 0) domain = get_user_domain(account);
  str const owner = account != 0 ? decimal_text(account) : str();
  str const dom = decimal_text(domain);
  int row = 0;
  if (account != 0) {
    row = book.find2("user", owner, "number", number);
    if (row == 0) row = book.find2("user", owner, "mobile", number);
  }
  if (row == 0) row = book.find3("user", str(), "domain", dom, "number", number);
  if (row == 0) row = book.find3("user", str(), "domain", dom, "mobile", number);
  return row != 0 ? book.get(row, "type") : str();
}

void attendant_set_first_language(attendant& a) {
  str const first = a.setting("first_lang");
  if (first.empty()) return;
  call_log(log_app, 7, a.domain, [&] {
    return str_format("Attendant: Set language to first language %s", str::arg_str(first));
  });
  tables::cobjs.set(a.cobj, "lang", first, true);
}

bool attendant_night_service(attendant& a) {
  str const flags = a.setting("flag");
  str const nights = a.setting("night");
  for (int n = 0;; ++n) {
    str const flag = attendant_word(flags, n);
    str const destination = call_hook(web_hook, &web_hooks::clean_phone_number, a.domain,
                                      attendant_word(nights, n));
    if (flag.empty() || destination.empty()) return false;
    if (ascii_equal_fold(flag, "#t")) {
      call_log(log_app, 7, a.domain, [&] {
        return str_format("Attendant: Redirect all calls to %s", str::arg_str(destination));
      });
      redirect_call(a, a.account, destination);
      return true;
    }
    int const account = call_hook(accounts_hook, &accounts_hooks::find_account, a.domain, flag);
    if (account != 0 && tables::users.get(account, "type") == "srvflags") {
      if (call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::srvflag_state, account) ==
          "true") {
        call_log(log_app, 7, a.domain, [&] {
          return str_format("Attendant: Goto night service %s", str::arg_str(destination));
        });
        redirect_call(a, a.account, destination);
        return true;
      }
      continue;
    }
    call_log(log_app, 3, a.domain, [&] {
      return str_format("Attendant: Account %s is not a Service Flag", str::arg_str(flag));
    });
  }
}

void attendant_new_call(attendant& a, int extension, int to_attendant) {
  drop_other_legs(a);
  str const caller = attendant_caller_number(a);
  if (caller_list_type(extension, caller, a.domain) == "black") {
    call_log(log_app, 5, a.domain, [&] {
      return str_format("Attendant: Caller %s is on black list, dropping the call",
                        str::arg_str(caller));
    });
    if (extension != 0) {
      call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::email_black_call, extension,
                a.cobj, caller);
    } else {
      call_hook(attendant_neighbour_hook, &attendant_neighbour_hooks::email_domain_black_call,
                a.cobj, caller, a.domain);
    }
    set_call_state(a.cobj, str("idle"));
    hangup_call(a.cobj, 486, str("Black listed Number"));
    return;
  }
  clear_attempt(a, extension != 0 ? get_user_name(extension) : str());
  if (to_attendant == 1 && cell_phone_caller_assistant(a) == 1) return;
  attendant_set_first_language(a);
  if (extension != 0) {
    int const caller_ext = tables::legs.get(a.leg, "ext").to_int();
    if (caller_ext != 0 && !call_hook(call_features_hook, &call_features_hooks::has_permission,
                                      extension, caller_ext, str("pcall"), 1)) {
      str const cfb = call_hook(web_hook, &web_hooks::clean_phone_number, a.domain,
                                call_hook(accounts_hook, &accounts_hooks::get_extension_value,
                                          extension, str("cfb")));
      int const cfb_account =
          cfb.empty() ? 0 : call_hook(accounts_hook, &accounts_hooks::find_account, a.domain, cfb);
      if (!cfb.empty() && cfb_account != extension && cfb_account != caller_ext) {
        a.target_account = extension;
        call_hook(call_voicemail_hook, &call_voicemail_hooks::set_diversion, a.cobj, extension,
                  str("user-busy"));
        redirect_call(a, extension, cfb);
        return;
      }
      set_call_state(a.cobj, str("idle"));
      hangup_call(a.cobj, 403, str("Forbidden"));
      return;
    }
    a.target_account = extension;
    attendant_direct_dial(a);
    return;
  }
  if (attendant_night_service(a)) return;
  attendant_arm_hangup_timeout(a);
  begin_dialog(a);
}

void attendant_restart(attendant& a, str const& destination, int to_attendant) {
  drop_other_legs(a);
  clear_attempt(a, destination);
  if (to_attendant == 1 && cell_phone_caller_assistant(a) == 1) return;
  attendant_set_first_language(a);
  if (!a.target_text.empty()) {
    a.target_account =
        call_hook(accounts_hook, &accounts_hooks::find_account, a.domain, a.target_text);
    attendant_direct_dial(a);
    return;
  }
  if (attendant_night_service(a)) return;
  attendant_arm_hangup_timeout(a);
  begin_dialog(a);
}

void attendant_new_call_entry(int call, int extension, int to_attendant) {
  attendant a(call, 0);
  attendant_new_call(a, extension, to_attendant);
}

}  // namespace vantrel
