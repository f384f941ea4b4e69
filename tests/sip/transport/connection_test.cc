// SIP connections over TCP with real sockets on loopback in a private
// network namespace: accepted connections and their stream framing
// (several messages per write, split messages, keep-alives, STUN, tunnel
// packets), the closing rules, the thread table, and outgoing connections
// opened by the send path.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "foundation/timeout.h"
#include "net/address_list.h"
#include "net/tunnel.h"
#include "sip/transport/connection.h"
#include "sip/transport/connection_thread.h"
#include "sip/transport/pending_packets.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

int local_port(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

void put(int fd, std::string const& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What arrives within `ms`; "<closed>" appended when the peer closed.
std::string take(int fd, int ms) {
  std::string out;
  auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int const left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - std::chrono::steady_clock::now())
                                          .count());
    if (left <= 0) return out;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return out;
    char buf[70000];
    ssize_t const n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out + "<closed>";
    out.append(buf, static_cast<size_t>(n));
  }
}

std::string options(char const* call_id) {
  return std::string("OPTIONS sip:pbx@127.0.0.1 SIP/2.0\r\n"
                     "Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK-") +
         call_id +
         "\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:pbx@127.0.0.1>\r\nCall-ID: " + call_id +
         "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
}

size_t requests_seen() {
  engine_lock lock;
  return record().requests.size();
}

// The connection's name on our side: the peer's "address:port".
str name_of(int fd) { return str(("127.0.0.1:" + std::to_string(local_port(fd))).c_str()); }

sip_connection* record_of(int fd) {
  auto it = sip_connections().find(str(("127.0.0.1:" + std::to_string(local_port(fd))).c_str()));
  return it == sip_connections().end() ? nullptr : &it->second;
}

// The SIP thread with a TCP listener on 127.0.0.1:5090, no accept throttle.
class connection_scope {
 public:
  connection_scope() : settings("127.0.0.1:5060", "127.0.0.1:5090", "") {
    ctrl_write_setting(setting::sip_rate, "0");
    ctrl_write_setting(setting::sip_threads, "100");
    install_recording_hooks();
    testing_config::start_log_capture();
    bw_clear();
  }
  ~connection_scope() {
    {
      // Connection threads still open end before the hooks they call go.
      engine_lock lock;
      EXPECT_EQ(stop_sip_connections(5000), 1);
    }
    ctrl_write_setting(setting::sip_rate, "2");
    remove_recording_hooks();
    bw_clear();
  }
  port_settings settings;
};

// A connection to the listener on 5090 once it listens; -1 when it never does.
int connect_when_listening() {
  if (!eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }))
    return -1;
  return connect_to(5090);
}

TEST(connection, accepted_stream_framing) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const fd = connect_when_listening();
  ASSERT_GE(fd, 0);
  std::string const name = "127.0.0.1:" + std::to_string(local_port(fd));

  // Two messages in one write; then one split over two writes.
  put(fd, options("c-1") + options("c-2"));
  EXPECT_TRUE(eventually([] { return requests_seen() == 2; }));
  std::string const third = options("c-3");
  put(fd, third.substr(0, 40));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(requests_seen(), 2u);
  put(fd, third.substr(40));
  EXPECT_TRUE(eventually([] { return requests_seen() == 3; }));
  {
    engine_lock lock;
    EXPECT_EQ(s(record().requests[2].call_id), "c-3");
    EXPECT_EQ(s(record().requests[2].socket), name);
    EXPECT_TRUE(record().requests[2].transport.is_tcp());
  }
  EXPECT_TRUE(logged("Received SIP connection 1 from " + name));

  // Keep-alives are answered only on an outbound flow.
  put(fd, "\r\n\r\n");
  EXPECT_EQ(take(fd, 300), "");
  {
    engine_lock lock;
    ASSERT_NE(record_of(fd), nullptr);
    record_of(fd)->outbound = 1;
  }
  put(fd, "\r\n\r\n");
  EXPECT_EQ(take(fd, 2000), "\r\n\r\n");

  // A classic STUN Binding request is answered with the peer's address.
  std::string stun("\x00\x01\x00\x00", 4);
  stun += "0123456789abcdef";
  put(fd, stun);
  std::string const answer = take(fd, 2000);
  ASSERT_EQ(answer.size(), 32u);
  EXPECT_EQ(answer.substr(0, 2), std::string("\x01\x01", 2));
  EXPECT_EQ(answer.substr(4, 16), "0123456789abcdef");
  int const port = local_port(fd);
  EXPECT_EQ(answer.substr(20, 12), std::string("\x00\x01\x00\x08\x00\x01", 6) +
                                       char(port >> 8) + char(port & 0xff) +
                                       std::string("\x7f\x00\x00\x01", 4));

  // Tunnel packets: dropped from a peer that is not white-listed; once it
  // is, the claimed source routes the answers, and a SIP message behind
  // the packet is handled at once.
  tunnel_packet packet;
  packet.set_adr(ip_port(parse_ip_adr("127.0.0.9"), 5070));
  packet.set_payload(str(options("t-1").c_str()));
  packet.set_transport(tunnel_packet::tls);
  std::string const tunnelled = s(packet.encode());
  put(fd, tunnelled);
  EXPECT_TRUE(eventually([&] { return logged("Tunnel packet from " + name + " dropped"); }));
  bw_add_source(parse_ip_adr("127.0.0.1"), 32, 1, 1);
  put(fd, tunnelled + options("c-4"));
  EXPECT_TRUE(eventually([] { return requests_seen() == 5; }));
  {
    engine_lock lock;
    sip_message const& t = record().requests[3];
    EXPECT_EQ(s(t.call_id), "t-1");
    EXPECT_EQ(s(t.socket), "t:" + name);
    EXPECT_EQ(s(ip_port_to_str(t.address)), "127.0.0.9:5070");
    EXPECT_EQ(s(record().requests[4].call_id), "c-4");
  }
  // A tunnel length of 0 can never be framed: the connection closes.
  put(fd, std::string("TUNN\x00\x00\x00\x00", 8));
  EXPECT_EQ(take(fd, 3000), "<closed>");
  EXPECT_TRUE(eventually([] { return logged("Release SIP thread 1"); }));
  EXPECT_TRUE(logged("Tunnel packet length 0 on " + name + " cannot be framed, closing connection"));
  EXPECT_EQ(sip_thread_size(), 0);
  close(fd);
}

// An OPTIONS with a body, so that a cut inside the body shows too.
std::string options_with_body(std::string const& call_id) {
  std::string const body = "body of " + call_id;
  return "OPTIONS sip:pbx@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK-" +
         call_id + "\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:pbx@127.0.0.1>\r\nCall-ID: " +
         call_id + "\r\nCSeq: 1 OPTIONS\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The framing a connection thread runs before it takes the lock: whatever
// the reads cut, the units come out whole and in the stream's order, the
// unfinished rest stays in the buffer, and damage ends the stream.
TEST(connection, stream_framing_without_the_lock_keeps_units_whole_and_in_order) {
  std::string const stream = "\r\n" + options_with_body("f-1") + "\r\n\r\n" +
                             options_with_body("f-2") + options_with_body("f-3") + "\r\n";
  std::vector<std::string> const expected = {"keep_alive", "f-1", "keep_alive", "f-2", "f-3",
                                             "keep_alive"};
  auto name_of = [](stream_item const& item) -> std::string {
    if (item.what == stream_item::kind::keep_alive) return "keep_alive";
    if (item.what != stream_item::kind::sip) return "other";
    return s(item.message.call_id);
  };
  ip_port const peer(parse_ip_adr(str("127.0.0.1")), 9);
  // Reads of one byte, of a few bytes, cut in a header, in a body, and all
  // at once.
  for (size_t read : {size_t{1}, size_t{7}, size_t{60}, size_t{190}, stream.size()}) {
    str buffer;
    std::vector<stream_item> items;
    for (size_t at = 0; at < stream.size(); at += read) {
      buffer += str(stream.substr(at, read).c_str());
      EXPECT_EQ(frame_sip_stream(buffer, str("127.0.0.1:9"), peer, false, items), 1) << read;
    }
    // Keep-alive bytes cut over two reads come out as two units.
    std::vector<std::string> names;
    for (stream_item const& item : items)
      if (names.empty() || name_of(item) != "keep_alive" || names.back() != "keep_alive")
        names.push_back(name_of(item));
    EXPECT_EQ(names, expected) << read;
    EXPECT_TRUE(buffer.empty()) << read;
    for (stream_item const& item : items) {
      if (item.what != stream_item::kind::sip) continue;
      EXPECT_EQ(s(item.message.bodies.at(0)), "body of " + s(item.message.call_id)) << read;
      EXPECT_TRUE(item.message.transport.is_tcp());
      EXPECT_EQ(s(item.message.socket), "127.0.0.1:9");
    }
  }

  // A message not yet complete stays; damaged framing is the last unit.
  str buffer(options_with_body("f-4").substr(0, 50).c_str());
  std::vector<stream_item> items;
  EXPECT_EQ(frame_sip_stream(buffer, str("n"), peer, false, items), 1);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(buffer.length(), 50);
  buffer = str(
      (options_with_body("f-5") + "OPTIONS sip:x SIP/2.0\r\nContent-Length: abc\r\n\r\n").c_str());
  EXPECT_EQ(frame_sip_stream(buffer, str("n"), peer, false, items), 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(name_of(items[0]), "f-5");
  EXPECT_EQ(items[1].what, stream_item::kind::unframed);
}

// Through the connection thread: messages written in pieces, with
// keep-alives between them on an outbound flow, reach dispatch whole and in
// order, and every keep-alive is answered.
TEST(connection, split_messages_and_keep_alives_reach_dispatch_in_order) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const fd = connect_when_listening();
  ASSERT_GE(fd, 0);
  put(fd, options_with_body("o-0"));
  ASSERT_TRUE(eventually([] { return requests_seen() == 1; }));
  {
    engine_lock lock;
    ASSERT_NE(record_of(fd), nullptr);
    record_of(fd)->outbound = 1;
  }
  std::string stream;
  int const count = 40;
  for (int i = 1; i <= count; i++) stream += options_with_body("o-" + std::to_string(i)) + "\r\n\r\n";
  // Pieces of a prime length, so that the cuts fall everywhere; a pause
  // now and then lets the thread read what is there.
  for (size_t at = 0; at < stream.size(); at += 97) {
    put(fd, stream.substr(at, 97));
    if ((at / 97) % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(eventually([&] { return requests_seen() == static_cast<size_t>(count) + 1; }));
  std::string answers;
  while (answers.size() < static_cast<size_t>(count) * 4) {
    std::string const more = take(fd, 2000);
    if (more.empty()) break;
    answers += more;
  }
  EXPECT_EQ(answers.size(), static_cast<size_t>(count) * 4);
  EXPECT_EQ(answers.find_first_not_of("\r\n"), std::string::npos);
  engine_lock lock;
  for (int i = 0; i <= count; i++) {
    sip_message const& m = record().requests.at(static_cast<size_t>(i));
    EXPECT_EQ(s(m.call_id), "o-" + std::to_string(i));
    ASSERT_EQ(m.bodies.size(), 1u);
    EXPECT_EQ(s(m.bodies[0]), "body of o-" + std::to_string(i));
  }
  close(fd);
}

TEST(connection, closing_rules) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  int const damaged = connect_to(5090);
  int const flood = connect_to(5090);
  int const silent = connect_to(5090);
  int const kept = connect_to(5090);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 4; }));
  auto const started = std::chrono::steady_clock::now();
  // A length that is not a number: no later boundary can be trusted.
  put(damaged, "OPTIONS sip:x SIP/2.0\r\nContent-Length: abc\r\n\r\n");
  EXPECT_EQ(take(damaged, 3000), "<closed>");
  EXPECT_TRUE(logged("Invalid message framing on 127.0.0.1:" + std::to_string(local_port(damaged))));
  // 65,537 bytes without a message end.
  std::string const junk(65537, 'A');
  (void)!send(flood, junk.data(), junk.size(), MSG_NOSIGNAL);
  EXPECT_EQ(take(flood, 3000), "<closed>");
  EXPECT_TRUE(logged("Received too long packet"));
  // The send path raises one idle time-out while its thread waits.
  {
    engine_lock lock;
    ASSERT_NE(record_of(kept), nullptr);
    record_of(kept)->idle_timeout = 30;
  }
  EXPECT_EQ(take(silent, 9500), "<closed>");
  auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started)
                          .count();
  EXPECT_GE(waited, 7900);
  EXPECT_TRUE(logged("SIP TCP/TLS timeout on 127.0.0.1:" + std::to_string(local_port(silent)) +
                     ", closing connection"));
  EXPECT_EQ(take(kept, 100), "");
  EXPECT_EQ(sip_thread_size(), 1);
  close(kept);
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  close(damaged);
  close(flood);
  close(silent);
}

// Regression: connections that never bring a whole message held their slot
// as long as bytes trickled in or the send path had raised the time-out.
TEST(connection, a_message_must_arrive_whole_within_the_deadline) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_message_deadline_seconds = 1;
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  int const silent = connect_to(5090);
  int const trickle = connect_to(5090);
  int const talking = connect_to(5090);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 3; }));
  {
    engine_lock lock;
    ASSERT_NE(record_of(silent), nullptr);
    record_of(silent)->idle_timeout = 60;
  }
  put(talking, options("deadline-1"));
  std::string const partial = options("deadline-2");
  // Bytes keep coming for 0.8 s, the message never ends.
  for (int i = 0; i < 4; i++) {
    put(trickle, partial.substr(static_cast<size_t>(i) * 3, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(take(silent, 1000), "<closed>");
  EXPECT_EQ(take(trickle, 1000), "<closed>");
  EXPECT_TRUE(logged("SIP TCP/TLS connection 127.0.0.1:" + std::to_string(local_port(silent)) +
                     " brought no complete message within 1 s, closing connection"));
  // A whole message ends the wait; the idle time-out rules again.
  EXPECT_EQ(take(talking, 200), "");
  EXPECT_EQ(requests_seen(), 1u);
  EXPECT_EQ(sip_thread_size(), 1);
  close(silent);
  close(trickle);
  close(talking);
  sip_message_deadline_seconds = 10;
}

// Regression: with every slot taken by one source, no other phone could
// connect at all.
TEST(connection, full_slots_make_room_for_another_source) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  ctrl_write_setting(setting::sip_threads, "4");  // a share of 1
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  std::vector<int> held;
  for (int i = 0; i < 4; i++) {
    held.push_back(connect_from("127.0.0.5", 5090));
    // Their order of quiet: the first is the longest quiet.
    ASSERT_TRUE(eventually([&] { return sip_thread_size() == i + 1; }));
    put(held.back(), options(("held-" + std::to_string(i)).c_str()));
    ASSERT_TRUE(eventually([&] { return requests_seen() == static_cast<size_t>(i) + 1; }));
  }
  // The holder is above its share: its fifth connection is closed at once.
  int const more = connect_from("127.0.0.5", 5090);
  EXPECT_EQ(take(more, 2000), "<closed>");
  EXPECT_TRUE(logged("Current number of SIP threads 4 has reached maximum 4, further connections "
                     "are closed"));
  // Another source below its share takes the slot of the longest quiet.
  int const phone = connect_from("127.0.0.1", 5090);
  EXPECT_EQ(take(held[0], 2000), "<closed>");
  put(phone, options("phone"));
  EXPECT_TRUE(eventually([] { return requests_seen() == 5; }));
  EXPECT_EQ(take(held[1], 100), "");
  EXPECT_TRUE(logged("closed to make room for 127.0.0.1"));
  for (int fd : held) close(fd);
  close(more);
  close(phone);
  ctrl_write_setting(setting::sip_threads, "100");
}

TEST(connection, thread_creation_failure_and_stack_size) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  for (auto const& [value, mib] : std::vector<std::pair<char const*, size_t>>{
           {"0", 4}, {"11", 4}, {"", 4}, {"1", 1}, {"10", 10}, {"x", 4}}) {
    ctrl_write_setting(setting::thread_stack_size, value);
    EXPECT_EQ(sip_thread_stack_bytes(), mib * 1048576) << value;
  }
  ctrl_write_setting(setting::thread_stack_size, "4");
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  fail_next_sip_thread_for_tests = 1;
  int const fd = connect_to(5090);
  EXPECT_TRUE(eventually([] { return logged("PBX failed to create thread, error"); }));
  EXPECT_EQ(take(fd, 3000), "<closed>");
  {
    engine_lock lock;
    EXPECT_TRUE(sip_thread_table().empty());
    EXPECT_TRUE(sip_connections().empty());
  }
  close(fd);
}

// A listener of the test on 127.0.0.1:port.
int listen_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 5);
  return fd;
}

int accept_within(int listener, int ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept(listener, nullptr, nullptr);
}

TEST(connection, outgoing_connections_are_opened_once_and_reused) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const server = listen_on(5095);
  int const other = listen_on(5097);
  {
    engine_lock lock;
    pending_packets_reset();
    send_packet(outgoing_message("sip:bob@127.0.0.1:5095;transport=tcp", "out-1"));
    send_packet(outgoing_message("sip:bob@127.0.0.1:5095;transport=tcp", "out-2"));
    EXPECT_EQ(sip_connections().size(), 1u);
    ASSERT_EQ(sip_connections().count(str("127.0.0.1:5095")), 1u);
    EXPECT_EQ(sip_connections().begin()->second.idle_timeout, 60);
  }
  int const fd = accept_within(server, 3000);
  ASSERT_GE(fd, 0);
  std::string got;
  for (int i = 0; i < 20 && got.find("out-2") == std::string::npos; i++) got += take(fd, 200);
  EXPECT_NE(got.find("MESSAGE sip:bob@127.0.0.1:5095;transport=tcp SIP/2.0\r\nVia: SIP/2.0/TCP "),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("Call-ID: out-1"), std::string::npos);
  EXPECT_NE(got.find("Call-ID: out-2"), std::string::npos);
  EXPECT_EQ(accept_within(server, 300), -1);  // one connection only

  // The peer answers over the same connection; the transaction matches.
  std::string const via_line = got.substr(got.find("Via: "), got.find("\r\n", got.find("Via: ")) - got.find("Via: "));
  std::string const response = "SIP/2.0 200 OK\r\n" + via_line +
                               "\r\nFrom: <sip:alice@pbx.test>;tag=ft\r\nTo: <sip:bob@pbx.test>;tag=b\r\n"
                               "Call-ID: out-1\r\nCSeq: " +
                               got.substr(got.find("CSeq: ") + 6, got.find(" MESSAGE", got.find("CSeq: ")) - got.find("CSeq: ") - 6) +
                               " MESSAGE\r\nContent-Length: 0\r\n\r\n";
  put(fd, response);
  EXPECT_TRUE(eventually([] {
    engine_lock lock;
    return record().responses.size() == 1;
  }));

  // A response has no connection of its own to open; a named connection
  // waits for an hour.
  {
    engine_lock lock;
    sip_message request = outgoing_message("sip:bob@127.0.0.1:5096;transport=tcp", "out-3");
    request.vias.push_back(str("SIP/2.0/TCP 127.0.0.1:5096;branch=z9hG4bK-x"));
    request.cseq = 1;
    send_packet(sip_message(200, str("OK"), request));
    EXPECT_TRUE(logged("Response to 127.0.0.1:5096 must be sent over existing connection"));
    sip_message named = outgoing_message("sip:bob@127.0.0.1:5097;transport=tcp", "out-4");
    named.connection = str("flow-1");
    send_packet(named);
    ASSERT_EQ(sip_connections().count(str("flow-1")), 1u);
    EXPECT_EQ(sip_connections().find(str("flow-1"))->second.idle_timeout, 3600);
  }
  close(fd);
  close(server);
  close(other);
  {
    engine_lock lock;
    pending_packets_reset();
  }
}

// A peer that closes while a request is still queued for it: the
// connection is reported refused, so the request can take its next route.
TEST(connection, peer_close_with_output_queued_is_a_refusal) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  // A small receive window that the peer never reads: most of an 8 MB
  // request stays queued on our side.
  int const server = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  int one = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5098);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(server, 5);
  {
    engine_lock lock;
    pending_packets_reset();
    sip_message big = outgoing_message("sip:bob@127.0.0.1:5098;transport=tcp", "queued-1");
    big.content_type = str("text/plain");
    big.bodies.push_back(str(std::string(8 << 20, 'x').c_str()));
    send_packet(big);
  }
  int const fd = accept_within(server, 3000);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(eventually([] {
    engine_lock lock;
    auto it = sip_connections().find(str("127.0.0.1:5098"));
    return it != sip_connections().end() && it->second.output_pending();
  }));
  close(fd);  // unread data: the close resets the connection
  EXPECT_TRUE(eventually([] { return logged("Connection refused on 127.0.0.1:5098"); }));
  {
    engine_lock lock;
    EXPECT_EQ(record().refused, std::vector<std::string>{"tcp 127.0.0.1:5098"});
    pending_packets_reset();
  }
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  close(server);
}

// Registrations made over a connection stay with it, and each binding is
// removed when the peer closes the connection.
std::vector<std::string>& removed_registrations() {
  static std::vector<std::string> removed;
  return removed;
}

TEST(connection, registrations_are_removed_when_the_connection_closes) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  registrar_hook.install({.registration_domain = [](str const&) { return -1; },
                          .remove_registration = [](str const& call_id) {
                            removed_registrations().push_back(s(call_id));
                          }});
  removed_registrations().clear();
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  int const fd = connect_to(5090);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 1; }));
  str const name = name_of(fd);
  {
    engine_lock lock;
    EXPECT_EQ(call_hook(transport_hook, &transport_hooks::connection_add_registration,
                        str("127.0.0.1:1"), str("none"), 1),
              0);
    EXPECT_EQ(call_hook(transport_hook, &transport_hooks::connection_add_registration, name,
                        str("reg-a"), 0),
              1);
    EXPECT_EQ(record_of(fd)->outbound, 0);
    EXPECT_EQ(call_hook(transport_hook, &transport_hooks::connection_add_registration, name,
                        str("reg-b"), 1),
              1);
    EXPECT_EQ(record_of(fd)->outbound, 1);
    (void)call_hook(transport_hook, &transport_hooks::connection_add_registration, name,
                    str("reg-c"), 0);
    call_hook(transport_hook, &transport_hooks::connection_remove_registration, name,
              str("reg-c"));
    std::vector<str> listed;
    call_hook(transport_hook, &transport_hooks::connection_registrations, name, listed);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(s(listed[0]), "reg-a");
    EXPECT_EQ(s(listed[1]), "reg-b");
    call_hook(transport_hook, &transport_hooks::connection_raise_idle, name, 3600);
    EXPECT_EQ(record_of(fd)->idle_timeout, 3600);
    call_hook(transport_hook, &transport_hooks::connection_raise_idle, name, 60);
    EXPECT_EQ(record_of(fd)->idle_timeout, 3600);
  }
  close(fd);
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  EXPECT_EQ(removed_registrations(), (std::vector<std::string>{"reg-a", "reg-b"}));
  registrar_hook.reset();
}

// A request over a connection whose handling posts a registration's event
// for call control: while call control's thread is idle, the connection's
// thread handles that event itself right after it lets the engine lock go
// (the answer needs no wake-up of another thread); while call control is at
// work, the event waits for call control's thread, woken for it.
TEST(connection, a_registration_event_is_handled_on_the_connection_thread) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  clear_soap_queues();
  // The names of the threads that handled the event.
  static std::mutex handled_lock;
  static std::vector<std::string> handled_by;
  auto const handlers = [] {
    std::lock_guard<std::mutex> guard(handled_lock);
    return handled_by;
  };
  handled_by.clear();
  transport_hooks t = transport_hook.installed();
  t.travel_forward = [](sip_message& m, str const&, int) {
    record().requests.push_back(m);
    out_post(soap_event_envelope(str("<sns:RegisterExpires>") + m.call_id + "</sns:RegisterExpires>"));
  };
  transport_hook.install(t);
  soap_reader const expires = get_event_reader(event_register_expires);
  set_event_reader(event_register_expires, [](str const&) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> guard(handled_lock);
    handled_by.push_back(name);
  });
  semaphore control_wakeup;
  ctrl_timeout_queue.register_wakeup(&control_wakeup);
  sip_thread_runner thread;
  int const fd = connect_when_listening();
  ASSERT_GE(fd, 0);

  put(fd, options("r-idle"));
  ASSERT_TRUE(eventually([] { return requests_seen() == 1; }));
  EXPECT_TRUE(eventually([&] { return handlers().size() == 1; }));
  EXPECT_EQ(handlers(), (std::vector<std::string>{"vantrel conn"}));
  EXPECT_EQ(control_queue_size(), 0);

  // Call control busy: nothing is handled here, and its thread is woken.
  ctrl_run_mutex.lock("test", __LINE__);
  int const wakes_before = ctrl_timeout_queue.size();
  put(fd, options("r-busy"));
  ASSERT_TRUE(eventually([] { return requests_seen() == 2; }));
  EXPECT_TRUE(eventually([] { return control_queue_size() == 1; }));
  EXPECT_EQ(ctrl_timeout_queue.size(), wakes_before + 1);
  ctrl_run_mutex.unlock("test", __LINE__);
  EXPECT_EQ(handlers().size(), 1u);

  close(fd);
  ctrl_timeout_queue.register_wakeup();
  set_event_reader(event_register_expires, expires);
  clear_soap_queues();
}

// A connection that carries many registrations (a proxy's) closes: the
// engine lock goes to a waiting thread while they are removed, and one that
// this thread moves to another connection meanwhile is not removed.
TEST(connection, closing_with_many_registrations_lets_the_engine_in) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  constexpr int count = 2000;
  static std::atomic<int> removed{0};
  static std::atomic<int> removed_when_let_in{-1};
  static std::atomic<bool> moved_one_removed{false};
  static std::thread waiter;
  static str closing;
  removed = 0;
  removed_when_let_in = -1;
  moved_one_removed = false;
  registrar_hook.install({.registration_domain = [](str const&) { return -1; },
                          .remove_registration = [](str const& call_id) {
                            if (call_id == "reg-1999") moved_one_removed = true;
                            if (removed++ == 0) {
                              // Another engine thread wants the lock now.
                              waiter = std::thread([] {
                                engine_lock lock;
                                removed_when_let_in = removed.load();
                                call_hook(transport_hook,
                                          &transport_hooks::connection_remove_registration,
                                          closing, str("reg-1999"));
                              });
                            }
                            // The registrar's work on one binding.
                            std::this_thread::sleep_for(std::chrono::microseconds(20));
                          }});
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  int const fd = connect_to(5090);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 1; }));
  closing = name_of(fd);
  {
    engine_lock lock;
    for (int i = 0; i < count; i++)
      (void)call_hook(transport_hook, &transport_hooks::connection_add_registration, closing,
                      str_format("reg-%d", str::arg_int(i)), 0);
  }
  close(fd);
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  if (waiter.joinable()) waiter.join();
  EXPECT_GT(removed_when_let_in.load(), 0);
  EXPECT_LT(removed_when_let_in.load(), count - 1);
  EXPECT_FALSE(moved_one_removed.load());
  EXPECT_EQ(removed.load(), count - 1);
  registrar_hook.reset();
}

// stop_sip_connections ends every connection thread, accepted or opened
// here, busy or idle, without re-routing what was queued on them.
TEST(connection, stop_ends_every_connection_thread) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  ASSERT_TRUE(eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }));
  int const accepted = connect_to(5090);
  int const server = listen_on(5095);
  {
    engine_lock lock;
    pending_packets_reset();
    send_packet(outgoing_message("sip:bob@127.0.0.1:5095;transport=tcp", "stop-1"));
  }
  int const opened = accept_within(server, 3000);
  ASSERT_GE(opened, 0);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 2; }));
  {
    engine_lock lock;
    EXPECT_EQ(stop_sip_connections(5000), 1);
    EXPECT_TRUE(sip_thread_table().empty());
    EXPECT_TRUE(sip_connections().empty());
    EXPECT_TRUE(record().refused.empty());
    pending_packets_reset();
  }
  EXPECT_NE(take(accepted, 3000).find("<closed>"), std::string::npos);
  EXPECT_NE(take(opened, 3000).find("<closed>"), std::string::npos);
  close(accepted);
  close(opened);
  close(server);
}

// The engine's Reset closes every connection, accepted or opened here: what
// was queued on it (the BYE of a leg the Reset ended) still reaches the
// peer, then the connection closes and its thread ends, without counting
// as a refusal.
TEST(connection, reset_closes_every_connection_after_what_was_queued) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const accepted = connect_when_listening();
  ASSERT_GE(accepted, 0);
  put(accepted, options("reset-1"));
  ASSERT_TRUE(eventually([] { return requests_seen() == 1; }));
  int const server = listen_on(5096);
  {
    engine_lock lock;
    pending_packets_reset();
    send_packet(outgoing_message("sip:bob@127.0.0.1:5096;transport=tcp", "reset-2"));
  }
  int const opened = accept_within(server, 3000);
  ASSERT_GE(opened, 0);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 2; }));
  {
    engine_lock lock;
    sip_connection* record = record_of(accepted);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(sip_connection_send(*record, str("BYE-TEXT")), 1);
    EXPECT_EQ(close_sip_connections(), 2);
    EXPECT_EQ(close_sip_connections(), 0) << "each connection is closed once";
  }
  std::string const seen = take(accepted, 3000);
  EXPECT_NE(seen.find("BYE-TEXT<closed>"), std::string::npos) << seen;
  EXPECT_NE(take(opened, 3000).find("<closed>"), std::string::npos);
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  {
    engine_lock lock;
    EXPECT_TRUE(sip_connections().empty());
    EXPECT_TRUE(record().refused.empty());
    pending_packets_reset();
  }
  EXPECT_TRUE(logged("SIP: Reset closes 2 connections"));
  close(accepted);
  close(opened);
  close(server);
}

// Sending queues under the lock and the connection's thread writes. Texts
// queued from several threads at once, while the thread waits, come out
// whole and, per sender, in the order queued.
TEST(connection, texts_queued_from_several_threads_arrive_whole_and_in_order) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const fd = connect_when_listening();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 1; }));
  str const name = name_of(fd);
  constexpr int senders = 4;
  constexpr int per_sender = 400;
  std::string const padding(200, 'p');
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < senders; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < per_sender; i++) {
        std::string const line =
            "T" + std::to_string(t) + " " + std::to_string(i) + " " + padding + "\n";
        engine_lock lock;
        if (!connection_send(name, str(line.c_str()))) refused++;
      }
    });
  }
  std::string got;
  size_t const expected = senders * per_sender * (padding.size() + 8);
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::count(got.begin(), got.end(), '\n') < senders * per_sender &&
         std::chrono::steady_clock::now() < end)
    got += take(fd, 100);
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
  ASSERT_GE(got.size(), expected / 2);
  std::vector<int> next(senders, 0);
  size_t at = 0;
  int lines = 0;
  while (at < got.size()) {
    size_t const eol = got.find('\n', at);
    ASSERT_NE(eol, std::string::npos) << "cut line at " << at;
    std::string const line = got.substr(at, eol - at);
    at = eol + 1;
    int t = -1, i = -1;
    char rest[256] = {};
    ASSERT_EQ(sscanf(line.c_str(), "T%d %d %255s", &t, &i, rest), 3) << line;
    ASSERT_TRUE(t >= 0 && t < senders) << line;
    EXPECT_EQ(i, next[t]) << "sender " << t;
    EXPECT_EQ(std::string(rest), padding);
    next[t] = i + 1;
    lines++;
  }
  EXPECT_EQ(lines, senders * per_sender);
  close(fd);
}

// A connection to the listener on 5090 with a small receive window, for a
// peer that reads late or never, once its thread runs; -1 when the listener
// never comes.
int connect_slow_reader() {
  if (!eventually([] { return run("ss -ltnH").find("127.0.0.1:5090") != std::string::npos; }))
    return -1;
  int const fd = socket(AF_INET, SOCK_STREAM, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5090);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      !eventually([] { return sip_thread_size() == 1; })) {
    close(fd);
    return -1;
  }
  return fd;
}

// A peer that stops reading: the system's buffers fill, the answers wait on
// our side, and at the output limit the connection is closed (once, logged)
// while senders never wait on it; what the peer got is an unbroken prefix.
TEST(connection, a_peer_that_stops_reading_is_closed_at_the_output_limit) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const fd = connect_slow_reader();
  ASSERT_GE(fd, 0);
  str const name = name_of(fd);
  int64_t const limit = sip_connection_output_limit.exchange(64 << 10);
  std::string const chunk(2000, 'x');
  int queued = 0;
  int sends = 0;
  // Far more than any system buffer holds; each send returns at once.
  for (; sends < 20000; sends++) {
    engine_lock lock;
    if (!connection_send(name, str((std::to_string(sends) + ":" + chunk + "\n").c_str()))) break;
    queued++;
  }
  EXPECT_LT(sends, 20000);
  EXPECT_TRUE(logged("SIP connection " + s(name) + " does not take its output"));
  {
    engine_lock lock;
    // Closing: nothing more is taken, and nothing is kept for it.
    EXPECT_EQ(connection_send(name, str("late")), 0);
    EXPECT_TRUE(record_of(fd) == nullptr || record_of(fd)->queued_output() == 0);
  }
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  EXPECT_EQ(sip_connection_objects(), 0);
  EXPECT_TRUE(record().refused.empty());
  // The reset may also discard what the peer had not read yet.
  std::string const got = take(fd, 3000);
  size_t at = 0;
  for (int i = 0; at < got.size() && got.compare(at, 8, "<closed>") != 0; i++) {
    size_t const eol = got.find('\n', at);
    if (eol == std::string::npos) break;  // the reset may cut the last text
    EXPECT_EQ(got.substr(at, eol - at), std::to_string(i) + ":" + chunk);
    at = eol + 1;
  }
  sip_connection_output_limit.store(limit);
  close(fd);
}

// A connection the peer closes while answers still wait for it: the thread
// ends, the waiting answers go with the record, and a later connection from
// the same peer starts empty.
TEST(connection, answers_waiting_on_a_closed_connection_are_dropped) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  connection_scope connections;
  sip_thread_runner thread;
  int const fd = connect_slow_reader();
  ASSERT_GE(fd, 0);
  str const name = name_of(fd);
  // More than the system's buffers hold, less than the output limit.
  int64_t const limit = sip_connection_output_limit.exchange(64 << 20);
  std::string const chunk(40000, 'w');
  for (int i = 0; i < 400; i++) {
    engine_lock lock;
    ASSERT_EQ(connection_send(name, str(chunk.c_str())), 1);
  }
  EXPECT_TRUE(eventually([&] {
    engine_lock lock;
    return record_of(fd) && record_of(fd)->output_pending();
  }));
  close(fd);  // unread data: the close resets the connection
  EXPECT_TRUE(eventually([] { return sip_thread_size() == 0; }));
  EXPECT_EQ(sip_connection_objects(), 0);
  {
    engine_lock lock;
    EXPECT_EQ(connection_send(name, str("after the close")), 0);
  }
  // A new connection from the peer carries nothing of the old one.
  int const again = connect_from(nullptr, 5090);
  ASSERT_GE(again, 0);
  ASSERT_TRUE(eventually([] { return sip_thread_size() == 1; }));
  str const next = name_of(again);
  {
    engine_lock lock;
    ASSERT_EQ(connection_send(next, str("fresh\n")), 1);
  }
  EXPECT_EQ(take(again, 500), "fresh\n");
  sip_connection_output_limit.store(limit);
  close(again);
}

// Regression: a connection thread still at work while the program exits
// took srv_run_mutex after the static destructors had destroyed it. The
// child process floods its connection with requests and calls exit; run
// under a sanitizer, any report makes its status non-zero.
void exit_while_a_connection_thread_works() {
  connection_scope connections;
  int const server = listen_on(5095);
  {
    engine_lock lock;
    send_packet(outgoing_message("sip:bob@127.0.0.1:5095;transport=tcp", "exit-1"));
  }
  int const fd = accept_within(server, 3000);
  if (fd < 0) _exit(3);
  std::string flood;
  for (int i = 0; flood.size() < (1u << 20); i++) flood += options(("flood-" + std::to_string(i)).c_str());
  size_t sent = 0;
  while (sent < flood.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 3000) <= 0) _exit(4);
    ssize_t const n = send(fd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
    if (sent > flood.size() / 4 && requests_seen() > 0) break;
  }
  if (requests_seen() == 0 && !eventually([] { return requests_seen() > 0; }, 3000)) _exit(5);
  exit(0);
}

TEST(connection, program_exits_while_a_connection_thread_works) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_while_a_connection_thread_works(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantrel
