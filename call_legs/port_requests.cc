// Requests on a call port: admission, authentication and the method handlers.
#include "call_legs/port_requests.h"

#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/hooks.h"
#include "call_legs/in_dialog.h"
#include "call_legs/linked_ops.h"
#include "call_legs/port_life.h"
#include "call_legs/port_table.h"
#include "call_legs/reinvite.h"
#include "call_legs/route_set.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "call_legs/sip_trace.h"
#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "engine_control/security.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "media/codecs/codec_numbers.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/digest_check.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/trying_answer.h"

namespace vantrel {

hook_set<legs_info_hooks> legs_info_hook;

namespace {

// Requests that wait for call control, per list; one more is refused.
constexpr int max_waiting_requests = 10;

void note(call_port const& port, int category, int level, str const& message) {
  if (log_wanted_domain(category, level, port.domain_id))
    log_line_domain(category, level, port.domain_id, message);
}

str source_text(sip_message const& request) {
  return transport_adr_to_str(request.transport, request.address);
}

void answer_plain(sip_message const& request, int code, char const* reason) {
  sip_message response(code, str(reason), request);
  send_packet(std::move(response));
}

void answer_trying(call_port& port, sip_message const& request) {
  if (port.trying_sent) return;
  send_trying(request);
  port.trying_sent = 1;
}

int apply_sdp(call_port& port, sip_message const& message) {
  return call_hook(legs_info_hook, &legs_info_hooks::process_message_sdp, port, message);
}

// An offer whose description could not be taken is answered 488 (RFC 3264
// §6). The caller's first INVITE ends the port with it; a later INVITE or
// UPDATE leaves the call as it was. True when the request was refused.
bool refuse_offer(call_port& port, sip_message const& request) {
  if (request.method != "INVITE" && request.method != "UPDATE") return false;
  if (request.method == "INVITE" && port.incoming && !port.dialog_started && port.last_invite.empty()) {
    port.last_invite = request;
    port.state_code = 488;
    port.state_reason = "Not Acceptable Here";
    disconnect_call_port(port, "bye");
    return true;
  }
  answer_plain(request, 488, "Not Acceptable Here");
  return true;
}

std::string_view trimmed(std::string_view v, std::string_view set = " \t\r\n") {
  size_t const b = v.find_first_not_of(set);
  if (b == std::string_view::npos) return {};
  return v.substr(b, v.find_last_not_of(set) - b + 1);
}

std::string_view before(std::string_view v, char c) {
  size_t const at = v.find(c);
  return at == std::string_view::npos ? v : v.substr(0, at);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A parameter that reads as the number 0: blanks and tabs around decimal
// digits with at most one leading minus sign.
bool is_zero_number(str const& value) {
  std::string_view v = trimmed(value.view(), " \t");
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  if (v.empty()) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return v.find_first_not_of('0') == std::string_view::npos;
}

// The name-addr entries of every value of a header.
std::vector<from_to_spec> header_entries(sip_message const& request, char const* name) {
  std::vector<from_to_spec> entries;
  for (str const& value : request.get_other_headers(str(name), str(), 0, ','))
    parse_from_to_spec_list(entries, value);
  return entries;
}

void send_dialog_state_request(call_port& port, sip_message const& request) {
  str uri = request.get_other_header(str("P-Called-Party-ID"), str());
  if (!uri.empty()) {
    uri = from_to_spec(uri).addr_spec().serialize();
  } else {
    uri = request.uri.serialize();
  }
  out_get_dialog_state(port.index, port.call_id, request.from.format_party(), request.to.format_party(), uri,
                       port.trunk, request.get_other_header(str("Replaces"), str()), port.send_codec,
                       request.get_other_header(str("P-Preferred-Identity"), str()),
                       find_request_registration(request),
                       privacy_requested(request.get_other_header(str("Privacy"), str())) ? 1 : 0,
                       source_text(request), auto_answer_requested(request) ? str("true") : str());
}

void ask_policy(call_port& port, sip_message const& request) {
  str from = request.get_other_header(str("P-Preferred-Identity"), str());
  if (from.empty()) from = request.from.serialize();
  out_get_dialog_policy(port.index, source_text(request), from, request.to.serialize(), port.trunk);
}

void log_pending(call_port const& port, int count) {
  note(port, log_sip, 4, str_format("Security has %d pending packets", str::arg_int(count)));
}

// The caller's credentials as the port knows them from the policy.
int authenticate(call_port& port, sip_message const& request) {
  call_request_credentials leg;
  leg.incoming = port.incoming;
  leg.found = port.policy_found;
  leg.trunk = port.policy_trunk;
  leg.initial_done = port.dialog_started;
  leg.challenge_other = port.challenge_other;
  leg.challenge_cancel = port.challenge_cancel;
  leg.challenge_bye = port.challenge_bye;
  leg.trusted = port.trusted;
  leg.realm = port.realm;
  leg.username = port.policy_user;
  leg.password = port.policy_password;
  leg.nonces = &port.auth_nonces;
  return check_call_request_auth(leg, request);
}

void dispatch_in_dialog(call_port& port, sip_message& request) {
  if (request.method == "INVITE") {
    if (!port.last_invite.empty() && request.cseq <= port.last_invite.cseq) return;
    port.last_invite = request;
    handle_invite(port);
    return;
  }
  if (request.method == "CANCEL") {
    if (port.last_invite.empty() || request.cseq != port.last_invite.cseq) return;
    port.current_request = request;
    handle_cancel(port, request);
    return;
  }
  if (!port.current_request.empty() && request.cseq <= port.current_request.cseq) return;
  port.current_request = request;
  str const& method = request.method;
  if (method == "BYE") handle_bye(port, request);
  else if (method == "INFO") handle_info(port, request);
  else if (method == "REFER") handle_refer(port, request);
  else if (method == "PRACK") handle_prack(port, request);
  else if (method == "UPDATE") handle_update(port);
  else if (method == "OPTIONS") answer_options(port, request);
  else if (method == "NOTIFY") answer_notify(port, request);
  else answer_request(port, 501, str("Not Implemented"), request.cseq, method);
}

str audio_direction(sdp const& description) {
  str direction = description.get_audio_direction();
  return direction.empty() ? str("sendrecv") : direction;
}

str address_text(ip_port const& address) { return ip_adr_to_str(address.adr, 1); }

str quality_report(call_port& port) {
  return call_hook(legs_sender_hook, &legs_sender_hooks::quality_report, port);
}

// The lines of one port in the notice of a call ended without media.
str leg_lines(call_port& port) {
  str const rx_codec = port.rx_codec >= 0 ? codec_name(port.rx_codec) : str();
  return str_format(
      "Packets (Tx/Rx): %d %d\r\nCodec (Tx/Rx): %s %s\r\nAddress: %s\r\nSDP-State (Local/Remote): %s "
      "%s\r\nSequence-Number (Tx/Rx): %d %d\r\nUser-Agent: %s\r\nCall-Quality:\r\n%s\r\n",
      str::arg_int(static_cast<int>(port.media.packets_sent)),
      str::arg_int(static_cast<int>(port.media.packets_received)),
      str::arg_str(port.get_send_codec_name()), str::arg_str(rx_codec),
      str::arg_str(address_text(port.sip_source)), str::arg_str(audio_direction(port.local_sdp)),
      str::arg_str(audio_direction(port.remote_sdp)), str::arg_int(port.tx_seq),
      str::arg_int(port.rx_seq), str::arg_str(port.peer_user_agent),
      str::arg_str(quality_report(port)));
}

// The BYE of a call whose other side got no media for more than 5 s: the
// administrator learns that the caller probably hung up because of it.
void report_bye_without_media(call_port& port) {
  if (!port.received_rtp || port.linked_ports.size() != 1) return;
  call_port* other = get_call_port(*port.linked_ports.begin());
  if (!other || other->last_rtp_time.empty()) return;
  int64_t const gap = rtimestamp_diff_ms(rtimestamp::now(), other->last_rtp_time);
  if (gap <= 5000) return;
  note(port, log_app, 6,
       str_format("The call port %d local sdp mode %s, remote sdp mode %s, other port %d local sdp mode "
                  "%s, remote sdp mode %s",
                  str::arg_int(port.index), str::arg_str(audio_direction(port.local_sdp)),
                  str::arg_str(audio_direction(port.remote_sdp)), str::arg_int(other->index),
                  str::arg_str(audio_direction(other->local_sdp)),
                  str::arg_str(audio_direction(other->remote_sdp))));
  str body = str_format(
      "One side of the call between %s and %s did not receive media for %d.%d s. It seems the user "
      "disconnected the call because of that. The SIP messages are attached.\r\n\r\n",
      str::arg_str(port.local_party.addr_spec().serialize()),
      str::arg_str(port.remote_party.addr_spec().serialize()), str::arg_int(static_cast<int>(gap / 1000)),
      str::arg_int(static_cast<int>(gap % 1000 / 100)));
  body += "The call leg that disconectecd the call:\r\n\r\n";
  body += leg_lines(port);
  body += "The other call leg:\r\n\r\n";
  body += leg_lines(*other);
  str const attachment = str_format("\n\n%s\n\n==============================\n\n%s\n\n",
                                    str::arg_str(port.sip_trace), str::arg_str(other->sip_trace));
  note(port, log_sip, 6, attachment);
  out_admin_email(port.domain_id, str("email_bye_no_media"), str("User disconnects call "), body,
                  attachment);
}

call_port* port_in_use(int index) {
  call_port* port = get_call_port(index);
  return port && !port->empty() ? port : nullptr;
}

}  // namespace

// ---- admission --------------------------------------------------------------------------

int handle_call_port_request(call_port& port, sip_message& request) {
  note_peer_capabilities(port, request);
  port.sip_source = request.address;
  port.sip_transport = request.transport;

  if (request.method == "ACK") {
    if (!port.last_invite.empty() && request.cseq == port.last_invite.cseq) {
      port.last_invite.clear();
      static_cast<void>(apply_sdp(port, request));
    }
    return 0;
  }
  if (is_looped_request(port, request)) {
    answer_plain(request, 482, "Loop Detected");
    return 0;
  }

  // The question to call control goes out last: its answer needs the
  // engine lock this thread holds, so whatever the thread still does after
  // asking (the 100 Trying, the copy of the request) delays the answer.
  if (port.incoming && !port.policy_known) {
    port.held_requests.push_back(request);
    int const held = static_cast<int>(port.held_requests.size());
    if (held > max_waiting_requests) {
      log_pending(port, held);
      port.held_requests.erase(port.held_requests.begin());
    }
    answer_trying(port, request);
    if (!port.policy_asked && !port.empty()) {
      ask_policy(port, request);
      port.policy_asked = 1;
    }
    return 0;
  }

  if (authenticate(port, request)) return 1;
  request.authenticated = 1;

  if (!apply_sdp(port, request) && refuse_offer(port, request)) return 0;

  if (!port.state_known) {
    int const queued = static_cast<int>(port.queued_requests.size());
    if (queued >= max_waiting_requests) {
      // The list stays bounded; the requests already waiting (the INVITE
      // first) keep their places.
      log_pending(port, queued + 1);
      return 0;
    }
    port.queued_requests.push_back(request);
    answer_trying(port, request);
    if (!port.state_asked && !port.empty()) {
      send_dialog_state_request(port, request);
      port.state_asked = 1;
    }
    return 0;
  }

  dispatch_in_dialog(port, request);
  return 0;
}

int set_dialog_policy(call_port& port, set_dialog_policy_input const& policy) {
  if (port.empty() || !port.incoming || !port.policy_asked || port.policy_known) {
    note(port, log_sip, 4,
         str_format("SetDialogPolicy: call port %d is not waiting for a policy",
                    str::arg_int(port.index)));
    return 0;
  }
  port.trusted = policy.trusted;
  port.realm = policy.realm;
  port.policy_user = policy.username;
  port.policy_password = policy.password;
  port.challenge_cancel = policy.challenge_cancel;
  port.challenge_bye = policy.challenge_bye;
  port.challenge_other = policy.challenge_other;
  port.policy_found = policy.found;
  port.policy_trunk = policy.trunk;
  port.policy_known = 1;
  if (!policy.trunk) set_trunk(port, str());
  port.domain_id = policy.domain;
  std::vector<sip_message> held;
  held.swap(port.held_requests);
  for (sip_message& request : held) {
    // A replayed request may end the port (a BYE): the rest has no port.
    if (port.empty()) break;
    static_cast<void>(handle_call_port_request(port, request));
  }
  return 1;
}

void replay_queued_requests(call_port& port) {
  // Without the state they would only be queued again.
  if (!port.state_known) return;
  std::vector<sip_message> queued;
  queued.swap(port.queued_requests);
  for (sip_message& request : queued) {
    if (port.empty()) break;
    // A queued request passed the loop and credential checks and its
    // description was taken when it came: it goes straight to its handler.
    port.sip_source = request.address;
    port.sip_transport = request.transport;
    dispatch_in_dialog(port, request);
  }
}

// ---- method handlers --------------------------------------------------------------------

void handle_bye(call_port& port, sip_message const& request) {
  sip_message response(200, str("Ok"), request);
  set_response_contact(port, response, request);
  response.add_other_header(str("User-Agent"), ctrl_read_registry(setting::app_user_agent) + "/5.1.1");
  send_packet(std::move(response));
  report_bye_without_media(port);
  call_hook(legs_sender_hook, &legs_sender_hooks::send_rtcp_bye, port, str("Call Disconnected"));
  port.vq_end_side = "AN";
  out_dialog_hangup(port.index, str("bye"), quality_report(port));
}

void handle_info(call_port& port, sip_message const& request) {
  str const type = str(trimmed(before(request.content_type.view(), ';'))).to_lower();
  str const body = request.bodies.empty() ? str() : request.bodies.front();
  if (!body.empty()) {
    if (type == "application/dtmf-relay") {
      std::string_view rest = body.view();
      while (!rest.empty()) {
        size_t const end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t const eq = line.find('=');
        if (eq == std::string_view::npos || line.substr(0, eq) != "Signal") continue;
        int const key = info_signal_key(str(line.substr(eq + 1)));
        note(port, log_sip, 8, str_format("Received INFO DTMF %d", str::arg_int(key)));
        if (port.analyse_dtmf) call_hook(legs_info_hook, &legs_info_hooks::report_dtmf, port, key);
        call_hook(legs_info_hook, &legs_info_hooks::relay_dtmf_info, port, key);
      }
    } else if (type == "application/vnd.etsi.aoc+xml") {
      call_hook(legs_info_hook, &legs_info_hooks::relay_info_aoc, port, body);
    } else if (type == "text/plain") {
      call_hook(legs_info_hook, &legs_info_hooks::relay_info_text, port, body);
    }
  }
  str const client_code = request.get_other_header(str("X-ClientCode"), str());
  if (!client_code.empty()) out_cmc(port.index, client_code);
  str const record = request.get_other_header(str("Record"), str());
  if (!record.empty()) {
    out_dialog_rec(port.index, record);
    answer_request(port, 200, str("Ok"), request.cseq, request.method, str("Record"), record);
  } else {
    answer_request(port, 200, str("Ok"), request.cseq, request.method);
  }
}

void handle_refer(call_port& port, sip_message const& request) {
  answer_request(port, 202, str("Accepted"), request.cseq, request.method);
  // The implicit subscription's first report (RFC 3515 §2.4.4); call
  // control sends the final one with the new call's status.
  send_dialog_notify(port, str("refer"), str("message/sipfrag"), str("SIP/2.0 100 Trying\r\n"),
                     str("active;expires=60"));
  out_dialog_refer(port.index, request.get_other_header(str("Refer-To"), str("r")),
                   request.get_other_header(str("Referred-By"), str("b")), port.peer_user_agent);
}

void handle_prack(call_port& port, sip_message const& request) {
  answer_request(port, 200, str("Ok"), request.cseq, request.method);
  str const rack = request.get_other_header(str("RAck"), str());
  std::vector<std::string_view> words;
  std::string_view rest = rack.view();
  while (!rest.empty()) {
    size_t const b = rest.find_first_not_of(" \t");
    if (b == std::string_view::npos) break;
    rest.remove_prefix(b);
    size_t const e = rest.find_first_of(" \t");
    words.push_back(rest.substr(0, e));
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e);
  }
  if (words.size() < 3) return;
  // RAck: response number, CSeq number, method (RFC 3262 §7.2).
  stop_message_repetition(request.call_id, str(words[1]).to_int(), str(words[2]));
}

void answer_options(call_port& port, sip_message const& request) {
  answer_request(port, 200, str("Ok"), request.cseq, request.method);
}

void answer_notify(call_port& port, sip_message const& request) {
  answer_request(port, 200, str("Ok"), request.cseq, request.method);
}

// ---- dialog-state values --------------------------------------------------------------------

bool privacy_requested(str const& value) {
  std::string_view rest = value.view();
  for (;;) {
    size_t const blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    if (word.empty()) return false;
    if (trimmed(before(word, ';'), " \t\r\n") == "id") return true;
    if (blank == std::string_view::npos) return false;
    rest = rest.substr(blank + 1);
  }
}

bool auto_answer_requested(sip_message const& request) {
  for (from_to_spec const& entry : header_entries(request, "Alert-Info")) {
    if (entry.get_parameter(str("info")).to_lower() == "alert-autoanswer" &&
        is_zero_number(entry.get_parameter(str("delay"))))
      return true;
    if (is_zero_number(entry.get_parameter(str("auto-answer"))) ||
        is_zero_number(entry.get_parameter(str("answer-after"))))
      return true;
  }
  for (from_to_spec const& entry : header_entries(request, "Call-Info")) {
    if (is_zero_number(entry.get_parameter(str("auto-answer"))) ||
        is_zero_number(entry.get_parameter(str("answer-after"))))
      return true;
  }
  str const mode = request.get_other_header(str("Answer-Mode"), str());
  return equal_nocase(trimmed(before(mode.view(), ';')), "auto");
}

int info_signal_key(str const& value) {
  std::string_view const v = trimmed(value.view());
  if (v.empty()) return 16;
  if (v.find_first_not_of("0123456789") == std::string_view::npos) return str(v).to_int();
  if (v == "*") return 10;
  if (v == "#") return 11;
  if (v.size() == 1 && v[0] >= 'A' && v[0] <= 'D') return 12 + (v[0] - 'A');
  return 16;
}

void prepare_port_requests(call_port& port) {
  port.sip_source.clear();
  port.sip_transport.clear();
  port.incoming = 1;
  port.dialog_started = 0;
  port.policy_asked = port.state_asked = port.trying_sent = 0;
  port.held_requests.clear();
  port.queued_requests.clear();
  port.policy_found = 1;
  port.policy_trunk = 0;
  port.trusted.clear();
  port.realm.clear();
  port.policy_user.clear();
  port.policy_password.clear();
  port.challenge_cancel = port.challenge_bye = port.challenge_other = 0;
  port.auth_nonces.clear();
  port.transport_authenticated = 0;
  port.via_web_gateway = 0;
  port.rseq = port.rseq_cseq = 0;
  port.last_invite.clear();
  port.current_request.clear();
  port.final_code = 0;
  port.final_cseq = 0;
  port.completed_elsewhere = 0;
}

namespace {

struct issued_nonces {
  str call_id;
  str remote_tag;
  std::set<str> nonces;
  rtimestamp released;
};

// Oldest first.
std::deque<issued_nonces>& kept_nonce_sets() {
  static std::deque<issued_nonces> sets;
  return sets;
}

void drop_stale_nonce_sets(rtimestamp const& now) {
  auto& sets = kept_nonce_sets();
  while (!sets.empty() && rtimestamp_diff_ms(now, sets.front().released) > kept_nonce_ms)
    sets.pop_front();
}

}  // namespace

void keep_issued_nonces(call_port const& port) {
  if (port.auth_nonces.empty() || port.call_id.empty()) return;
  rtimestamp const now = rtimestamp::now();
  drop_stale_nonce_sets(now);
  auto& sets = kept_nonce_sets();
  if (sets.size() >= max_kept_nonce_sets) sets.pop_front();
  sets.push_back({port.call_id, port.remote_party.tag(), port.auth_nonces, now});
}

void adopt_issued_nonces(call_port& port, str const& call_id, str const& remote_tag) {
  drop_stale_nonce_sets(rtimestamp::now());
  auto& sets = kept_nonce_sets();
  for (auto it = sets.begin(); it != sets.end(); ++it) {
    if (it->call_id != call_id || it->remote_tag != remote_tag) continue;
    port.auth_nonces.insert(it->nonces.begin(), it->nonces.end());
    sets.erase(it);
    return;
  }
}

void forget_issued_nonces() { kept_nonce_sets().clear(); }

// ---- the transport's entries ----------------------------------------------------------------

void prepare_new_call(int index, sip_message& request, str const& text, new_call_setup const& setup) {
  call_port* port = port_in_use(index);
  if (!port) return;
  init_call_port(*port, request.call_id);
  port->incoming = 1;
  adopt_issued_nonces(*port, request.call_id, request.from.tag());
  port->remote_party = request.from;
  port->local_party = request.to;
  set_trunk(*port, setup.trunk);
  port->flow_key = request.socket;
  if (!setup.outbound_proxy.empty()) {
    port->outbound_proxy = setup.outbound_proxy;
    port->proxy_from_flow = 1;
  }
  port->transport_authenticated = setup.authenticated;
  port->via_web_gateway = setup.authenticated;
  // The ICE values of a browser's offer and the gateway's own, for the
  // media thread's connectivity checks.
  port->media.ice_remote_user = setup.remote_ice_ufrag;
  port->media.ice_remote_password = setup.remote_ice_pwd;
  port->media.ice_local_user = setup.local_ice_ufrag;
  port->media.ice_local_password = setup.local_ice_pwd;
  add_sip_trace(*port, text, str("Rx"), source_text(request), 1);
}

void clear_trying(int index) {
  if (call_port* port = port_in_use(index)) port->trying_sent = 0;
}

int leg_request(int index, sip_message& request) {
  call_port* port = port_in_use(index);
  if (!port) return 0;
  learn_route_set(*port, request);
  return handle_call_port_request(*port, request);
}

int control_signalled(int index) {
  call_port* port = port_in_use(index);
  return port ? port->via_web_gateway : 0;
}

// ---- installation -------------------------------------------------------------------------

namespace {

void answer_cancel(call_port& port, sip_message const& cancel) {
  answer_request(port, 200, str("Ok"), cancel.cseq, cancel.method);
}

void answer_invite(call_port& port, int code, str const& reason) {
  static_cast<void>(send_invite_response(port, code, reason));
}

void session_invite_response(call_port& port, int code, str const& reason, sdp const* body) {
  if (body) static_cast<void>(send_invite_response(port, code, reason, *body));
  else static_cast<void>(send_invite_response(port, code, reason));
}

}  // namespace

void install_port_request_hooks() {
  call_leg_hooks legs = call_leg_hook.installed();
  legs.prepare_new_call = prepare_new_call;
  legs.clear_trying = clear_trying;
  legs.handle_call_port_request = leg_request;
  legs.control_signalled = control_signalled;
  call_leg_hook.install(legs);

  legs_sender_hooks senders = legs_sender_hook.installed();
  senders.end_unanswered = end_unanswered_call;
  senders.answer_cancel = answer_cancel;
  senders.answer_invite = answer_invite;
  legs_sender_hook.install(senders);

  legs_session_hooks session = legs_session_hook.installed();
  session.send_invite_response = session_invite_response;
  session.send_connected = send_connected;
  session.send_response = send_session_response;
  session.send_dialog_request = send_session_request;
  legs_session_hook.install(session);

  // What an INFO carries goes on to the linked ports.
  legs_info_hooks info = legs_info_hook.installed();
  info.relay_dtmf_info = relay_dtmf_info;
  info.relay_info_text = relay_info_text;
  info.relay_info_aoc = relay_info_aoc;
  legs_info_hook.install(info);
}

}  // namespace vantrel
