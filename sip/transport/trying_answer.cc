// 100 Trying answers without a pending packet: see trying_answer.h.
#include "sip/transport/trying_answer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "foundation/address.h"
#include "foundation/timestamp.h"
#include "sip/message/shared_words.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/internal/top_via.h"
#include "sip/transport/packet_trace.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"

namespace vantrel {

namespace {

// An INVITE server transaction lasts 64 * T1 (RFC 3261 §17.2.1); a kept
// 100 never outlives the later answers, which are kept that long from
// their own sending.
constexpr int64_t kept_trying_ns = 32000000000LL;

struct kept_trying {
  int leg = -1;
  str from_tag;
  uint32_t cseq = 0;
  str socket;
  ip_port destination;
  str text;
  rtimestamp until;
};

using trying_map = std::multimap<call_id_key, kept_trying>;

struct trying_list {
  trying_map by_call_id;
  std::deque<trying_map::iterator> order;  // oldest first
  timeout sweep;       // runs sweep_kept_tryings at the oldest `until`
  bool armed = false;  // `sweep` is pending
};

trying_list& tryings() {
  static auto* list = new trying_list;  // never destroyed
  return *list;
}

// Whether an answer after the 100 is pending for its INVITE (the answer
// that replaced it, kept for its own transaction time).
bool answered_since(str const& call_id, kept_trying const& kept) {
  for (int const number : pending_call_ids().numbers(call_id)) {
    auto p = pending_packets().find(number);
    if (p == pending_packets().end()) continue;
    sip_message const& sent = p->second.sent;
    if (!sent.is_request && sent.cseq == kept.cseq && sent.cseq_method == "INVITE" &&
        sent.from.tag() == kept.from_tag)
      return true;
  }
  return false;
}

// The end of a 100 that no other answer followed within the transaction
// time: the call's leg never heard from call control (or its answers were
// lost), so it is let go as an unacknowledged answer to the INVITE lets it
// go. A leg that has a state of its own (ringing, connected) stays.
void end_unanswered(str const& call_id, kept_trying const& kept) {
  int const leg = kept.leg;
  if (leg < 0 || leg >= 512 || answered_since(call_id, kept)) return;
  if (call_hook(call_leg_hook, &call_leg_hooks::leg_call_id, leg) != call_id) return;
  if (call_hook(call_leg_hook, &call_leg_hooks::state_code, leg) >= 180) return;
  if (log_enabled(log_sip, 5))
    log_line(log_sip, 5,
             str_format("Did not receive ACK, disconnecting call %s",
                        str::arg_str(call_id)));
  if (!call_hook(call_leg_hook, &call_leg_hooks::connected, leg))
    call_hook(call_leg_hook, &call_leg_hooks::ack_timeout_release, leg);
  else
    call_hook(call_leg_hook, &call_leg_hooks::disconnect_call_port, leg, str("timeout"));
}

void arm_sweep(trying_list& list);

// Ends the kept answers whose time is over; one timer for the whole list.
void sweep_kept_tryings() {
  trying_list& list = tryings();
  list.armed = false;
  rtimestamp now;
  now.now_quick();
  while (!list.order.empty() && list.order.front()->second.until <= now) {
    trying_map::iterator const oldest = list.order.front();
    list.order.pop_front();
    str const call_id = oldest->first.id;
    kept_trying const kept = std::move(oldest->second);
    list.by_call_id.erase(oldest);
    // May send and end legs: the list is consistent before.
    end_unanswered(call_id, kept);
  }
  arm_sweep(list);
}

void arm_sweep(trying_list& list) {
  if (list.armed || list.order.empty()) return;
  list.armed = true;
  list.sweep.callback(sip_timeout_queue, list.order.front()->second.until,
                      callback_argument(sweep_kept_tryings));
}

// Beyond the bound the oldest goes without its end: under a flood of new
// calls the list stays bounded.
void drop_over_bound(trying_list& list) {
  while (list.order.size() >= max_kept_tryings) {
    list.by_call_id.erase(list.order.front());
    list.order.pop_front();
  }
}

// The text of the 100 as serialize writes an answer made from the request
// (its Vias, From, To with our tag, Call-ID and CSeq), the top Via's
// protocol word as every UDP transmission writes it.
str trying_text(sip_message const& request) {
  bool const compact = ctrl_read_registry(setting::short_header).equal_nocase(sw_true);
  str out("SIP/2.0 100 Trying\r\n");
  bool top = true;
  for (str const& via : request.vias) {
    out += compact ? "v: " : "Via: ";
    if (top) {
      out += rewritten_top_via(via, "SIP/2.0/UDP ");
      top = false;
    } else {
      out += via;
    }
    out += "\r\n";
  }
  out += compact ? "f: " : "From: ";
  out += request.from.format();
  out += compact ? "\r\nt: " : "\r\nTo: ";
  out += request.to.format();
  out += compact ? "\r\ni: " : "\r\nCall-ID: ";
  out += request.call_id;
  out += "\r\nCSeq: ";
  out += str(static_cast<unsigned int>(request.cseq), 0);
  out += ' ';
  out += request.cseq_method;
  out += compact ? "\r\nl: 0\r\n\r\n" : "\r\nContent-Length: 0\r\n\r\n";
  return out;
}

// 1 when the 100 can leave at once over a SIP UDP socket; `destination`
// is where.
int direct_route(sip_message const& request, ip_port& destination) {
  if (request.method != "INVITE" || request.vias.empty() || !request.record_routes.empty() || !request.paths.empty()) return 0;
  if (request.socket.leftstr(4) != "udp:") return 0;
  if (sip_udp_sockets().find(request.socket) == sip_udp_sockets().end()) return 0;
  // Placeholders in a received Via are left to the answer's printing.
  for (str const& via : request.vias)
    if (via.find(str("{x-pre-")) >= 0) return 0;
  int const leg = request.port_index;
  if (leg >= 0 && leg < 512 && call_hook(call_leg_hook, &call_leg_hooks::control_signalled, leg))
    return 0;
  return via_udp_destination(request.vias.front(), destination);
}

}  // namespace

void send_trying(sip_message const& request) {
  ip_port destination;
  if (!direct_route(request, destination)) {
    send_packet(sip_message(100, reason_trying, request));
    return;
  }
  str const text = trying_text(request);
  transport_type const udp(transport_type::udp);
  send_on_interface(request.socket, destination, text, udp);
  trace_sip_packet(request, transport_adr_to_str(udp, destination), str("Tx"), text);

  trying_list& list = tryings();
  rtimestamp now;
  now.now_quick();
  drop_over_bound(list);
  kept_trying entry{request.port_index, request.from.tag(), request.cseq, request.socket,
                    destination, text, now + kept_trying_ns};
  list.order.push_back(list.by_call_id.emplace(request.call_id, std::move(entry)));
  arm_sweep(list);
}

int repeat_trying(sip_message const& request) {
  trying_list& list = tryings();
  if (list.order.empty()) return 0;
  auto range = list.by_call_id.equal_range(request.call_id);
  if (range.first == range.second) return 0;
  str const tag = request.from.tag();
  rtimestamp now;
  now.now_quick();
  for (auto it = range.first; it != range.second; ++it) {
    kept_trying const& kept = it->second;
    if (kept.cseq != request.cseq || kept.from_tag != tag || kept.until <= now) continue;
    transport_type const udp(transport_type::udp);
    send_on_interface(kept.socket, kept.destination, kept.text, udp);
    trace_sip_packet(request, transport_adr_to_str(udp, kept.destination), str("Tr"), kept.text);
    return 1;
  }
  return 0;
}

size_t kept_tryings() { return tryings().order.size(); }

void forget_kept_tryings() {
  trying_list& list = tryings();
  list.order.clear();
  list.by_call_id.clear();
  list.sweep.clear();
  list.armed = false;
}

}  // namespace vantrel
