#pragma once
// The resolver configuration: the DNS servers to ask and the search domain,
// read from the host's resolver file. The file is parsed again only when its
// modification time or size changed, so a changed file takes effect without
// a restart. Thread-safety: guarded by `interface_mutex` (net/interfaces.h).

#include <list>

#include "foundation/str.h"

namespace vantrel {

// Copies of the server list (binary addresses, 4 or 16 bytes, in file order,
// no two equal) and of the search domain; both re-read the file when it
// changed.
std::list<str> get_dns_servers();
str get_default_domain();
// The resolver file, "/etc/resolv.conf" by default. Changing it makes the
// next question read the new file.
void set_resolv_conf_path(str const& path);
str get_resolv_conf_path();

// The caller holds interface_mutex.
void update_resolv_conf();
void add_dns_server(str const& address);
// Start-up reading (called by init_ip with the mutex held).
void init_resolv_conf_nolock();
// The whole text of the file as last parsed (the web pages show it).
str get_resolv_conf_text();

}  // namespace vantrel
