#pragma once
// The resolver's sockets and timer thread until the SIP threads own them:
// one IPv4 and one IPv6 query socket on ephemeral ports, a thread that reads
// every answer into the resolver, and a thread that runs the resolver's
// timer queue. Start it after locking is switched on; stop it before exit.
// Thread-safety: start and stop from one thread; sending from any thread
// (the resolver serialises its sends under its own lock).

#include "foundation/str.h"

namespace vantrel {

// Opens the sockets (each family only while its switch is on), installs
// dns_send_query as the resolver's sender and starts the threads. 1 when
// running; 0 while locking is still off or when no socket could be opened.
[[nodiscard]] int dns_service_start();
// Stops the threads and closes the sockets.
void dns_service_stop();
int dns_service_running();
// Sends a datagram to the server (binary address) on the resolver's server
// port from the query socket of the server's family.
void dns_send_query(str const& server, str const& datagram);

}  // namespace vantrel
