// Register answers and requests to registered devices: see
// register_answers.h.
#include "sip/registrar/register_answers.h"

#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "config/run_mutex.h"
#include "engine_control/registration.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "server/timezone.h"
#include "sip/message/quoting.h"
#include "sip/message/shared_words.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/digest_check.h"
#include "sip/registrar/register_handling.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/engine_graveyard.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

// The Date text of the last second written; guarded by srv_run_mutex.
struct date_cache {
  int64_t second = -1;
  str text;
};

date_cache& last_date() {
  static auto* cache = new date_cache();  // never destroyed
  return *cache;
}

}  // namespace

str register_date_text(int64_t unix_seconds) {
  date_cache& cache = last_date();
  if (cache.second != unix_seconds) {
    cache.text = format_http_date(unix_seconds);
    cache.second = unix_seconds;
  }
  return cache.text;
}

str registrar_local_contact() {
  return str("<sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>");
}

void answer_ok(sip_message const& request) {
  sip_message response(200, str("Ok"), request);
  response.socket = request.socket;
  send_packet(std::move(response));
}

namespace {

// The 200 to a REGISTER or binding SUBSCRIBE. `spent` is the request itself
// when it is not needed after (one that waited for call control): its
// strings and lists then move into the answer instead of being copied.
void register_ok(reg_in& binding, sip_message const& request, sip_message* spent,
                 str const& require) {
  // The first acceptance arms the timer at the binding's end; a refresh
  // only moves the end (the timer due before it moves on when it runs).
  bool const first = !binding.accepted;
  arm_registration_expiry(binding, binding.expires > 0 ? (binding.expires + 15) * 1000LL : 0,
                          first ? expiry_arm::now : expiry_arm::follow);
  binding.accepted = 1;
  bool const own_event = binding.texts.empty(binding_text::event);
  if (own_event && binding.expires > 0 && !request.contacts.empty())
    supersede_older_binding(binding, request.contacts.front(), first);
  // A little jitter spreads the refreshes of many devices; never 0 or less
  // while the binding lives (a device told 0 would think it is gone).
  int told = 0;
  if (binding.expires > 0) {
    told = binding.expires + static_cast<int>(random_below(5)) - 2;
    if (told < 1) told = 1;
  }
  authentication_result(rtimestamp::now(), request.address.adr, true, 1, str("sip"), str());

  sip_message response = spent ? sip_message(200, str("Ok"), std::move(*spent))
                                : sip_message(200, str("Ok"), request);
  if (own_event) {
    if (binding.expires > 0) {
      str const expires(told, 0);
      response.contacts.reserve(request.contacts.size());
      for (size_t i = 0; i < request.contacts.size(); i++) {
        from_to_spec contact =
            spent ? std::move(spent->contacts[i]) : from_to_spec(request.contacts[i]);
        contact.clear_other_parameters();
        contact.set_parameter(str("expires"), expires);
        // Rebuild the text from its parts (the parameters changed).
        contact.set_addr_spec(sip_uri(contact.addr_spec()));
        response.contacts.push_back(std::move(contact));
      }
    }
    if (!request.transport.is_udp() && request.connection.empty()) {
      srv_run_mutex.must_own("send_register_ok", __LINE__);
      call_hook(transport_hook, &transport_hooks::connection_raise_idle, request.socket, told + 8);
    }
  } else {
    response.expires = str(told, 0);
    response.contacts.emplace_back(registrar_local_contact());
  }
  if (binding.outbound) response.add_other_header(str("Require"), str("outbound"));
  if (binding.path) response.add_other_header(str("Supported"), str("path"));
  if (binding.send_date) {
    response.add_other_header(str("Date"), register_date_text(static_cast<int64_t>(::time(nullptr))));
    binding.send_date = 0;
  }
  response.add_other_header(str("Server"), registrar_user_agent());
  if (!require.empty()) response.add_other_header(str("Require"), require);
  response.socket = binding.texts.get(binding_text::socket);
  send_packet(std::move(response));
}

}  // namespace

void send_register_ok(reg_in& binding, sip_message const& request, str const& require) {
  register_ok(binding, request, nullptr, require);
}

namespace {

// Call control's answer to a request that waited for it.
void answer_waiting_request(reg_in& binding, sip_message& request, int code,
                            str const& reason, int expires) {
  if (code > 299) {
    // Call control kept its row as it was: the next request goes to it
    // again instead of passing as an unchanged refresh.
    binding.last_contact[0] = binding.last_contact[1] = 0;
    binding.last_request[0] = binding.last_request[1] = 0;
    sip_message response(code, reason, request);
    if (code >= 400 && code <= 499) response.add_other_header(str("Retry-After"), str("3600"));
    response.socket = request.socket;
    send_packet(std::move(response));
    arm_registration_expiry(binding, 1000);
    return;
  }
  binding.expires = expires;
  // The request is spent: its parts move into the 200.
  register_ok(binding, request, &request, eventlist_requirement(request));
}

}  // namespace

void register_response(reg_in& binding, unsigned cseq, int code, str const& reason, int expires) {
  srv_run_mutex.must_own("register_response", __LINE__);
  auto it = binding.waiting_response.begin();
  while (it != binding.waiting_response.end() && it->cseq != cseq) ++it;
  if (it == binding.waiting_response.end()) {
    log_line_domain(log_sip, 4, binding.domain,
                    str_format("RegisterResponse %d not found", static_cast<int>(cseq)));
    return;
  }
  // Most bindings wait for one answer at a time: the vector is taken whole
  // (no string of the request moves) and gives its room back with it.
  std::vector<sip_message> answered;
  if (binding.waiting_response.size() == 1) {
    answered.swap(binding.waiting_response);
  } else {
    answered.push_back(std::move(*it));
    binding.waiting_response.erase(it);
  }
  answer_waiting_request(binding, answered.front(), code, reason, expires);
  // The request is freed once the engine lock is let go.
  bury_after_engine_lock(std::move(answered));
}

int register_response_for(register_response_input const& input) {
  auto it = reg_ins().find(input.call_id);
  if (it == reg_ins().end()) return 0;
  register_response(it->second, input.cseq, input.code, input.explanation, input.expires);
  // The 200 may have given the binding its contact's key.
  pack_binding_texts(input.call_id);
  return 1;
}

void send_to_registration(reg_in& binding, sip_message& request) {
  if (binding.routes.empty()) {
    log_line_domain(log_sip, 5, binding.domain, str("Empty Route set, not sending NOTIFY"));
    return;
  }
  std::vector<from_to_spec> const route_set = binding_route_set(binding);
  request.routes.assign(route_set.begin(), route_set.end());
  if (route_set.front().addr_spec().has_parameter(str("lr"))) {
    request.uri = route_set.back().addr_spec();
    request.routes.pop_back();
    request.strict_route = 0;
  } else {
    request.uri = route_set.front().addr_spec();
    request.routes.erase(request.routes.begin());
    request.strict_route = 1;
  }
  if (binding.flow) {
    request.outbound_proxy =
        str("sip:") + ip_port_to_str(binding.address) + ";transport=" + binding.transport.serialize();
    log_line_domain(log_sip, 9, binding.domain,
                    str_format("Using outbound proxy %s because of flow-label",
                               str::arg_str(request.outbound_proxy)));
  }
  request.socket = binding.texts.get(binding_text::socket);
  request.auth_user = binding.texts.get(binding_text::username);
  request.auth_password = binding.texts.get(binding_text::password);
  send_packet(request);
}

void send_registration_notify(reg_in& binding, str const& package, str const& type,
                              str const& body) {
  bool const own = binding.texts.equals(binding_text::event, package);
  str call_id;
  if (own) {
    call_id = binding.call_id;
  } else {
    if (!binding.notify_contexts) binding.notify_contexts = std::make_unique<reg_in::notify_map>();
    reg_in::notify_context& context = (*binding.notify_contexts)[package];
    if (context.call_id.empty()) context.call_id = random_string(8) + "@pbx";
    call_id = context.call_id;
  }
  from_to_spec const from = binding_to(binding);
  new_dialog_cseq(call_id, from.tag());
  from_to_spec to = binding_from(binding);
  sip_message request(str("NOTIFY"), from, to, call_id, str("NOTIFY"));
  request.contacts.insert(request.contacts.begin(), from_to_spec(registrar_local_contact()));
  request.add_other_header(str("Event"), package);
  request.content_type = type;
  request.bodies.push_back(body);
  if (trim_lws(type.word(0, ';')).to_lower() == "multipart/mixed")
    request.add_other_header(str("MIME-Version"), str("1.0"));
  if (own && binding_expiry_armed(binding)) {
    request.add_other_header(str("Subscription-State"),
                             str("active;expires=") + str(registration_seconds_left(binding), 0));
  } else {
    request.add_other_header(str("Subscription-State"), str("terminated;reason=noresource"));
    request.to.clear_tag();
  }
  request.auth_user = binding.texts.get(binding_text::username);
  request.auth_password = binding.texts.get(binding_text::password);
  send_to_registration(binding, request);
}

void send_request_to_registration(reg_in& binding, str const& method, str const& to,
                                  str const& from, str const& call_id, str const& type,
                                  str const& body, std::map<str, str> const& headers) {
  from_to_spec from_value(from);
  if (from_value.tag().empty()) from_value.set_tag(str(random_number(), 0));
  sip_message request(method, from_value, from_to_spec(to), call_id, method);
  for (auto const& [name, value] : headers) request.set_other_header(name, value);
  request.contacts.insert(request.contacts.begin(), from_to_spec(registrar_local_contact()));
  request.content_type = type;
  request.bodies.push_back(body);
  request.auth_user = binding.texts.get(binding_text::username);
  request.auth_password = binding.texts.get(binding_text::password);
  send_to_registration(binding, request);
}

int notify_registration(str const& call_id, str const& event, str const& type, str const& body) {
  auto it = reg_ins().find(call_id);
  if (it == reg_ins().end()) return 0;
  send_registration_notify(it->second, event, type, body);
  return 1;
}

int send_binding_request(str const& id, str const& method, str const& to, str const& from,
                         str const& call_id, str const& type, str const& body,
                         std::map<str, str> const& headers) {
  auto it = reg_ins().find(id);
  if (it == reg_ins().end()) return 0;
  send_request_to_registration(it->second, method, to, from, call_id, type, body, headers);
  return 1;
}

}  // namespace vantrel
