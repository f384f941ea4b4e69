// Interface facts from getifaddrs (link-layer entries carry the hardware
// addresses on Linux), local-address lookup by a connected datagram socket,
// and the administrator's per-network overrides.
#include "net/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/ip_port.h"
#include "net/resolv_conf.h"

namespace vantrel {

mutex interface_mutex;
std::atomic<int> ipv4_enabled{1};
std::atomic<int> ipv6_enabled{1};

namespace {

// All guarded by interface_mutex.
std::set<str> mac_addresses;
std::map<str, str> system_ip_addresses;
std::map<str, str> ip_adr_cache;
std::list<explicit_routing> ip_routing_list;

int all_zero(str const& a) {
  for (int i = 0; i < a.length(); i++)
    if (a[i]) return 0;
  return 1;
}

int unspecified(str const& a) { return (a.length() == 4 || a.length() == 16) && all_zero(a); }

// Asks the system which local address it would use for the destination: a
// connected datagram socket sends nothing.
str query_local_address(str const& destination) {
  int family = destination.length() == 16 ? AF_INET6 : AF_INET;
  int fd = ::socket(family, SOCK_DGRAM, 0);
  if (fd < 0) return str();
  str answer;
  ip_port to(destination, 5060);
  if (family == AF_INET6) {
    sockaddr_in6 sa;
    ip_port_to_sockaddr_in6(to, &sa);
    sockaddr_in6 local;
    socklen_t len = sizeof(local);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
      answer = str(&local.sin6_addr, 16);
  } else {
    sockaddr_in sa;
    ip_port_to_sockaddr_in(to, &sa);
    sockaddr_in local;
    socklen_t len = sizeof(local);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
      answer = str(&local.sin_addr, 4);
  }
  ::close(fd);
  return answer;
}

}  // namespace

std::list<explicit_routing> parse_ip_routing_list(str const& text) {
  std::list<explicit_routing> list;
  for (int i = 0;; i++) {
    str entry = text.word(i, ' ');
    if (entry.empty()) break;
    str net = parse_ip_adr(entry.word(0, '/'));
    str mask = parse_ip_adr(entry.word(1, '/'));
    str adr = parse_ip_adr(entry.word(2, '/'));
    if (unspecified(adr)) continue;
    list.push_back(explicit_routing{str_and(net, mask), mask, adr});
  }
  return list;
}

str match_ip_routing(std::list<explicit_routing> const& list, str const& destination) {
  for (auto const& e : list)
    if (e.net.length() == destination.length() && str_and(destination, e.mask) == e.net) return e.adr;
  return str();
}

void init_ip(str const& routing_list) {
  interface_mutex.lock("init_ip", __LINE__);
  mac_addresses.clear();
  ip_routing_list = parse_ip_routing_list(routing_list);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
      auto const* ll = reinterpret_cast<sockaddr_ll const*>(a->ifa_addr);
      if (ll->sll_halen == 6) {
        str mac(ll->sll_addr, 6);
        if (!all_zero(mac) && mac_is_usable(mac)) mac_addresses.insert(mac);
      }
      str name(a->ifa_name);
      str ip = interface_ipv4_address(name, 0);
      if (!ip.empty()) {
        system_ip_addresses[name] = ip;
        if (log_enabled(0, 7))
          log_add_message(0, 7, 0,
                          str_format("Found Interface %s with IP %s", str::arg_str(name),
                                     str::arg_str(ip)));
      }
    }
    ::freeifaddrs(list);
  }
  init_resolv_conf_nolock();
  interface_mutex.unlock("init_ip", __LINE__);
}

str interface_ipv4_address(str const& interface_name, int report) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    if (report && log_enabled(0, 3))
      log_add_message(0, 3, 0,
                      str_format("Warning: socket() returned %d while trying to get IP address for "
                                 "interface %s",
                                 str::arg_int(fd), str::arg_str(interface_name)));
    return str();
  }
  ifreq request;
  std::memset(&request, 0, sizeof(request));
  std::strncpy(request.ifr_name, interface_name.c_str(), IFNAMSIZ - 1);
  request.ifr_addr.sa_family = AF_INET;
  int result = ::ioctl(fd, SIOCGIFADDR, &request);
  ::close(fd);
  if (result < 0) {
    if (report && log_enabled(0, 3))
      log_add_message(0, 3, 0,
                      str_format("Warning: ioctl() returned %d while trying to get IP address for "
                                 "interface %s",
                                 str::arg_int(result), str::arg_str(interface_name)));
    return str();
  }
  auto const* sa = reinterpret_cast<sockaddr_in const*>(&request.ifr_addr);
  return ip_adr_to_str(str(&sa->sin_addr, 4), 0);
}

str get_ip_adr(str const& destination) {
  interface_mutex.lock("get_ip_adr", __LINE__);
  auto hit = ip_adr_cache.find(destination);
  if (hit != ip_adr_cache.end()) {
    str answer = hit->second;
    interface_mutex.unlock("get_ip_adr", __LINE__);
    return answer;
  }
  str routed = match_ip_routing(ip_routing_list, destination);
  if (!routed.empty()) {
    ip_adr_cache[destination] = routed;
    interface_mutex.unlock("get_ip_adr", __LINE__);
    return routed;
  }
  interface_mutex.unlock("get_ip_adr", __LINE__);
  str answer = query_local_address(destination);
  if (!answer.empty()) {
    mutex_guard guard(interface_mutex, "get_ip_adr", __LINE__);
    ip_adr_cache[destination] = answer;
  }
  return answer;
}

str get_ip_replacement(str const& destination, str const& fallback) {
  if (destination.empty() || unspecified(destination)) return fallback;
  mutex_guard guard(interface_mutex, "get_ip_replacement", __LINE__);
  auto hit = ip_adr_cache.find(destination);
  if (hit != ip_adr_cache.end()) return hit->second;
  str routed = match_ip_routing(ip_routing_list, destination);
  if (routed.empty()) return fallback;
  ip_adr_cache[destination] = routed;
  return routed;
}

void reset_ip_adr_cache() {
  mutex_guard guard(interface_mutex, "reset_ip_adr_cache", __LINE__);
  ip_adr_cache.clear();
}

int ip_adr_cache_size() { return static_cast<int>(ip_adr_cache.size()); }

int update_ip_routing_list(str const& text) {
  std::list<explicit_routing> list = parse_ip_routing_list(text);
  mutex_guard guard(interface_mutex, "update_ip_routing_list", __LINE__);
  ip_routing_list.swap(list);
  return 1;
}

str get_mac_info() {
  mutex_guard guard(interface_mutex, "get_mac_info", __LINE__);
  str out;
  for (auto const& mac : mac_addresses) {
    if (!out.empty()) out += ' ';
    out += bytes_to_hex(mac, 1);
  }
  return out;
}

std::map<str, str> get_system_ip_addresses() {
  mutex_guard guard(interface_mutex, "get_system_ip_addresses", __LINE__);
  return system_ip_addresses;
}

int raise_open_file_limit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && log_enabled(0, 1))
      log_add_message(0, 1, 0, str("Could not raise the limit of open files"));
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(limit.rlim_cur);
}

}  // namespace vantrel
