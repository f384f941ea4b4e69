// Printed messages, with their address placeholders filled for IPv4 and
// IPv6 destinations, must decode cleanly in an independent SIP decoder:
// they are written as UDP packets into a capture file and read by tshark.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sip/message/sip_message.h"
#include "tests/fixtures/local_identity.h"
#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

uint16_t checksum_fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint32_t add_bytes(uint32_t sum, std::string const& bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sum += (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
  }
  if (bytes.size() & 1) sum += static_cast<unsigned char>(bytes.back()) << 8;
  return sum;
}

void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v & 0xff);
}

// One raw IP packet (IPv4 or IPv6 by the address length) carrying a UDP
// datagram from port 5060 to port 5060.
std::string ip_udp_packet(std::string const& src, std::string const& dst, std::string const& payload) {
  std::string udp;
  put16(udp, 5060);
  put16(udp, 5060);
  put16(udp, static_cast<unsigned>(8 + payload.size()));
  put16(udp, 0);
  udp += payload;
  std::string pseudo = src + dst;
  pseudo += std::string(1, '\0') + std::string(1, 17);
  uint32_t sum = add_bytes(0, pseudo) + static_cast<uint32_t>(udp.size());
  uint16_t c = checksum_fold(add_bytes(sum, udp));
  udp[6] = static_cast<char>(c >> 8);
  udp[7] = static_cast<char>(c & 0xff);
  std::string ip;
  if (src.size() == 4) {
    ip += '\x45';
    ip += '\0';
    put16(ip, static_cast<unsigned>(20 + udp.size()));
    put16(ip, 1);
    put16(ip, 0);
    ip += '\x40';
    ip += '\x11';
    put16(ip, 0);
    ip += src + dst;
    uint16_t hc = checksum_fold(add_bytes(0, ip));
    ip[10] = static_cast<char>(hc >> 8);
    ip[11] = static_cast<char>(hc & 0xff);
  } else {
    ip += '\x60';
    ip += std::string(3, '\0');
    put16(ip, static_cast<unsigned>(udp.size()));
    ip += '\x11';
    ip += '\x40';
    ip += src + dst;
  }
  return ip + udp;
}

void put32le(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// A capture file of raw IP packets (link type 101).
std::string pcap_file(std::vector<std::string> const& packets) {
  std::string f;
  put32le(f, 0xa1b2c3d4);
  f += '\x02';
  f += '\0';
  f += '\x04';
  f += '\0';
  put32le(f, 0);
  put32le(f, 0);
  put32le(f, 65535);
  put32le(f, 101);
  uint32_t t = 1700000000;
  for (std::string const& p : packets) {
    put32le(f, t++);
    put32le(f, 0);
    put32le(f, static_cast<uint32_t>(p.size()));
    put32le(f, static_cast<uint32_t>(p.size()));
    f += p;
  }
  return f;
}

std::string run(std::string const& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

std::vector<sip_message> sample_messages() {
  std::vector<sip_message> list;
  sip_message invite(str("INVITE"), from_to_spec(str("\"Alice\" <sip:100@example.com>;tag=abc")),
                     from_to_spec(str("<sip:200@example.com>")), str("call-1@example.com"), str(""));
  invite.cseq = 1;
  invite.uri.assign(str("sip:200@example.com"));
  invite.add_via(str("SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9hG4bK-1;rport"));
  invite.add_contact(str("<sip:100@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>"));
  invite.add_other_header(str("Supported"), str("replaces, 100rel"));
  sdp offer;
  offer.origin_address = str("{x-pre-adrs}");
  offer.connection_address = str("{x-pre-adrs}");
  m_line audio;
  audio.media = str("audio");
  audio.port = str("{x-pre-lport}");
  audio.protocol = str("RTP/AVP");
  audio.formats = {str("0"), str("8"), str("101")};
  audio.attributes = {str("a=rtpmap:101 telephone-event/8000"), str("a=sendrecv")};
  offer.media_lines.push_back(audio);
  invite.sdps.push_back(offer);
  invite.content_type = str("application/sdp");
  list.push_back(invite);

  sip_message ok(200, str("Ok"), invite);
  ok.to.set_tag(str("xyz"));
  ok.add_contact(str("<sip:200@{x-pre-adr}:{x-pre-port}>"));
  ok.sdps.push_back(offer);
  ok.content_type = str("application/sdp");
  list.push_back(ok);

  sip_message notify(str("NOTIFY"), from_to_spec(str("<sip:100@example.com>;tag=n1")),
                     from_to_spec(str("<sip:100@example.com>;tag=n2")), str("sub-1"), str(""));
  notify.cseq = 2;
  notify.uri.assign(str("sip:100@10.0.0.5"));
  notify.add_via(str("SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9hG4bK-2"));
  notify.add_other_header(str("Event"), str("message-summary"));
  notify.add_other_header(str("Subscription-State"), str("active;expires=3600"));
  notify.content_type = str("application/simple-message-summary");
  notify.bodies.push_back(str("Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n"));
  list.push_back(notify);
  return list;
}

TEST(sip_tshark, printed_messages_decode_cleanly) {
  if (run("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed";
  char dir_template[] = "/tmp/sip_tshark_XXXXXX";
  char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  std::string path = std::string(dir) + "/messages.pcap";

  std::string const v4_local("\x7f\0\0\x01", 4);
  std::string const v4_peer("\x7f\0\0\x02", 4);
  std::string const v6_local(std::string(15, '\0') + '\x01');
  std::vector<std::string> packets;
  for (sip_message const& m : sample_messages()) {
    str v4 = sip_message::serialize(m, str(v4_peer.data(), 4), transport_type(transport_type::udp), 40000);
    str v6 = sip_message::serialize(m, str(v6_local.data(), 16), transport_type(transport_type::udp), 40002);
    for (str const& text : {v4, v6}) ASSERT_EQ(text.find(str("{x-pre-")), -1) << text.view();
    packets.push_back(ip_udp_packet(v4_local, v4_peer, std::string(v4.view())));
    packets.push_back(ip_udp_packet(v6_local, v6_local, std::string(v6.view())));
  }
  {
    std::ofstream out(path, std::ios::binary);
    std::string file = pcap_file(packets);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }

  // Every packet is SIP, none malformed or flagged as an error.
  std::string base = "timeout 120 tshark -n -r " + path + " -d udp.port==5060,sip";
  std::string fields =
      run(base + " -T fields -E separator='|' -e sip.Method -e sip.Status-Code -e sip.Call-ID "
                 "-e sdp.connection_info -e sip.Content-Length 2>/dev/null");
  EXPECT_NE(fields.find("INVITE||call-1@example.com|IN IP4 127.0.0.1|"), std::string::npos) << fields;
  EXPECT_NE(fields.find("INVITE||call-1@example.com|IN IP6 ::1|"), std::string::npos) << fields;
  EXPECT_NE(fields.find("|200|call-1@example.com|IN IP4 127.0.0.1|"), std::string::npos) << fields;
  EXPECT_NE(fields.find("NOTIFY||sub-1||"), std::string::npos) << fields;
  int lines = 0;
  for (char c : fields) lines += c == '\n';
  EXPECT_EQ(lines, 6);
  std::string problems = run(base + " -Y '_ws.malformed || _ws.expert.severity >= warning' 2>/dev/null");
  EXPECT_EQ(problems, "") << problems;
  std::string verbose = run(base + " -V 2>/dev/null");
  EXPECT_NE(verbose.find("Via: SIP/2.0/udp [::1]:5060;branch=z9hG4bK-1;rport"), std::string::npos);
  EXPECT_NE(verbose.find("Contact: <sip:100@127.0.0.1:5060;transport=udp>"), std::string::npos);
  EXPECT_NE(verbose.find("Media Port: 40000"), std::string::npos);

  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace vantrel
