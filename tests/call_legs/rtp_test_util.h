#pragma once
// Loopback RTP for the call-leg tests: a non-blocking receiver on
// 127.0.0.1 and the packets it holds, split into header fields; a fixture
// with clean send state and default media settings, and one with a port
// that sends PCMU to such a receiver (IPv4 only, plain RTP).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_legs/rtp_send.h"
#include "media/codecs/codec_numbers.h"
#include "net/interfaces.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel::testing_rtp {

inline int local_port(int fd) {
  sockaddr_in6 a{};
  socklen_t length = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return -1;
  return ntohs(a.sin6_port);  // same offset in sockaddr_in
}

// A receiver on 127.0.0.1 (non-blocking); its port in `port`.
inline int receiver(int& port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  port = local_port(fd);
  return fd;
}

struct rtp_seen {
  int marker, type;
  uint32_t seq, ts;
  std::string ssrc, payload;
};

inline std::vector<rtp_seen> drain(int fd) {
  std::vector<rtp_seen> out;
  unsigned char b[2048];
  for (;;) {
    ssize_t n = recv(fd, b, sizeof b, 0);
    if (n < 12) break;
    out.push_back({b[1] >> 7, b[1] & 0x7F, (uint32_t{b[2]} << 8) | b[3],
                   (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7],
                   std::string(reinterpret_cast<char*>(b) + 8, 4),
                   std::string(reinterpret_cast<char*>(b) + 12, static_cast<size_t>(n) - 12)});
  }
  return out;
}

class rtp_ports_fixture : public testing_legs::legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    reset_rtp_send_state();
    saved_v4 = ipv4_enabled.load();
    saved_v6 = ipv6_enabled.load();
    ipv4_enabled = 1;
    ipv6_enabled = 1;
    ctrl_write_setting(setting::port_bind4, "");
    ctrl_write_setting(setting::port_bind6, "");
    ctrl_write_setting(setting::tos_rtp, "ef");
  }
  void TearDown() override {
    reset_rtp_send_state();
    ipv4_enabled = saved_v4;
    ipv6_enabled = saved_v6;
    legs_fixture::TearDown();
  }
  int saved_v4 = 1;
  int saved_v6 = 0;
};

class sending_port_fixture : public rtp_ports_fixture {
 protected:
  void SetUp() override {
    rtp_ports_fixture::SetUp();
    ipv6_enabled = 0;
    rx = receiver(rx_port);
    ASSERT_GE(rx, 0);
    index = take("send@x");
    call_port& p = port(index);
    p.local_key.clear();  // plain RTP
    p.send_codec = codec_pcmu;
    p.payload_map.add(0, codec_pcmu);
    ASSERT_NE(allocate_rtp_ports(p), 0);
    p.sdp_dest = ip_port(str('\x7F', '\0', '\0', '\x01'), rx_port);
    ASSERT_TRUE(update_rtp_destination(p));
  }
  void TearDown() override {
    close(rx);
    rtp_ports_fixture::TearDown();
  }
  int rx = -1;
  int rx_port = 0;
  int index = -1;
};

}  // namespace vantrel::testing_rtp
