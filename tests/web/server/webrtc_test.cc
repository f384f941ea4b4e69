// The WebRTC gateway on a loopback websocket connection: the SIP texts it
// posts to the engine for guest calls and the web phone, the line token,
// the refusal of header-breaking values, and the engine's answers passed
// back to the connection through the installed browser hook.
#include "web/server/webrtc.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "config/schema.h"
#include "crypto/digest.h"
#include "engine_control/browser_phone.h"
#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "foundation/json.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/sessions.h"
#include "web/server/websocket_commands.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

std::string const offer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                          "m=audio 40000 RTP/SAVPF 0\r\na=ice-ufrag:bu\r\na=ice-pwd:bp\r\n";

// The SIP texts posted to the engine since the last call, in order.
std::vector<std::string> posted_sip() {
  std::vector<std::string> out;
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
    std::string const text = s(t);
    size_t const open = text.find("<sns:Invite>");
    size_t const close = text.find("</sns:Invite>");
    if (open == std::string::npos || close == std::string::npos) continue;
    out.push_back(s(read_sip_text(str(text.substr(open + 12, close - open - 12)))));
  }
  return out;
}

std::string header(std::string const& sip, std::string const& name) {
  size_t const at = sip.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  size_t const start = at + 4 + name.size();
  return sip.substr(start, sip.find("\r\n", start) - start);
}

// Domain "a.example" with a guest trunk; domain "b.example" with a trunk
// of its own.
class gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_soap_queues();
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    trunk = testing_rows::make_trunk(a, "Sales line");
    tables::trunks.set(trunk, "uuid", "5bd3c61e-36b5-4bc4-8c6f-1e2b2a3b4c5d");
    other = testing_rows::make_trunk(b, "Other");
    tables::trunks.set(other, "uuid", "00000000-36b5-4bc4-8c6f-1e2b2a3b4c5d");
    token = s(md5_hex(str("5bd3c61e-36b5-4bc4-8c6f-1e2b2a3b4c5d")).leftstr(8));
    u100 = testing_rows::make_account(a, "100");
  }
  void TearDown() override { clear_soap_queues(); }

  std::string guest(std::string const& action, std::string const& extra,
                    std::string const& line = "") {
    return "{\"action\":\"" + action + "\",\"domain\":\"" + std::to_string(a) + "\",\"trunk\":\"" +
           std::to_string(trunk) + "\",\"line\":\"" + (line.empty() ? token : line) + "\"" + extra +
           "}";
  }
  std::string sdp_member() const {
    std::string escaped;
    for (char c : offer) escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return ",\"sdp\":{\"type\":\"offer\",\"sdp\":\"" + escaped + "\"}";
  }

  testing_web::web_env env;
  int a = 0, b = 0, trunk = 0, other = 0, u100 = 0;
  std::string token;
};

TEST_F(gateway, guest_invite) {
  testing_web::web_peer peer;
  peer.connection().kind = 4;
  process_websocket_command(peer.connection(), str(guest("web-sdp-packet", sdp_member())));
  std::vector<std::string> const sip = posted_sip();
  ASSERT_EQ(sip.size(), 1u);
  std::string const& invite = sip[0];
  std::string const port = std::to_string(peer.connection().connection.get_peer().port);
  EXPECT_EQ(invite.substr(0, invite.find("\r\n")), "INVITE sip:webrtc@a.example;line=" + token + " SIP/2.0");
  http_request const& c = peer.connection();
  std::string const call_id = s(c.webrtc_call_id);
  ASSERT_EQ(call_id.size(), 12u);
  EXPECT_EQ(call_id.substr(8), "@pbx");
  EXPECT_EQ(header(invite, "Via").substr(0, 24 + port.size()),
            "SIP/2.0/UDP 127.0.0.1:" + port + ";b");
  EXPECT_NE(header(invite, "Via").find(";rport;WRTC"), std::string::npos);
  EXPECT_EQ(header(invite, "Call-Type"), "WRTC");
  std::string const from = header(invite, "From");
  EXPECT_EQ(from.substr(0, from.find(";tag=")), "\"Internet Call\" <sip:webrtc@a.example>");
  EXPECT_EQ(from.size() - from.find(";tag=") - 5, 6u);
  EXPECT_EQ(header(invite, "To"), "\"Sales line\" <sip:webrtc@a.example>");
  EXPECT_EQ(header(invite, "Call-ID"), call_id);
  EXPECT_EQ(header(invite, "Local-Ice-Ufrag"), s(c.webrtc_ice_ufrag));
  EXPECT_EQ(c.webrtc_ice_ufrag.length(), 16);
  EXPECT_EQ(header(invite, "Local-Ice-Pwd"), s(c.webrtc_ice_pwd));
  EXPECT_EQ(c.webrtc_ice_pwd.length(), 24);
  EXPECT_EQ(header(invite, "CSeq"), "1 INVITE");
  EXPECT_EQ(header(invite, "User-Agent"), "Moxel WebRTC 1.0");
  EXPECT_EQ(header(invite, "Contact"), "<sip:127.0.0.1:" + port + ">");
  EXPECT_EQ(header(invite, "Content-Length"), std::to_string(offer.size()));
  EXPECT_EQ(invite.substr(invite.find("\r\n\r\n") + 4), offer);
  EXPECT_EQ(s(c.webrtc_browser_sdp), offer);

  // A second call on the connection: new Call-ID, tag, ICE values, branch.
  process_websocket_command(peer.connection(),
                            str(guest("web-sdp-packet", sdp_member() + ",\"from\":\"Eve Guest\"")));
  std::vector<std::string> const again = posted_sip();
  ASSERT_EQ(again.size(), 1u);
  for (char const* name : {"Call-ID", "From", "Via", "Local-Ice-Ufrag", "Local-Ice-Pwd"}) {
    EXPECT_NE(header(again[0], name), header(invite, name)) << name;
  }
  EXPECT_EQ(header(again[0], "From").substr(0, 35), "\"Eve Guest\" <sip:webrtc@a.example>;");

  // The trunk's destination, when set, replaces "webrtc" and the name.
  tables::trunks.set(trunk, "wrtc_dest_number", "40");
  tables::trunks.set(trunk, "wrtc_dest_name", "Front desk");
  process_websocket_command(peer.connection(), str(guest("web-sdp-packet", sdp_member())));
  std::vector<std::string> const dest = posted_sip();
  ASSERT_EQ(dest.size(), 1u);
  EXPECT_EQ(dest[0].substr(0, dest[0].find("\r\n")), "INVITE sip:40@a.example;line=" + token + " SIP/2.0");
  EXPECT_EQ(header(dest[0], "To"), "\"Front desk\" <sip:40@a.example>");
}

TEST_F(gateway, line_token_and_header_values) {
  std::string const upper = [&] {
    std::string t = token;
    for (char& ch : t) ch = static_cast<char>(toupper(ch));
    return t;
  }();
  std::string const trunk_b = std::to_string(other);
  struct {
    char const* what;
    std::string command;
    bool posted;
  } rows[] = {
      {"the token", guest("web-sdp-packet", sdp_member()), true},
      {"the token without its last digit", guest("web-sdp-packet", sdp_member(), token.substr(0, 7)),
       false},
      {"an upper-case token", guest("web-sdp-packet", sdp_member(), upper), upper == token},
      {"an empty line",
       "{\"action\":\"web-sdp-packet\",\"domain\":\"" + std::to_string(a) + "\",\"trunk\":\"" +
           std::to_string(trunk) + "\",\"line\":\"\"" + sdp_member() + "}",
       false},
      {"a trunk that does not exist",
       "{\"action\":\"web-sdp-packet\",\"domain\":\"" + std::to_string(a) + "\",\"trunk\":\"99\",\"line\":\"" +
           s(md5_hex(str()).leftstr(8)) + "\"" + sdp_member() + "}",
       false},
      {"the token with another domain",
       "{\"action\":\"web-sdp-packet\",\"domain\":\"" + std::to_string(b) + "\",\"trunk\":\"" +
           std::to_string(trunk) + "\",\"line\":\"" + token + "\"" + sdp_member() + "}",
       false},
      {"a trunk id as a number", "{\"action\":\"web-sdp-packet\",\"domain\":\"" + std::to_string(a) +
                                     "\",\"trunk\":" + std::to_string(trunk) + ",\"line\":\"" + token +
                                     "\"" + sdp_member() + "}",
       false},
      {"a caller name with a line break", guest("web-sdp-packet", sdp_member() + ",\"from\":\"x\\r\\nVia: y\""),
       false},
      {"a caller name with a quote", guest("web-sdp-packet", sdp_member() + ",\"from\":\"a\\\"b\""), false},
      {"a caller name with an angle bracket", guest("web-sdp-packet", sdp_member() + ",\"from\":\"<sip:x@y>\""),
       false},
      {"a destination with a line break", guest("web-sdp-packet", sdp_member() + ",\"to\":\"1\\n\""), false},
      {"a key with a line break", guest("web-info", ",\"dtmf\":\"5\\r\\nX: y\""), false},
      {"an empty key", guest("web-info", ",\"dtmf\":\"\""), false},
      {"a key", guest("web-info", ",\"dtmf\":\"5\""), true},
      {"web-endcall", guest("web-endcall", ""), true},
      {"web-endcall with a wrong token", guest("web-endcall", "", "00000000"), false},
  };
  for (auto const& r : rows) {
    testing_web::web_peer peer;
    peer.connection().kind = 4;
    process_websocket_command(peer.connection(), str(r.command));
    EXPECT_EQ(posted_sip().size(), r.posted ? 1u : 0u) << r.what;
  }
}

TEST_F(gateway, browser_on_ipv6_in_brackets) {
  tcp listener;
  if (!listener.open(0, 0, str(std::string(15, '\0') + "\x01")))
    GTEST_SKIP() << "no IPv6 loopback";
  sockaddr_in6 bound{};
  socklen_t len = sizeof bound;
  getsockname(listener.get_socket(), reinterpret_cast<sockaddr*>(&bound), &len);
  int const client = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bound.sin6_addr = in6addr_loopback;
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  testing_web::pause_ms(50);
  http_request& c = http_connections[4242];
  c.connection_id = 4242;
  accept_web_connection(c, listener);
  ASSERT_GE(c.connection.get_socket(), 0);
  c.kind = 4;
  process_websocket_command(c, str(guest("web-sdp-packet", sdp_member())));
  std::vector<std::string> const sip = posted_sip();
  ASSERT_EQ(sip.size(), 1u);
  std::string const port = std::to_string(c.connection.get_peer().port);
  EXPECT_EQ(header(sip[0], "Via").substr(0, 19 + port.size()), "SIP/2.0/UDP [::1]:" + port + ";");
  EXPECT_EQ(header(sip[0], "Contact"), "<sip:[::1]:" + port + ">");
  http_connections.erase(4242);
  close(client);
}

TEST_F(gateway, info_bye_and_answer_to_the_engine_bye) {
  testing_web::web_peer peer;
  http_request& c = peer.connection();
  c.kind = 4;
  c.webrtc_call_id = "abc@pbx";
  c.webrtc_from = "\"Internet Call\" <sip:webrtc@a.example>;tag=f1";
  c.webrtc_to = "<sip:webrtc@a.example>;tag=t1";
  tables::trunks.set(trunk, "reg_account", "guest");
  std::string const port = std::to_string(c.connection.get_peer().port);

  process_websocket_command(c, str(guest("web-info", ",\"dtmf\":\"5\"")));
  std::vector<std::string> sip = posted_sip();
  ASSERT_EQ(sip.size(), 1u);
  EXPECT_EQ(sip[0].substr(0, sip[0].find("\r\n")), "INFO sip:guest@a.example;line=" + token + " SIP/2.0");
  EXPECT_EQ(header(sip[0], "CSeq"), "6 INFO");
  EXPECT_EQ(header(sip[0], "From"), s(c.webrtc_from));
  EXPECT_EQ(header(sip[0], "To"), s(c.webrtc_to));
  EXPECT_EQ(header(sip[0], "Content-Type"), "application/dtmf-relay");
  EXPECT_EQ(header(sip[0], "Content-Length"), "26");
  EXPECT_EQ(sip[0].substr(sip[0].find("\r\n\r\n") + 4), "Signal= 5\r\nDuration= 160\r\n");

  process_websocket_command(c, str(guest("web-endcall", "")));
  sip = posted_sip();
  ASSERT_EQ(sip.size(), 1u);
  EXPECT_EQ(sip[0].substr(0, sip[0].find("\r\n")), "BYE sip:guest@a.example;line=" + token + " SIP/2.0");
  EXPECT_EQ(header(sip[0], "CSeq"), "4 BYE");
  EXPECT_EQ(header(sip[0], "Call-ID"), "abc@pbx");

  // The guest may not answer a BYE; the logged-in web phone does, with From
  // and To swapped and the fixed Via values.
  process_websocket_command(c, str("{\"action\":\"bye-response\"}"));
  EXPECT_TRUE(posted_sip().empty());
  str const id = new_session_id();
  sessions[id].type = session::user;
  sessions[id].variables[str("id")] = decimal(u100);
  sessions[id].variables[str("domain")] = decimal(a);
  c.session_id = id;
  process_websocket_command(c, str("{\"action\":\"bye-response\"}"));
  sip = posted_sip();
  ASSERT_EQ(sip.size(), 1u);
  EXPECT_EQ(sip[0].substr(0, sip[0].find("\r\n")), "SIP/2.0 200 Ok");
  EXPECT_EQ(header(sip[0], "Via"),
            "SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK-jtcoji4bivce;rport=47546;WRTC");
  EXPECT_EQ(header(sip[0], "From"), s(c.webrtc_to));
  EXPECT_EQ(header(sip[0], "To"), s(c.webrtc_from));
  EXPECT_EQ(header(sip[0], "CSeq"), "3 BYE");
}

TEST_F(gateway, web_phone_and_the_engine_answer) {
  testing_web::web_peer peer;
  http_request& c = peer.connection();
  c.kind = 4;
  str const id = new_session_id();
  sessions[id].type = session::user;
  sessions[id].variables[str("id")] = decimal(u100);
  sessions[id].variables[str("domain")] = decimal(a);
  c.session_id = id;
  process_websocket_command(c, str("{\"action\":\"sdp-packet\",\"to\":\"101\"" + sdp_member() + "}"));
  std::vector<std::string> const sip = posted_sip();
  ASSERT_EQ(sip.size(), 1u);
  EXPECT_EQ(sip[0].substr(0, sip[0].find("\r\n")), "INVITE 101@a.example SIP/2.0");
  EXPECT_EQ(header(sip[0], "To"), "101@a.example");
  std::string const from = header(sip[0], "From");
  EXPECT_EQ(from.substr(0, from.find(";tag=")), "100@a.example");

  // The engine's 200 for that Call-ID reaches this connection as the SDP
  // and the candidate; From and To are kept for the BYE.
  std::string const answer_sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 41000 RTP/AVP 0\r\na=sendrecv\r\n";
  std::string const ok = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bK-1\r\n"
                         "From: <sip:100@a.example>;tag=x1\r\nTo: <sip:101@a.example>;tag=y2\r\n"
                         "Call-ID: " + s(c.webrtc_call_id) + "\r\nCSeq: 1 INVITE\r\n"
                         "Content-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(answer_sdp.size()) + "\r\n\r\n" + answer_sdp;
  out_sip_response(str(ok));
  handle_soap_event(take_event_text());
  std::string const frames = peer.exchange("", 1500);
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0], '\x81');
  EXPECT_NE(frames.find("a=ice-ufrag:" + s(c.webrtc_ice_ufrag) + "\\r\\n"), std::string::npos) << frames;
  EXPECT_NE(frames.find("{\"candidate\":\"a=candidate:3410491555 1 udp 2113937161 127.0.0.1 41000 typ host "
                        "generation 0\\r\\n\"}"),
            std::string::npos)
      << frames;
  EXPECT_EQ(s(c.webrtc_from), "<sip:100@a.example>;tag=x1");
  EXPECT_EQ(s(c.webrtc_to), "<sip:101@a.example>;tag=y2");

  std::string const bye = "BYE sip:100@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:1;branch=z9hG4bK-2\r\n"
                          "From: <sip:101@a.example>;tag=y2\r\nTo: <sip:100@a.example>;tag=x1\r\n"
                          "Call-ID: " + s(c.webrtc_call_id) + "\r\nCSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n";
  out_sip_response(str(bye));
  handle_soap_event(take_event_text());
  EXPECT_EQ(peer.exchange("", 1500), "\x81\x0E{\"bye\":\"true\"}");
}

}  // namespace
}  // namespace vantrel
