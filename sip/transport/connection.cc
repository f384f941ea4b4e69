// The SIP connection records, their tables, the sending operations and the
// stream framing of received bytes.
#include "sip/transport/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "config/run_mutex.h"
#include "engine_control/queues.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "net/stun.h"
#include "sip/transport/intake.h"

namespace vantrel {

std::atomic<int> sip_message_deadline_seconds{10};
std::atomic<int64_t> sip_connection_output_limit{1 << 20};

namespace {

std::atomic<int> objects{0};

void note(int category, int level, str const& text) {
  if (log_enabled(category, level)) log_line(category, level, text);
}

bool keep_alive_byte(int c) { return c == ' ' || c == '\r' || c == '\n'; }

int read_be16(str const& bytes, int at) { return (bytes[at] << 8) | bytes[at + 1]; }

// Whether the record is the one the table holds under its name: the
// framing then checks after each hand-on that it was not erased meanwhile.
bool listed(sip_connection const& connection) {
  auto it = sip_connections().find(connection.name);
  return it != sip_connections().end() && &it->second == &connection;
}

}  // namespace

sip_connection::sip_connection(tcp::connection const& socket, int accepted_flag)
    : connection(socket),
      out(std::make_shared<connection_output>(socket.get_socket(), socket.get_peer())),
      accepted(accepted_flag) {
  objects++;
}

bool sip_connection::output_pending() const { return queued_output() > 0; }

int64_t sip_connection::queued_output() const {
  int64_t queued = output_bytes_of(*out);
  std::lock_guard<std::mutex> guard(output_mutex);
  return queued + output_bytes;
}

sip_connection::~sip_connection() {
  // Nothing is written once the socket may close.
  output_close(*out);
  if (wake_fd >= 0) ::close(wake_fd);
  objects--;
}

std::map<str, sip_connection>& sip_connections() {
  static auto* table = new std::map<str, sip_connection>;
  return *table;
}

std::map<int, str>& sip_thread_table() {
  static auto* table = new std::map<int, str>;
  return *table;
}

int sip_connection_objects() { return objects.load(); }

int sip_connections_size() {
  srv_run_mutex.must_own("sip_connections_size", __LINE__);
  return static_cast<int>(sip_connections().size());
}

int sip_thread_size() {
  mutex_guard guard(srv_run_mutex, "sip_thread_size", __LINE__);
  return static_cast<int>(sip_thread_table().size());
}

std::vector<std::pair<str, str>> sip_tls_connections() {
  mutex_guard guard(srv_run_mutex, "sip_tls_connections", __LINE__);
  std::vector<std::pair<str, str>> out;
  for (auto const& [name, c] : sip_connections()) {
    if (c.tls_flag && !c.tls_description.empty()) out.emplace_back(name, c.tls_description);
  }
  return out;
}

int sip_connection_send(sip_connection& connection, str const& text) {
  if (connection.overflowed.load()) return 0;
  if (text.empty()) return 1;
  int64_t const limit = sip_connection_output_limit.load();
  int64_t waiting = 0;
  if (!connection.tls_flag) {
    int const queued = output_queue(connection.out, text, limit);
    if (queued >= 0) return queued;
    waiting = output_bytes_of(*connection.out);
  } else {
    bool taken = false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> guard(connection.output_mutex);
      waiting = connection.output_bytes + output_bytes_of(*connection.out);
      taken = waiting == 0 || waiting + text.length() <= limit;
      if (taken) {
        connection.output.push_back(text);
        connection.output_bytes += text.length();
        wake = connection.thread_waiting && !connection.woken && connection.wake_fd >= 0;
        if (wake) connection.woken = 1;
      } else {
        connection.output.clear();
        connection.output_bytes = 0;
      }
    }
    if (taken) {
      // Under the engine lock the wake-up waits for its release.
      if (wake) output_wake(connection.out);
      return 1;
    }
  }
  connection.overflowed.store(1);
  output_close(*connection.out);
  note(log_sip, 4,
       str_format("SIP connection %s does not take its output (%d bytes waiting), closing "
                  "connection",
                  str::arg_str(connection.name), str::arg_int(static_cast<int>(waiting))));
  // Its thread sees the end and cleans up.
  int const fd = connection.connection.get_socket();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  return 0;
}

void stun_on_connection(sip_connection& connection, str const& message) {
  stun_packet const request(message, 0);
  if (request.type != 1) {
    note(log_sip, 8, str_format("STUN: Type %d not handled", str::arg_int(request.type)));
    return;
  }
  ip_port const peer = connection.connection.get_peer();
  stun_packet answer(0x0101, request.transaction_id, 0);
  answer.mapped_address =
      stun_address_value(peer.adr.length() == 16 ? 2 : 1, peer.adr, peer.port);
  (void)sip_connection_send(connection, answer.encode());
}

void tunnel_input(sip_connection& connection, tunnel_packet const& packet) {
  ip_port const peer = connection.connection.get_peer();
  // A tunnel packet claims the address and transport it first arrived
  // with; only a peer on the white list may make such claims.
  if (bw_lookup(peer.adr, 1) != 1) {
    note(log_sip, 3,
         str_format("Tunnel packet from %s dropped: the peer is not white-listed",
                    str::arg_str(connection.name)));
    return;
  }
  char const* transport = nullptr;
  switch (packet.get_transport()) {
    case tunnel_packet::udp: transport = "udp"; break;
    case tunnel_packet::tcp: transport = "tcp"; break;
    case tunnel_packet::tls: transport = "tls"; break;
    default:
      note(log_general, 1, str("Unhandled tunnel protocol"));
      return;
  }
  // The claimed address routes the answers; the sender filter and the
  // failure counts judge the connection's own peer.
  receive_packet(str("t:") + connection.name, packet.get_payload(), packet.get_adr(),
                 str(transport), 0, &peer);
}

int frame_sip_stream(str& buffer, str const& name, ip_port const& peer, bool tls,
                     std::vector<stream_item>& items) {
  str const transport(tls ? "tls" : "tcp");
  auto add = [&](stream_item::kind what, int length) -> stream_item& {
    stream_item& item = items.emplace_back();
    item.what = what;
    if (length > 0) {
      item.text = buffer.leftstr(length);
      buffer = buffer.midstr(length);
    }
    return item;
  };
  for (;;) {
    if (buffer.empty()) return 1;
    int blanks = 0;
    while (blanks < buffer.length() && keep_alive_byte(buffer[blanks])) blanks++;
    if (blanks > 0) {
      add(stream_item::kind::keep_alive, blanks);
      continue;
    }
    if (buffer.length() >= 20 && (buffer[0] == 0 || buffer[0] == 1) && buffer[1] != 0) {
      int const length = 20 + read_be16(buffer, 2);
      if (buffer.length() < length) return 1;
      add(stream_item::kind::stun, length);
      continue;
    }
    if (is_tunnel_packet(buffer)) {
      if (buffer.length() < 8) return 1;
      int const length = tunnel_packet_length(buffer);
      if (length < 8 || length > sip_connection_buffer_limit) {
        note(log_sip, 4,
             str_format("Tunnel packet length %d on %s cannot be framed, closing connection",
                        str::arg_int(length), str::arg_str(name)));
        add(stream_item::kind::broken, 0);
        return 0;
      }
      if (buffer.length() < length) return 1;
      add(stream_item::kind::tunnel, length);
      continue;
    }
    message_frame const frame = frame_message(buffer, 1);
    if (frame.result == frame_result::invalid) {
      add(stream_item::kind::unframed, 0).text = message_header(buffer);
      return 0;
    }
    if (frame.result == frame_result::incomplete) return 1;
    buffer = buffer.midstr(frame.consumed);
    stream_item& item = add(stream_item::kind::sip, 0);
    item.text = frame.message;
    if (!parse_received(name, item.text, peer, transport, nullptr, item.message))
      item.what = stream_item::kind::dropped;
  }
}

int deliver_sip_stream(sip_connection& connection, std::vector<stream_item>& items) {
  bool const in_table = listed(connection);
  str const name = connection.name;
  auto gone = [&] { return in_table && sip_connections().find(name) == sip_connections().end(); };
  ip_port const peer = connection.connection.get_peer();
  str const transport(connection.tls_flag ? "tls" : "tcp");
  for (stream_item& item : items) {
    switch (item.what) {
      case stream_item::kind::broken:
        return 0;
      case stream_item::kind::unframed:
        // Answered with the fault where it can be, then closed: the next
        // message cannot be found.
        if (!item.text.empty()) refuse_unframed_request(name, item.text, peer, transport);
        if (gone()) return 0;
        note(log_sip, 4,
             str_format("Invalid message framing on %s, closing connection", str::arg_str(name)));
        return 0;
      case stream_item::kind::keep_alive:
        connection.last_message = rtimestamp::now();
        // The answer to the keep-alive of an outbound flow (RFC 5626 §4.4.1).
        if (connection.outbound) (void)sip_connection_send(connection, item.text);
        continue;
      case stream_item::kind::stun:
        connection.last_message = rtimestamp::now();
        stun_on_connection(connection, item.text);
        break;
      case stream_item::kind::tunnel:
        connection.last_message = rtimestamp::now();
        tunnel_input(connection, tunnel_packet(item.text));
        break;
      case stream_item::kind::dropped:
        connection.last_message = rtimestamp::now();
        continue;
      case stream_item::kind::sip:
        connection.last_message = rtimestamp::now();
        // What the message asks of the engine queue (a REGISTER's policy,
        // call control's answer to it) is handled right after it on this
        // thread, not after a hop to the timer thread.
        hold_engine_requests();
        dispatch_received(item.message, name, item.text, peer, transport, 0);
        run_held_engine_requests();
        break;
    }
    if (gone()) return 0;
  }
  return 1;
}

int sip_stream_input(sip_connection& connection, str const& data) {
  connection.buffer += data;
  std::vector<stream_item> items;
  (void)frame_sip_stream(connection.buffer, connection.name, connection.connection.get_peer(),
                         connection.tls_flag != 0, items);
  return deliver_sip_stream(connection, items);
}

int connection_send(str const& name, str const& text) {
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return 0;
  return sip_connection_send(it->second, text);
}

int connection_local(str const& name, ip_port& local) {
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return 0;
  local = it->second.connection.get_local();
  return 1;
}

int connection_is_tls(str const& name) {
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return -1;
  return it->second.tls_flag ? 1 : 0;
}

void connection_keep_for_call(str const& name, int seconds) {
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return;
  if (it->second.idle_timeout < seconds) it->second.idle_timeout = seconds;
}

int connection_add_registration(str const& name, str const& call_id, int outbound) {
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return 0;
  it->second.registrations.insert(call_id);
  if (outbound) it->second.outbound = 1;
  return 1;
}

void connection_remove_registration(str const& name, str const& call_id) {
  auto it = sip_connections().find(name);
  if (it != sip_connections().end()) it->second.registrations.erase(call_id);
}

void connection_registrations(str const& name, std::vector<str>& out) {
  out.clear();
  auto it = sip_connections().find(name);
  if (it == sip_connections().end()) return;
  out.assign(it->second.registrations.begin(), it->second.registrations.end());
}

void connection_raise_idle(str const& name, int seconds) {
  connection_keep_for_call(name, seconds);
}

}  // namespace vantrel
