// The requests of a call port's dialog and the small checks around them.
#include "call_legs/in_dialog.h"

#include <iterator>
#include <utility>
#include <vector>

#include "call_legs/call_port.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

void note(call_port const& port, int level, str const& message) {
  if (log_wanted_domain(log_sip, level, port.domain_id))
    log_line_domain(log_sip, level, port.domain_id, message);
}

// The user the port's Contact carries: the From user when the policy user is
// a full address ("user@host"), else the policy user, else the From user.
str contact_user(call_port const& port, sip_message const& request) {
  str const from_user = request.from.addr_spec().get_user();
  int const at = port.policy_user.find(str("@"));
  if (at >= 0 && at + 1 < port.policy_user.length()) return from_user;
  if (!port.policy_user.empty()) return port.policy_user;
  return from_user;
}

void set_request_contact(call_port& port, sip_message& request) {
  port.local_contact.set_user(contact_user(port, request));
  request.contacts.clear();
  if (request.method != "CANCEL") request.contacts.emplace_back(port.local_contact);
}

void add_if_set(sip_message& request, char const* name, str const& value) {
  if (!value.empty()) request.add_other_header(str(name), value);
}

// The items of a comma-separated header value, trimmed; with `before_semicolon`
// only the text before the first ';' of each.
std::vector<str> header_items(sip_message const& message, char const* name, char const* compact,
                              bool before_semicolon) {
  std::vector<str> items;
  for (str const& value : message.get_other_headers(str(name), str(compact), 0, ',')) {
    str rest = value;
    while (!rest.empty()) {
      int const comma = rest.find(str(","));
      str item = comma < 0 ? rest : rest.leftstr(comma);
      rest = comma < 0 ? str() : rest.midstr(comma + 1);
      if (before_semicolon) {
        int const semicolon = item.find(str(";"));
        if (semicolon >= 0) item = item.leftstr(semicolon);
      }
      items.push_back(item.trim(str(" \t\r\n")));
    }
  }
  return items;
}

void send_info(call_port& port, char const* content_type, str const& body) {
  sip_message info = dialog_request(port, str("INFO"));
  info.content_type = content_type;
  info.bodies.push_back(body);
  send_dialog_request(port, std::move(info));
}

}  // namespace

sip_message dialog_request(call_port const& port, str const& method) {
  return sip_message(method, port.local_party, port.remote_party, port.call_id, str());
}

void send_dialog_request(call_port& port, sip_message&& request) {
  // Identity headers call control gave the port, then its one extra header.
  add_if_set(request, "P-Asserted-Identity", port.pai);
  add_if_set(request, "P-Preferred-Identity", port.ppi);
  add_if_set(request, "Remote-Party-ID", port.rpid);
  add_if_set(request, "Privacy", port.privacy);
  add_if_set(request, "P-Charging-Vector", port.charging_vector);
  if (!port.user_header.empty()) {
    int const colon = port.user_header.find(str(":"));
    if (colon > 0)
      request.add_other_header(port.user_header.leftstr(colon).trim(str(" \t")),
                               port.user_header.midstr(colon + 1).trim(str(" \t")));
  }

  // The route set of the To tag; an ACK to a tag without one (a failure
  // response) takes the initial route set.
  str const tag = request.to.tag();
  bool initial = tag.empty();
  auto set = port.route_sets.find(tag);
  if (set == port.route_sets.end() && request.method == "ACK") {
    set = port.route_sets.find(str());
    initial = true;
  }
  if (set == port.route_sets.end() || set->second.routes.empty()) return;

  // The last entry is the remote target. A loose router first (RFC 3261
  // §12.2.1.1): target as Request-URI, the others as Route. Otherwise the
  // first entry is the Request-URI and the rest follow as Route headers.
  auto const& routes = set->second.routes;
  request.routes.clear();
  if (routes.front().addr_spec().has_parameter(str("lr"))) {
    request.uri = routes.back().addr_spec();
    for (auto it = routes.begin(); it != std::prev(routes.end()); ++it) request.routes.push_back(*it);
  } else {
    request.uri = routes.front().addr_spec();
    for (auto it = std::next(routes.begin()); it != routes.end(); ++it) request.routes.push_back(*it);
    request.strict_route = 1;
  }

  set_request_contact(port, request);
  if (initial || port.proxy_from_flow) request.outbound_proxy = port.outbound_proxy;
  request.socket = port.flow_key;
  request.auth_user = port.policy_user;
  request.auth_password = port.policy_password;
  request.port_index = port.index;
  request.domain = port.domain_id;

  if (!port.challenge.header_name.empty()) {
    str const credentials = leg_authorization(port.index, request.method, request.uri.serialize());
    if (!credentials.empty()) request.add_other_header(port.challenge.header_name, credentials);
  }

  // The record carries the CSeq number send_packet is about to give the
  // request, so that the loop check can compare it.
  int const number = current_dialog_cseq(request.method, request.call_id, request.from.tag());
  if (number > 0) request.cseq = static_cast<uint32_t>(number);
  if (request.method == "INVITE") {
    if (!port.sent_invite.empty())
      note(port, 5, str_format("Call %s: Last INVITE request not finished", str::arg_str(port.call_id)));
    port.sent_invite = request;
  } else if (request.method != "ACK") {
    if (!port.sent_request.empty())
      note(port, 5,
           str_format("Call %s: Sending %s before the last request %s is finished",
                      str::arg_str(port.call_id), str::arg_str(request.method),
                      str::arg_str(port.sent_request.method)));
    port.sent_request = request;
  }
  send_packet(std::move(request));
}

void send_ack_for_success(call_port& port, str const& remote_tag) {
  port.remote_party.set_tag(remote_tag);
  sip_message ack = dialog_request(port, str("ACK"));
  send_dialog_request(port, std::move(ack));
}

void send_ack_for_failure(call_port& port, str const& tag) {
  sip_message ack = dialog_request(port, str("ACK"));
  if (!tag.empty() && ack.to.tag().empty()) ack.to.set_tag(tag);
  // The ACK of a failure belongs to the INVITE's transaction: same branch.
  ack.cancel_of_invite = 1;
  send_dialog_request(port, std::move(ack));
}

void send_cancel(call_port& port) {
  if (!port.trunk.empty() && port.vq_setup_delay < 0) increase_service_access_fail_count(port.trunk);
  if (!port.invite_pending) return;
  sip_message cancel = dialog_request(port, str("CANCEL"));
  if (port.completed_elsewhere)
    cancel.add_other_header(str("Reason"), str("SIP;cause=200;text=\"Call completed elsewhere\""));
  cancel.to.clear_tag();
  cancel.cancel_of_invite = 1;
  send_dialog_request(port, std::move(cancel));
}

void send_prack(call_port& port, str const& remote_tag, str const& rack) {
  port.remote_party.set_tag(remote_tag);
  sip_message prack = dialog_request(port, str("PRACK"));
  prack.to.set_tag(remote_tag);
  prack.add_other_header(str("RAck"), rack);
  send_dialog_request(port, std::move(prack));
}

void send_dialog_notify(call_port& port, str const& event, str const& content_type,
                        str const& body, str const& subscription_state) {
  sip_message notify = dialog_request(port, str("NOTIFY"));
  notify.content_type = content_type;
  notify.bodies.push_back(body);
  notify.add_other_header(str("Subscription-State"), subscription_state.empty()
                                                         ? str("terminated;reason=noresource")
                                                         : subscription_state);
  notify.add_other_header(str("Event"), event);
  send_dialog_request(port, std::move(notify));
}

void send_talk_notify(call_port& port, str const& event) {
  sip_message notify = dialog_request(port, str("NOTIFY"));
  notify.add_other_header(str("Event"), event);
  send_dialog_request(port, std::move(notify));
}

void send_info_text(call_port& port, str const& text) { send_info(port, "text/plain", text); }

void send_info_aoc(call_port& port, str const& xml) {
  send_info(port, "application/vnd.etsi.aoc+xml", xml);
}

void send_info_dtmf(call_port& port, int event) {
  static char const keys[] = "0123456789*#ABCD";
  char key = 'F';
  if (event >= '0' && event <= '9')
    key = static_cast<char>(event);
  else if (event >= 0 && event <= 15)
    key = keys[event];
  send_info(port, "application/dtmf-relay",
            str_format("Signal= %c\r\nDuration= 160", str::arg_char(key)));
}

void send_bye(call_port& port, str const& remote_tag) {
  sip_message bye = dialog_request(port, str("BYE"));
  port.remote_party.set_tag(remote_tag);
  if (!port.bye_reason.empty()) bye.add_other_header(str("Reason"), port.bye_reason);
  port.vq_end_time = rtimestamp::now();
  send_dialog_request(port, std::move(bye));
}

void send_cid(call_port& port, str const& from, str const& to, bool only_local) {
  srv_run_mutex.must_own("send_cid", __LINE__);
  if (!port.trunk.empty()) {
    auto it = srvtrunks().find(port.trunk);
    if (it != srvtrunks().end() && it->second.cid_update.empty()) return;
  }
  if (port.peer_callerid) {
    send_info(port, "message/sipfrag", str("From: ") + from + "\r\nTo: " + to + "\r\n");
  } else if (port.peer_from_change && !only_local) {
    send_info(port, "message/sipfrag", str("From: ") + to + "\r\nTo: " + from + "\r\n");
  } else {
    str const local_tag = port.local_party.tag();
    str const remote_tag = port.remote_party.tag();
    port.local_party.assign(from);
    port.local_party.set_tag(local_tag);
    port.remote_party.assign(to);
    port.remote_party.set_tag(remote_tag);
  }
}

void note_peer_capabilities(call_port& port, sip_message const& message) {
  for (str const& item : header_items(message, "Supported", "k", false)) {
    if (item.equal_nocase("callerid")) port.peer_callerid = 1;
    if (item.equal_nocase("100rel")) port.peer_100rel = 1;
    if (item.equal_nocase("from-change")) port.peer_from_change = 1;
  }
  for (str const& item : header_items(message, "Allow-Events", "u", true))
    if (item.equal_nocase("telephone-event")) port.peer_dtmf_events = 1;
  if (ctrl_read_registry(setting::support_update) != "false") {
    for (str const& item : header_items(message, "Allow", "", true))
      if (item.equal_nocase("UPDATE")) port.peer_update = 1;
  }
  str const agent = message.get_other_header(str("User-Agent"), str());
  if (!agent.empty()) port.peer_user_agent = agent;
}

bool is_looped_request(call_port const& port, sip_message const& request) {
  for (sip_message const* sent : {&port.sent_invite, &port.sent_request}) {
    if (sent->empty()) continue;
    if (sent->cseq == request.cseq && sent->method == request.method &&
        sent->from.tag() == request.from.tag())
      return true;
  }
  return false;
}

void clear_last_request(call_port& port) { port.sent_request = sip_message(); }

int is_repeated_final(call_port& port, int code, uint32_t cseq) {
  if (code > 199 && code == port.final_code && cseq == port.final_cseq) return 1;
  port.final_code = code;
  port.final_cseq = cseq;
  return 0;
}

void measure_disconnect_delay(call_port& port) {
  if (!port.vq_end_time.empty())
    port.vq_disconnect_delay = rtimestamp_diff_ms(rtimestamp::now(), port.vq_end_time);
}

void clear_vq_times(call_port& port) {
  port.vq_request_time.clear();
  port.vq_end_time.clear();
  port.vq_setup_delay = -1;
  port.vq_disconnect_delay = -1;
  port.vq_fail_count = -1;
  port.vq_end_side.clear();
}

}  // namespace vantrel
