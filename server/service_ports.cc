// Web, LDAP, TFTP and SNMP ports.
#include "server/service_ports.h"

#include <sys/socket.h>

#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "net/interfaces.h"

namespace vantrel {

std::list<tcp_tls_socket> web_listeners;
std::list<udp> snmp_sockets;
std::list<udp> tftp_sockets;

namespace {

// What peek_http_port needs of each listener, copied under a leaf lock.
struct listener_info {
  int is_tls;
  int kind;
  int address_length;
  int port;
};
mutex listener_info_mutex;
std::vector<listener_info> listener_infos;  // guarded by listener_info_mutex

timeout refresh_timer;
str last_tftp_setting;
str last_snmp_setting;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

void update_listener_infos() {
  std::vector<listener_info> infos;
  for (tcp_tls_socket const& l : web_listeners) {
    infos.push_back({l.is_tls, l.listener_kind, l.listener.get_binding().length(),
                     l.listener.get_port()});
  }
  mutex_guard guard(listener_info_mutex, "update_listener_infos", __LINE__);
  listener_infos.swap(infos);
}

// The bound address of a listener in its binary form (an unbound wildcard
// listener reports the family's zero address).
str bound_address(tcp_tls_socket const& l) { return l.listener.get_binding(); }

str port_for(int tls, int kind, str const& address, bool by_tls) {
  mutex_guard guard(listener_info_mutex, "peek_http_port", __LINE__);
  int port = 0;
  for (listener_info const& i : listener_infos) {
    if (i.kind != kind || (by_tls && i.is_tls != tls)) continue;
    if (i.address_length != address.length()) continue;
    port = i.port;
  }
  return port ? decimal(port) : str();
}

void udp_set_port(int setting, str& last, std::list<udp>& sockets, int default_port,
                  char const* service) {
  str const text = ctrl_read_registry(setting);
  if (text == last) return;
  last = text;
  sockets.clear();
  std::list<str> specs;
  get_bind_specs(text, specs);
  for (str const& entry : specs) {
    int const slash = entry.find("/");
    str const address = parse_ip_adr(entry.leftstr(slash));
    int port = entry.midstr(slash + 1).to_int();
    if (port < 1 || port > 65535) {
      log_line(log_general, 0,
               str_format("%S: Port number %d is invalid, taking %d instead",
                          str::arg_cstr(service), str::arg_int(port), str::arg_int(default_port)));
      port = default_port;
    }
    sockets.emplace_back();
    if (!sockets.back().open_port(port, address, 1)) {
      log_line(log_general, 0,
               str_format("Could not open UDP port %d for %S", str::arg_int(port),
                          str::arg_cstr(service)));
    }
    if (!sockets.back().open()) sockets.pop_back();
  }
}

}  // namespace

void get_bind_specs(str const& text, std::list<str>& out) {
  for (int i = 0;; i++) {
    str const word = text.word(i, ' ');
    if (word.empty()) break;
    str const port = port_of_hostport(word);
    if (port.empty()) {
      if (ipv4_enabled) out.push_back(str("0.0.0.0/") + word);
      if (ipv6_enabled) out.push_back(str("[::]/") + word);
    } else {
      out.push_back(str_format("%s/%s", str::arg_str(host_of_hostport(word)), str::arg_str(port)));
    }
  }
}

ip_port parse_http_bind_spec(str const& entry, int tls) {
  int const slash = entry.find("/");
  str const address = parse_ip_adr(slash < 0 ? entry : entry.leftstr(slash));
  int port = slash < 0 ? 0 : entry.midstr(slash + 1).to_int();
  if (port <= 0 || port > 65535) {
    int const chosen = tls ? 443 : 80;
    log_line(log_general, 0,
             str_format("HTTP: Port number %d is invalid, taking %d instead", str::arg_int(port),
                        str::arg_int(chosen)));
    port = chosen;
  }
  return ip_port(address, port);
}

void http_set_port2(str const& text, int tls, int kind) {
  std::list<str> specs;
  get_bind_specs(text, specs);
  std::list<ip_port> wanted;
  for (str const& entry : specs) wanted.push_back(parse_http_bind_spec(entry, tls));
  // Removal of listeners that no bind text names any more.
  for (auto it = web_listeners.begin(); it != web_listeners.end();) {
    if (it->listener_kind != kind || it->is_tls != tls) {
      ++it;
      continue;
    }
    bool found = false;
    for (ip_port const& w : wanted) {
      found = found || (w.port == it->listener.get_port() && w.adr == bound_address(*it));
    }
    if (found) {
      ++it;
      continue;
    }
    log_line(log_general, 0,
             str_format("Removing TCP port %d", str::arg_int(it->listener.get_port())));
    it = web_listeners.erase(it);
  }
  // Addition of the missing ones.
  for (ip_port const& w : wanted) {
    bool present = false;
    for (tcp_tls_socket const& l : web_listeners) {
      present = present || (l.listener_kind == kind && l.is_tls == tls &&
                            l.listener.get_port() == w.port && bound_address(l) == w.adr);
    }
    if (present) continue;
    ctrl_run_mutex.must_own("http_set_port2", __LINE__);
    web_listeners.emplace_back();
    tcp_tls_socket& l = web_listeners.back();
    l.is_tls = tls;
    l.listener_kind = kind;
    if (!l.listener.open(w.port, 0, w.adr)) {
      log_line(log_general, 0,
               str_format("FATAL: Could not open TCP port %d", str::arg_int(w.port)));
    } else {
      // The longest queue the system allows: a burst of connects waits
      // there to be taken (or refused) instead of failing in the kernel.
      (void)l.listener.listen(SOMAXCONN);
    }
    if (l.listener.get_socket() < 0) web_listeners.pop_back();
  }
  update_listener_infos();
}

void http_set_port() {
  ctrl_run_mutex.must_own("http_set_port", __LINE__);
  str const http = ctrl_read_registry(setting::ip_http_port);
  str const https = ctrl_read_registry(setting::ip_https_port);
  str const ldap = ctrl_read_registry(setting::ip_ldap_port);
  if (http.empty() && https.empty())
    log_line(log_general, 0, "Web access(HTTP/HTTPS) to the PBX is not available");
  if (ldap.empty()) log_line(log_general, 1, "LDAP to the PBX is not available");
  http_set_port2(http, 0, 0);
  http_set_port2(https, 1, 0);
  http_set_port2(ldap, 0, 3);
  refresh_timer.callback(ctrl_timeout_queue, sec_to_ns(120), callback_argument(http_set_port));
}

void tftp_set_port() { udp_set_port(setting::ip_tftp_port, last_tftp_setting, tftp_sockets, 69, "TFTP"); }

void snmp_set_port() { udp_set_port(setting::ip_snmp_port, last_snmp_setting, snmp_sockets, 161, "SNMP"); }

str http_identity(str const& destination, int tls) {
  ctrl_run_mutex.must_own("http_identity", __LINE__);
  int const default_port = tls ? 443 : 80;
  int port = 0;
  for (tcp_tls_socket const& l : web_listeners) {
    if (l.is_tls == tls && l.listener_kind == 0) port = l.listener.get_port();
  }
  str const address = get_ip_adr(parse_ip_adr(destination));
  if (address.empty()) {
    return port == default_port ? str("localhost") : str_format("localhost:%d", str::arg_int(port));
  }
  if (port == default_port) return ip_adr_to_str(address, 1);
  return ip_port_to_str(ip_port(address, port));
}

str get_http_port(int tls, str const& address) {
  ctrl_run_mutex.must_own("get_http_port", __LINE__);
  return port_for(tls, 0, address, true);
}

str peek_http_port(int tls, str const& address) { return port_for(tls, 0, address, true); }

str get_ldap_port(str const& address) { return port_for(0, 3, address, false); }

}  // namespace vantrel
