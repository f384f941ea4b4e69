// The call menu's keys.
#include "apps/features/star_code_menu.h"

#include <set>
#include <vector>

#include "apps/acd/outbound_list.h"
#include "apps/attendant/call_settings.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/scheduled_calls.h"
#include "apps/features/star_code_call.h"
#include "apps/features/star_code_helpers.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

using namespace features_internal;

void route_to(starcode const& c, int call_object, str const& destination) {
  route_call_to_account(c.iu, dial_plan_of_account(c.iu), call_object,
                        make_domain_uri(destination, c.domain).serialize(), str());
}

str global_number(int domain, str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain, number);
}

void external_call(starcode& c) {
  if (tables::domains.get(c.domain, "disa_cid") != "false") {
    tables::legs.set(c.leg, "ext", decimal(c.iu), true);
  }
  int const call = c.id;
  set_cobj_account(call, c.iu, "extcall");
  c.id = 0;
  int const ask_pin = tables::domains.get(c.domain, "trust_callerid") == "true" ? 0 : 1;
  call_hook(call_application_hook, &call_application_hooks::extcall_answer, call, ask_pin);
}

// A callback in ten seconds through the domain's first calling card.
void call_me_back(starcode& c) {
  std::set<int> const cards = domain_accounts_of_type(c.domain, "callingcards");
  if (cards.empty()) return;
  str const user = from_to_spec(tables::cobjs.get(c.id, "from")).addr_spec().get_user();
  add_wakeup_element(call_time_now().ms() + 10000, c.iu, "callback", global_number(c.domain, user),
                     decimal(*cards.begin()));
  starcode_reject(c);
}

void auto_attendant(starcode& c) {
  int a = c.i3.to_int();
  if (tables::users.get(a, "type") != "attendants") {
    std::set<int> const attendants = domain_accounts_of_type(c.domain, "attendants");
    a = attendants.empty() ? 0 : *attendants.begin();
  }
  if (a == 0) return;
  int const call = c.id;
  set_cobj_account(call, a, "attendant");
  c.id = 0;
  call_hook(call_application_hook, &call_application_hooks::attendant_new_call, call, 0, 1);
}

void service_key(starcode& c, char key) {
  switch (key) {
    case '1':
      external_call(c);
      return;
    case '2':
      call_me_back(c);
      return;
    case '3':
      if (!mailbox_enabled(c.iu)) return;
      c.is = "mailbox";
      starcode_hand_over(c);
      return;
    case '4':
      auto_attendant(c);
      return;
    case '5':
      if (!callback_list_entry(c.iu, 0).empty()) starcode_enter_state(c, "cblist");
      return;
    case '6':
      if (!tables::users.get(c.iu, "credit").empty()) starcode_enter_state(c, "rb");
      return;
    default:
      return;
  }
}

void put_aside_key(starcode& c, char key, std::vector<int> const& h) {
  size_t const n = h.size();
  if (key == '0') {
    int const k = h[0];
    tables::cobjs.set(c.id, "leg", tables::cobjs.get(k, "leg"));
    tables::cobjs.set(c.id, "type", tables::cobjs.get(k, "i8"), true);
    str const connect = tables::domains.get(c.domain, "code_connect") + decimal(c.leg);
    route_to(c, k, connect);
  } else if (key == '1') {
    c.i1.clear();
    starcode_enter_state(c, "cmd");
  } else if (key == '2' && n == 1) {
    c.i1.clear();
    starcode_enter_state(c, "cmt");
  } else if (key == '3' && n > 1) {
    route_to(c, c.id, tables::domains.get(c.domain, "code_conf"));
    // Only a call that routing made a conference call names a room in `iu`;
    // otherwise `iu` is still the caller.
    if (tables::cobjs.get(c.id, "type") != "conference") return;
    int const room = tables::cobjs.get(c.id, "iu").to_int();
    if (room == 0) return;
    for (int k : h) starcode_join_conference(c, k, room);
  } else if (key == '4' && n == 2) {
    starcode_bridge_calls(c.iu, h[0], h[1]);
    starcode_enter_state(c, "cmbs");
  } else if (key == '4' && n > 2) {
    starcode_enter_state(c, "cmbf");
  }
}

void menu_key(starcode& c, char key) {
  std::vector<int> const h = starcode_put_aside_calls(c.iu);
  if (h.empty()) {
    service_key(c, key);
    return;
  }
  put_aside_key(c, key, h);
}

void number_key(starcode& c, char key) {
  starcode_stop_prompt(c);
  if (key == '#') {
    if (c.i1.empty()) return;
    if (c.is == "cmd") {
      tables::cobjs.set(c.id, "from", get_user_from_header(c.iu, str()), true);
      route_to(c, c.id, global_number(c.domain, c.i1));
      return;
    }
    str const iu = tables::cobjs.get(c.id, "iu");
    str const ia = tables::cobjs.get(c.id, "ia");
    for (int k : tables::cobjs.search("type", "orbit", table_max_row_id, 0, false)) {
      if (tables::cobjs.get(k, "iu") != iu || tables::cobjs.get(k, "ia") != ia) continue;
      route_to(c, k, c.i1);
      tables::cobjs.set(c.id, "from", tables::cobjs.get(c.id, "to"), true);
      starcode_execute(c, tables::domains.get(c.domain, "code_cm"), 1);
      return;
    }
    return;
  }
  if (key == '*') {
    if (c.i1.empty()) {
      c.i1 = "*";
      return;
    }
    c.i1.clear();
    starcode_enter_state(c, "cm");
    return;
  }
  c.i1 += str(&key, 1);
}

void callback_list_key(starcode& c, char key) {
  std::vector<str> list = split_list(extension_value(c.iu, "callback"), ' ');
  switch (key) {
    case '0': {
      str const first = callback_list_entry(c.iu, 0);
      if (!first.empty()) route_to(c, c.id, first);
      return;
    }
    case '1':
      c.i1.clear();
      starcode_enter_state(c, "cmd");
      return;
    case '2':
      if (!list.empty()) {
        list.push_back(list.front());
        list.erase(list.begin());
        set_setting(c.iu, "callback", join_list(list, ' '));
      }
      starcode_enter_state(c, "cblist");
      return;
    case '3':
      if (!list.empty()) {
        list.erase(list.begin());
        set_setting(c.iu, "callback", join_list(list, ' '));
      }
      starcode_enter_state(c, "cblist");
      return;
    default:
      return;
  }
}

void outbound_list_key(starcode& c, char key) {
  if (key != '1') return;
  int const queue = c.i1.to_int();
  if (queue == 0 || tables::users.get(queue, "type") != "acds") return;
  int const call = c.id;
  c.id = 0;
  acd q(call, 0);
  acd_outbound_list_call(q, queue, c.iu, 1);
}

}  // namespace

bool starcode_menu_state(str const& state) {
  return state == "cm" || state == "cmd" || state == "cmt" || state == "cblist" || state == "ob";
}

void starcode_menu_key(starcode& c, str const& key) {
  if (key.length() != 1) return;
  char const k = key[0];
  if (c.is == "cm") {
    menu_key(c, k);
  } else if (c.is == "cmd" || c.is == "cmt") {
    number_key(c, k);
  } else if (c.is == "cblist") {
    callback_list_key(c, k);
  } else if (c.is == "ob") {
    outbound_list_key(c, k);
  }
}

}  // namespace vantrel
