// SIP intake: keep-alive answers and classic STUN with python3 peers on
// 127.0.0.1 and ::1, then receive_packet's road as tables (what reaches
// dispatch, what counts toward the address list, leg lookup, repetitions,
// bodies without Content-Length), the Via marks, send_on_interface and the
// Contact of a socket.
#include "sip/transport/intake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/address.h"
#include "foundation/format.h"
#include "net/address_list.h"
#include "net/tunnel.h"
#include "tests/fixtures/transport_leg_recorders.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transport;

// Sends each case from both loopback addresses and prints one line per
// answer: the case, the family, and what came back.
char const keep_alive_peer[] = R"PY(
import socket, struct, os
def exchange(family, host, data, wait=1.0):
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.settimeout(wait)
    s.bind((host, 0))
    port = s.getsockname()[1]
    s.sendto(data, (host, 5060))
    try:
        answer = s.recv(65536)
    except socket.timeout:
        answer = b''
    s.close()
    return port, answer
def request(method, via_host, extra=''):
    return ('%s sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP %s:5999;branch=z9hG4bK-%s\r\n'
            'From: <sip:a@x>;tag=1\r\nTo: <sip:pbx>\r\nCall-ID: ka-%s\r\nCSeq: 1 %s\r\n%s'
            'Content-Length: 0\r\n\r\n' % (method, via_host, os.urandom(4).hex(), os.urandom(4).hex(), method, extra)).encode()
for family, host, via in ((socket.AF_INET, '127.0.0.1', '127.0.0.1'), (socket.AF_INET6, '::1', '[::1]')):
    tag = 'v4' if family == socket.AF_INET else 'v6'
    port, answer = exchange(family, host, request('PING', via))
    print('ping', tag, answer.split(b'\r\n')[0].decode())
    port, answer = exchange(family, host, request('NOTIFY', via, 'Event: KEEP-alive\r\n'))
    print('notify', tag, answer.split(b'\r\n')[0].decode())
    tid = os.urandom(16)
    port, answer = exchange(family, host, struct.pack('!HH', 1, 0) + tid)
    if len(answer) >= 20:
        kind, length = struct.unpack('!HH', answer[:4])
        same = answer[4:20] == tid
        attr, alen, zero, fam, aport = struct.unpack('!HHBBH', answer[20:28])
        address = socket.inet_ntop(family, answer[28:28 + alen - 4])
        print('stun', tag, hex(kind), same, hex(attr), fam, aport == port, address)
    else:
        print('stun', tag, 'none')
    port, answer = exchange(family, host, b'\r\n\r\n', 0.3)
    print('four', tag, len(answer))
    port, answer = exchange(family, host, b'hello', 0.3)
    print('five', tag, len(answer), port)
)PY";

TEST(sip_intake, keep_alives_and_stun_from_python_peers) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("5060", "5060", "5061");
  testing_config::start_log_capture();
  std::string out;
  {
    sip_thread_runner thread;
    out = python(keep_alive_peer);
  }
  for (char const* line : {"ping v4 SIP/2.0 200 Keep Alive", "ping v6 SIP/2.0 200 Keep Alive",
                           "notify v4 SIP/2.0 200 Keep Alive", "notify v6 SIP/2.0 200 Keep Alive",
                           "stun v4 0x101 True 0x1 1 True 127.0.0.1",
                           "stun v6 0x101 True 0x1 2 True ::1", "four v4 0", "four v6 0"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  // 4 bytes: nothing at all; 5 bytes: one log line with the bytes in hex.
  std::string const five = "five v4 0 ";
  size_t const at = out.find(five);
  ASSERT_NE(at, std::string::npos) << out;
  std::string const port = out.substr(at + five.size(), out.find('\n', at) - at - five.size());
  EXPECT_TRUE(logged("Illegal pdu(127.0.0.1:" + port + "=5): 68656c6c6f")) << port;
  int illegal = 0;
  for (auto const& m : logged_messages()) illegal += m.rfind("Illegal pdu(", 0) == 0;
  EXPECT_EQ(illegal, 2);  // the two 5-byte datagrams only
}

str request_text(char const* method, char const* via, char const* extra = "",
                 char const* body = nullptr) {
  str text = str_format(
      "%S sip:100@pbx SIP/2.0\r\n%S"
      "From: <sip:a@example.test>;tag=from-1\r\nTo: <sip:100@pbx>%S\r\nCall-ID: call-1\r\nCSeq: 1 "
      "%S\r\n",
      str::arg_cstr(method), str::arg_cstr(via), str::arg_cstr(extra), str::arg_cstr(method));
  if (body) {
    text += "Content-Type: application/sdp\r\n\r\n";
    text += body;
  } else {
    text += "Content-Length: 0\r\n\r\n";
  }
  return text;
}

char const via_line[] = "Via: SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1\r\n";
char const sdp[] =
    "v=0\r\no=- 1 1 IN IP4 10.0.0.5\r\ns=-\r\nc=IN IP4 10.0.0.5\r\nt=0 0\r\nm=audio 4000 RTP/AVP "
    "0\r\n";

// What receive_packet passes on, per kind of text and transport.
TEST(sip_intake, road_of_received_texts) {
  install_recording_hooks();
  testing_config::start_log_capture();
  engine_lock lock;
  bw_clear();
  ip_port const source(parse_ip_adr("192.0.2.7"), 40000);
  struct row {
    char const* what;
    str text;
    char const* transport;
    int forwarded;  // requests reaching travel_forward
    int backward;   // responses reaching travel_backward
    // A failed attempt noted for the sender's address: never at the intake
    // (it once counted every request until one authenticated, which
    // black-listed honest phones behind one address).
    int counted;
  } const rows[] = {
      {"4 bytes", str("\r\n\r\n"), "udp", 0, 0, 0},
      {"5 bytes, parsed (a request of method x)", str("x\r\n\r\n"), "udp", 1, 0, 0},
      {"INVITE", request_text("INVITE", via_line), "udp", 1, 0, 0},
      {"REGISTER", request_text("REGISTER", via_line), "udp", 1, 0, 0},
      {"NOTIFY", request_text("NOTIFY", via_line, "", nullptr), "udp", 1, 0, 0},
      {"OPTIONS", request_text("OPTIONS", via_line), "udp", 1, 0, 0},
      {"SERVICE", request_text("SERVICE", via_line), "udp", 1, 0, 0},
      {"ACK", request_text("ACK", via_line), "udp", 1, 0, 0},
      {"PING without Via", request_text("PING", ""), "udp", 1, 0, 0},
      {"response without leg",
       str("SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 10.0.0.5\r\nFrom: <sip:a@x>;tag=9\r\n"
           "To: <sip:b@x>;tag=8\r\nCall-ID: none\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n"),
       "udp", 0, 1, 0},
  };
  int next_host = 10;
  for (row const& r : rows) {
    record() = recorded();
    // Each row from an address of its own, so that its failure record shows.
    ip_port const from(parse_ip_adr(str_format("192.0.2.%d", str::arg_int(next_host++))), 5060);
    int const records = authentication_failures_size();
    receive_packet(str("udp:1"), r.text, from, str(r.transport), 0);
    EXPECT_EQ(static_cast<int>(record().requests.size()), r.forwarded) << r.what;
    EXPECT_EQ(static_cast<int>(record().responses.size()), r.backward) << r.what;
    EXPECT_EQ(authentication_failures_size() - records, r.counted) << r.what;
  }

  // A keep-alive NOTIFY over TCP is an ordinary request; over UDP it is
  // answered and goes no further (the answer needs a socket: below).
  record() = recorded();
  str const keep_alive = request_text("NOTIFY", via_line, "\r\nEvent: keep-alive");
  receive_packet(str("10.0.0.5:5060"), keep_alive, source, str("TCP"), 0);
  ASSERT_EQ(record().requests.size(), 1u);
  record() = recorded();
  receive_packet(str("udp:nowhere"), keep_alive, source, str("UDP"), 0);
  EXPECT_TRUE(record().requests.empty());
  EXPECT_TRUE(logged("Could not send on socket udp:nowhere"));

  // The top Via is marked before dispatch; the flags pass through.
  record() = recorded();
  receive_packet(
      str(), request_text("INVITE", "Via: SIP/2.0/UDP 10.0.0.5:5060;rport;branch=z9hG4bK-1\r\n"),
      source, str("tls"), 1);
  ASSERT_EQ(record().requests.size(), 1u);
  sip_message const& m = record().requests[0];
  EXPECT_EQ(s(m.vias.front()),
            "SIP/2.0/UDP 10.0.0.5:5060;rport=40000;branch=z9hG4bK-1;received=192.0.2.7");
  EXPECT_EQ(s(m.received), "192.0.2.7");
  EXPECT_EQ(record().authenticated[0], 1);
  EXPECT_TRUE(m.transport.is_tls());
  EXPECT_EQ(m.address, source);
  EXPECT_EQ(m.port_index, -1);

  // Repetitions stop at the transaction layer.
  record() = recorded();
  record().repetition_answer = 1;
  receive_packet(str("udp:1"), request_text("INVITE", via_line), source, str("udp"), 0);
  EXPECT_TRUE(record().requests.empty());
  EXPECT_EQ(record().repetition_calls, 1);
  EXPECT_TRUE(logged("Message repetition, packet dropped"));
  remove_recording_hooks();
}

// Over UDP a text without Content-Length carries the rest of the datagram
// as its body; over TCP and TLS it has none.
TEST(sip_intake, body_without_content_length) {
  install_recording_hooks();
  engine_lock lock;
  ip_port const source(parse_ip_adr("192.0.2.7"), 5060);
  str const invite = request_text("INVITE", via_line, "", sdp);
  receive_packet(str("udp:1"), invite, source, str("udp"), 0);
  receive_packet(str("192.0.2.7:5060"), invite, source, str("tcp"), 0);
  ASSERT_EQ(record().requests.size(), 2u);
  ASSERT_EQ(record().requests[0].sdps.size(), 1u);
  EXPECT_NE(s(record().requests[0].sdps[0].serialize(1)).find("m=audio 4000 RTP/AVP 0"),
            std::string::npos);
  EXPECT_TRUE(record().requests[1].sdps.empty());
  // Only line breaks after the header block are no body.
  record() = recorded();
  receive_packet(str("udp:1"), request_text("INVITE", via_line, "", "\r\n"), source, str("udp"), 0);
  ASSERT_EQ(record().requests.size(), 1u);
  EXPECT_TRUE(record().requests[0].sdps.empty());
  EXPECT_TRUE(record().requests[0].bodies.empty());
  remove_recording_hooks();
}

TEST(sip_intake, refused_sources_and_leg_lookup) {
  install_recording_hooks();
  bw_clear();
  bw_add_source(parse_ip_adr("::1"), 128, 0, 1);
  testing_config::start_log_capture();
  engine_lock lock;
  receive_packet(str("udp:2"), request_text("INVITE", via_line), ip_port(parse_ip_adr("::1"), 5060),
                 str("udp"), 0);
  EXPECT_TRUE(logged("Traffic from [::1] ignored"));
  EXPECT_TRUE(record().requests.empty());
  // Requests alone never block a sender (a busy office behind one address
  // sends many before any authenticates); ten failed checks, which the
  // registrar and the legs report, do, and the intake then refuses it.
  ip_port const guesser(parse_ip_adr("192.0.2.99"), 5060);
  ip_port const office(parse_ip_adr("192.0.2.98"), 5060);
  for (int i = 0; i < 20; i++) {
    receive_packet(str("udp:1"), request_text("OPTIONS", via_line), office, str("udp"), 0);
    receive_packet(str("udp:1"), request_text("REGISTER", via_line), office, str("udp"), 0);
  }
  EXPECT_EQ(bw_valid_source(office.adr, 1), 1);
  for (int i = 0; i < 10; i++)
    authentication_result(rtimestamp::now(), guesser.adr, false, 1, str("sip"), str());
  for (int i = 0; i < 5; i++)
    receive_packet(str("udp:1"), request_text("REGISTER", via_line), guesser, str("udp"), 0);
  EXPECT_EQ(bw_valid_source(guesser.adr, 1), 0);
  EXPECT_TRUE(logged("Traffic from 192.0.2.99 ignored"));
  int registers = 0;
  for (std::string const& t : record().request_texts) registers += t.rfind("REGISTER", 0) == 0;
  EXPECT_EQ(registers, 20);
  bw_clear();
  record() = recorded();
  uint64_t const before = sip_packets_received();

  // A leg whose local tag is the request's To tag, and the response whose
  // From tag is that local tag, both find it; the domain follows the leg.
  install_transport_leg_recorders();
  int const leg = take_recorded_leg(str("call-1"), str("local-7"), str("remote-9"));
  ASSERT_GE(leg, 0);
  recorded_legs()[leg].domain = 4;
  ip_port const source(parse_ip_adr("192.0.2.7"), 5060);
  receive_packet(str("udp:1"), request_text("BYE", via_line, ";tag=local-7"), source, str("udp"),
                 0);
  receive_packet(str("udp:1"),
                 str("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.5\r\nFrom: "
                     "<sip:a@x>;tag=local-7\r\nTo: <sip:b@x>\r\n"
                     "Call-ID: call-1\r\nCSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n"),
                 source, str("udp"), 0);
  std::string by_remote = s(request_text("BYE", via_line, ";tag=other"));
  by_remote.replace(by_remote.find("tag=from-1"), 10, "tag=remote-9");
  receive_packet(str("udp:1"), str(by_remote), source, str("udp"), 0);
  receive_packet(str("udp:1"), request_text("BYE", via_line, ";tag=other"), source, str("udp"), 0);
  ASSERT_EQ(record().requests.size(), 3u);
  ASSERT_EQ(record().responses.size(), 1u);
  EXPECT_EQ(record().requests[0].port_index, leg);
  EXPECT_EQ(record().requests[0].domain, 4);
  EXPECT_EQ(record().responses[0].port_index, leg);
  // The remote tag (From of the request) finds it too; other tags do not.
  EXPECT_EQ(record().requests[1].port_index, leg);
  EXPECT_EQ(record().requests[2].port_index, -1);
  EXPECT_EQ(sip_packets_received(), before + 4);
  // The leg's trace holds the packets received for it.
  EXPECT_NE(s(recorded_legs()[leg].trace).find("Rx: udp:192.0.2.7:5060 ("), std::string::npos);
  release_recorded_legs();
  remove_recording_hooks();
}

TEST(sip_intake, via_received_and_rport) {
  struct row {
    char const* via;
    char const* source;
    int port;
    char const* want;
    char const* received;
  } const rows[] = {
      {"SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport", "192.0.2.7", 40000,
       "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=40000;received=192.0.2.7", "192.0.2.7"},
      {"SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1", "192.0.2.7", 40000,
       "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=40000;received=192.0.2.7", "192.0.2.7"},
      {"SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1", "2001:db8::7", 40000,
       "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;received=2001:db8::7", "2001:db8::7"},
      {"SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK-1", "192.0.2.7", 40000,
       "SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK-1", ""},
      // rport is filled even when the host is the source's.
      {"SIP/2.0/UDP 192.0.2.7;rport;branch=z9hG4bK-1", "192.0.2.7", 5062,
       "SIP/2.0/UDP 192.0.2.7;rport=5062;branch=z9hG4bK-1", ""},
      // A bracketed host compares without regard to case.
      {"SIP/2.0/TCP [2001:DB8::7]:5060;branch=z9hG4bK-1", "2001:db8::7", 40000,
       "SIP/2.0/TCP [2001:DB8::7]:5060;branch=z9hG4bK-1", ""},
      // A quoted parameter with ';' inside stays whole.
      {"SIP/2.0/UDP h.example;x=\"a;b\";rport", "192.0.2.7", 1,
       "SIP/2.0/UDP h.example;x=\"a;b\";rport=1;received=192.0.2.7", "192.0.2.7"},
      // A Via rebuilt for rport loses its blanks, and its parameters end
      // at the first empty one.
      {"SIP/2.0/UDP  10.0.0.5:5060 ;branch=z9hG4bK-1 ; rport ;;x=1", "192.0.2.7", 40000,
       "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=40000;received=192.0.2.7", "192.0.2.7"},
      {"SIP/2.0/TCP [2001:db8::9]:5060;rport", "2001:db8::7", 5,
       "SIP/2.0/TCP [2001:db8::9]:5060;rport=5;received=2001:db8::7", "2001:db8::7"},
  };
  for (row const& r : rows) {
    sip_message request;
    request.is_request = 1;
    request.vias.push_back(str(r.via));
    set_via_received(request, ip_port(parse_ip_adr(r.source), r.port));
    EXPECT_EQ(s(request.vias.front()), r.want) << r.via;
    EXPECT_EQ(s(request.received), r.received) << r.via;
  }
  sip_message no_via;
  set_via_received(no_via, ip_port(parse_ip_adr("192.0.2.7"), 1));
  EXPECT_TRUE(no_via.vias.empty());
}

std::vector<std::string>& connection_sends() {
  static std::vector<std::string> sends;
  return sends;
}

TEST(sip_intake, send_on_interface_and_contact) {
  netns_scope scope;
  REQUIRE_NETNS(scope);
  port_settings settings("127.0.0.1:0", "", "");
  transport_hooks connections;
  connections.connection_send = [](str const& name, str const& text) {
    if (name != "10.0.0.9:5061") return 0;
    connection_sends().push_back(s(text));
    return 1;
  };
  connections.connection_is_tls = [](str const& name) { return name == "10.0.0.9:5061" ? 1 : -1; };
  transport_hook.install(connections);
  testing_config::start_log_capture();
  engine_lock lock;
  sip_set_port();
  ASSERT_EQ(sip_udp_sockets().size(), 1u);
  str const udp_name = sip_udp_sockets().begin()->first;
  uint64_t const sent = sip_packets_sent();

  send_on_interface(udp_name, ip_port(parse_ip_adr("127.0.0.1"), 0), str("x"),
                    transport_type(transport_type::udp));
  EXPECT_EQ(sip_packets_sent(), sent);  // port 0: nothing sent, nothing counted
  send_on_interface(udp_name, ip_port(parse_ip_adr("127.0.0.1"), 9), str("x"),
                    transport_type(transport_type::udp));
  EXPECT_EQ(sip_packets_sent(), sent + 1);
  send_on_interface(str("10.0.0.9:5061"), ip_port(), str("OPTIONS"),
                    transport_type(transport_type::tls));
  send_on_interface(str("t:10.0.0.9:5061"), ip_port(parse_ip_adr("192.0.2.1"), 5070), str("NOTIFY"),
                    transport_type(transport_type::tcp));
  send_on_interface(str("10.0.0.8:1"), ip_port(), str("x"), transport_type(transport_type::tcp));
  EXPECT_TRUE(logged("Could not send on socket 10.0.0.8:1"));
  EXPECT_EQ(sip_packets_sent(), sent + 3);
  ASSERT_EQ(connection_sends().size(), 2u);
  EXPECT_EQ(connection_sends()[0], "OPTIONS");
  tunnel_packet frame{str(connection_sends()[1])};
  EXPECT_EQ(s(frame.get_payload()), "NOTIFY");
  EXPECT_EQ(frame.get_adr(), ip_port(parse_ip_adr("192.0.2.1"), 5070));
  EXPECT_EQ(frame.get_transport(), tunnel_packet::tcp);

  struct row {
    str socket;
    char const* want;
  } const rows[] = {
      {udp_name, "sip:{x-pre-adr}:{x-pre-port}"},
      {str("t:10.0.0.9:5061"), "sip:{x-pre-adr}:{x-pre-port}"},
      {str("10.0.0.9:5061"), "sip:{x-pre-adr}:{x-pre-port};transport=tls"},
      {str("udp:none"), "sip:"},
  };
  for (row const& r : rows)
    EXPECT_EQ(s(sip_get_contact(r.socket).serialize()), r.want) << s(r.socket);
  EXPECT_TRUE(logged("Socket udp:none not found"));
  transport_hook.reset();
}

}  // namespace
}  // namespace vantrel
