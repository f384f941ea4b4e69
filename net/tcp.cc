// TCP listeners and connections over IPv4 and IPv6.
#include "net/tcp.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/format.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "net/udp.h"

namespace vantrel {

namespace {

constexpr int receive_size = 32768;
constexpr int gather_limit = 65535;
constexpr int send_limit = 65536;

// Every message (a SIP request or answer, a web page) is sent whole at once:
// without this the kernel holds a short answer until the peer acknowledges
// the previous segment, which a phone may delay for up to 200 ms.
void send_without_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Drops one reference of a listener record; the last closes its socket.
void release_listener(tcp::socket_reference* r) {
  if (!r) return;
  if (--r->references > 0) return;
  if (r->sock >= 0) ::close(r->sock);
  delete r;
}

}  // namespace

// ---- listener ---------------------------------------------------------------

tcp::tcp() : ref(new socket_reference) {}

tcp::tcp(tcp const& other) : ref(other.ref) { ref->references++; }

tcp& tcp::operator=(tcp const& other) {
  if (other.ref == ref) return *this;
  release_listener(ref);
  ref = other.ref;
  ref->references++;
  return *this;
}

tcp::~tcp() { release_listener(ref); }

int tcp::close() {
  if (ref->sock < 0) return 0;
  int result = ::close(ref->sock);
  ref->sock = -1;
  return result;
}

int tcp::open(int port, int sip, str const& binding) {
  if (ref->sock >= 0) {
    ::close(ref->sock);
    ref->sock = -1;
  }
  // A new socket listens afresh, whatever the record listened with before.
  ref->backlog = 0;
  str binding_text = binding.empty() ? str() : ip_adr_to_str(binding, 1);
  ref->sip = sip;
  int v6 = binding.length() == 16;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    log_line(log_general, 0,
             v6 ? str("(IPv6)Could not open socket") : str("TCP(IPv4):Could not open socket"));
    return 0;
  }
  set_nonblocking(fd);
  int one = 1;
  // Lets a restarted server bind while connections of the old one sit in
  // TIME_WAIT.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  int bound;
  if (v6) {
    if (binding == str('\0', 16)) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    sockaddr_in6 sa;
    ip_port_to_sockaddr_in6(ip_port(binding, port), &sa);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  } else {
    sockaddr_in sa;
    ip_port_to_sockaddr_in(ip_port(binding, port), &sa);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  }
  char const* family = v6 ? "IPv6" : "IPv4";
  if (bound < 0) {
    ::close(fd);
    if (binding_text.empty())
      log_line(log_general, 0,
               str_format("TCP(%S): Could not bind socket to port %d", str::arg_cstr(family),
                          str::arg_int(port)));
    else
      log_line(log_general, 0,
               str_format("TCP(%S): Could not bind socket to port %d on IP %s",
                          str::arg_cstr(family), str::arg_int(port), str::arg_str(binding_text)));
    return 0;
  }
  ref->sock = fd;
  log_line(log_general, 7,
           str_format("TCP(%S): Opening socket on %s:%d", str::arg_cstr(family),
                      str::arg_str(binding_text), str::arg_int(port)));
  int listening = listen(10);
  ref->port = port;
  ref->binding = binding;
  return listening;
}

int tcp::listen(int backlog) {
  if (ref->sock < 0) return 0;
  if (backlog > SOMAXCONN) backlog = SOMAXCONN;
  if (backlog < 0) backlog = 0;
  if (backlog == ref->backlog) return 1;
  ref->backlog = backlog;
  if (::listen(ref->sock, backlog) != 0) {
    ::close(ref->sock);
    ref->sock = -1;
    log_line(log_general, 0, str("Could not listen"));
    return 0;
  }
  return 1;
}

// ---- connection -------------------------------------------------------------

tcp::connection::connection(connection const& other) : ref(other.ref) {
  if (ref) ref->references++;
}

tcp::connection& tcp::connection::operator=(connection const& other) {
  if (other.ref == ref) return *this;
  release();
  ref = other.ref;
  if (ref) ref->references++;
  return *this;
}

tcp::connection::~connection() { release(); }

tcp::connection::connection(ip_port const& to, int sip) { connect(to, sip, 1); }

tcp::connection::connection(tcp const& listener) { accept(listener); }

void tcp::connection::release() {
  if (!ref) return;
  if (--ref->references <= 0) {
    if (ref->sock >= 0) ::close(ref->sock);
    ref->sock = -1;
    release_listener(ref->listener);
    delete ref;
  }
  ref = nullptr;
}

void tcp::connection::connect(ip_port const& to, int sip, int nonblocking) {
  release();
  ref = new con_ref;
  ref->peer = to;
  ref->sip = sip;
  int v6 = to.adr.length() == 16;
  sockaddr_in6 sa6;
  sockaddr_in sa4;
  if (v6)
    ip_port_to_sockaddr_in6(to, &sa6);
  else
    ip_port_to_sockaddr_in(to, &sa4);
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    log_line(log_general, 0,
             str_format("Could not open a socket for %s", str::arg_str(ip_port_to_str(to))));
    return;
  }
  if (nonblocking) set_nonblocking(fd);
  send_without_delay(fd);
  int result = v6 ? ::connect(fd, reinterpret_cast<sockaddr*>(&sa6), sizeof(sa6))
                  : ::connect(fd, reinterpret_cast<sockaddr*>(&sa4), sizeof(sa4));
  if (result < 0 && errno != EINPROGRESS) {
    log_line(log_general, 3,
             str_format("Could not connect to %s", str::arg_str(ip_port_to_str(to))));
    ::close(fd);
    return;
  }
  ref->sock = fd;
  if (v6)
    ref->peer = to;
  else
    ref->peer = ip_port(str(&sa4.sin_addr, 4), ntohs(sa4.sin_port));
}

void tcp::connection::accept(tcp const& listener) {
  release();
  ref = new con_ref;
  ref->listener = listener.ref;
  listener.ref->references++;
  ref->sip = listener.ref->sip;
  if (listener.ref->sock < 0) return;
  int v6 = listener.ref->binding.length() == 16;
  sockaddr_storage from;
  socklen_t length = sizeof(from);
  int fd = ::accept(listener.ref->sock, reinterpret_cast<sockaddr*>(&from), &length);
  if (fd < 0) return;
  if (v6) {
    auto const* sa = reinterpret_cast<sockaddr_in6 const*>(&from);
    ref->peer = ip_port(str(&sa->sin6_addr, 16), ntohs(sa->sin6_port));
  } else {
    auto const* sa = reinterpret_cast<sockaddr_in const*>(&from);
    ref->peer = ip_port(str(&sa->sin_addr, 4), ntohs(sa->sin_port));
  }
  if (bw_valid_source(ref->peer.adr, ref->sip) != 1) {
    log_line(log_general, 8,
             str_format("Rejecting blacklisted IP address %s",
                        str::arg_str(ip_adr_to_str(ref->peer.adr, 1))));
    ::close(fd);
    return;
  }
  ref->sock = fd;
  get_local();
  set_nonblocking(fd);
  send_without_delay(fd);
}

ip_port tcp::connection::get_peer() const { return ref ? ref->peer : ip_port(); }

ip_port tcp::connection::get_local() {
  if (!ref) return ip_port();
  if (ref->local.port == 0 && ref->sock >= 0) {
    if (ref->peer.adr.length() == 16) {
      sockaddr_in6 sa;
      socklen_t length = sizeof(sa);
      if (::getsockname(ref->sock, reinterpret_cast<sockaddr*>(&sa), &length) == 0)
        ref->local = ip_port(str(&sa.sin6_addr, 16), ntohs(sa.sin6_port));
    } else {
      sockaddr_in sa;
      socklen_t length = sizeof(sa);
      if (::getsockname(ref->sock, reinterpret_cast<sockaddr*>(&sa), &length) == 0)
        ref->local = ip_port(str(&sa.sin_addr, 4), ntohs(sa.sin_port));
    }
  }
  return ref->local;
}

bool tcp::connection::output_pending() const {
  return ref && (!ref->output.empty() || !ref->pending.empty());
}

str tcp::connection::receive() {
  last_would_block = 0;
  if (!ref || ref->sock < 0) return str();
  char buffer[receive_size];
  ssize_t n = ::recv(ref->sock, buffer, sizeof(buffer), 0);
  if (n > 0) return str(buffer, static_cast<int>(n));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) last_would_block = 1;
  return str();
}

void tcp::connection::append(str const& pdu) {
  if (!ref) {
    log_line(log_general, 0, str("Could not append PDU because no connection reference available"));
    return;
  }
  if (!pdu.empty()) ref->output.push_back(pdu);
}

int tcp::connection::send(str const& data) {
  if (!ref) {
    log_line(
        log_general, 1,
        str_format("Could not send via TCP: %d bytes, no connection", str::arg_int(data.length())));
    return 0;
  }
  if (ref->sock < 0) {
    log_line(
        log_general, 1,
        str_format("Could not send via TCP: %d bytes to %s, invalid socket",
                   str::arg_int(data.length()), str::arg_str(ip_adr_to_str(ref->peer.adr, 1))));
    ref->output.clear();
    ref->pending.clear();
    return 0;
  }
  if (!data.empty()) ref->output.push_back(data);
  while (!ref->output.empty() && ref->pending.length() <= gather_limit) {
    ref->pending += ref->output.front();
    ref->output.pop_front();
  }
  if (ref->pending.empty()) return 1;
  int count = ref->pending.length() < send_limit ? ref->pending.length() : send_limit;
  // MSG_NOSIGNAL: a peer that reset the connection gives an error, not a
  // signal that ends the process.
  ssize_t sent = ::send(ref->sock, ref->pending.get_bytes(), count, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 1;
    int error = errno;
    log_line(log_general, 5,
             str_format("Could not send %d bytes to %s, error code %d",
                        str::arg_int(ref->pending.length()),
                        str::arg_str(ip_adr_to_str(ref->peer.adr, 1)), str::arg_int(error)));
    ref->pending.clear();
    return 0;
  }
  if (sent < ref->pending.length())
    ref->pending = ref->pending.midstr(static_cast<int>(sent));
  else
    ref->pending.clear();
  return 1;
}

void tcp::connection::shutdown() {
  if (ref && ref->sock >= 0) (void)::shutdown(ref->sock, SHUT_RDWR);
}

void tcp::connection::set_linger() {
  if (!ref || ref->sock < 0) return;
  linger value{1, 0};
  if (::setsockopt(ref->sock, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0)
    log_line(log_general, 1,
             str_format("TCP: SO_LINGER could not be set, code %d", str::arg_int(errno)));
}

void tcp::connection::set_tos(str const& name) {
  if (!ref || ref->sock < 0) return;
  int tos = dscp_to_tos(name);
  int result;
  // IPv6 sockets carry the byte as the traffic class.
  if (ref->peer.adr.length() == 16)
    result = ::setsockopt(ref->sock, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof(tos));
  else
    result = ::setsockopt(ref->sock, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  if (result != 0) log_line(log_general, 1, str("TCP: TOS could not be set"));
}

}  // namespace vantrel
