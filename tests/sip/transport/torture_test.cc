// Hostile and odd datagrams at the SIP thread: every RFC 4475 torture
// message, every IPv6 case written after RFC 5118, and random or damaged
// datagrams, each followed by a PING that must still be answered.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/address_list.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

// A peer socket on the loopback address of one family.
class udp_peer {
 public:
  explicit udp_peer(int family) : family_(family) {
    fd_ = socket(family, SOCK_DGRAM, 0);
    if (family == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  ~udp_peer() { close(fd_); }
  udp_peer(udp_peer const&) = delete;
  udp_peer& operator=(udp_peer const&) = delete;

  void send(std::string const& data) const {
    if (family_ == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      a.sin6_port = htons(5060);
      sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(5060);
      sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  }
  // Sends a PING and waits (at most 2 s) for its answer, skipping anything
  // else that comes back first (answers the engine made to earlier
  // datagrams).
  bool ping(int n) const {
    std::string const id = "torture-ping-" + std::to_string(n);
    send("PING sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-" + id + "\r\nCall-ID: " + id +
         "\r\nCSeq: 1 PING\r\nContent-Length: 0\r\n\r\n");
    for (int i = 0; i < 20; i++) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) return false;
      char buffer[65536];
      ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) continue;
      std::string const answer(buffer, static_cast<size_t>(got));
      if (answer.rfind("SIP/2.0 200 Keep Alive\r\n", 0) == 0 && answer.find(id) != std::string::npos) return true;
    }
    return false;
  }

 private:
  int family_;
  int fd_;
};

std::vector<std::string> data_files(std::string const& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  EXPECT_NE(d, nullptr) << "missing test data folder " << folder;
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string const name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) out.push_back(folder + "/" + name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The SIP thread on 0.0.0.0 and [::] with the transport's own defaults
// behind the intake; loopback is white-listed so that the torture does not
// block the sender (every request counts as a failed attempt until one
// succeeds).
class torture_scope {
 public:
  torture_scope() : settings("5060", "", "") {
    bw_clear();
    bw_add_source(parse_ip_adr("127.0.0.1"), 32, 1, 1);
    bw_add_source(parse_ip_adr("::1"), 128, 1, 1);
  }
  ~torture_scope() { bw_clear(); }
  port_settings settings;
};

TEST(sip_torture, rfc_messages_leave_keep_alives_answered) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  torture_scope torture;
  sip_thread_runner thread;
  std::vector<std::string> const rfc4475 = data_files(std::string(VANTREL_TEST_DATA) + "/sip-torture");
  std::vector<std::string> const rfc5118 = data_files(std::string(VANTREL_TEST_DATA) + "/sip-ipv6");
  ASSERT_EQ(rfc4475.size(), 50u);
  ASSERT_EQ(rfc5118.size(), 12u);
  udp_peer v4(AF_INET);
  udp_peer v6(AF_INET6);
  ASSERT_TRUE(eventually([&] { return v4.ping(0); }));
  int n = 1;
  for (std::string const& path : rfc4475) {
    v4.send(read_file(path));
    EXPECT_TRUE(v4.ping(n++)) << path;
  }
  for (std::string const& path : rfc5118) {
    v6.send(read_file(path));
    EXPECT_TRUE(v4.ping(n++)) << path;
    v4.send(read_file(path));
    EXPECT_TRUE(v4.ping(n++)) << path;
  }
}

// Random bytes, and a valid INVITE cut short, with bytes changed, repeated
// or with a huge Content-Length: nothing stops the thread.
TEST(sip_torture, random_and_damaged_datagrams) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  torture_scope torture;
  sip_thread_runner thread;
  udp_peer v4(AF_INET);
  ASSERT_TRUE(eventually([&] { return v4.ping(0); }));
  std::string const invite =
      "INVITE sip:100@pbx SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-x;rport\r\n"
      "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:100@pbx>\r\nCall-ID: r@x\r\nCSeq: 1 INVITE\r\n"
      "Contact: <sip:a@127.0.0.1:5062>\r\nContent-Type: application/sdp\r\nContent-Length: 58\r\n\r\n"
      "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 0\r\na=crypto:1\r\n";
  std::mt19937 random(17);
  auto byte = [&] { return static_cast<char>(random() & 0xFF); };
  for (int n = 1; n <= 600; n++) {
    std::string d;
    switch (n % 6) {
      case 0:  // random bytes of any length up to 1,500
        d.resize(random() % 1500);
        for (char& c : d) c = byte();
        break;
      case 1:  // a STUN-looking start
        d.resize(8 + random() % 64);
        for (char& c : d) c = byte();
        d[0] = static_cast<char>(random() % 2);
        break;
      case 2:  // cut short
        d = invite.substr(0, random() % invite.size());
        break;
      case 3:  // some bytes changed
        d = invite;
        for (int k = 0; k < 8; k++) d[random() % d.size()] = byte();
        break;
      case 4:  // a part repeated
        d = invite;
        d.insert(random() % d.size(), invite.substr(random() % invite.size(), 200));
        break;
      default:  // lengths and numbers out of range
        d = invite;
        d.replace(d.find("Content-Length: 58"), 18, "Content-Length: 99999999999999999999");
        d.replace(d.find("CSeq: 1"), 7, "CSeq: -4294967297");
        break;
    }
    v4.send(d);
    ASSERT_TRUE(v4.ping(n)) << "after datagram " << n;
  }
}

}  // namespace
}  // namespace vantrel
