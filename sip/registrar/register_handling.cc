// REGISTER handling: see register_handling.h.
#include "sip/registrar/register_handling.h"

#include <utility>

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/register_policy_cache.h"
#include "engine_control/registration.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/digest_check.h"
#include "sip/registrar/register_answers.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

// Parked requests per list before the oldest goes.
constexpr size_t max_parked = 10;

// Refresh interval bounds; re-read with every RegisterRequest.
int lower_bound_seconds = 30;  // guarded by srv_run_mutex
int upper_bound_seconds = 360;  // guarded by srv_run_mutex

void read_bounds() {
  int lower = ctrl_read_registry(setting::min_expires).to_int();
  if (lower < 1) lower = 1;
  int upper = ctrl_read_registry(setting::max_expires).to_int();
  if (upper < lower) upper = lower;
  lower_bound_seconds = lower;
  upper_bound_seconds = upper;
}

// The port of a Via's sent-by (after the last ':' outside brackets).
str via_sent_by_port(str const& via) {
  str const sent_by = trim_lws(via.words_from(1, str(" \t")).word(0, ';'));
  int const close = sent_by.rfind(str("]"));
  int const colon = sent_by.rfind(str(":"));
  if (colon < 0 || colon < close) return str();
  return trim_lws(sent_by.midstr(colon + 1));
}

// Flow decision: 1 when requests to the device must go through its source
// address (an outbound flow, or NAT seen in the top Via).
void decide_flow(reg_in& binding, sip_message const& request, from_to_spec const& contact) {
  str const connection = ip_port_to_str(request.address);
  if (binding.outbound) {
    binding.flow = 1;
    if (request.transport.is_reliable()) {
      srv_run_mutex.must_own("handle_register_request", __LINE__);
      (void)call_hook(transport_hook, &transport_hooks::connection_add_registration, connection,
                      binding.call_id, 1);
    }
    return;
  }
  binding.flow = 0;
  bool const look = request.vias.size() == 1 ||
                    (request.vias.size() >= 2 &&
                     ctrl_read_registry(setting::register_via_count) == "false");
  if (!look) return;
  if (request.transport.is_reliable()) {
    if (ctrl_read_registry(setting::nat_tcp2).is_number() ||
        !contact.get_parameter(str("reg-id")).empty())
      binding.flow = 1;
    if (binding.flow) {
      srv_run_mutex.must_own("handle_register_request", __LINE__);
      (void)call_hook(transport_hook, &transport_hooks::connection_add_registration, connection,
                      binding.call_id, 0);
    }
    return;
  }
  str const top = request.vias.empty() ? str() : request.vias.front();
  str const parameters = top.words_from(1, ';');
  if (!get_list_parameter(parameters, str("received"), ';').empty()) {
    binding.flow = 1;
    return;
  }
  str const rport = get_list_parameter(parameters, str("rport"), ';');
  if (!rport.empty() && rport != via_sent_by_port(top)) binding.flow = 1;
}

// 1 when the list holds the request already (a retransmission: the same
// CSeq, method and From tag).
int holds_request(std::vector<sip_message> const& list, sip_message const& request) {
  str const tag = request.from.tag();
  for (sip_message const& parked : list)
    if (parked.cseq == request.cseq && parked.method == request.method && parked.from.tag() == tag)
      return 1;
  return 0;
}

void park(std::vector<sip_message>& list, sip_message&& request, char const* line) {
  list.push_back(std::move(request));
  if (list.size() > max_parked) {
    log_line(log_sip, 4, str_format(line, static_cast<int>(list.size())));
    list.erase(list.begin());
  }
}

// The web contact: WWW-Contact first (an https one preferred), else an
// http(s) Contact.
str web_contact(sip_message const& request) {
  str web;
  for (str const& value : request.get_other_headers(str("WWW-Contact"), str(), 1, ',')) {
    str const uri = from_to_spec(trim_lws(value)).addr_spec().serialize();
    if (web.empty() || uri.leftstr(5).equal_nocase("https")) web = uri;
  }
  if (!web.empty()) return web;
  for (from_to_spec const& c : request.contacts) {
    str const scheme = c.addr_spec().get_scheme().to_lower();
    if (scheme == "sip" || scheme == "sips") continue;
    str text = c.serialize();
    if (text.leftstr(1) == "<") text = text.midstr(1, text.length() - 2);
    str const s = text.word(0, ':').to_lower();
    if (s != "http" && s != "https") continue;
    if (web.empty() || s == "https") web = text;
  }
  return web;
}

// The account's policy as the binding keeps it.
void take_policy(reg_in& binding, int found, int domain, str const& trusted, str const& realm,
                 str const& username, str const& password) {
  binding.policy_received = 1;
  binding.found = found != 0 ? 1 : 0;
  binding.domain = domain;
  if (found)
    binding.texts.set({{binding_text::trusted, &trusted},
                       {binding_text::realm, &realm},
                       {binding_text::username, &username},
                       {binding_text::password, &password}});
}

}  // namespace

int registrar_lower_bound() { return lower_bound_seconds; }
int registrar_upper_bound() { return upper_bound_seconds; }

str join_header_values(sip_message const& request, str const& name, str const& compact) {
  str out;
  for (str const& value : request.get_other_headers(name, compact, 1, ',')) {
    if (!out.empty()) out += ",";
    out += trim_lws(value);
  }
  return out;
}

int allow_events_contains(sip_message const& request, str const& package) {
  for (str const& value : request.get_other_headers(str("Allow-Events"), str("u"), 1, ','))
    if (trim_lws(value.word(0, ';')).equal_nocase(package)) return 1;
  return 0;
}

str eventlist_requirement(sip_message const& request) {
  str const event = request.get_other_header(str("Event"), str("o"));
  if (trim_lws(event.word(0, ';')).to_lower() != "dialog") return str();
  for (str const& value : request.get_other_headers(str("Supported"), str("k"), 1, ','))
    if (trim_lws(value.word(0, ';')).equal_nocase("eventlist")) return str("eventlist");
  return str();
}

void handle_register_request(reg_in& binding, sip_message const& received) {
  handle_register_request(binding, sip_message(received));
}

void handle_register_request(reg_in& binding, sip_message&& request) {
  // A retransmission of a request that still waits for the account's
  // policy or for its RegisterResponse is dropped: the answer to the first
  // serves it, where handling it again would challenge or ask once more.
  if (holds_request(binding.waiting_policy, request) ||
      holds_request(binding.waiting_response, request)) {
    if (log_enabled(log_sip, 9))
      log_line(log_sip, 9, str_format("Repeated %s %u dropped while it waits",
                                      str::arg_str(request.method),
                                      str::arg_unsigned_int(request.cseq)));
    return;
  }
  // The To as received: a request waiting for the policy is kept without
  // the tag given here (its replay gives one).
  from_to_spec received_to;
  bool tag_given = false;
  if (binding.ends.empty()) {
    binding.call_id = request.call_id;
    arm_new_binding_expiry(binding, 15000);
  }

  // Read once the request is authenticated: a challenged request needs
  // none of it.
  str web;
  bool web_read = false;

  for (from_to_spec const& contact : request.contacts) {
    str const scheme = contact.addr_spec().get_scheme().to_lower();
    if (scheme != "sip" && scheme != "sips") continue;
    if (contact.addr_spec().get_parameter(str("expires")) == "0") continue;
    if (request.to.tag().empty()) {
      if (!tag_given) received_to = request.to;
      tag_given = true;
      request.to.set_tag(str(random_number(), 0));
    }
    if (binding.texts.empty(binding_text::from) || binding.texts.empty(binding_text::to)) {
      str const from = binding.texts.empty(binding_text::from) ? request.from.serialize()
                                                               : binding.texts.get(binding_text::from);
      str const to = binding.texts.empty(binding_text::to) ? request.to.serialize()
                                                           : binding.texts.get(binding_text::to);
      binding.texts.set({{binding_text::from, &from}, {binding_text::to, &to}});
    }
    if (binding.call_id.empty()) binding.call_id = request.call_id;

    if (!binding.policy_received && !binding.policy_requested) {
      // A policy call control gave for these addresses and that still
      // holds is taken at once: no round trip, the request is not parked.
      kept_register_policy kept;
      if (find_register_policy(request.from.addr_spec(), request.to.addr_spec(), kept))
        take_policy(binding, 1, kept.domain, kept.trusted, kept.realm, kept.username,
                    kept.password);
    }
    if (!binding.policy_received) {
      if (!binding.policy_requested) {
        out_get_register_policy(request.call_id,
                                transport_adr_to_str(request.transport, request.address),
                                request.from.serialize(), request.to.serialize());
        binding.policy_requested = 1;
      }
      if (tag_given) request.to = received_to;
      // `contact` lives in the request: nothing below uses it.
      park(binding.waiting_policy, std::move(request), "Security has %d pending packets");
      return;
    }
    if (!binding.found) {
      // An unknown user is a failed attempt of the source.
      report_check(request, false);
      sip_message response(404, str("Not Found"), request);
      response.socket = request.socket;
      send_packet(std::move(response));
      arm_registration_expiry(binding, 1000);
      return;
    }

    str const source = transport_adr_to_str(request.transport, request.address);
    // A request from another source than the last accepted one must pass
    // Digest again before it may move the binding.
    if (!binding.texts.empty(binding_text::last_source) &&
        !binding.texts.equals(binding_text::last_source, source))
      binding.refresh_credit = 0;
    int const credit = binding.refresh_credit;
    if (credit == 0) {
      if (check_register_auth(binding, request)) {
        arm_registration_expiry(binding, 15000);
        return;
      }
      // The wait for RegisterResponse ends after a second; the 200 OK moves
      // the end later, and the timer then re-arms itself when it is due.
      await_call_control(binding);
      binding.refresh_credit = 96 + (random_number() & 63);
      binding.send_date = 1;
    }
    request.authenticated = 1;
    binding.refresh_credit--;

    // What the request asks for; read only now that it is authenticated
    // (an unchecked request moves nothing and needs none of it).
    bool const is_register = request.method == "REGISTER";
    str event, event_params;
    auto const& route_source = is_register ? request.paths : request.record_routes;
    std::vector<str> routes;
    routes.reserve(route_source.size() + 1);
    for (from_to_spec const& route : route_source) routes.push_back(route.serialize());
    routes.push_back(contact.serialize());
    if (!is_register) {
      str const e = request.get_other_header(str("Event"), str("o"));
      event = trim_lws(e.word(0, ';')).to_lower();
      event_params = e.contains(';') ? trim_lws(e.words_from(1, ';')) : str();
    }
    if (!web_read) {
      web = web_contact(request);
      web_read = true;
    }

    // Authenticated: the request may now move the binding.
    // The source index holds the binding under its source from its first
    // accepted request on: only a move to another source changes it.
    bool const bound = binding.transport.valid();
    bool const moved =
        bound && !(binding.transport == request.transport && binding.address == request.address);
    if (moved) {
      remove_binding_source(binding);
      if (binding.transport.is_reliable())
        call_hook(transport_hook, &transport_hooks::connection_remove_registration,
                  ip_port_to_str(binding.address), binding.call_id);
    }
    binding.address = request.address;
    binding.transport = request.transport;
    if (!bound || moved) add_binding_source(binding);
    binding.routes = std::move(routes);

    str const supported = join_header_values(request, str("Supported"), str("k"));
    str const proxy_require = join_header_values(request, str("Proxy-Require"), str());
    str const agent = request.get_other_header(str("User-Agent"), str());
    str const user_agent = trim_lws(agent).empty() ? binding.texts.get(binding_text::user_agent) : agent;
    for (int i = 0;; i++) {
      str const element = trim_lws(supported.word(i, ',').word(0, ';'));
      if (element.empty()) break;
      if (element.equal_nocase("outbound")) binding.outbound = 1;
      else if (element.equal_nocase("path")) binding.path = 1;
    }
    decide_flow(binding, request, contact);

    str contact_text, expires_text, instance;
    for (size_t i = 0; i + 1 < binding.routes.size(); i++) contact_text += binding.routes[i] + ",";
    contact_text += binding.routes.back();
    if (is_register) {
      expires_text = contact.get_parameter(str("expires"));
      if (expires_text.empty()) expires_text = request.expires;
      instance = contact.get_parameter(str("+sip.instance"));
    } else {
      expires_text = request.expires;
    }
    if (expires_text.empty()) expires_text = "3600";
    if (binding.flow && binding.outbound != 1 && expires_text.to_int() != 0) {
      str const nat = ctrl_read_registry(request.transport.is_udp() ? setting::nat_udp
                                                                    : setting::nat_tcp2);
      if (nat.is_number()) expires_text = trim_lws(nat);
    }

    str const from_text = request.from.serialize();
    str const to_text = request.to.serialize();
    str const body = request.bodies.empty() ? str() : request.bodies.front();
    str const* const repeated[] = {&from_text,  &to_text,   &event,        &event_params,
                                   &web,        &user_agent, &supported, &proxy_require};
    str const* const contacts[] = {&contact_text, &instance};
    uint64_t digest[2], contact_digest[2];
    last_request_digest(repeated, 8, digest);
    last_request_digest(contacts, 2, contact_digest);
    bool const refresh = credit != 0 && binding.texts.equals(binding_text::last_source, source) &&
                         contact_digest[0] == binding.last_contact[0] &&
                         contact_digest[1] == binding.last_contact[1] &&
                         digest[0] == binding.last_request[0] &&
                         digest[1] == binding.last_request[1] && expires_text.to_int() > 0;
    binding.texts.set({{binding_text::socket, &request.socket},
                       {binding_text::event, &event},
                       {binding_text::event_params, &event_params},
                       {binding_text::user_agent, &user_agent},
                       {binding_text::last_source, &source}});
    binding.last_contact[0] = contact_digest[0];
    binding.last_contact[1] = contact_digest[1];
    binding.last_request[0] = digest[0];
    binding.last_request[1] = digest[1];
    if (refresh) {
      out_rru(request.call_id, request.cseq, expires_text, body);
      int e = expires_text.to_int();
      if (e < lower_bound_seconds) e = lower_bound_seconds;
      if (e > upper_bound_seconds) e = upper_bound_seconds;
      binding.expires = e;
      send_register_ok(binding, request, eventlist_requirement(request));
      continue;
    }
    srv_run_mutex.must_own("handle_register_request", __LINE__);
    read_bounds();
    str const call_id = request.call_id;
    unsigned const cseq = request.cseq;
    // The request waits for its answer as it is: nothing below reads it
    // (`contact` lives in it), and it had the one usable contact.
    park(binding.waiting_response, std::move(request), "%d registration messages pending");
    out_register_request(source, from_text, to_text, call_id, cseq, expires_text, contact_text,
                         event, event_params, instance, web, user_agent, supported,
                         proxy_require, body);
    return;
  }
}

int set_register_policy(set_register_policy_input const& input) {
  auto it = reg_ins().find(input.call_id);
  if (it == reg_ins().end()) return 0;
  reg_in& binding = it->second;
  take_policy(binding, input.found, input.domain, input.trusted, input.realm, input.username,
              input.password);
  std::vector<sip_message> waiting;
  waiting.swap(binding.waiting_policy);
  for (sip_message& request : waiting) {
    // A replayed request may end the binding (404 arms a timer only, so the
    // reference stays valid); look it up again all the same.
    auto again = reg_ins().find(input.call_id);
    if (again == reg_ins().end()) break;
    handle_register_request(again->second, std::move(request));
  }
  pack_binding_texts(input.call_id);
  return 1;
}

int set_binding_password(str const& call_id, str const& password) {
  auto it = reg_ins().find(call_id);
  if (it == reg_ins().end()) return 0;
  it->second.texts.set(binding_text::password, password);
  it->second.refresh_credit = 0;
  pack_binding_texts(call_id);
  return 1;
}

}  // namespace vantrel
