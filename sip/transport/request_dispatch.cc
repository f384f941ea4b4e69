// Request dispatch: see request_dispatch.h.
#include "sip/transport/request_dispatch.h"

#include <utility>

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "engine_control/instant_messages.h"
#include "engine_control/security.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "media/codecs/codec_numbers.h"
#include "net/address_list.h"
#include "sip/message/quoting.h"
#include "sip/message/sdp.h"
#include "sip/message/sip_message.h"
#include "sip/transport/cpu_meter.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/plug_and_play.h"

namespace vantrel {

namespace {

// Times of the new calls accepted during the last second. The ring holds
// more than the 256 calls that fill every call leg, so that every leg can be
// taken at once when `max_udp_invite` allows it; the window takes at most
// rate_ring_size - 2 calls a second whatever the setting.
constexpr int rate_ring_size = 1024;
rtimestamp rate_ring[rate_ring_size];  // guarded by srv_run_mutex
int rate_head = 0;                     // guarded by srv_run_mutex
int rate_tail = 0;                     // guarded by srv_run_mutex

void answer(sip_message const& request, int code, char const* reason) {
  sip_message response(code, str(reason), request);
  response.socket = request.socket;
  send_packet(response);
}

// Seconds after which a caller refused for overload may try again.
constexpr int new_call_retry_after_seconds = 2;

// A new call refused for overload (the rate limit, the processor limit, no
// free leg): 503 with Retry-After, so that phones and proxies try again or
// elsewhere (RFC 3261 §21.5.4), where 501 would tell them never to.
void refuse_new_call(sip_message const& request) {
  sip_message response(503, str("Service Unavailable"), request);
  response.add_other_header(str("Retry-After"), str(new_call_retry_after_seconds, 0));
  response.socket = request.socket;
  send_packet(response);
}

str source_key(sip_message const& request) {
  return transport_adr_to_str(request.transport, request.address);
}

// 1 when a Contact is usable for a binding: a sip or sips URI without
// expires=0; `wildcard` is set for a "*".
int usable_contacts(sip_message const& request, int& wildcard) {
  int usable = 0;
  wildcard = 0;
  for (from_to_spec const& c : request.contacts) {
    if (trim_lws(c.serialize()) == "*") {
      wildcard = 1;
      continue;
    }
    str const scheme = c.addr_spec().get_scheme().to_lower();
    if (scheme != "sip" && scheme != "sips") continue;
    if (c.addr_spec().get_parameter(str("expires")) == "0") continue;
    usable++;
  }
  return usable;
}

void registrations_and_subscriptions(sip_message& request) {
  str const event_value = request.get_other_header(str("Event"), str("o"));
  str const event = trim_lws(event_value.word(0, ';')).to_lower();
  if (event == "ua-profile") {
    if (ctrl_read_registry(setting::multicast) == "true") {
      log_line(log_sip, 3,
               str("Received SUBSCRIBE for plug and play. SIP multicast support is set to handle "
                   "plug and play."));
      answer_ua_profile_subscribe(request, event_value, request.address);
      return;
    }
    log_line(log_sip, 3,
             str("Received SUBSCRIBE for plug and play. SIP multicast support is NOT set to "
                 "handle plug and play."));
  } else if (event == "x-brix-discover") {
    if (ctrl_read_registry(setting::multicast) != "false") {
      log_line(log_sip, 3,
               str("Received SUBSCRIBE for discovery. SIP multicast support is set to handle "
                   "discovery."));
      answer_discover_subscribe(request, request.address);
      return;
    }
    log_line(log_sip, 3,
             str("Received SUBSCRIBE for discovery. SIP multicast support is NOT set to handle "
                 "discovery."));
  }
  int wildcard = 0;
  int const usable = usable_contacts(request, wildcard);
  if (usable == 1) {
    call_hook(registrar_hook, &registrar_hooks::handle_registration, std::move(request));
  } else if (wildcard) {
    answer(request, 200, "Ok");
  } else {
    answer(request, 500, "Expecting One Contact");
  }
}

void message_outside_dialog(sip_message& request) {
  int const vouched = request.authenticated;
  str const trunk = call_hook(registrar_hook, &registrar_hooks::find_trunk, request);
  if (!trunk.empty() &&
      call_hook(registrar_hook, &registrar_hooks::trunk_request_auth, trunk, request))
    return;
  // Only the first word counts: "x-pbx-config;x=y" is another type.
  if (!vouched && request.content_type.word(0, str(" \t")) == "x-pbx-config") {
    answer(request, 403, "Authentication Required");
    return;
  }
  str const binding = call_hook(registrar_hook, &registrar_hooks::find_request_registration,
                                static_cast<sip_message const&>(request));
  out_message(request.from.format(), request.to.format(), request.content_type,
              request.bodies.empty() ? str() : request.bodies.front(),
              request.get_other_header(str("Subject"), str("s")), binding);
  answer(request, 200, "Ok");
  if (!binding.empty())
    authentication_result(rtimestamp::now(), request.address.adr, true, 1, str("sip"), str());
}

void no_leg(sip_message& request) {
  if (request.method == "ACK") return;
  if (call_hook(registrar_hook, &registrar_hooks::is_binding, request.call_id)) {
    answer(request, 500, "Not Implemented");
  } else if (request.method == "NOTIFY") {
    answer(request, 404, "Not Available");
  } else if (request.method == "MESSAGE") {
    message_outside_dialog(request);
  } else if (request.method == "OPTIONS") {
    if (ctrl_read_registry(setting::out_of_dialog_options) == "true" ||
        call_hook(registrar_hook, &registrar_hooks::source_registered, source_key(request)) ||
        !call_hook(registrar_hook, &registrar_hooks::find_trunk,
                   static_cast<sip_message const&>(request))
             .empty()) {
      sip_message response(200, str("Ok"), request);
      response.add_other_header(str("Allow"),
                                str("INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE"));
      response.socket = request.socket;
      send_packet(response);
    }
  } else if (request.method == "BYE" || request.method == "CANCEL") {
    answer(request, 481, "Call/Transaction Does Not Exist");
  } else {
    answer(request, 501, "Not Supported");
  }
}

// A request for a leg; `existing` when the leg was there before it (a new
// call's INVITE has not proven anything yet: its credential check reports).
void request_for_leg(sip_message& request, int leg, bool existing) {
  call_hook(call_leg_hook, &call_leg_hooks::clear_trying, leg);
  request.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, leg);
  if (request.to.tag().empty())
    request.to.set_tag(call_hook(call_leg_hook, &call_leg_hooks::local_tag, leg));
  if (existing)
    authentication_result(rtimestamp::now(), request.address.adr, true, 1, str("sip"), str());
  int const refused = call_hook(call_leg_hook, &call_leg_hooks::handle_call_port_request, leg,
                                request);
  bool const ends = (request.method == "ACK" &&
                     call_hook(call_leg_hook, &call_leg_hooks::state_code, leg) >= 300) ||
                    (request.method == "BYE" && !refused);
  // A BYE the leg's credential check refused leaves the call up: the
  // caller answers the challenge, or the call was not theirs to end.
  if (!ends) return;
  call_hook(control_event_hook, &control_event_hooks::out_dialog_hangup, leg, str("reject"),
            call_hook(call_leg_hook, &call_leg_hooks::quality_report, leg));
  call_hook(call_leg_hook, &call_leg_hooks::erase_call_port, leg);
}

// The outbound proxy for requests to a new caller: its flow over a
// registered connection, or its real UDP source when the Via named
// another host.
str caller_outbound_proxy(sip_message const& request, int domain) {
  str proxy;
  if (request.transport.is_reliable()) {
    str const name = ip_port_to_str(request.address);
    std::vector<str> call_ids;
    call_hook(transport_hook, &transport_hooks::connection_registrations, name, call_ids);
    for (str const& call_id : call_ids) {
      str const transport = call_hook(registrar_hook, &registrar_hooks::binding_transport, call_id);
      if (transport.empty()) continue;
      proxy = str("sip:") + name + ";transport=" + transport;
      log_line_domain(log_sip, 9, domain,
                      str_format("Using outbound proxy %s because of flow-label",
                                 str::arg_str(proxy)));
    }
  } else if (!request.received.empty()) {
    proxy = str("sip:") + ip_port_to_str(request.address) + ";transport=udp";
    log_line_domain(log_sip, 8, domain,
                    str_format("Using outbound proxy %s because UDP packet source did not match "
                               "the via header",
                               str::arg_str(proxy)));
  }
  return proxy;
}

void new_call(sip_message& request, str const& text, int authenticated, int had_tag,
              int loop_tolerated) {
  if (request.contacts.empty()) {
    answer(request, 400, "Bad Request");
    return;
  }
  if (new_call_rate_exceeded()) {
    log_line(log_sip, 3, str("DoS protection: Not accepting more calls"));
    refuse_new_call(request);
    return;
  }
  if (cpu_limit_exceeded()) {
    log_line(log_sip, 3, str("CPU limit: Not accepting more calls"));
    refuse_new_call(request);
    return;
  }
  if (had_tag) {
    answer(request, 481, "Call/Transaction Does Not Exist");
    return;
  }
  int const leg = allocate_leg_port(request.call_id, request.to.tag());
  if (leg < 0) {
    log_line(log_sip, 3, str("No call ports: Not accepting more calls"));
    refuse_new_call(request);
    return;
  }
  request.port_index = leg;
  build_default_codec_list();
  new_call_setup setup;
  setup.trunk = loop_tolerated ? str("lo")
                               : call_hook(registrar_hook, &registrar_hooks::find_trunk,
                                           static_cast<sip_message const&>(request));
  setup.authenticated = authenticated;
  str const local_ufrag = request.get_other_header(str("Local-Ice-Ufrag"), str());
  str const local_pwd = request.get_other_header(str("Local-Ice-Pwd"), str());
  if (!request.sdps.empty()) {
    for (auto const& media : request.sdps.front().media_lines) {
      str const ufrag = media.get_attribute(str("ice-ufrag"));
      if (!ufrag.empty()) {
        setup.remote_ice_ufrag = ufrag;
        setup.local_ice_ufrag = local_ufrag;
      }
      str const pwd = media.get_attribute(str("ice-pwd"));
      if (!pwd.empty()) {
        setup.remote_ice_pwd = pwd;
        setup.local_ice_pwd = local_pwd;
      }
    }
  }
  setup.outbound_proxy =
      caller_outbound_proxy(request, call_hook(call_leg_hook, &call_leg_hooks::leg_domain, leg));
  call_hook(call_leg_hook, &call_leg_hooks::prepare_new_call, leg, request, text, setup);
  request_for_leg(request, leg, false);
}

}  // namespace

void tag_request(sip_message& request) {
  request.to.set_tag(md5_hex(request.uri.serialize() + " " + request.call_id).leftstr(10));
}

int new_call_rate_exceeded() {
  int const limit = ctrl_read_registry(setting::max_udp_invite).to_int();
  if (limit == 0) return 0;
  rtimestamp const now = rtimestamp::now();
  while (rate_head != rate_tail && now.ns() - rate_ring[rate_head].ns() >= 1000000000LL)
    rate_head = (rate_head + 1) % rate_ring_size;
  int n = rate_tail - rate_head;
  if (n < 0) n += rate_ring_size;
  if (n >= rate_ring_size - 2 || n > limit) return 1;
  rate_ring[rate_tail] = now;
  rate_tail = (rate_tail + 1) % rate_ring_size;
  return 0;
}

void new_call_rate_reset() { rate_head = rate_tail = 0; }

int cpu_limit_exceeded() {
  str const setting_text = ctrl_read_registry(setting::performance_limit);
  if (setting_text.empty()) return 0;
  int const limit = setting_text.to_int();
  int cpu = 0, calls = 0;
  get_cpu_usage(cpu, calls);
  if (limit < 1 || limit > 99 || cpu <= limit) return 0;
  log_line(log_general, 2,
           str_format("CPU usage %d exceeded limit %d, rejecting incoming call", cpu, limit));
  out_admin_email(0, setting_name(setting::email_cpu_limit), str("CPU Limit"),
                  str_format("CPU meter shows %d, which is over the threshold of %d. Therefore, a "
                             "new call has been rejected",
                             cpu, limit),
                  str());
  return 1;
}

void travel_forward(sip_message& request, str const& text, int authenticated) {
  if (request.vias.empty()) return;
  srv_run_mutex.must_own("travel_forward", __LINE__);
  // Only a real TLS connection vouches for its peer; a tunnel does not.
  if (request.transport.is_tls() && !request.socket.empty() &&
      request.socket.leftstr(2) != "t:" &&
      call_hook(transport_hook, &transport_hooks::connection_is_tls, request.socket) == 1 &&
      call_hook(registrar_hook, &registrar_hooks::authenticated_by_transport, request))
    request.authenticated = 1;
  if (authenticated) request.authenticated = 1;

  int const had_tag = !request.to.tag().empty();
  int loop_tolerated = 0;
  if (!had_tag) {
    if (request.method == "CANCEL" && request.port_index >= 0) {
      str const tag = call_hook(call_leg_hook, &call_leg_hooks::local_tag, request.port_index);
      if (!tag.empty()) request.to.set_tag(tag);
    } else if (request.method == "INVITE") {
      str const from_tag = request.from.tag();
      if (!from_tag.empty() &&
          find_leg_port(request.call_id, from_tag, str()) >= 0) {
        if (ctrl_read_registry(setting::loop_detection) != "false") {
          tag_request(request);
          answer(request, 482, "Loop Detected");
          return;
        }
        loop_tolerated = 1;
      }
      int const served =
          from_tag.empty() ? -1 : find_leg_port(request.call_id, str(), from_tag);
      if (served >= 0) {
        int const domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, served);
        log_line_domain(log_sip, 8, domain, str("Tagging request with existing tag"));
        request.to.set_tag(call_hook(call_leg_hook, &call_leg_hooks::local_tag, served));
        request.port_index = served;
        request.domain = domain;
      } else {
        tag_request(request);
      }
    } else if (request.method == "REGISTER" || request.method == "SUBSCRIBE" ||
               request.method == "PUBLISH" || request.method == "OPTIONS") {
      tag_request(request);
    }
  }

  if (request.method == "REGISTER" || request.method == "SUBSCRIBE") {
    registrations_and_subscriptions(request);
    return;
  }
  if (request.method == "INVITE" && request.port_index < 0) {
    new_call(request, text, authenticated, had_tag, loop_tolerated);
    return;
  }
  if (request.port_index >= 0 && request.port_index < 512) {
    request_for_leg(request, request.port_index, true);
    return;
  }
  no_leg(request);
}

}  // namespace vantrel
