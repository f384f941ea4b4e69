#pragma once
// The SIP datagrams on their way out. Senders hand a datagram over with
// srv_run_mutex held; it leaves right after the sender lets that lock go,
// in the order handed over, each run of datagrams of one socket in as few
// system calls as the system allows, so no system call runs under the
// engine lock. Before queuing starts (tests, start-up) and after a stop a
// datagram is sent at once.
// Thread-safety: `datagram_queue` is a plain value (its owner locks); the
// free functions take the queue's own leaf lock.

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

// Datagrams that may wait at once; a flood beyond it is dropped (counted,
// logged at most once a second). Far more than one hold of the engine lock
// produces.
constexpr int sip_datagram_queue_limit = 8192;

// One datagram and the socket it leaves on.
struct waiting_datagram {
  int fd = -1;
  udp_message message;
};

class datagram_queue {
 public:
  explicit datagram_queue(int limit) : limit_(limit) {}
  // Appends a datagram; false, and nothing appended, when `limit` datagrams
  // wait already.
  bool push(int fd, ip_port const& destination, str const& text);
  // Moves everything waiting, in order, to the end of `out`.
  void take(std::vector<waiting_datagram>& out);
  int size() const { return static_cast<int>(waiting_.size()); }
  bool empty() const { return waiting_.empty(); }

 private:
  int limit_;
  std::deque<waiting_datagram> waiting_;
};

// Sends `batch` in order, one system call per run of up to 64 datagrams of
// one socket. The count the system accepted.
int send_datagrams(std::vector<waiting_datagram> const& batch);

// Sends at once, lock held or not, the connection texts and the datagrams
// the calling thread queued (and any other datagrams waiting, unless
// another thread sends already): for a message a caller waits for, such as
// the INVITE of a new call.
void send_queued_sip_datagrams();
// srv_run_mutex's release hook (installed at the start of queuing or at the
// first burial in the engine's graveyard): writes the connection texts and
// sends the SIP datagrams the calling thread queued, then its media
// datagrams (net/deferred_datagrams.h), then frees what it dropped under
// the lock.
void after_engine_lock_release();

// Sends `text` to `destination` on the socket `fd`. Once queuing started,
// a thread that holds srv_run_mutex only queues it: the datagram leaves
// when that thread lets the lock go (sent by it, or by a thread sending
// already). Otherwise it is sent at once. 1 when queued or sent; 0 when the
// queue was full (the datagram is dropped) or an immediate send failed.
int send_sip_datagram(int fd, ip_port const& destination, str const& text);
// From now on datagrams handed over under srv_run_mutex wait for its
// release (server start; until then, and in tests, every datagram leaves
// at once).
void start_sip_datagram_queue();
// Sends everything handed over before the call, or waits (at most a
// second) for the thread that sends it. Before a socket closes.
void flush_sip_datagrams();
// Flushes, and later datagrams leave at once (a graceful stop).
void stop_sip_datagrams();
// The outputs of the server: SIP datagrams (above), connection texts
// (connection_output.h) and media datagrams (net/deferred_datagrams.h)
// handed over under srv_run_mutex leave once it is let go; the stop
// flushes and ends that.
void start_sip_output_queues();
void stop_sip_output_queues();
// Datagrams dropped because the queue was full, since the start.
uint64_t sip_datagrams_dropped();

}  // namespace vantrel
