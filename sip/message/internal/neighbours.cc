// Least forms of neighbouring services used by the SIP message code.
#include "sip/message/internal/neighbours.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>


namespace vantrel {

ip_port sip_identity(str const&, transport_type const& transport, str const& peer_address) {
  int port = transport.is_tls() ? 5061 : 5060;
  // A connected UDP socket tells which local address routes to the peer;
  // connect() on UDP sends nothing.
  if (peer_address.length() == 16) {
    int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    str local(static_cast<unsigned char>(0), 16);
    if (fd >= 0) {
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_port = htons(9);
      std::memcpy(&to.sin6_addr, peer_address.get_bytes(), 16);
      sockaddr_in6 me{};
      socklen_t len = sizeof(me);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) == 0) {
        local = str(&me.sin6_addr, 16);
      }
      ::close(fd);
    }
    return ip_port(local, port);
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  str local(static_cast<unsigned char>(0), 4);
  if (fd >= 0 && peer_address.length() == 4) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    std::memcpy(&to.sin_addr, peer_address.get_bytes(), 4);
    sockaddr_in me{};
    socklen_t len = sizeof(me);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) == 0) {
      local = str(&me.sin_addr, 4);
    }
  }
  if (fd >= 0) ::close(fd);
  return ip_port(local, port);
}

std::vector<str> split_multipart(str const& body, str const& boundary) {
  std::vector<str> parts;
  if (boundary.empty()) {
    if (!body.empty()) parts.push_back(body);
    return parts;
  }
  str delimiter = str("--") + boundary;
  std::string_view v = body.view();
  std::string_view d = delimiter.view();
  size_t first = v.find(d);
  if (first == std::string_view::npos) return parts;
  if (first > 0) parts.push_back(body.leftstr(static_cast<int>(first)));
  size_t pos = first;
  while (true) {
    size_t after = pos + d.size();
    if (v.compare(after, 2, "--") == 0) break;
    if (v.compare(after, 2, "\r\n") == 0) after += 2;
    size_t next = v.find(d, after);
    if (next == std::string_view::npos) break;
    parts.push_back(body.midstr(static_cast<int>(after), static_cast<int>(next - after)));
    pos = next;
  }
  return parts;
}

}  // namespace vantrel
