#pragma once
// Helpers of the transaction tests: recording hooks for transmissions and
// dispatched responses, a stepped monotonic clock (frozen, moved only by the
// test) that runs the SIP timer queue's entries in time order, and message
// builders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "foundation/timeout.h"
#include "sip/message/sip_message.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/transport_leg_recorders.h"

namespace vantrel::testing_transactions {

using testing_config::s;

// One transmission: when (ms after the scope began), what and where.
struct transmission {
  int64_t at_ms;
  std::string direction;
  std::string what;  // method of a request, code of a response
  std::string destination;  // "udp 192.0.2.1:5060"
  sip_message sent;
};

struct transaction_record {
  rtimestamp start;
  std::vector<transmission> sent;
  std::vector<sip_message> backward;
  std::vector<int64_t> backward_at_ms;
};
inline transaction_record& trecord() {
  static transaction_record r;
  return r;
}

inline int64_t elapsed_ms() { return (rtimestamp::now().ns() - trecord().start.ns()) / 1000000; }

// Holds srv_run_mutex, installs the recording hooks, empties the tables and
// freezes the monotonic clock, so that time moves only as the test steps it
// (run_timers_until); everything is put back at the end.
class transaction_scope {
 public:
  transaction_scope() {
    srv_run_mutex.lock("test", __LINE__);
    freeze_monotonic_clock_for_tests(true);
    pending_packets_reset();
    dialog_cseqs_reset();
    trecord() = transaction_record();
    trecord().start = rtimestamp::now();
    install_transport_leg_recorders();
    release_recorded_legs();
    recorded_control_events().clear();
    transport_hooks t;
    t.send_a_packet = [](pending_packet& p, str const& direction) {
      transmission x;
      x.at_ms = elapsed_ms();
      x.direction = s(direction);
      x.what = p.sent.is_request ? s(p.sent.method) : std::to_string(p.sent.code);
      x.destination = s(p.transport.serialize()) + " " + s(ip_port_to_str(p.destination));
      x.sent = p.sent;
      trecord().sent.push_back(x);
    };
    t.travel_backward = [](sip_message& m) {
      trecord().backward.push_back(m);
      trecord().backward_at_ms.push_back(elapsed_ms());
    };
    transport_hook.install(t);
  }
  ~transaction_scope() {
    pending_packets_reset();
    dialog_cseqs_reset();
    release_recorded_legs();
    transport_hook.reset();
    registrar_hook.reset();
    freeze_monotonic_clock_for_tests(false);
    srv_run_mutex.unlock("test", __LINE__);
  }
  transaction_scope(transaction_scope const&) = delete;
  transaction_scope& operator=(transaction_scope const&) = delete;
};

// Runs the SIP timer queue's entries in time order, moving the clock to
// each, up to `until_ms` after the scope began.
inline void run_timers_until(int64_t until_ms) {
  for (;;) {
    rtimestamp now;
    int sequence = 0;
    int const wait = sip_timeout_queue.delay(now, sequence, 1);
    if (wait < 0) return;
    if (elapsed_ms() + wait > until_ms) return;
    if (wait > 0) advance_monotonic_clock_for_tests(static_cast<int64_t>(wait) * 1000000);
    sip_timeout_queue.next();
  }
}

inline sip_message request(char const* method, char const* call_id, char const* from_tag = "ft",
                           char const* to = "<sip:bob@example.test>") {
  from_to_spec from(str("<sip:alice@example.test>"));
  from.set_tag(str(from_tag));
  sip_message m(str(method), from, from_to_spec(str(to)), str(call_id), str());
  m.uri = sip_uri(str("sip:bob@192.0.2.1"));
  return m;
}

// A response as received: Via, From, To, Call-ID and CSeq of the request.
inline sip_message received_response(int code, char const* reason, sip_message const& sent) {
  sip_message r(code, str(reason), sent);
  r.vias = sent.vias;
  r.address = ip_port(parse_ip_adr("192.0.2.1"), 5060);
  r.transport = transport_type(transport_type::udp);
  return r;
}

// A request as received from 192.0.2.1 over UDP.
inline sip_message received_request(char const* method, char const* call_id, unsigned cseq,
                                    char const* from_tag = "rt") {
  sip_message m = request(method, call_id, from_tag);
  m.cseq = cseq;
  m.vias.push_back(str("SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-in"));
  m.address = ip_port(parse_ip_adr("192.0.2.1"), 5060);
  m.transport = transport_type(transport_type::udp);
  return m;
}

inline std::vector<std::string> transmissions_of(std::string const& what) {
  std::vector<std::string> out;
  for (auto const& t : trecord().sent)
    if (t.what == what) out.push_back(t.direction + "@" + std::to_string(t.at_ms));
  return out;
}

}  // namespace vantrel::testing_transactions
