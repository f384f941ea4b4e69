#pragma once
// SIP over TCP and TLS: the record of one connection (`sip_connection`),
// the tables of connections by name and of connection threads by number,
// the sending operations and the stream framing that cuts received bytes
// into STUN messages, tunnel packets and SIP messages.
// Everything here runs with srv_run_mutex held, which guards both tables
// and every record; `sip_thread_size` takes the lock itself.

#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "crypto/tls.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/tcp.h"
#include "net/tunnel.h"
#include "sip/message/sip_message.h"

namespace vantrel {

// The most unframed bytes a connection may hold before it is closed.
constexpr int sip_connection_buffer_limit = 65536;
// Seconds within which an accepted connection must bring its first complete
// message, and any message must be complete after its first byte (10; tests
// shorten it).
extern std::atomic<int> sip_message_deadline_seconds;

struct sip_connection {
  sip_connection(tcp::connection const& socket, int accepted_flag);
  // A copy shares the socket and starts with the initial idle time-out.
  sip_connection(sip_connection const& other);
  sip_connection& operator=(sip_connection const&) = delete;
  ~sip_connection();

  // Sends (queued output first); the socket's result.
  [[nodiscard]] int send_raw(str const& text);
  // Queues without sending; written when the socket becomes writable.
  void append_raw(str const& text);

  str name;            // key in sip_connections: the peer's "address:port"
  // Received (decrypted) bytes not yet framed; only the connection's own
  // thread touches it, also without srv_run_mutex.
  str buffer;
  int tls_flag = 0;    // 1: TLS
  tls endpoint;        // TLS records of the connection
  tcp::connection connection;
  int accepted = 0;    // 1: accepted on a SIP listener, 0: opened here
  int idle_timeout = 8;  // seconds
  std::set<str> registrations;  // Call-IDs of bindings over this connection
  rtimestamp last_message;      // last time the framing consumed something
  // Since when a message is awaited: the accept, or the first byte of a
  // message not yet complete; empty while nothing is awaited.
  rtimestamp waiting_since;
  int outbound = 0;    // 1: keep-alive white space is answered
  int evicted = 0;     // 1: closed to make room for another source
};

// The connections by name and the connection threads by number.
std::map<str, sip_connection>& sip_connections();
std::map<int, str>& sip_thread_table();
// Live sip_connection objects (status report).
int sip_connection_objects();
int sip_connections_size();
int sip_thread_size();

// Sends a text on the connection, as TLS records on a TLS connection.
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
[[nodiscard]] int deliver_sip_stream(sip_connection& connection, std::vector<stream_item>& items);
// Both steps under srv_run_mutex: appends received bytes to the buffer,
// frames, parses and hands on.
[[nodiscard]] int sip_stream_input(sip_connection& connection, str const& data);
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
