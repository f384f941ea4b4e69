// send_packet and the table of pending packets.
#include "sip/transport/pending_packets.h"

#include <deque>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/quoting.h"
#include "sip/message/shared_words.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/engine_graveyard.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/internal/host_port.h"
#include "sip/transport/packet_trace.h"

namespace vantrel {

namespace {

int packet_counter = 0;  // guarded by srv_run_mutex

constexpr int64_t ms = 1000000LL;

bool valid_leg(int leg) { return leg >= 0 && leg < 512; }

int new_packet_number() { return --packet_counter; }

thread_local int prompt_depth = 0;

// An answer kept only for repetitions of its request. The answer to a
// non-INVITE request has no transaction timer of its own: nothing happens
// when it ends but its removal, which the kept list does at `until` (two
// timer operations fewer for every such answer, and a registrar sends
// thousands a second). The answer to an INVITE keeps its timer, whose
// callback decides about the call.
struct kept_answer {
  std::map<int, pending_packet>::iterator packet;  // valid unless `gone`
  rtimestamp until;        // the end of its transaction
  bool own_timer = false;  // the packet's timer ends it; the list only counts it
  bool gone = false;       // the packet left the table another way
};

// The kept answers, oldest first; guarded by srv_run_mutex, like the
// sweep's state. Each entry has a place, counted from 1 over the list's
// life, which its packet keeps: a packet that leaves the table marks its
// entry gone, and the list takes its oldest packet out without a search.
struct kept_answer_list {
  std::deque<kept_answer> entries;
  uint64_t first_place = 1;  // the place of entries.front()
  timeout sweep;             // runs sweep_kept_answers at the oldest `until`
  bool armed = false;        // `sweep` is pending

  kept_answer* at(uint64_t place) {
    if (place < first_place || place - first_place >= entries.size()) return nullptr;
    return &entries[place - first_place];
  }
};

kept_answer_list& kept_answers() {
  static auto* list = new kept_answer_list;  // never destroyed
  return *list;
}

int64_t transaction_ns(sip_message const& message) {
  return message.timeout > 0 ? static_cast<int64_t>(message.timeout) * 1000 * ms : 32000 * ms;
}

void bury_pending_packet(std::map<int, pending_packet>::iterator p);

// Takes the oldest entry off the list; its answer goes with it when the
// list is over its bound or the answer has no timer of its own.
void drop_oldest_answer(kept_answer_list& kept, bool over_bound) {
  kept_answer const oldest = kept.entries.front();
  kept.entries.pop_front();
  kept.first_place++;
  if (oldest.gone) return;
  oldest.packet->second.kept_place = 0;
  if (over_bound || !oldest.own_timer) bury_pending_packet(oldest.packet);
}

void sweep_kept_answers() {
  kept_answer_list& kept = kept_answers();
  kept.armed = false;
  rtimestamp now;
  now.now_quick();
  while (!kept.entries.empty() && kept.entries.front().until <= now)
    drop_oldest_answer(kept, false);
  if (kept.entries.empty()) return;
  kept.armed = true;
  kept.sweep.callback(sip_timeout_queue, kept.entries.front().until,
                      callback_argument(sweep_kept_answers));
}

void start_transaction_timer(int number, pending_packet& packet) {
  packet.transaction_timer.callback(sip_timeout_queue, transaction_ns(packet.sent),
                                    callback_argument(pending_packet_timeout, number));
}

// Gives a packet that has its `sent` and `retransmit` the end of its
// transaction: its timer, or for an answer that is not retransmitted a
// place in the kept list, whose oldest entry beyond max_kept_answers goes.
void hold_packet(std::map<int, pending_packet>::iterator p) {
  int const number = p->first;
  pending_packet& packet = p->second;
  sip_message const& sent = packet.sent;
  if (sent.is_request || packet.retransmit) {
    start_transaction_timer(number, packet);
    return;
  }
  kept_answer_list& kept = kept_answers();
  bool const invite = sent.cseq_method == "INVITE";
  kept_answer entry{p, rtimestamp(), invite};
  packet.kept_place = kept.first_place + kept.entries.size();
  entry.until.now_quick();
  entry.until += transaction_ns(sent);
  if (entry.own_timer)
    start_transaction_timer(number, packet);
  else
    packet.kept_untimed = 1;
  kept.entries.push_back(entry);
  while (kept.entries.size() > max_kept_answers) drop_oldest_answer(kept, true);
  if (!kept.armed) {
    kept.armed = true;
    kept.sweep.callback(sip_timeout_queue, kept.entries.front().until,
                        callback_argument(sweep_kept_answers));
  }
}

str server_via(char const* protocol, str const& branch) {
  bool const rport = ctrl_read_registry(setting::no_rport) != "true";
  return str_format("%S{x-pre-adr}:{x-pre-port}%s%S", str::arg_cstr(protocol),
                    str::arg_str(branch), str::arg_cstr(rport ? ";rport" : ""));
}

// Takes the packet out of the table; its timers end now, the rest (the
// messages with their strings) is freed once the engine lock is let go.
void bury_pending_packet(std::map<int, pending_packet>::iterator p) {
  if (p->second.indexed) pending_call_ids().remove(p->second.call_id_entry, p->first);
  if (p->second.kept_place) {
    if (kept_answer* entry = kept_answers().at(p->second.kept_place)) entry->gone = true;
  }
  // A packet that is not retransmitted never armed its retransmission
  // timer, and a kept answer without a timer none at all: each clear takes
  // the timer lock.
  if (p->second.retransmit) p->second.retransmit_timer.clear();
  if (!p->second.kept_untimed) p->second.transaction_timer.clear();
  bury_after_engine_lock(pending_packets().extract(p));
}

// A response replaces the earlier response of its transaction.
void remove_superseded_response(sip_message const& response) {
  std::vector<int> const& numbers = pending_call_ids().numbers(response.call_id);
  str const tag = response.from.tag();
  for (int const number : numbers) {
    auto p = pending_packets().find(number);
    if (p == pending_packets().end()) continue;
    sip_message const& sent = p->second.sent;
    if (sent.is_request || sent.cseq != response.cseq || sent.cseq_method != response.cseq_method ||
        sent.from.tag() != tag)
      continue;
    // Ends the walk: `numbers` may be gone after.
    if (!p->second.indexed) pending_call_ids().remove(response.call_id, number);
    bury_pending_packet(p);
    return;
  }
}

// NTLM signing for a Lync-type client named in an Authorization value.
void sign_for_lync_client(sip_message& copy) {
  for (str const& value : copy.get_other_headers(str("Authorization"), str(), 1, ',')) {
    str const trimmed = value.trim(str(" \t"));
    if (trimmed.word(0, ' ') != "NTLM") continue;
    str const client = trimmed.word(1, ' ');
    if (!call_hook(registrar_hook, &registrar_hooks::is_lync_client, client)) continue;
    copy.remove_other_header(str("Authorization"), str());
    copy.auth_attempts = 0;
    call_hook(registrar_hook, &registrar_hooks::ntlm_sign_message, copy, client);
    return;
  }
}

// Responses of a leg signalled through the control protocol go up as
// SipResponse; requests toward it go up too and are sent as well.
// 1 when send_packet ends here.
int hand_to_control(sip_message const& message) {
  int const leg = message.port_index;
  if (!valid_leg(leg)) return 0;
  int const mark = call_hook(call_leg_hook, &call_leg_hooks::control_signalled, leg);
  if (!mark) return 0;
  if (!message.is_request) {
    int const port = call_hook(call_leg_hook, &call_leg_hooks::allocate_rtp_ports, leg);
    sip_message copy = message;
    copy.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, leg);
    // Written as for the TLS hop the leg came in on: the answer keeps its
    // SDES key (a=crypto), which the browser needs for SRTP and which goes
    // back on the websocket that brought the browser's own key.
    str const text = sip_message::serialize(copy, ip4_probe_destination,
                                            transport_type(transport_type::tls), port);
    call_hook(control_event_hook, &control_event_hooks::out_sip_response, text);
    return 1;
  }
  if (mark == 1 && call_hook(call_leg_hook, &call_leg_hooks::leg_call_id, leg) == message.call_id) {
    sip_message copy = message;
    copy.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, leg);
    str const text = sip_message::serialize(copy, ip4_probe_destination,
                                            transport_type(transport_type::udp), 0);
    call_hook(control_event_hook, &control_event_hooks::out_sip_response, text);
  }
  return 0;
}

// Writes the copy to its open TCP/TLS connection.
void send_on_connection(sip_message& copy, int tls) {
  count_sip_packet_sent();
  if (!copy.is_request && copy.cseq_method == "INVITE" && copy.code >= 180 && copy.code <= 299) {
    int const seconds = ctrl_read_registry(setting::max_call_duration).to_int() + 8;
    call_hook(transport_hook, &transport_hooks::connection_keep_for_call, copy.socket, seconds);
  }
  auto const p = new_pending_packet(copy.call_id);
  pending_packet& packet = p->second;
  packet.interval_factor = 1;
  if (copy.is_request) {
    copy.branch = make_branch(copy);
    copy.vias.insert(copy.vias.begin(), server_via(tls ? "SIP/2.0/TLS " : "SIP/2.0/TCP ", copy.branch));
  }
  packet.retransmit = copy.is_request && copy.method != "ACK";
  int media_port = 0;
  if (valid_leg(copy.port_index)) {
    copy.domain = call_hook(call_leg_hook, &call_leg_hooks::leg_domain, copy.port_index);
    media_port = call_hook(call_leg_hook, &call_leg_hooks::allocate_rtp_ports, copy.port_index);
  }
  str host, port_text;
  split_host_port(copy.socket, host, port_text);
  ip_port const peer(parse_ip_adr(host), port_text.to_int());
  transport_type const transport(tls ? transport_type::tls : transport_type::tcp);
  str const text = sip_message::serialize(copy, peer.adr, transport, media_port);
  trace_sip_packet(copy, transport_adr_to_str(transport, peer), str("Tx"), text);
  str const socket = copy.socket;
  packet.sent = std::move(copy);
  hold_packet(p);
  call_hook(transport_hook, &transport_hooks::connection_send, socket, text);
}

void log_dropped(char const* what, sip_message const& m) {
  if (log_enabled(log_sip, 0))
    log_line(log_sip, 0,
             str_format("send_packet %s: %S missing %s", str::arg_str(m.method),
                        str::arg_cstr(what), str::arg_str(m.call_id)));
}

}  // namespace

prompt_send_scope::prompt_send_scope() { prompt_depth++; }
prompt_send_scope::~prompt_send_scope() { prompt_depth--; }
bool prompt_sending() { return prompt_depth > 0; }

sip_message const& pending_packet::request() const {
  static auto const* none = new sip_message();  // never destroyed
  return original ? *original : *none;
}

void pending_packet::set_error(int code, str const& reason) {
  error_code = code;
  error_text = reason;
}

std::map<int, pending_packet>& pending_packets() {
  static auto* table = new std::map<int, pending_packet>();  // never destroyed
  return *table;
}

call_id_index& pending_call_ids() {
  static auto* index = new call_id_index();  // never destroyed
  return *index;
}

call_id_index::entry* call_id_index::add(str const& call_id, int number) {
  auto const [it, added] = entries_.try_emplace(call_id);
  it->second.push_back(number);
  size_++;
  return &*it;
}

void call_id_index::remove(entry* e, int number) {
  std::vector<int>& numbers = e->second;
  for (auto it = numbers.begin(); it != numbers.end(); ++it) {
    if (*it != number) continue;
    numbers.erase(it);
    size_--;
    if (numbers.empty()) entries_.erase(entries_.find(e->first));
    return;
  }
}

void call_id_index::remove(str const& call_id, int number) {
  auto const it = entries_.find(call_id);
  if (it != entries_.end()) remove(&*it, number);
}

std::vector<int> const& call_id_index::numbers(str const& call_id) const {
  static auto const* none = new std::vector<int>();  // never destroyed
  auto const it = entries_.find(call_id);
  return it != entries_.end() ? it->second : *none;
}

void call_id_index::clear() {
  entries_.clear();
  size_ = 0;
}

void index_pending_packet(str const& call_id, int number, pending_packet& packet) {
  packet.call_id_entry = pending_call_ids().add(call_id, number);
  packet.indexed = true;
}

std::map<int, pending_packet>::iterator new_pending_packet(str const& call_id) {
  // Numbers only fall: the new one goes in front, which the hint makes a
  // constant-time insert.
  auto& table = pending_packets();
  int const number = new_packet_number();
  auto const p = table.emplace_hint(table.begin(), std::piecewise_construct,
                                    std::forward_as_tuple(number), std::forward_as_tuple());
  index_pending_packet(call_id, number, p->second);
  return p;
}

std::map<int, pending_packet>::iterator new_pending_packet(sip_message&& answer) {
  auto& table = pending_packets();
  int const number = new_packet_number();
  auto const p = table.emplace_hint(table.begin(), std::piecewise_construct,
                                    std::forward_as_tuple(number),
                                    std::forward_as_tuple(std::move(answer)));
  index_pending_packet(p->second.sent.call_id, number, p->second);
  return p;
}

void erase_pending_packet(int number) {
  auto p = pending_packets().find(number);
  if (p == pending_packets().end()) return;
  if (!p->second.indexed) pending_call_ids().remove(p->second.sent.call_id, number);
  bury_pending_packet(p);
}

void clear_pending_packets() {
  std::vector<int> numbers;
  numbers.reserve(pending_packets().size());
  for (auto const& [number, packet] : pending_packets()) numbers.push_back(number);
  for (int number : numbers) erase_pending_packet(number);
}

void pending_packets_reset() {
  pending_packets().clear();
  pending_call_ids().clear();
  kept_answer_list& kept = kept_answers();
  kept.entries.clear();
  kept.first_place = 1;
  kept.sweep.clear();
  kept.armed = false;
  packet_counter = 0;
}

str make_branch(sip_message const& message) {
  str key = message.call_id;
  key += " ";
  if (!message.vias.empty()) {
    str const upstream = get_list_parameter(message.vias.front().words_from(1, ';'), str("branch"), ';');
    if (!upstream.empty()) {
      key += upstream;
      key += " ";
    }
  }
  key += str_format("%u", str::arg_unsigned_int(message.cseq));
  key += message.cancel_of_invite ? str("INVITE") : message.method;
  return str(";branch=z9hG4bK-") + md5_hex(key);
}

void arm_retransmission(int number, pending_packet& packet) {
  // A packet that is not retransmitted never armed the timer (each clear
  // takes the timer lock); a reliable transport is never retransmitted.
  if (!packet.retransmit) return;
  if (!packet.transport.is_udp()) {
    packet.retransmit_timer.clear();
    return;
  }
  packet.interval_factor = 1;
  packet.retransmit_timer.callback(sip_timeout_queue, 500 * ms,
                                   callback_argument(resend_packet, number));
}

void send_packet(sip_message const& message) { send_packet(sip_message(message)); }

void send_packet(sip_message&& message) {
  if (hand_to_control(message)) return;
  srv_run_mutex.must_own("send_packet", __LINE__);
  if (!message.is_request) remove_superseded_response(message);

  // A request keeps the message as handed over beside the copy that is
  // sent; an answer is sent as it is (each move of a message allocates).
  std::optional<sip_message> request_copy;
  if (message.is_request) request_copy.emplace(message);
  sip_message& copy = request_copy ? *request_copy : message;
  if (copy.is_request)
    copy.cseq = static_cast<uint32_t>(next_dialog_cseq(copy.method, copy.call_id, copy.from.tag()));
  sign_for_lync_client(copy);

  if (!copy.socket.empty()) {
    int const kind = call_hook(transport_hook, &transport_hooks::connection_is_tls, copy.socket);
    if (kind >= 0) {
      send_on_connection(copy, kind == 1);
      return;
    }
  }

  if (copy.is_request) {
    if (copy.from.empty()) return log_dropped("From", copy);
    if (copy.to.empty()) return log_dropped("To", copy);
    if (copy.call_id.empty()) return log_dropped("Call-ID", copy);
    auto const p = new_pending_packet(copy.call_id);
    int const number = p->first;
    pending_packet& packet = p->second;
    packet.interval_factor = 1;
    packet.retransmit = copy.method != "ACK";
    copy.branch = make_branch(copy);
    initial_route_steps(copy, packet);
    copy.vias.insert(copy.vias.begin(), server_via("SIP/2.0/XXX ", copy.branch));
    packet.connection_key = copy.socket;
    packet.sent = std::move(copy);
    packet.original = std::make_unique<sip_message>(std::move(message));
    call_hook(transport_hook, &transport_hooks::route_pending_packet, number);
    // After the route, which sent it if it could: the route may have ended
    // the packet (a failure answered at once) or left it waiting for DNS.
    auto const routed = pending_packets().find(number);
    if (routed != pending_packets().end()) start_transaction_timer(number, routed->second);
    return;
  }

  if (copy.cseq_method == "ACK") return;
  if (copy.vias.empty()) {
    if (log_enabled(log_sip, 3)) {
      if (copy.address.empty())
        log_line(log_sip, 3,
                 str_format("Via and source address are empty for %s, cannot send reply",
                            str::arg_str(copy.method)));
      else
        log_line(log_sip, 3,
                 str_format("Via is empty for %s, cannot send reply to %s",
                            str::arg_str(copy.method),
                            str::arg_str(transport_adr_to_str(copy.transport, copy.address))));
    }
    return;
  }
  // A response keeps only what it was sent as: nothing reads the caller's
  // copy of an answer again, and a busy registrar keeps tens of thousands.
  auto const p = new_pending_packet(std::move(copy));
  int const number = p->first;
  pending_packet& packet = p->second;
  sip_message& sent = packet.sent;
  initial_route_steps(sent, packet);
  packet.connection_key = sent.socket;
  packet.interval_factor = 1;
  bool const invite = sent.cseq_method == "INVITE";
  bool const reliable_provisional = sent.code >= 180 && sent.code <= 199 &&
                                    !sent.get_other_header(str("RSeq"), str()).empty();
  packet.retransmit = invite && (sent.code >= 200 || reliable_provisional);
  call_hook(transport_hook, &transport_hooks::route_pending_packet, number);
  // Held after its route, as a request's timer starts (see above).
  auto const routed = pending_packets().find(number);
  if (routed != pending_packets().end()) hold_packet(routed);
}

}  // namespace vantrel
