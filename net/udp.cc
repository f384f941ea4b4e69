// The datagram socket wrapper.
#include "net/udp.h"
#include "net/udp_stamps.h"
#include "net/deferred_datagrams.h"
#include "net/internal/send_many.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <linux/errqueue.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

constexpr int receive_buffer_size = 65536;

bool is_unspecified(str const& adr) {
  for (int i = 0; i < adr.length(); i++) {
    if (adr[i] != 0) return false;
  }
  return true;
}

char const* recv_error_format(int error) {
  switch (error) {
    case EBADF: return "UDP: recvfrom %s returns EBADF";
    case ECONNREFUSED: return "UDP: recvfrom returns ECONNREFUSED %s";
    case ENOTCONN: return "UDP: recvfrom %s returns ENOTCONN";
    case ENOTSOCK: return "UDP: recvfrom %s returns ENOTSOCK";
    case EAGAIN: return "UDP: recvfrom %s returns EAGAIN";
    case EINTR: return "UDP: recvfrom %s returns EINTR";
    case EFAULT: return "UDP: recvfrom %s returns EFAULT";
    case EINVAL: return "UDP: recvfrom %s returns EINVAL";
    case ENOENT: return "UDP: recvfrom %s returns ENOENT";
    default: return nullptr;
  }
}

void log_receive_error(int error, str const& source_text) {
  if (!log_enabled(log_general, 5)) return;
  char const* format = recv_error_format(error);
  log_line(log_general, 5,
           format ? str_format(format, str::arg_str(source_text))
                  : str_format("UDP: recvfrom %s returns error %d", str::arg_str(source_text),
                               str::arg_int(error)));
}

}  // namespace

int is_valid_socket(int fd) { return fd >= 0 ? 1 : 0; }

int dscp_to_tos(str const& name) {
  int tos = 0;
  if (name.is_number() || name.is_signed_number()) {
    tos = name.to_int();
  } else if (name.length() == 3 && name.leftstr(2).equal_nocase("cs")) {
    tos = 32 * (name[2] - '0');
  } else if (name.length() == 4 && name.leftstr(2).equal_nocase("af")) {
    tos = 32 * (name[2] - '0') + 8 * (name[3] - '0');
  } else if (name.equal_nocase("ef")) {
    tos = 184;
  }
  if (tos < 0) tos = 0;
  if (tos > 224) tos = 224;
  return tos;
}

udp::udp() : ref_(new socket_reference) {}

udp::udp(udp const& other) : ref_(other.ref_) {
  if (ref_) ref_->references++;
}

udp& udp::operator=(udp const& other) {
  if (other.ref_ == ref_) return *this;
  release();
  ref_ = other.ref_;
  if (ref_) ref_->references++;
  return *this;
}

udp::~udp() { release(); }

std::atomic<uint32_t> udp_socket_changes{0};

namespace {

// The opening stamp per descriptor number (udp_socket_opened_at).
constexpr int opened_at_size = 1 << 16;
std::atomic<uint32_t> opened_at[opened_at_size];

}  // namespace

uint32_t udp_socket_opened_at(int fd) {
  if (fd < 0 || fd >= opened_at_size) return 0;
  return opened_at[fd].load(std::memory_order_relaxed);
}

void udp::release() {
  if (!ref_) return;
  if (--ref_->references <= 0) {
    if (is_valid_socket(ref_->fd)) {
      close_udp_descriptor(ref_->fd);
      udp_socket_changes++;
    }
    delete ref_;
  }
  ref_ = nullptr;
}

void udp::reset() {
  release();
  ref_ = new socket_reference;
}

int udp::get_port() {
  if (!ref_ || !is_valid_socket(ref_->fd)) return 0;
  if (ref_->port > 0) return ref_->port;
  sockaddr_storage address{};
  socklen_t size = ref_->binding.length() == 16 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (getsockname(ref_->fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  int port = 0;
  if (address.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  else if (address.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  ref_->port = port;
  return port;
}

int udp::open_port(int port, str const& binding, int report) {
  if (port < 0 || port > 65535) {
    log_line(log_general, 0, str("UDP: Illegal port number"));
    return 0;
  }
  if (!ref_) ref_ = new socket_reference;
  if (is_valid_socket(ref_->fd)) close();
  str binding_text = binding.empty() ? str() : ip_adr_to_str(binding, 1);
  bool v6 = binding.length() == 16;
  char const* family = v6 ? "UDP(IPv6)" : "UDP(IPv4)";

  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (!is_valid_socket(fd)) {
    // A descriptor select cannot watch is useless: give it back at once.
    if (fd >= 0) ::close(fd);
    log_line(log_general, 0, str_format("%S: Could not open socket", str::arg_cstr(family)));
    return 0;
  }
  set_nonblocking(fd);

  int result;
  if (v6) {
    if (is_unspecified(binding)) {
      int on = 1;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    sockaddr_in6 address{};
    ip_port_to_sockaddr_in6(ip_port(binding, port), &address);
    result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    ip_port_to_sockaddr_in(ip_port(binding.length() == 4 ? binding : str(), port), &address);
    result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (result != 0) {
    int error = errno;
    if (report && log_enabled(log_general, 0)) {
      if (v6 && !binding_text.empty())
        log_line(log_general, 0,
                 str_format("UDP(IPv6): bind() to port %s:%d failed (errno=%d)",
                            str::arg_str(binding_text), str::arg_int(port), str::arg_int(error)));
      else if (v6)
        log_line(log_general, 0,
                 str_format("UDP(IPv6): bind() to port %d failed (errno=%d)", str::arg_int(port),
                            str::arg_int(error)));
      else if (!binding_text.empty())
        log_line(log_general, 0,
                 str_format("UDP(IPv4): bind() to port %s:%d failed", str::arg_str(binding_text),
                            str::arg_int(port)));
      else
        log_line(log_general, 0,
                 str_format("UDP(IPv4): bind() to port %d failed", str::arg_int(port)));
    }
    ::close(fd);
    ref_->fd = -1;
    ref_->binding.clear();
    ref_->port = 0;
    return 0;
  }
  ref_->fd = fd;
  uint32_t const stamp = ++udp_socket_changes;
  if (fd < opened_at_size) opened_at[fd].store(stamp, std::memory_order_relaxed);
  int level = report ? 7 : 9;
  if (log_enabled(log_general, level)) {
    if (port != 0)
      log_line(log_general, level,
               str_format("%S: Opening socket on %s:%d", str::arg_cstr(family),
                          str::arg_str(binding_text), str::arg_int(port)));
    else
      log_line(log_general, level,
               str_format("%S: Opening socket on %s", str::arg_cstr(family),
                          str::arg_str(binding_text)));
  }
  ref_->binding = binding;
  // An IPv6 socket learns its port through get_port.
  ref_->port = v6 ? 0 : port;
  return 1;
}

void udp::close() {
  if (!ref_) return;
  if (is_valid_socket(ref_->fd)) {
    close_udp_descriptor(ref_->fd);
    udp_socket_changes++;
  }
  ref_->fd = -1;
  ref_->port = 0;
}

int udp::release_descriptor() {
  if (!ref_ || !is_valid_socket(ref_->fd)) return -1;
  int const fd = ref_->fd;
  ref_->fd = -1;
  ref_->port = 0;
  udp_socket_changes++;
  return fd;
}

int udp::set_destination(ip_port const& destination) {
  if (!ref_) {
    if (log_enabled(log_general, 0))
      log_line(log_general, 0, str("UDP::set destination: No socket"));
    return 0;
  }
  ref_->destination = destination;
  return 1;
}

int udp::send(str const& data, int /*unused*/) {
  if (data.empty()) return 0;
  return send_bytes(data.get_bytes(), data.length());
}

int udp::send(str const& data, int length, int /*unused*/) {
  if (data.empty()) return 0;
  if (length > data.length()) length = data.length();
  return send_bytes(data.get_bytes(), length);
}

namespace {

// An ICMP error for an earlier datagram (a port or host that refused it) is
// handed to the next send on the socket, whatever its destination, once the
// socket asks for its errors. The failure is not this datagram's: it is
// sent again once (the error itself stays in the error queue for
// read_error).
bool earlier_datagram_error(int error) {
  return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH ||
         error == EHOSTDOWN;
}

}  // namespace

socklen_t to_sockaddr(ip_port const& destination, sockaddr_storage& address) {
  address = sockaddr_storage{};
  if (destination.adr.length() == 16) {
    ip_port_to_sockaddr_in6(destination, reinterpret_cast<sockaddr_in6*>(&address));
    return sizeof(sockaddr_in6);
  }
  ip_port_to_sockaddr_in(destination, reinterpret_cast<sockaddr_in*>(&address));
  return sizeof(sockaddr_in);
}

int udp::send_bytes(void const* bytes, int count) {
  if (!ref_ || ref_->destination.port == 0 || count < 0 || !is_valid_socket(ref_->fd)) return 0;
  sockaddr_storage address;
  socklen_t const size = to_sockaddr(ref_->destination, address);
  ssize_t sent = ::sendto(ref_->fd, bytes, static_cast<size_t>(count), 0,
                          reinterpret_cast<sockaddr*>(&address), size);
  if (sent < 0 && earlier_datagram_error(errno))
    sent = ::sendto(ref_->fd, bytes, static_cast<size_t>(count), 0,
                    reinterpret_cast<sockaddr*>(&address), size);
  return sent == count ? 1 : 0;
}

int udp::send_media(str const& data) {
  if (!ref_) return 0;
  return send_deferrable(ref_->fd, ref_->destination, data.get_bytes(), data.length());
}

int udp_send_many(int fd, udp_message const* messages, int count) {
  constexpr int most = 64;
  if (!is_valid_socket(fd)) return 0;
  int accepted = 0;
  int next = 0;
  while (next < count) {
    mmsghdr headers[most];
    iovec parts[most];
    sockaddr_storage targets[most];
    int n = 0;
    for (; next < count && n < most; next++) {
      udp_message const& m = messages[next];
      if (m.data.empty() || m.destination.port <= 0) continue;
      headers[n] = mmsghdr{};
      headers[n].msg_hdr.msg_namelen = to_sockaddr(m.destination, targets[n]);
      headers[n].msg_hdr.msg_name = &targets[n];
      parts[n] = iovec{const_cast<unsigned char*>(m.data.get_bytes()),
                       static_cast<size_t>(m.data.length())};
      headers[n].msg_hdr.msg_iov = &parts[n];
      headers[n].msg_hdr.msg_iovlen = 1;
      n++;
    }
    accepted += send_prepared(fd, headers, n);
  }
  return accepted;
}

int send_prepared(int fd, mmsghdr* headers, int count) {
  int accepted = 0;
  int done = 0;
  bool retried = false;
  while (done < count) {
    int const sent = ::sendmmsg(fd, headers + done, static_cast<unsigned>(count - done), 0);
    if (sent > 0) {
      done += sent;
      accepted += sent;
      retried = false;
      continue;
    }
    int const error = sent < 0 ? errno : EIO;
    if (error == EINTR) continue;
    if (!retried && earlier_datagram_error(error)) {
      retried = true;
      continue;
    }
    done++;
    retried = false;
  }
  return accepted;
}

void udp::receive(str& data, ip_port& from, int /*unused*/) {
  data.clear();
  from.clear();
  if (!ref_) return;
  bool v6 = ref_->binding.length() == 16;
  unsigned char buffer[receive_buffer_size];
  sockaddr_storage source{};
  socklen_t expected = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  socklen_t size = expected;
  ssize_t n = ::recvfrom(ref_->fd, buffer, sizeof buffer, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&source), &size);
  if (n < 0) {
    // The source is left empty: nothing the system wrote names a sender.
    log_receive_error(errno, ip_port_to_str(from));
    return;
  }
  if (size == expected && source.ss_family == AF_INET6 && v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&source);
    from = ip_port(str(&a->sin6_addr, 16), ntohs(a->sin6_port));
  } else if (size == expected && source.ss_family == AF_INET && !v6) {
    auto* a = reinterpret_cast<sockaddr_in*>(&source);
    from = ip_port(str(&a->sin_addr, 4), ntohs(a->sin_port));
  } else if (log_enabled(log_general, 0)) {
    log_line(log_general, 0,
             str_format("UDP: from size = %d", str::arg_int(static_cast<int>(size))));
  }
  if (n > 0) data = str(buffer, static_cast<int>(n));
}

udp_batch_space::udp_batch_space(int slots)
    : slots_(slots < 1 ? 1 : slots), bytes_(static_cast<size_t>(slots_) * slot_size) {}

namespace {

// The arrival time a datagram's control data carries (SO_TIMESTAMPNS), 0
// when it holds none.
int64_t received_stamp(msghdr const& header) {
  for (cmsghdr* c = CMSG_FIRSTHDR(const_cast<msghdr*>(&header)); c;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&header), c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    if (c->cmsg_len < CMSG_LEN(sizeof(timespec))) continue;
    timespec t{};
    std::memcpy(&t, CMSG_DATA(c), sizeof t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
  }
  return 0;
}

// `udp::receive_batch` on a descriptor; with `stamps`, the arrival time of
// each datagram taken is appended there too.
int receive_many(int fd, bool v6, udp_batch_space& space, std::vector<udp_datagram>& out,
                 std::vector<int64_t>* stamps) {
  constexpr int most = 64;
  int const slots = space.slots() < most ? space.slots() : most;
  mmsghdr headers[most];
  iovec parts[most];
  sockaddr_storage sources[most];
  // Room for one time stamp per datagram.
  alignas(cmsghdr) unsigned char controls[most][CMSG_SPACE(sizeof(timespec))];
  for (int i = 0; i < slots; i++) {
    parts[i] = iovec{space.slot(i), static_cast<size_t>(udp_batch_space::slot_size)};
    headers[i] = mmsghdr{};
    headers[i].msg_hdr.msg_name = &sources[i];
    headers[i].msg_hdr.msg_namelen = sizeof sources[i];
    headers[i].msg_hdr.msg_iov = &parts[i];
    headers[i].msg_hdr.msg_iovlen = 1;
    if (stamps) {
      headers[i].msg_hdr.msg_control = controls[i];
      headers[i].msg_hdr.msg_controllen = sizeof controls[i];
    }
  }
  int const n = ::recvmmsg(fd, headers, static_cast<unsigned>(slots), MSG_DONTWAIT, nullptr);
  if (n < 0) {
    // An empty queue is the ordinary end of a drain, not a failure.
    int const error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK) log_receive_error(error, str());
    return 0;
  }
  for (int i = 0; i < n; i++) {
    udp_datagram& d = out.emplace_back();
    socklen_t const size = headers[i].msg_hdr.msg_namelen;
    if (v6 && size == sizeof(sockaddr_in6) && sources[i].ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&sources[i]);
      d.from = ip_port(str(&a->sin6_addr, 16), ntohs(a->sin6_port));
    } else if (!v6 && size == sizeof(sockaddr_in) && sources[i].ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&sources[i]);
      d.from = ip_port(str(&a->sin_addr, 4), ntohs(a->sin_port));
    } else if (log_enabled(log_general, 0)) {
      log_line(log_general, 0, str_format("UDP: from size = %d", str::arg_int(static_cast<int>(size))));
    }
    if (headers[i].msg_len > 0) d.data = str(space.slot(i), static_cast<int>(headers[i].msg_len));
    if (stamps) stamps->push_back(received_stamp(headers[i].msg_hdr));
  }
  return n;
}

}  // namespace

int udp::receive_batch(udp_batch_space& space, std::vector<udp_datagram>& out) {
  if (!ref_ || !is_valid_socket(ref_->fd)) return 0;
  return receive_many(ref_->fd, ref_->binding.length() == 16, space, out, nullptr);
}

bool set_receive_stamps(udp& socket) {
  int const on = 1;
  if (!socket.open() ||
      setsockopt(socket.get_socket(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    log_line(log_general, 1, str("UDP: arrival times could not be asked for"));
    return false;
  }
  return true;
}

int receive_batch_stamped(udp& socket, udp_batch_space& space, std::vector<udp_datagram>& out,
                          std::vector<int64_t>& received_ns) {
  received_ns.clear();
  if (!socket.open()) return 0;
  return receive_many(socket.get_socket(), socket.get_binding().length() == 16, space, out,
                      &received_ns);
}

int udp::set_receive_queue(int bytes) {
  if (!ref_ || !is_valid_socket(ref_->fd)) return 0;
  // The forced form passes the system's limit and needs the right to
  // administer the network; without it the ordinary form is capped there.
  if (setsockopt(ref_->fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
    (void)setsockopt(ref_->fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  int granted = 0;
  socklen_t size = sizeof granted;
  if (getsockopt(ref_->fd, SOL_SOCKET, SO_RCVBUF, &granted, &size) != 0) return 0;
  return granted;
}

void udp::set_tos(str const& name) {
  int tos = dscp_to_tos(name);
  bool const v6 = ref_ && ref_->binding.length() == 16;
  int const result = !ref_ ? -1
                     : v6  ? setsockopt(ref_->fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos)
                           : setsockopt(ref_->fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  if (result != 0) {
    if (log_enabled(log_general, 1)) log_line(log_general, 1, str("UDP: TOS could not be set"));
  }
}

void udp::set_receive_errors() {
  if (!ref_ || !is_valid_socket(ref_->fd)) return;
  int on = 1;
  if (ref_->binding.length() == 16)
    setsockopt(ref_->fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
  else
    setsockopt(ref_->fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
}

int udp::read_error(ip_port& destination, int& error) {
  destination.clear();
  error = 0;
  if (!ref_ || !is_valid_socket(ref_->fd)) return 0;
  sockaddr_storage target{};
  char control[512];
  char payload[1];
  iovec part{payload, sizeof payload};
  msghdr message{};
  message.msg_name = &target;
  message.msg_namelen = sizeof target;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (::recvmsg(ref_->fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    bool const v4 = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
    bool const v6 = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR;
    if (!v4 && !v6) continue;
    sock_extended_err extended;
    std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
    error = static_cast<int>(extended.ee_errno);
  }
  // The message's name is where the failed datagram was sent to.
  if (target.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&target);
    destination = ip_port(str(&a->sin6_addr, 16), ntohs(a->sin6_port));
  } else if (target.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&target);
    destination = ip_port(str(&a->sin_addr, 4), ntohs(a->sin_port));
  }
  return 1;
}

void udp::join_multicast(str const& group, str const& interface_adr) {
  ip_mreq request{};
  bool ok = ref_ && group.length() >= 4;
  if (ok) {
    std::memcpy(&request.imr_multiaddr, group.get_bytes(), 4);
    if (interface_adr.length() >= 4) std::memcpy(&request.imr_interface, interface_adr.get_bytes(), 4);
    ok = setsockopt(ref_->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
  }
  str group_text = ip_adr_to_str(group, 1);
  if (!ok) {
    if (log_enabled(log_general, 0))
      log_line(log_general, 0,
               str_format("Could not join multicast group %s", str::arg_str(group_text)));
  } else if (log_enabled(log_general, 8)) {
    log_line(log_general, 8, str_format("Joined multicast group %s", str::arg_str(group_text)));
  }
}

}  // namespace vantrel
