// The state record of every button type.
#include "apps/features/button_states.h"

#include <set>

#include "apps/acd/agent_login.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/presence_records.h"
#include "apps/features/service_flags.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "routing/outbound/co_lines.h"
#include "routing/outbound/neighbours.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

using features_internal::decimal;
using features_internal::extension_value;

namespace {

std::set<int> rows_of(table const& t, char const* column, int value) {
  return t.search(column, decimal(value), table_max_row_id, 0, false);
}

str user_part(str const& address) { return from_to_spec(address).addr_spec().get_user(); }

str domain_code(int domain, char const* column) { return tables::domains.get(domain, column); }

// The key's word in the viewer's language; the English word while the
// web server's dictionary is not there.
str dictionary_item(char const* item) {
  if (outbound_web_hook.installed().translate) {
    str const text = outbound_web_hook.installed().translate(str(), str(item), str());
    if (!text.empty()) return text;
  }
  return str(item);
}

str display_name_of(int account) {
  str const first = extension_value(account, str("first_name"));
  str const display = extension_value(account, str("display_name"));
  if (!first.empty() && !display.empty()) return first + str(" ") + display;
  return first + display;
}

int primary_leg(int call) {
  int const leg = tables::cobjs.get(call, "leg").to_int();
  return tables::legs.has_row(leg) ? leg : 0;
}

void queue_state(int account, button_state& st) {
  st.x = str("queue");
  st.l = get_user_name(account);
  int ringing = 0, talking = 0, waiting = 0;
  unsigned waiting_since = 0;
  for (int call : rows_of(tables::cobjs, "iu", account)) {
    if (tables::cobjs.get(call, "type") != "acd") continue;
    str const is = tables::cobjs.get(call, "is");
    if (is == "ringing" || is == "next") {
      ringing = call;
      break;
    }
    if (is == "connected" && talking == 0) talking = call;
    if (is == "waiting" || is == "init") {
      unsigned const since = tables::cobjs.get(call, "ss").to_unsigned();
      if (waiting == 0 || since < waiting_since) {
        waiting = call;
        waiting_since = since;
      }
    }
  }
  int shown = 0;
  if (ringing != 0) {
    st.c = str("pickup");
    connect_code(get_user_domain(account), tables::cobjs.get(ringing, "leg").to_int(), st);
    shown = ringing;
  } else if (waiting != 0) {
    st.c = str("park");
    shown = waiting;
  } else if (talking != 0) {
    st.c = str("on");
    shown = talking;
  }
  if (shown == 0) return;
  st.i = user_part(tables::cobjs.get(shown, "from"));
  st.b = str("in");
}

void hunt_state(int account, button_state& st) {
  st.x = str("group");
  st.l = get_user_name(account);
  int unanswered = 0, held = 0, talking = 0;
  for (int call : rows_of(tables::cobjs, "iu", account)) {
    if (tables::cobjs.get(call, "type") != "hunt") continue;
    if (tables::cobjs.get(call, "is") != "connected") {
      unanswered = call;
      break;
    }
    if (tables::cobjs.get(call, "state") == "onhold") {
      held = call;
    } else {
      talking = call;
    }
  }
  int const domain = get_user_domain(account);
  int shown = 0;
  if (unanswered != 0) {
    st.c = str("pickup");
    connect_code(domain, tables::cobjs.get(unanswered, "leg").to_int(), st);
    shown = unanswered;
  } else if (held != 0) {
    st.c = str("hold");
    connect_code(domain, tables::cobjs.get(held, "leg").to_int(), st);
    shown = held;
  } else if (talking != 0) {
    st.c = str("on");
    shown = talking;
  }
  if (shown == 0) return;
  st.i = user_part(tables::cobjs.get(shown, "from"));
  st.b = str("in");
}

void extension_state(int account, button_state& st, int long_form) {
  if (!external_call_mark(account).empty()) st.c = str("on");
  st.x = str("ext");
  int ringing = 0, held = 0, busy = 0;
  for (int leg : rows_of(tables::legs, "ext", account)) {
    str const state = tables::legs.get(leg, "state");
    if (state == "alerting") {
      ringing = leg;
    } else if (state == "onhold") {
      held = leg;
    } else if (state == "ringback" || state == "holding" || state == "connected") {
      busy = leg;
    }
  }
  int const domain = get_user_domain(account);
  str const name = get_user_name(account);
  if (ringing != 0) {
    st.c = str("pickup");
    int const primary = primary_leg(tables::legs.get(ringing, "ref").to_int());
    if (primary != 0) connect_code(domain, primary, st);
    leg_direction_and_peer(ringing, st.i, st.b);
  } else if (held != 0) {
    st.c = str("hold");
    connect_code(domain, held, st);
    leg_direction_and_peer(held, st.i, st.b);
  } else if (busy != 0) {
    st.c = str("on");
    if (ctrl_read_registry(setting::button_speed_on_busy) == "true") {
      st.a = str("invite");
      st.n = name;
    }
  } else if (ctrl_read_registry(setting::button_speed_on_idle) == "true") {
    st.a = str("invite");
    st.n = name;
  }
  st.l = name;
  if (!long_form) return;
  str status;
  if (extension_value(account, str("dnd")) == "true") status = str("dnd");
  if (get_user_registrations(get_cfr_account(account), str()).empty()) {
    status = status.empty() ? str("offline") : status + str(" offline");
  }
  st.s = status;
  st.m = extension_value(account, str("vm_indicator")).word(0, ' ');
  st.d = display_name_of(account);
  str const cfa = extension_value(account, str("cfa"));
  str const cfb = extension_value(account, str("cfb"));
  if (!cfa.empty()) {
    st.f = str("always ") + cfa;
  } else if (!cfb.empty()) {
    st.f = str("busy ") + cfb;
  }
}

void coline_state(int account, button_state& st) {
  st.x = str("line");
  int const line = tables::users.get(account, "id").to_int();
  int const leg = tables::colines.get(line, "leg").to_int();
  if (leg != 0) {
    int const call = tables::legs.get(leg, "ref").to_int();
    call_button_state(call, leg, get_user_domain(account), tables::cobjs.get(call, "state"), st);
    if (tables::cobjs.get(call, "type") == "extcall") {
      st.i = user_part(tables::cobjs.get(call, "to"));
      st.b = str("out");
    } else {
      st.i = user_part(tables::cobjs.get(call, "from"));
      st.b = str("in");
    }
  }
  st.l = get_user_name(account);
}

}  // namespace

void connect_code(int domain, int leg, button_state& st) {
  str const code = domain_code(domain, "code_connect");
  if (code.empty()) {
    features_internal::app_log(7, domain, str("No code for connect available"));
    return;
  }
  st.a = str("invite");
  st.n = code + decimal(leg);
}

void call_button_state(int call, int leg, int domain, str const& state, button_state& st) {
  if (state == "alerting" || state == "ringback" || state == "idle") {
    if (tables::cobjs.get(call, "type") == "extcall") {
      st.c = str("on");
    } else {
      st.c = str("pickup");
      connect_code(domain, tables::cobjs.get(call, "leg").to_int(), st);
    }
  } else if (state == "onhold" || state == "holding") {
    st.c = str("hold");
    connect_code(domain, leg, st);
  } else {
    st.c = str("on");
  }
}

void account_button_state(int account, button_state& st, int long_form) {
  if (account == 0) return;
  str const type = tables::users.get(account, "type");
  if (type == "srvflags") {
    st.x = str("flag");
    flag_button_state(account, st);
  } else if (type == "colines") {
    coline_state(account, st);
  } else if (type == "acds") {
    queue_state(account, st);
  } else if (type == "hunts") {
    hunt_state(account, st);
  } else if (type == "extensions") {
    extension_state(account, st, long_form);
  } else {
    std::set<int> const calls = rows_of(tables::cobjs, "iu", account);
    if (calls.empty()) return;
    int const call = *calls.rbegin();
    call_button_state(call, tables::cobjs.get(call, "leg").to_int(), get_user_domain(account),
                      tables::cobjs.get(call, "state"), st);
  }
}

void dnd_button_state(int viewer, button_state& st) {
  if (viewer == 0) return;
  int const domain = get_user_domain(viewer);
  bool const on = extension_value(viewer, str("dnd")) == "true";
  if (on) st.c = str("on");
  st.n = domain_code(domain, on ? "code_dndd" : "code_dnde");
  st.a = str("message");
  st.l = dictionary_item("dnd");
}

void redirect_button_state(int viewer, str const& parameter, button_state& st) {
  if (viewer == 0) return;
  int const domain = get_user_domain(viewer);
  str const cfa = extension_value(viewer, str("cfa"));
  if (!cfa.empty() && cfa == parameter) st.c = str("on");
  st.n = cfa.empty() ? domain_code(domain, "code_cfae") + parameter
                     : domain_code(domain, "code_cfad");
  st.a = str("message");
  st.l = dictionary_item("redirect");
}

void login_button_state(int viewer, int queue, button_state& st) {
  int const domain = get_user_domain(viewer);
  bool on = false;
  str suffix;
  if (queue != 0 && tables::users.get(queue, "type") == "acds") {
    int const row = tables::users.get(queue, "id").to_int();
    str const name = get_user_name(viewer);
    str const agents = tables::acds.get(row, "agents");
    for (int w = 0; !agents.word(w, ' ').empty(); w++) {
      if (agents.word(w, ' ') == name) on = true;
    }
    suffix = get_user_name(queue);
  } else {
    on = find_agent_acd(viewer) != 0;
  }
  st.c = str(on ? "on" : "off");
  st.n = domain_code(domain, on ? "code_agent_logout" : "code_agent_login") + suffix;
  st.a = str("invite");
  st.l = dictionary_item("login");
}

void mwi_button_state(int account, button_state& st) {
  if (!features_internal::is_extension(account)) return;
  str const indicator = extension_value(account, str("vm_indicator"));
  st.c = str(indicator.word(0, '/').to_int() != 0 ? "on" : "off");
  st.n = tables::domains.get(get_user_domain(account), "mb_prefix") + get_user_name(account);
  st.a = str("invite");
  st.l = indicator;
  st.x = str("mwi");
  st.d = display_name_of(account);
}

void flag_button_state(int account, button_state& st) {
  if (account == 0) return;
  int const row = tables::users.get(account, "id").to_int();
  if (tables::users.get(account, "type") == "acds") {
    if (tables::acds.get(row, "agents").trim(features_internal::text_blanks).empty()) {
      st.c = str("on");
    }
    st.l = tables::acds.get(row, "display");
    return;
  }
  if (srvflag_state(account) == "true") st.c = str("on");
  st.n = get_user_name(account);
  st.a = str("invite");
  st.l = tables::srvflags.get(row, "display");
}

void park_button_state(int orbit, button_state& st) {
  if (orbit == 0) return;
  int const domain = get_user_domain(orbit);
  str const name = get_user_name(orbit);
  bool const parked = tables::cobjs.find("iu", decimal(orbit)) != 0;
  if (parked) st.c = str("park");
  str const code = domain_code(domain, parked ? "code_retrieve" : "code_park");
  if (!code.empty()) {
    st.n = code + name;
    st.a = str("invite");
  }
  st.l = name;
}

void shared_line_button_state(int button, button_state& st) {
  int const account = tables::buttons.get(button, "user").to_int();
  if (account == 0 || tables::users.get(account, "type") != "colines") return;
  int const line = tables::users.get(account, "id").to_int();
  int const domain = get_user_domain(account);
  int const leg = tables::colines.get(line, "leg").to_int();
  if (leg != 0) {
    int const call = tables::legs.get(leg, "ref").to_int();
    call_button_state(call, leg, domain, tables::legs.get(leg, "state"), st);
    str const party = tables::legs.get(leg, tables::legs.get(leg, "inbound") == "true" ? "from" : "to");
    st.l = call_admin_hook.installed().uri_address_in_domain
               ? call_admin_hook.installed().uri_address_in_domain(party, domain)
               : user_part(party);
    return;
  }
  bool const seized = tables::colines.get(line, "user").to_int() != 0 &&
                      !coline_expired(line);
  int const profile = tables::buttons.get(button, "profile").to_int();
  int const code_domain = tables::button_lists.get(profile, "domain").to_int();
  str const name = get_user_name(account);
  st.n = domain_code(code_domain, seized ? "code_unseize" : "code_seize") + name;
  st.a = str(seized ? "release" : "seize");
  if (seized) st.c = str("on");
  st.l = str_format("(%s)", str::arg_str(name));
}

}  // namespace vantrel
