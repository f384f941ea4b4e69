#pragma once
// The SIP thread and the SIP timer thread of the engine half.
// `run_pbxsrv_sip` waits on the SIP UDP sockets, the SIP listeners and the
// resolver's DNS sockets: it answers classic STUN Binding requests, hands
// complete SIP texts to `receive_packet`, accepts TCP and TLS connections at
// most `sip_rate` per second and gives DNS answers to the resolver.
// `run_pbxsrv_sip_timer` runs sip_timeout_queue. Both hold srv_run_mutex
// except while they wait.

#include <atomic>
#include <cstdint>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"
#include "sip/message/sip_message.h"

namespace vantrel {

// The thread bodies; never return.
[[noreturn]] void run_pbxsrv_sip();
[[noreturn]] void run_pbxsrv_sip_timer();
// The same bodies, returning once `stop` is set (tests); a stop request is
// seen at once after `wake_sip_thread` (SIP thread) or
// sip_timeout_queue.wake() (timer thread).
void run_sip_thread_until(std::atomic<int> const& stop);
void run_sip_timer_thread_until(std::atomic<int> const& stop);
// The SIP thread's wake-up pipe: opened before the thread starts (false,
// logged, when the system refuses a pipe; already open is true) and closed
// only after the thread has ended, so that `wake_sip_thread` never writes to
// a descriptor that is not yet or no longer the pipe.
[[nodiscard]] bool open_sip_wake_pipe();
void close_sip_wake_pipe();
void wake_sip_thread();
// Ends the SIP thread's wait before SIP UDP sockets or listeners close to be
// opened again on the same ports (srv_run_mutex held): the kernel keeps a
// socket bound, whatever its descriptors, until every poll() that watches it
// has returned. Having left its wait, the thread needs the lock to watch
// the sockets again. Waits at most `end_wait_limit_us` (logged when the
// thread is still waiting then); returns at once when it does not wait.
constexpr int end_wait_limit_us = 500'000;
void end_sip_thread_wait();

// Builds the 512 call legs (before any engine thread starts).
void make_call_ports();

// The resolver's DNS sockets: an IPv4 and an IPv6 socket on ports the
// system chooses (each only while its family is enabled), and the sender of
// its queries through them (16-byte server: the IPv6 socket).
void open_dns_sockets();
void close_dns_sockets();
void send_dns_query(str const& server, str const& query);

// One datagram received on the SIP UDP socket `name`: a classic STUN
// message, or the first complete SIP text in it, or an illegal PDU.
// srv_run_mutex held.
void handle_sip_datagram(str const& name, udp& socket, str const& data, ip_port const& source);

// handle_sip_datagram in two steps: `prepare_sip_datagram` (no lock
// needed) tells what the datagram is and frames and parses a SIP text;
// `finish_sip_datagram` (srv_run_mutex held) acts on it.
struct prepared_datagram {
  enum class kind { none, stun, sip, unframed };
  kind what = kind::none;
  str text;             // the SIP text (sip)
  sip_message message;  // parsed from it (sip)
};
void prepare_sip_datagram(str const& name, str const& data, ip_port const& source,
                          prepared_datagram& out);
void finish_sip_datagram(str const& name, udp& socket, str const& data, ip_port const& source,
                         prepared_datagram& prepared);

// A request that waited longer than this in the SIP UDP socket's queue is
// dropped unread: its sender sends it again after T1 (500 ms, RFC 3261
// §17.1.1.2), so under overload the requests worked are still answered
// before their repeats come, each once, and the rest are shed at the cost
// of a read. A REGISTER may wait longer (its phone cannot call before it
// is answered), and a request of a proven source (net/address_list.h: a
// registered phone, a peer that passed a check or that the system sends
// requests to) is never shed: under a flood from strangers the queue's
// wait stays near the shortest limit, so their requests are served first.
constexpr int64_t sip_request_wait_limit_ns = 250'000'000;
constexpr int64_t sip_register_wait_limit_ns = 2'000'000'000;
// Datagrams read from a socket at one call; only a full batch (a backlog
// behind it) sheds requests that waited too long.
constexpr int sip_datagrams_per_batch = 32;

// Whether a datagram that the system received at `received_ns` and that is
// read at `now_ns` (both CLOCK_REALTIME) from `source` is a SIP request
// that waited past its limit. Responses (they end our own transactions),
// ACKs (never sent again on their own) and STUN are never too old; nor is
// a datagram without an arrival time (0). The address list is asked about
// the source only for a request past the shortest limit.
bool sip_request_waited_too_long(str const& data, ip_port const& source, int64_t received_ns,
                                 int64_t now_ns);

}  // namespace vantrel
