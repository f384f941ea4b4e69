#pragma once
// `udp`: the datagram socket wrapper. A `udp` is a handle on a shared,
// reference-counted socket record; copies name the same socket and the last
// copy closes it. Every socket is non-blocking and is read only after select
// reported it readable. No lock: a record belongs to one thread at a time
// (the reference count is a plain integer).

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"

namespace vantrel {

// 1 for an open descriptor number (0 or above). Sockets are watched with
// poll, so descriptors above 1023 are as good as any.
int is_valid_socket(int fd);

// The type-of-service byte of a DSCP name: a decimal number is the byte
// itself; "csN" gives 32 x N, "afXY" 32 x X + 8 x Y, "ef" 184 (names in any
// case); anything else 0. The result is clamped to 0..224.
int dscp_to_tos(str const& name);

// Bumped whenever a UDP socket of the process is opened or closed, so that
// a thread that watches sockets knows when its set may be out of date.
extern std::atomic<uint32_t> udp_socket_changes;
// The value udp_socket_changes took when the UDP socket now open under
// `fd` was opened: a watcher that registered the descriptor under the same
// value still watches the same socket. 0 when unknown (a descriptor beyond
// the table, or none opened here), which a watcher must treat as new.
uint32_t udp_socket_opened_at(int fd);

// One datagram taken by `udp::receive_batch`.
struct udp_datagram {
  str data;
  ip_port from;
};

// The receive space of `udp::receive_batch`: `slots` datagrams of up to
// 65,536 bytes each, made once and used again for every batch (one thread
// at a time).
class udp_batch_space {
 public:
  explicit udp_batch_space(int slots);
  int slots() const { return slots_; }
  unsigned char* slot(int i) { return bytes_.data() + static_cast<size_t>(i) * slot_size; }
  static constexpr int slot_size = 65536;

 private:
  int slots_;
  std::vector<unsigned char> bytes_;
};

// One datagram for `udp_send_many`.
struct udp_message {
  ip_port destination;
  str data;
};

// Sends `count` datagrams on the socket `fd`, in order, up to 64 in one
// system call (sendmmsg). A datagram the system refuses (a full send queue,
// an unreachable destination) is dropped and the rest still go; an ICMP
// error an earlier datagram left on the socket is not taken as this one's
// (it is tried once more). Datagrams that are empty or go to port 0 are
// skipped. The count the system accepted. Any thread; no lock.
int udp_send_many(int fd, udp_message const* messages, int count);

class udp {
 public:
  // The shared record of all copies of one socket.
  struct socket_reference {
    int fd = -1;           // -1 when closed
    ip_port destination;   // where `send` sends to
    int references = 1;    // handles sharing the record
    int port = 0;          // the bound local port once known
    str binding;           // bound address (4 or 16 bytes), empty: wildcard
  };

  udp();
  udp(udp const& other);
  // This handle then names the other's socket (its own share is dropped).
  udp& operator=(udp const& other);
  ~udp();
  // Drops this handle's share and starts again with a fresh, unopened record.
  void reset();

  int get_socket() const { return ref_ ? ref_->fd : -1; }
  bool open() const { return ref_ && is_valid_socket(ref_->fd); }
  str get_binding() const { return ref_ ? ref_->binding : str(); }
  // The time in 8 kHz sample periods (media time stamps).
  static int sample_time(rtimestamp t) { return rtimestamp_to_samples(t); }
  // The bound local port (asked from the system once when not known); 0
  // when the socket is not open or the query fails.
  int get_port();

  // Opens (or re-opens, seen by every copy) a datagram socket bound to
  // `binding` (4 bytes IPv4, 16 bytes IPv6, empty: IPv4 wildcard) and `port`
  // (0: any). With `report` set a failed bind is logged. 1 on success.
  [[nodiscard]] int open_port(int port, str const& binding, int report);
  void close();
  // Every copy sees the socket closed, as after `close`, but the descriptor
  // stays open and goes to the caller, who closes it (later, outside a
  // lock); -1 when none is open.
  [[nodiscard]] int release_descriptor();

  // 1; 0 (and a log line) for a handle without a record.
  int set_destination(ip_port const& destination);
  ip_port get_destination() const { return ref_ ? ref_->destination : ip_port(); }
  // Sends the whole text as one datagram to the destination; 1 when all
  // bytes were accepted. Nothing and 0 for an empty text or destination
  // port 0.
  int send(str const& data, int unused = 0);
  // The first `length` bytes of the text (never more than the text holds).
  int send(str const& data, int length, int unused);
  int send_prefix(str const& data, int length) { return send(data, length, 0); }
  int send_bytes(void const* bytes, int count);
  // As `send`, but while the calling thread defers datagrams (media under
  // the engine lock, net/deferred_datagrams.h) the datagram is queued and
  // leaves at that thread's flush; 1 when queued.
  int send_media(str const& data);

  // One datagram (up to 65,536 bytes) and its source. After a failed read
  // the data and the source are empty and the failure is logged.
  void receive(str& data, ip_port& from, int unused = 0);
  // Up to `space.slots()` waiting datagrams in one system call, in the
  // order they arrived, appended to `out` (each with its source); the
  // count taken, 0 when none waits or the read failed (logged as `receive`
  // does, EAGAIN only at level 5).
  int receive_batch(udp_batch_space& space, std::vector<udp_datagram>& out);
  // Asks for a kernel receive queue of `bytes` (beyond the system's
  // ordinary limit where the process may); the size granted, 0 when the
  // socket is not open.
  int set_receive_queue(int bytes);

  // Sets the type-of-service byte (IPv6: the traffic class) from a DSCP
  // name.
  void set_tos(str const& name);
  // Queues the errors that ICMP reports for sent datagrams (refused ports)
  // on the socket's error queue instead of dropping them.
  void set_receive_errors();
  // Takes one entry of the error queue: the destination of the datagram
  // that failed and the error number. 0 when the queue is empty.
  [[nodiscard]] int read_error(ip_port& destination, int& error);
  // Joins an IPv4 multicast group (4-byte group, 4-byte interface address or
  // empty for any interface).
  void join_multicast(str const& group, str const& interface_adr);

 private:
  void release();
  socket_reference* ref_;
};

}  // namespace vantrel
