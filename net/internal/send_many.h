#pragma once
// The system-call end of the datagram senders (udp.cc, deferred_datagrams.cc):
// socket addresses and the sendmmsg loop over prepared headers. Any thread;
// no lock.

#include <sys/socket.h>

#include "net/ip_port.h"

namespace vantrel {

// The socket address of `destination` in `address` (IPv6 for a 16-byte
// address, else IPv4); its size.
socklen_t to_sockaddr(ip_port const& destination, sockaddr_storage& address);

// Sends the `count` prepared datagrams of `headers` on `fd`, in order. The
// system stops at the first datagram it refuses: that one is tried once more
// when the error was an earlier datagram's ICMP report, else dropped, and
// the rest still go. The count the system accepted.
int send_prepared(int fd, mmsghdr* headers, int count);

}  // namespace vantrel
