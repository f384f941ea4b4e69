#pragma once
// A phone's UDP socket and a SIP UDP socket of the server ("udp:77"), both
// on 127.0.0.1, for tests of answers that leave at once. Needs
// srv_run_mutex held (the SIP socket table), as a transaction_scope does.
#include <poll.h>

#include <string>

#include "foundation/address.h"
#include "net/udp.h"
#include "sip/transport/sip_ports.h"
#include "tests/config/config_test_util.h"

namespace vantrel::testing_transactions {

class udp_phone {
 public:
  udp_phone() {
    str const loopback = parse_ip_adr(str("127.0.0.1"));
    EXPECT_EQ(socket_.open_port(0, loopback, 1), 1);
    EXPECT_EQ(sip_udp_sockets()[str(server_socket)].open_port(0, loopback, 1), 1);
    port = std::to_string(socket_.get_port());
  }
  ~udp_phone() { sip_udp_sockets().erase(str(server_socket)); }
  udp_phone(udp_phone const&) = delete;
  udp_phone& operator=(udp_phone const&) = delete;

  // The next datagram that reached the phone within a second, "" when none.
  std::string received() {
    pollfd p{socket_.get_socket(), POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return "";
    str data;
    ip_port from;
    socket_.receive(data, from);
    return testing_config::s(data);
  }

  static constexpr char const* server_socket = "udp:77";
  std::string port;  // the phone's port

 private:
  udp socket_;
};

}  // namespace vantrel::testing_transactions
