#include "routing/outbound/place_call.h"

#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/wrap.h"
#include "routing/outbound/co_lines.h"
#include "routing/outbound/dial_plan.h"
#include "routing/outbound/failover.h"
#include "sip/registrar/control/caller_identity.h"
#include "routing/outbound/internal/log_line.h"
#include "routing/outbound/neighbours.h"
#include "routing/outbound/number_forms.h"
#include "routing/outbound/rates.h"
#include "routing/outbound/trunk_headers.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

// What the caller's identity withholding depends on.
int blocks_caller_id(int call, int account, int domain, str const& global) {
  if (tables::cobjs.get(call, "clip") == "true") return 1;
  str const type = tables::users.get(account, "type");
  int const id = tables::users.get(account, "id").to_int();
  if (type == "callingcards") return tables::callingcards.get(id, "block_cid") == "true";
  if (type == "acds" || type == "hunts" || type == "attendants" || type == "ivrnodes") return 0;
  if (call_hook(outbound_calls_hook, &outbound_calls_hooks::is_emergency_number, domain, global))
    return 0;
  if (type == "extensions") return tables::extensions.get(id, "block_cid") == "true";
  return 0;
}

// The rating of a trunk leg: price text (with the currency), period, upfront
// amount, and the first charge.
struct rating {
  int rated = 0;
  str price;
  str period;
  str upfront;
  str first_charge;
};

struct call_context {
  int call;
  int calling_leg;
  int account;
  int domain;
  str const& destination;
  str dialling;
  str global;
};

void app_log(int domain, str const& message) { outbound_log(log_app, 5, domain, message); }

int start_loopback_leg(int& new_leg, call_context const& c, str const& routed) {
  str const call_id = call_hook(outbound_calls_hook, &outbound_calls_hooks::random_call_id);
  str from = tables::cobjs.get(c.call, "from");
  from_to_spec caller(from);
  sip_uri address = caller.addr_spec();
  str const ani =
      get_user_ani(c.account);
  if (!ani.empty() && call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account_by_address,
                                address.get_user() + "@" + address.get_host())) {
    address.set_user(ani);
    caller.set_addr_spec(address);
    from = caller.format();
  }
  str const to = str_format("<%s>", str::arg_str(routed));
  int const secure = tables::legs.get(c.calling_leg, "sec") == "true";
  int const leg = call_hook(outbound_calls_hook, &outbound_calls_hooks::create_leg, 0, str(),
                            call_id, from, to, c.call, 0, secure);
  new_leg = leg;
  start_dialog_values f;
  f.domain = c.domain;
  f.call_id = call_id;
  f.trunk = "0";
  f.other_side = tables::legs.get(c.calling_leg, "id");
  f.secure = secure;
  f.uri = to;
  f.from = from;
  f.to = to;
  f.outbound_proxy = "sip:loopback";
  f.pai = get_user_from_header(c.account, str());
  f.diversion = tables::cobjs.get(c.call, "diversion");
  f.codec_lock = 0;
  call_hook(outbound_engine_hook, &outbound_engine_hooks::post_start_dialog, f);
  tables::legs.set(leg, "trunk", "lo");
  tables::legs.set(leg, "cu", decimal_text(c.account));
  tables::legs.set(leg, "cr", c.dialling);
  tables::legs.set(leg, "inbound", "false");
  tables::legs.set(leg, "number", c.destination, true);
  return placed;
}

int start_local(int& new_leg, call_context const& c, str const& routed) {
  if (routed.empty()) return place_no_route;
  int const found =
      call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account, c.domain, routed);
  if (found == 0) return place_no_route;
  if (!call_hook(outbound_admin_hook, &outbound_admin_hooks::is_extension, found)) {
    call_hook(
        outbound_calls_hook, &outbound_calls_hooks::route_call_to_account, c.account,
        call_hook(outbound_calls_hook, &outbound_calls_hooks::dial_plan_of_account, c.account),
        c.call, make_domain_uri(routed, c.domain), str(), str());
    return place_handed_over;
  }
  std::set<int> const registrations = get_user_registrations(get_cfr_account(found), str());
  if (!registrations.empty() &&
      call_hook(outbound_calls_hook, &outbound_calls_hooks::account_has_free_line, found, 1, 0)) {
    std::set<int> const legs =
        call_hook(outbound_calls_hook, &outbound_calls_hooks::call_registrations, registrations,
                  c.call, c.calling_leg, tables::cobjs.get(c.call, "from"),
                  tables::cobjs.get(c.call, "to"), c.account, found);
    if (!legs.empty()) new_leg = *legs.begin();
    return placed;
  }
  app_log(c.domain, str_format("Could not start call to extension %s because there is no "
                               "registration or the extension is busy",
                               str::arg_str(routed)));
  return place_busy;
}

int rate_call(call_context const& c, int trunk, str const& routed, rating& r) {
  if (!trunk_has_rates(trunk)) return placed;
  str const trunk_name = tables::trunks.get(trunk, "name");
  int const rate = find_rate(trunk, c.dialling);
  if (rate == 0) {
    app_log(c.domain, str_format("No rate found for destination %s on trunk %s",
                                 str::arg_str(routed), str::arg_str(trunk_name)));
    return place_no_rate;
  }
  str const price = tables::rates.get(rate, "price");
  str const currency = tables::trunks.get(trunk, "cur");
  r.rated = 1;
  r.upfront = tables::rates.get(rate, "upfront");
  r.period = tables::rates.get(rate, "period");
  if (r.period.empty()) r.period = "60";
  r.price = currency.empty() ? price : price + " " + currency;
  r.first_charge = add_decimal_amounts(r.upfront, price);
  if (has_enough_credit(c.account, r.first_charge)) return placed;
  app_log(c.domain,
          str_format("Extension %s has not enough credit for destination %s on trunk %s",
                     str::arg_str(get_user_name(c.account)),
                     str::arg_str(routed), str::arg_str(trunk_name)));
  send_outbound_notice(
      c.domain, setting::email_low_credit, "Not enough credit to place the call",
      break_lines(
          str_format("Not enough credit to place call from %s to %s.",
                     str::arg_str(get_user_address(c.account)),
                     str::arg_str(c.destination)),
          72));
  return place_no_credit;
}

int start_trunk_leg(int& new_leg, call_context const& c, int trunk, str routed, int preference,
                    int cell) {
  auto const trunk_column = [trunk](char const* column) {
    return tables::trunks.get(trunk, column);
  };
  rating r;
  int const refused = rate_call(c, trunk, routed, r);
  if (refused != placed) return refused;

  int line = 0;
  if (!allocate_co_line(trunk, "i", c.account, str(), str(), line)) {
    if (failover_applies(trunk, 500, c.destination)) {
      return place_outbound_call(new_leg, c.call, c.calling_leg, c.account, c.destination,
                                 preference, cell);
    }
    return place_busy;
  }
  str const call_id = call_hook(outbound_calls_hook, &outbound_calls_hooks::random_call_id);
  int const block = blocks_caller_id(c.call, c.account, c.domain, c.global);
  str const prefix = trunk_column("bcp");
  if (block && tables::cobjs.get(c.call, "priority") != "911" && !prefix.empty()) {
    sip_uri uri(routed);
    uri.set_user(prefix + uri.get_user());
    routed = uri.serialize();
  }
  trunk_headers h;
  make_trunk_headers(trunk, c.domain, c.account, c.call, routed, block, h);
  str const parameter = tables::colines.get(line, "on");
  if (line != 0 && !parameter.empty()) {
    str const value = tables::colines.get(line, "ov");
    if (tables::colines.get(line, "oh") == "to") {
      from_to_spec to(h.to);
      sip_uri address = to.addr_spec();
      address.set_parameter(parameter, value);
      to.set_addr_spec(address);
      h.to = to.format();
    } else {
      sip_uri request(h.request_uri);
      request.set_parameter(parameter, value);
      h.request_uri = request.serialize();
    }
  }
  int const secure =
      tables::legs.get(c.calling_leg, "sec") == "true" && trunk_column("trusted") != "true";
  str username = trunk_column("reg_user");
  if (username.empty()) username = trunk_column("reg_account");

  int const leg = call_hook(outbound_calls_hook, &outbound_calls_hooks::create_leg, 0, str(),
                            call_id, h.from, h.to, c.call, trunk, secure);
  new_leg = leg;
  if (cell) tables::legs.set(leg, "cell_leg", "alerting", true);

  start_dialog_values f;
  f.domain = c.domain;
  f.call_id = call_id;
  f.trunk = decimal_text(trunk);
  f.other_side = tables::legs.get(c.calling_leg, "id");
  f.secure = secure;
  f.username = username;
  f.password = trunk_column("reg_pass");
  f.uri = str_format("<%s>", str::arg_str(h.request_uri));
  f.from = h.from;
  f.to = h.to;
  f.outbound_proxy = h.outbound_proxy;
  f.ppi = h.ppi;
  f.pai = h.pai;
  f.rpi = h.rpi;
  f.privacy = h.privacy;
  f.pcv = h.pcv;
  f.diversion = h.diversion;
  f.accept_redirect = trunk_column("redirect") == "true";
  f.codec = trunk_column("codecs");
  f.codec_lock = trunk_column("codec_lock") != "false";
  f.dtmf_mode = trunk_column("dtmf_mode");
  f.user_header = h.user_headers;
  call_hook(outbound_engine_hook, &outbound_engine_hooks::post_start_dialog, f);

  tables::legs.set(leg, "trunk", decimal_text(trunk));
  tables::legs.set(leg, "cu", decimal_text(c.account));
  tables::legs.set(leg, "cr", c.global);
  if (r.rated) {
    tables::legs.set(leg, "cp", r.price);
    tables::legs.set(leg, "cd", r.period);
    tables::legs.set(leg, "cc", r.upfront);
  }
  tables::legs.set(leg, "to", h.to);
  tables::legs.set(leg, "from", h.from);
  tables::legs.set(leg, "inbound", "false");
  tables::legs.set(leg, "prio", decimal_text(preference));
  tables::legs.set(leg, "number", c.destination, true);
  if (trunk_column("redirect") == "true") {
    app_log(c.domain, str_format("Charge user %s for redirecting calls",
                                 str::arg_str(get_user_name(c.account))));
  }
  if (line != 0) call_hook(outbound_calls_hook, &outbound_calls_hooks::seize_co_line, line, leg);
  int const timeout = trunk_column("request_timeout").to_int();
  if (timeout != 0) {
    call_hook(outbound_engine_hook, &outbound_engine_hooks::post_set_dialog_timeout,
              tables::legs.get(c.calling_leg, "id"), decimal_text(timeout * 1000), "request-timeout",
              str());
  }
  return placed;
}

}  // namespace

int place_outbound_call(int& new_leg, int call, int calling_leg, int account,
                        str const& destination, int start_preference, int cell) {
  int const domain = tables::cobjs.get(call, "domain").to_int();
  if (call_hook(outbound_admin_hook, &outbound_admin_hooks::is_extension, account)) {
    str const use =
        call_hook(outbound_admin_hook, &outbound_admin_hooks::get_extension_value, account, "euse");
    if (use == "none" || use == "mailbox") {
      app_log(domain, str_format("Extension %s has no permission for outbound calls",
                                 str::arg_str(get_user_name(account))));
      return place_not_permitted;
    }
  }
  call_context c{call, calling_leg, account, domain, destination, str(), str()};
  sip_uri const uri = dialled_destination(domain, destination, c.dialling, c.global);
  int trunk = 0, preference = 0, loopback = 0;
  str routed;
  int const result = evaluate_dial_plan(tables::cobjs.get(call, "dialplan").to_int(), domain,
                                        account, uri, tables::cobjs.get(call, "tp").to_int(),
                                        start_preference, trunk, routed, preference, loopback);
  if (result == dial_plan_forbidden) {
    app_log(domain, str_format("Destination %s is forbidden", str::arg_str(destination)));
    return place_not_permitted;
  }
  if (trunk != 0 && !routed.empty() && tables::trunks.has_row(trunk)) {
    return start_trunk_leg(new_leg, c, trunk, routed, preference, cell);
  }
  if (loopback) return start_loopback_leg(new_leg, c, routed);
  return start_local(new_leg, c, routed);
}

}  // namespace vantrel
