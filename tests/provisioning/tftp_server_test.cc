// The TFTP server on tftp_loopback sockets, driven as the server loop drives it:
// requests to a listening socket, one transfer datagram at a time, and the
// timer routines called by hand. Covers the packet intake (malformed,
// oversized and path tricks), folder files block by block, generated files
// for bound phones, uploads (repeats, limit, the write switch) and who may
// talk to a transfer's port.
#include "provisioning/tftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "admin/accounts/account_settings.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "sip/registrar/control/accounts.h"
#include "tests/provisioning/template_fixture.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;
using testing_config::has_line;

str const tftp_loopback("\x7f\x00\x00\x01", 4);

// A phone's socket on 127.0.0.1.
struct phone_socket {
  phone_socket() {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~phone_socket() { ::close(fd); }
  ip_port address() const { return ip_port(tftp_loopback, port); }
  void send(int to, std::string const& bytes) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(to));
    (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next datagram and the port it came from; empty after the wait.
  std::string receive(int* from = nullptr, int wait_ms = 300) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return "";
    char buffer[70000];
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ssize_t const got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &n);
    if (from) *from = ntohs(a.sin_port);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }
  int fd = -1;
  int port = 0;
};

std::string packet(int opcode, std::string const& rest) {
  return std::string{0, static_cast<char>(opcode)} + rest;
}
std::string rrq(std::string const& name) { return packet(tftp_rrq, name + '\0' + "octet" + '\0'); }
std::string wrq(std::string const& name) { return packet(tftp_wrq, name + '\0' + "octet" + '\0'); }
std::string numbered(int opcode, int n, std::string const& data = "") {
  return packet(opcode, std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + data);
}
int block_of(std::string const& p) {
  return p.size() < 4 ? -1 : (static_cast<unsigned char>(p[2]) << 8) | static_cast<unsigned char>(p[3]);
}
std::string const not_found = numbered(tftp_error, 1, std::string("File Not Found") + '\0');

class tftp_server : public template_test {
 protected:
  void SetUp() override {
    template_test::SetUp();
    install_entry(accounts_hook, &accounts_hooks::find_domain,
                  +[](str const&) { return 0; });
    ASSERT_TRUE(listening_.open_port(0, tftp_loopback, 1));
    std::filesystem::create_directories("tftp");
  }
  void TearDown() override {
    tftp_transfers().clear();
    template_test::TearDown();
  }

  void request(phone_socket const& phone, std::string const& datagram) {
    tftp_handle_request(listening_, str(datagram.data(), static_cast<int>(datagram.size())),
                        phone.address());
  }
  // What the server loop does for one readable transfer socket: at most
  // one datagram per call.
  bool serve_transfer(int wait_ms = 300) {
    std::vector<udp> sockets;
    tftp_transfer_sockets(sockets);
    std::vector<pollfd> fds;
    for (udp& u : sockets) fds.push_back({u.get_socket(), POLLIN, 0});
    if (fds.empty() || ::poll(fds.data(), fds.size(), wait_ms) <= 0) return false;
    for (size_t i = 0; i < fds.size(); i++) {
      if (!(fds[i].revents & POLLIN)) continue;
      str data;
      ip_port from;
      sockets[i].receive(data, from);
      tftp_handle_transfer_packet(sockets[i].get_port(), data, from);
      return true;
    }
    return false;
  }
  // The phone's datagram to the transfer port, served.
  void to_transfer(phone_socket const& phone, int port, std::string const& datagram) {
    phone.send(port, datagram);
    serve_transfer();
  }
  static void folder_file(char const* name, std::string const& content) {
    std::ofstream(std::string("tftp/") + name, std::ios::binary) << content;
  }

  udp listening_;
};

TEST_F(tftp_server, requests_that_get_no_file) {
  std::ofstream("secret.txt") << "outside";
  struct row {
    char const* what;
    std::string datagram;
    std::string answer;  // from the listening socket; empty: none
  } const rows[] = {
      {"one byte", std::string(1, '\0'), ""},
      {"first byte not zero", "\x01\x01phone.cfg", ""},
      {"DATA to the listening port", numbered(tftp_data, 1, "x"), ""},
      {"unknown opcode", numbered(9, 0), ""},
      {"unknown name", rrq("nothing.cfg"), not_found},
      {"no NUL: empty name", packet(tftp_rrq, "phone.cfg"), not_found},
      {"parent folder", rrq("../secret.txt"), not_found},
      {"inside and up", rrq("a/../../secret.txt"), not_found},
      {"drive letter", rrq("c:secret.txt"), not_found},
      {"control byte", rrq("secret\x01.txt"), not_found},
      {"oversized name", rrq(std::string(60000, 'a')), not_found},
  };
  phone_socket phone;
  for (auto const& r : rows) {
    request(phone, r.datagram);
    EXPECT_EQ(phone.receive(), r.answer) << r.what;
    EXPECT_TRUE(tftp_transfers().empty()) << r.what;
  }
}

TEST_F(tftp_server, folder_file_in_blocks_until_the_last_ack) {
  std::string const content = std::string(512, 'a') + std::string(512, 'b');
  folder_file("phone.cfg", content);
  phone_socket phone;
  request(phone, rrq("/phone.cfg"));
  int port = 0;
  std::string got = phone.receive(&port);
  ASSERT_EQ(got, numbered(tftp_data, 1, content.substr(0, 512)));
  EXPECT_TRUE(has_line(log_lines(), "8 TFTP: phone.cfg found in the TFTP folder"));

  // The request repeated while the answer runs is dropped; an ACK of an
  // old block changes nothing.
  request(phone, rrq("phone.cfg"));
  EXPECT_EQ(tftp_transfers().size(), 1u);
  EXPECT_TRUE(has_line(log_lines(), "7 TFTP: Message repetition, dropping read request for phone.cfg"));
  to_transfer(phone, port, numbered(tftp_ack, 0));
  EXPECT_EQ(phone.receive(), "");

  to_transfer(phone, port, numbered(tftp_ack, 1));
  EXPECT_EQ(phone.receive(), numbered(tftp_data, 2, content.substr(512)));
  to_transfer(phone, port, numbered(tftp_ack, 2));
  EXPECT_EQ(phone.receive(), numbered(tftp_data, 3));
  to_transfer(phone, port, numbered(tftp_ack, 3));
  EXPECT_TRUE(tftp_transfers().empty());
  EXPECT_TRUE(has_line(log_lines(), "8 TFTP: Transfer finished successfully"));

  // From another port the same name is a second transfer.
  phone_socket second;
  request(phone, rrq("phone.cfg"));
  request(second, rrq("phone.cfg"));
  EXPECT_EQ(tftp_transfers().size(), 2u);
}

TEST_F(tftp_server, only_the_phone_may_talk_to_its_port) {
  folder_file("phone.cfg", std::string(600, 'x'));
  phone_socket phone, stranger;
  request(phone, rrq("phone.cfg"));
  int port = 0;
  ASSERT_EQ(block_of(phone.receive(&port)), 1);
  for (std::string const& d : {numbered(tftp_ack, 1), numbered(tftp_error, 0, "stop")}) {
    to_transfer(stranger, port, d);
    EXPECT_EQ(stranger.receive(), numbered(tftp_error, 5, std::string("Unknown transfer ID") + '\0'));
    EXPECT_EQ(phone.receive(nullptr, 50), "");
    ASSERT_EQ(tftp_transfers().size(), 1u);
    EXPECT_EQ(tftp_transfers().begin()->second.block, 1);
  }
  to_transfer(phone, port, numbered(tftp_ack, 1));
  EXPECT_EQ(block_of(phone.receive()), 2);
}

TEST_F(tftp_server, block_sent_four_times_then_given_up) {
  folder_file("phone.cfg", "short");
  phone_socket phone;
  request(phone, rrq("phone.cfg"));
  int const port = tftp_transfers().begin()->first;
  for (int send = 1; send <= tftp_max_sends; send++) {
    EXPECT_EQ(phone.receive(), numbered(tftp_data, 1, "short")) << send;
    tftp_retransmit(port);
  }
  EXPECT_EQ(phone.receive(nullptr, 50), "");
  EXPECT_TRUE(tftp_transfers().empty());
  EXPECT_TRUE(has_line(log_lines(), "3 TFTP: Retransmit timeout on 127.0.0.1:" +
                                        std::to_string(phone.port)));
}

TEST_F(tftp_server, error_from_the_phone_ends_the_transfer) {
  folder_file("phone.cfg", "short");
  struct row {
    int code;
    std::string line;
  } const rows[] = {{0, "9 TFTP: Received error 0: done"}, {2, "5 TFTP: Received error 2: denied"}};
  for (auto const& r : rows) {
    phone_socket phone;
    request(phone, rrq("phone.cfg"));
    int port = 0;
    (void)phone.receive(&port);
    to_transfer(phone, port,
                numbered(tftp_error, r.code, (r.code ? "denied" : "done") + std::string(1, '\0')));
    EXPECT_TRUE(tftp_transfers().empty()) << r.code;
    EXPECT_TRUE(has_line(log_lines(), r.line)) << r.code;
  }
}

TEST_F(tftp_server, uploads_stored_once_and_only_when_allowed) {
  // While uploads are off a write request is refused at once: ERROR 2 from
  // the listening socket, no transfer.
  {
    ctrl_write_registry(setting::tftp_write, "false", false);
    phone_socket phone;
    request(phone, wrq("up.cfg"));
    int from = 0;
    EXPECT_EQ(phone.receive(&from), numbered(tftp_error, 2, std::string("Access violation") + '\0'));
    EXPECT_EQ(from, listening_.get_port());
    EXPECT_TRUE(tftp_transfers().empty());
    EXPECT_TRUE(has_line(log_lines(), "6 TFTP: Upload of up.cfg from 127.0.0.1:" +
                                          std::to_string(phone.port) + " refused: uploads are off"));
  }
  std::string const first(512, 'u');
  struct row {
    std::string name;
    bool stored;
  } const rows[] = {{"up.cfg", true}, {"../up.cfg", false}};
  ctrl_write_registry(setting::tftp_write, "true", false);
  for (auto const& r : rows) {
    std::filesystem::remove("tftp/up.cfg");
    phone_socket phone;
    request(phone, wrq(r.name));
    int port = 0;
    ASSERT_EQ(phone.receive(&port), numbered(tftp_ack, 0)) << r.name;
    to_transfer(phone, port, numbered(tftp_data, 1, first));
    EXPECT_EQ(phone.receive(), numbered(tftp_ack, 1));
    to_transfer(phone, port, numbered(tftp_data, 1, first));  // the ACK was lost
    EXPECT_EQ(phone.receive(), numbered(tftp_ack, 1));
    to_transfer(phone, port, numbered(tftp_data, 3, "gap"));  // not the next block
    EXPECT_EQ(phone.receive(nullptr, 50), "");
    to_transfer(phone, port, numbered(tftp_data, 2, "end"));
    EXPECT_EQ(phone.receive(), numbered(tftp_ack, 2));
    EXPECT_EQ(std::filesystem::exists("tftp/up.cfg"), r.stored) << r.name;
    if (r.stored) {
      std::ifstream in("tftp/up.cfg", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), first + "end");
    }
    // The log names the file and the size, never the content.
    EXPECT_TRUE(has_line(log_lines(), "6 TFTP: Receive " + r.name + ":"));
    tftp_transfers().clear();
  }
}

TEST_F(tftp_server, transfers_are_limited_per_address_and_in_all) {
  folder_file("phone.cfg", std::string(700, 'p'));
  std::string const busy = numbered(tftp_error, 0, std::string("Too many transfers, try again later") + '\0');
  std::vector<std::unique_ptr<phone_socket>> phones;
  for (int i = 0; i < tftp_transfers_per_address; i++) {
    phones.push_back(std::make_unique<phone_socket>());
    request(*phones.back(), rrq("phone.cfg"));
    EXPECT_EQ(block_of(phones.back()->receive()), 1) << i;
  }
  EXPECT_EQ(static_cast<int>(tftp_transfers().size()), tftp_transfers_per_address);
  // One more from the same address: refused from the listening socket.
  phone_socket extra;
  request(extra, rrq("phone.cfg"));
  int from = 0;
  EXPECT_EQ(extra.receive(&from), busy);
  EXPECT_EQ(from, listening_.get_port());
  ctrl_write_registry(setting::tftp_write, "true", false);
  request(extra, wrq("up.cfg"));
  EXPECT_EQ(extra.receive(), busy);
  EXPECT_EQ(static_cast<int>(tftp_transfers().size()), tftp_transfers_per_address);
  EXPECT_TRUE(has_line(log_lines(), "4 TFTP: 1 requests refused over the transfer limits (16 per "
                                    "address, 256 in all), the last from 127.0.0.1:" +
                                        std::to_string(extra.port)));
  // Another address is served (its share is its own) until all are taken.
  ip_port other(str("\x7f\x00\x00\x02", 4), extra.port);
  tftp_handle_request(listening_, str(rrq("phone.cfg")), other);
  EXPECT_EQ(static_cast<int>(tftp_transfers().size()), tftp_transfers_per_address + 1);
  // A finished transfer gives its place back.
  phone_socket& first = *phones.front();
  std::erase_if(tftp_transfers(), [&](auto const& t) { return t.second.peer == first.address(); });
  request(first, rrq("phone.cfg"));
  EXPECT_EQ(block_of(first.receive()), 1);
}

TEST_F(tftp_server, upload_beyond_the_limit_is_refused) {
  ctrl_write_registry(setting::tftp_write, "true", false);
  phone_socket phone;
  request(phone, wrq("big.bin"));
  int port = 0;
  (void)phone.receive(&port);
  tftp_transfers().at(port).received = str('z', tftp_upload_limit - 100);
  to_transfer(phone, port, numbered(tftp_data, 1, std::string(512, 'z')));
  EXPECT_EQ(phone.receive(),
            numbered(tftp_error, 3, std::string("Disk full or allocation exceeded") + '\0'));
  EXPECT_TRUE(tftp_transfers().empty());
  EXPECT_FALSE(std::filesystem::exists("tftp/big.bin"));
}

TEST_F(tftp_server, generated_file_for_a_bound_phone) {
  load_pnp_vendors(
      "<plug-and-play><file name=\"p-mac.cfg\"><pattern>p############.cfg</pattern>"
      "<macpos>1</macpos><protocol>tftp</protocol></file></plug-and-play>");
  int const row = tables::webpages.create_row(false);
  tables::webpages.set(row, "name", "p-mac.cfg");
  tables::webpages.set(row, "content", "[{account}|{mac}]");
  testing_rows::set_ext(accounts_[0], "mac", "$");
  install_entry(accounts_hook, &accounts_hooks::find_domain, +[](str const&) { return 1; });
  ASSERT_EQ(domain_, 1);

  phone_socket phone;
  request(phone, rrq("p0004f2000001.cfg"));
  std::string const got = phone.receive();
  ASSERT_EQ(block_of(got), 1) << got;
  EXPECT_NE(got.find("101"), std::string::npos) << got;
  EXPECT_EQ(s(get_extension_value(accounts_[0], "mac")), "0004F2000001");
  auto const lines = log_lines();
  EXPECT_TRUE(has_line(lines, "3 TFTP: Bound (permanent) 0004F2000001 to sip:101@example.com"));

  // A "mac" parameter replaces the address found in the name.
  phone_socket other;
  request(other, rrq("p0004f2000009.cfg?mac=0004F2000001"));
  std::string const again = other.receive();
  EXPECT_NE(again.find("|0004F2000001]"), std::string::npos) << again;
}

}  // namespace
}  // namespace vantrel
