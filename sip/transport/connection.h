#pragma once
// SIP over TCP and TLS: the record of one connection (`sip_connection`),
// the tables of connections by name and of connection threads by number,
// the sending operations and the stream framing that cuts received bytes
// into STUN messages, tunnel packets and SIP messages.
// Everything here runs with srv_run_mutex held, which guards both tables
// and every record; `sip_thread_size` takes the lock itself. A record's
// TLS endpoint and received bytes belong to its connection thread, which
// uses them without the lock; senders only queue text, which the writer
// thread writes without the lock (connection_output.h).

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "config/run_mutex.h"
#include "crypto/tls.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/tcp.h"
#include "net/tunnel.h"
#include "sip/message/sip_message.h"
#include "sip/transport/connection_output.h"

namespace vantrel {

// The most unframed bytes a connection may hold before it is closed.
constexpr int sip_connection_buffer_limit = 65536;
// Seconds within which an accepted connection must bring its first complete
// message, and any message must be complete after its first byte (10; tests
// shorten it).
extern std::atomic<int> sip_message_deadline_seconds;
// The most bytes a connection may have waiting to be written (queued and
// not yet taken by the system) when another text is queued: a peer that
// stopped reading is closed rather than let its answers pile up. One text
// larger than this is still taken on an empty queue. 1 MiB; tests lower it.
extern std::atomic<int64_t> sip_connection_output_limit;

struct sip_connection {
  sip_connection(tcp::connection const& socket, int accepted_flag);
  // The record owns its wake-up descriptor: no copies.
  sip_connection(sip_connection const&) = delete;
  sip_connection& operator=(sip_connection const&) = delete;
  ~sip_connection();

  // Whether bytes wait to be written; any thread.
  bool output_pending() const;
  // Bytes waiting to be written; any thread.
  int64_t queued_output() const;

  str name;            // key in sip_connections: the peer's "address:port"
  // Received (decrypted) bytes not yet framed; only the connection's own
  // thread touches it, also without srv_run_mutex.
  str buffer;
  int tls_flag = 0;    // 1: TLS
  // TLS records of the connection: set up before the thread starts, then
  // used by the connection's thread only (no lock).
  tls endpoint;
  // The socket: its descriptor and addresses never change; what it writes
  // goes through `out`.
  tcp::connection connection;
  // The bytes to write, written without srv_run_mutex by the writer thread
  // (or by the connection's thread when it wants them out at once); closed
  // when the record goes.
  std::shared_ptr<connection_output> out;
  // A leaf lock over the TLS queue and the wake-up state: senders take it
  // with srv_run_mutex held, the connection's thread also without.
  mutable std::mutex output_mutex;
  // On a TLS connection, texts to send, in order, for the connection's
  // thread to encrypt into `out`. Guarded by output_mutex.
  std::deque<str> output;
  int64_t output_bytes = 0;  // bytes in `output`; guarded by output_mutex
  // An event descriptor that wakes the thread of a TLS connection from its
  // wait when text is queued; made by the thread as it starts, -1 on a
  // plain connection (and when none could be made: the thread then looks
  // every 10 ms).
  int wake_fd = -1;
  int thread_waiting = 0;  // 1: the thread waits for output; guarded by output_mutex
  int woken = 0;           // 1: woken since it began to wait; guarded by output_mutex
  // 1: closed for want of a reader; set once, with srv_run_mutex held.
  std::atomic<int> overflowed{0};
  int accepted = 0;    // 1: accepted on a SIP listener, 0: opened here
  int idle_timeout = 8;  // seconds
  std::set<str> registrations;  // Call-IDs of bindings over this connection
  rtimestamp last_message;      // last time the framing consumed something
  // Since when a message is awaited: the accept, or the first byte of a
  // message not yet complete; empty while nothing is awaited.
  rtimestamp waiting_since;
  int outbound = 0;    // 1: keep-alive white space is answered
  // TLS: version and suite once the handshake completed (status page).
  str tls_description;
  int evicted = 0;     // 1: closed to make room for another source
  // 1: the peer's rejected certificate went to the control half (once per
  // connection, however many records follow).
  int certificate_reported = 0;
  // 1: the engine's Reset closes it; its thread writes what is queued (the
  // BYEs of the legs the Reset ended) and ends. Set once, with
  // srv_run_mutex held.
  std::atomic<int> closing{0};
};

// The connections by name and the connection threads by number.
std::map<str, sip_connection>& sip_connections();
std::map<int, str>& sip_thread_table();
// Live sip_connection objects (status report).
int sip_connection_objects();
int sip_connections_size();
int sip_thread_size();
// (peer name, version and suite) of each TLS connection whose handshake
// completed; takes srv_run_mutex itself.
std::vector<std::pair<str, str>> sip_tls_connections();

// Queues a text, written after what was queued before without srv_run_mutex
// (by the writer thread; on a TLS connection the connection's thread, woken
// when it waits, encrypts it first). 0 when the text was
// not queued: the connection is closing, or it already had more than
// `sip_connection_output_limit` bytes waiting, in which case it is shut down
// (logged once) and its queue dropped.
[[nodiscard]] int sip_connection_send(sip_connection& connection, str const& text);
// One unit cut from a connection's bytes, in the order received.
struct stream_item {
  enum class kind {
    keep_alive,  // white space between messages
    stun,
    tunnel,
    sip,         // `message` parsed
    dropped,     // a SIP text the length check or the sender filter drops
    unframed,    // damaged framing: `text` is the header, if any; the end
    broken,      // a tunnel length that cannot be framed; the end
  };
  kind what = kind::dropped;
  str text;
  sip_message message;
};
// Cuts every complete unit from the front of `buffer` into `items` and
// parses the SIP ones; needs no lock, so a connection thread frames and
// parses its bytes before it takes srv_run_mutex. `name`, `peer` and `tls`
// are the connection's. 0 once the stream cannot be framed any more (the
// last item says why), else 1.
int frame_sip_stream(str& buffer, str const& name, ip_port const& peer, bool tls,
                     std::vector<stream_item>& items);
// Hands the units on in order (srv_run_mutex held): keep-alive answers,
// STUN answers, tunnel packets and SIP dispatch. 1 to go on; 0 when the
// stream cannot be framed any more or the connection went meanwhile: the
// caller closes it, since no later boundary can be trusted.
[[nodiscard]] int deliver_sip_stream(sip_connection& connection, std::vector<stream_item>& items)
    VANTREL_REQUIRES(srv_run_mutex);
// Both steps under srv_run_mutex: appends received bytes to the buffer,
// frames, parses and hands on.
[[nodiscard]] int sip_stream_input(sip_connection& connection, str const& data)
    VANTREL_REQUIRES(srv_run_mutex);
void tunnel_input(sip_connection& connection, tunnel_packet const& packet);
void stun_on_connection(sip_connection& connection, str const& message);

// Hooks of the send path and dispatch: see hooks.h.
int connection_send(str const& name, str const& text);
int connection_local(str const& name, ip_port& local);
int connection_is_tls(str const& name);
void connection_keep_for_call(str const& name, int seconds);
// The registration Call-IDs a connection keeps; each binding is removed
// when the connection closes (connection_thread.cc).
int connection_add_registration(str const& name, str const& call_id, int outbound);
void connection_remove_registration(str const& name, str const& call_id);
void connection_registrations(str const& name, std::vector<str>& out);
void connection_raise_idle(str const& name, int seconds);

}  // namespace vantrel
