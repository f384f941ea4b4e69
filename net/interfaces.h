#pragma once
// The host's own network facts: hardware (MAC) addresses, the IPv4 address
// of each interface, and the local address used to reach a destination
// (answers cached, overridable per network by the setting ip_routing_list).
// Thread-safety: all state is guarded by the leaf `interface_mutex`, which
// also guards the resolver configuration (net/resolv_conf.h).

#include <atomic>
#include <list>
#include <map>
#include <set>

#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

extern mutex interface_mutex;

// Process-wide switches, 1 by default: sockets of a family are opened only
// while its switch is set (start-up clears ipv6_enabled when no IPv6 socket
// can be made).
extern std::atomic<int> ipv4_enabled;
extern std::atomic<int> ipv6_enabled;

// One entry of ip_routing_list: destinations inside net/mask use adr.
struct explicit_routing {
  str net;   // network address AND mask (binary)
  str mask;  // binary
  str adr;   // local address (binary, never unspecified)
};

// Start-up scan: interfaces and their hardware addresses, the routing list
// from the text of the setting ip_routing_list, and the resolver
// configuration.
void init_ip(str const& routing_list);
// Local address (binary) used to reach the destination (binary); empty when
// none can be found. Answers are cached per destination.
str get_ip_adr(str const& destination);
// The local address that the routing list or the cache gives for the
// destination, else the default; never asks the system.
str get_ip_replacement(str const& destination, str const& fallback);
void reset_ip_adr_cache();
int ip_adr_cache_size();
// Rebuilds the routing list from the setting's text; returns 1. The cache
// keeps its answers until reset_ip_adr_cache.
int update_ip_routing_list(str const& text);
// Hardware addresses as 12 upper-case hex digits each, blank-separated.
str get_mac_info();
std::map<str, str> get_system_ip_addresses();
// Dotted IPv4 text of an interface; empty when it has none.
str interface_ipv4_address(str const& interface_name, int report);

// The routing list parsed from a text (entries with an unspecified local
// address dropped), and the first entry that covers a destination.
std::list<explicit_routing> parse_ip_routing_list(str const& text);
str match_ip_routing(std::list<explicit_routing> const& list, str const& destination);

// Raises the limit of open descriptors to the hard limit, so that far more
// than 1024 sockets can be open; returns the new soft limit.
int raise_open_file_limit();

}  // namespace vantrel
