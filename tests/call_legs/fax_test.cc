// T.38 reception on a call port: StartT38 with its re-INVITE, the peer's own
// T.38 offer answered by the INVITE's 200, the receiver's packets on the
// port's former RTP socket, and the peer's datagrams with source latching.
#include "call_legs/fax.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../net/log_capture.h"
#include "call_legs/reinvite.h"
#include "call_legs/sdp_offer_answer.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using texts = std::vector<std::string>;

class fax_port : public session_test {};

str const loopback("\x7f\x00\x00\x01", 4);

// A connected port with an open IPv4 RTP socket on loopback.
call_port& connected_port(int i) {
  call_port& p = session_test::port(i);
  p.state_code = 200;
  p.state_reason = "Ok";
  p.dialog_started = 1;
  p.sdp_state = 5;
  p.local_party = from_to_spec(str("\"Front Desk\" <sip:200@example.test>"));
  EXPECT_TRUE(p.media.rtp4.open_port(0, loopback, 1));
  p.media.ipv4_media = 1;
  return p;
}

sdp t38_description(int port, bool connection_in_media) {
  std::vector<std::string> lines = {"v=0", "o=- 1 2 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0",
                                    "m=image " + std::to_string(port) + " udptl t38"};
  if (connection_in_media) lines.push_back("c=IN IP4 127.0.0.1");
  lines.push_back("a=T38FaxVersion:0");
  lines.push_back("a=T38FaxUdpEC:t38UDPRedundancy");
  return sdp(sdp_text(lines));
}

std::string media_text(call_port const& p) {
  std::string const all(p.local_sdp.serialize(1).view());
  size_t const m = all.find("m=");
  return m == std::string::npos ? "" : all.substr(m);
}

TEST_F(fax_port, start_t38_offers_image_by_reinvite) {
  call_port& p = connected_port(1);
  int const rtp_port = p.media.rtp4.get_port();
  int const version = p.local_sdp.session_version.to_int();
  start_t38(p, "office.pdf");
  EXPECT_EQ(p.t38_active, 1);
  EXPECT_FALSE(p.media.rtp4.open());
  EXPECT_EQ(p.media.t38_4.get_port(), rtp_port);
  EXPECT_EQ(p.packet_time, 20);
  EXPECT_EQ(std::string(p.fax.caller_text().view()), "Front Desk");
  EXPECT_EQ(std::string(p.fax.file_name().view()), "office.pdf");
  EXPECT_EQ(media_text(p), "m=image " + std::to_string(rtp_port) +
                               " udptl t38\r\na=T38FaxVersion:0\r\na=T38MaxBitRate:14400\r\n"
                               "a=T38FaxRateManagement:transferredTCF\r\na=T38FaxUdpEC:t38UDPRedundancy\r\n");
  EXPECT_EQ(p.local_sdp.session_version.to_int(), version + 1);
  EXPECT_EQ(calls(), (texts{"send_dialog_request 1 INVITE"}));
  start_t38(p, "other.pdf");  // already receiving: nothing
  EXPECT_EQ(calls().size(), 1u);

  // The peer's answer names its UDPTL port inside the media description.
  static_cast<void>(process_sdp(p, t38_description(7000, true), false));
  EXPECT_EQ(p.media.t38_4.get_destination(), ip_port(loopback, 7000));
  EXPECT_EQ(p.fax.state(), t38_started);
}

TEST_F(fax_port, peer_offer_answered_in_the_invite_response) {
  call_port& p = connected_port(1);
  int const rtp_port = p.media.rtp4.get_port();
  p.last_invite.is_request = 1;
  p.last_invite.method = "INVITE";
  static_cast<void>(process_sdp(p, t38_description(7002, true), false));
  handle_invite(p);
  EXPECT_EQ(calls(), (texts{"send_invite_response 1 200 Ok sdp"}));
  EXPECT_EQ(p.t38_active, 1);
  std::string const file(p.fax.file_name().view());
  EXPECT_EQ(file.compare(0, 4, "fax-"), 0);
  EXPECT_EQ(file.substr(file.size() - 4), ".pdf");
  // Our own port, the peer's attributes, and not the peer's connection line.
  EXPECT_EQ(media_text(p), "m=image " + std::to_string(rtp_port) +
                               " udptl t38\r\na=T38FaxVersion:0\r\na=T38FaxUdpEC:t38UDPRedundancy\r\n");
  EXPECT_EQ(std::string(p.local_sdp_mark.view()), "answer");
  EXPECT_EQ(p.media.t38_4.get_destination(), ip_port(loopback, 7002));
  int keys = 0;
  for (auto const& e : events()) keys += e.find("<sns:DialogDTMF>") != std::string::npos && e.find(">F<") != std::string::npos;
  EXPECT_EQ(keys, 1);

  // The application's StartT38 after the peer's switch (a mailbox that
  // heard the calling tone) sends no offer of its own; the document goes to
  // the file it names.
  start_t38(p, "recordings/msg7.pdf");
  EXPECT_EQ(calls(), (texts{"send_invite_response 1 200 Ok sdp"}));
  EXPECT_EQ(std::string(p.fax.file_name().view()), "recordings/msg7.pdf");

  // A T.38 offer without a dialog, or on a linked port, is no fax start.
  call_port& q = session_test::port(2);
  static_cast<void>(process_sdp(q, t38_description(7004, false), false));
  EXPECT_EQ(q.t38_active, 0);
}

// The receiver's packets leave on the former RTP socket; a datagram from a
// new source is latched; an RTP packet is not taken.
TEST_F(fax_port, ticks_and_datagrams_on_the_socket) {
  log_capture log;
  call_port& p = connected_port(1);
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(peer, reinterpret_cast<sockaddr*>(&a), &len);
  int const peer_port = ntohs(a.sin_port);
  p.rtp_dest = ip_port(loopback, peer_port);
  start_t38(p, "office.pdf");
  for (int i = 0; i < 21; i++) t38_media_step(p);
  char buf[100];
  timeval tv{2, 0};
  setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t const n = recv(peer, buf, sizeof buf, 0);
  ASSERT_EQ(n, 6);  // seq 0, the no-signal indicator, no redundancy yet
  EXPECT_EQ(std::string(buf, 6), std::string("\x00\x00\x01\x00\x00\x00", 6));
  EXPECT_EQ(p.media.packets_sent, 1);

  std::string const rtp = std::string("\x80\x00\x00\x01", 4) + std::string(40, '\x55');
  receive_t38_datagram(p, str(rtp.data(), static_cast<int>(rtp.size())), ip_port(loopback, 9000), rtimestamp::now());
  EXPECT_EQ(p.media.packets_received, 0);
  std::string const udptl("\x00\x00\x01\x00\x00\x00", 6);
  receive_t38_datagram(p, str(udptl.data(), 6), ip_port(loopback, 9000), rtimestamp::now());
  EXPECT_EQ(p.media.packets_received, 1);
  EXPECT_FALSE(p.last_rtp_time.empty());
  EXPECT_EQ(p.media.t38_4.get_destination(), ip_port(loopback, 9000));
  EXPECT_EQ(log.count("Receiving T.38 from 127.0.0.1:9000"), 1);
  // A secondary count of 128 or more: ignored by the receiver, still media
  // of the port (it was once refused as not UDPTL).
  std::string const many("\x00\x01\x01\x00\x00\x80", 6);
  receive_t38_datagram(p, str(many.data(), 6), ip_port(loopback, 9000), rtimestamp::now());
  EXPECT_EQ(p.media.packets_received, 2);
  EXPECT_EQ(log.count_prefix("Dropping UDPTL packet"), 0);
  close(peer);
}

}  // namespace
}  // namespace vantrel
