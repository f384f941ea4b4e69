// Opening the SIP UDP sockets and TCP/TLS listeners from the settings.
#include "sip/transport/sip_ports.h"

#include <sys/socket.h>

#include <list>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "net/udp_stamps.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/sip_thread.h"

namespace vantrel {

str const sip_multicast_group("\xE0\x00\x01\x4B", 4);  // 224.0.1.75

namespace {

struct port_state {
  sip_udp_table udp_sockets;
  sip_listener_table listeners;
  std::map<int, std::set<str>> domain_interfaces;
  int udp_counter = 0;
  int listener_counter = 0;
  int udp_pending = 1;
  int tcp_pending = 1;
  int ready = 0;
  int applied_once = 0;
  str applied_udp;
  str applied_tcp;
  str applied_tls;
  timeout retry;
};

// Never destroyed: the SIP timer thread may still run the retry at exit.
port_state& state() {
  static port_state* s = new port_state();
  return *s;
}

constexpr int64_t retry_interval_ns = int64_t{120} * 1000000000;

// Address and port of one "address/port" bind specification; a port
// outside 1..65535 is logged with `complaint` and replaced by `fallback`.
void read_bind_spec(str const& spec, str& address, int& port, char const* complaint, int fallback) {
  int const slash = spec.find("/");
  address = parse_ip_adr(slash < 0 ? spec : spec.leftstr(slash));
  port = slash < 0 ? 0 : spec.midstr(slash + 1).to_int();
  if (port >= 1 && port <= 65535) return;
  if (log_enabled(log_general, 0))
    log_line(log_general, 0, str_format(complaint, str::arg_int(port), str::arg_int(fallback)));
  port = fallback;
}

// The kernel receive queue asked for on every SIP UDP socket.
constexpr int sip_udp_receive_queue_bytes = 8 << 20;

void open_udp_sockets(str const& value) {
  port_state& s = state();
  // Datagrams still queued leave before their socket closes (its number may
  // be another socket's next).
  if (!s.udp_sockets.empty()) {
    flush_sip_datagrams();
    end_sip_thread_wait();
  }
  s.udp_sockets.clear();
  std::list<str> specs;
  get_bind_specs(value, specs);
  for (str const& spec : specs) {
    str address;
    int port = 0;
    read_bind_spec(spec, address, port, "SIP: UDP port number %d is invalid, taking %d instead",
                   5060);
    str const name = str_format("udp:%d", str::arg_int(++s.udp_counter));
    udp& socket = s.udp_sockets[name];
    if (socket.open_port(port, address, 1)) {
      socket.set_tos(ctrl_read_registry(setting::tos_sip));
      // Refused destinations are read from the error queue (ICMP).
      socket.set_receive_errors();
      // Room for the bursts of a busy registrar while the SIP thread waits
      // for its lock; the ordinary queue holds a few hundred requests.
      (void)socket.set_receive_queue(sip_udp_receive_queue_bytes);
      // Arrival times: the SIP thread drops requests that waited too long.
      (void)set_receive_stamps(socket);
      if (address.length() != 16 && ctrl_read_registry(setting::multicast) != "false") {
        socket.join_multicast(sip_multicast_group, address);
      }
    } else {
      if (log_enabled(log_general, 0))
        log_line(log_general, 0,
                 str_format("FATAL: Could not open UDP port %s:%d for SIP",
                            str::arg_str(ip_adr_to_str(address, 1)), str::arg_int(port)));
      s.udp_pending = 1;
    }
    if (!socket.open()) s.udp_sockets.erase(name);
  }
}

}  // namespace

sip_udp_table& sip_udp_sockets() { return state().udp_sockets; }
sip_listener_table& sip_listen_sockets() { return state().listeners; }
std::map<int, std::set<str>>& sip_domain_interfaces() { return state().domain_interfaces; }
int sip_ports_ready() { return state().ready; }

void sip_set_port2(str const& value, int listening, int tls) {
  srv_run_mutex.must_own("sip_set_port2", __LINE__);
  port_state& s = state();
  std::list<str> specs;
  get_bind_specs(value, specs);
  for (str const& spec : specs) {
    str address;
    int port = 0;
    read_bind_spec(spec, address, port, "SIP: Port number %d is invalid, taking %d instead",
                   tls ? 5061 : 5060);
    str const key = str(++s.listener_counter, 0);
    tcp_tls_socket& entry = s.listeners[key];
    entry.is_tls = tls;
    if (!entry.listener.open(port, listening, address)) {
      if (log_enabled(log_general, 0))
        log_line(log_general, 0,
                 str_format("FATAL: Could not open TCP port %d for SIP", str::arg_int(port)));
      s.tcp_pending = 1;
    } else {
      // Phones reconnecting all at once after a restart wait in the queue
      // instead of having their connects refused.
      (void)entry.listener.listen(SOMAXCONN);
    }
    if (!is_valid_socket(entry.listener.get_socket())) s.listeners.erase(key);
  }
}

void sip_set_port() {
  srv_run_mutex.must_own("sip_set_port", __LINE__);
  port_state& s = state();
  str const udp_value = ctrl_read_registry(setting::ip_sip_udp_port);
  str const tcp_value = ctrl_read_registry(setting::ip_sip_tcp_port);
  str const tls_value = ctrl_read_registry(setting::ip_sip_tls_port);
  if (s.applied_once && udp_value == s.applied_udp && tcp_value == s.applied_tcp &&
      tls_value == s.applied_tls)
    return;
  if (udp_value.empty() && tcp_value.empty() && tls_value.empty()) {
    log_line(log_general, 0, str("SIP: No SIP ports are configured"));
  }
  if (s.udp_pending) {
    s.udp_pending = 0;
    open_udp_sockets(udp_value);
  }
  if (s.tcp_pending) {
    s.tcp_pending = 0;
    if (!s.listeners.empty()) end_sip_thread_wait();
    s.listeners.clear();
    sip_set_port2(tcp_value, 1, 0);
    sip_set_port2(tls_value, 1, 1);
  }
  if (!s.udp_pending && !s.tcp_pending) {
    s.applied_once = 1;
    s.applied_udp = udp_value;
    s.applied_tcp = tcp_value;
    s.applied_tls = tls_value;
    s.ready = 1;
  } else {
    s.retry.callback(sip_timeout_queue, retry_interval_ns, callback_argument(sip_set_port));
  }
}

void sip_ports_reset() {
  port_state& s = state();
  s.retry.clear();
  if (!s.udp_sockets.empty()) flush_sip_datagrams();
  if (!s.udp_sockets.empty() || !s.listeners.empty()) end_sip_thread_wait();
  s.udp_sockets.clear();
  s.listeners.clear();
  s.domain_interfaces.clear();
  s.udp_pending = 1;
  s.tcp_pending = 1;
  s.ready = 0;
  s.applied_once = 0;
  s.applied_udp.clear();
  s.applied_tcp.clear();
  s.applied_tls.clear();
}

}  // namespace vantrel
