// Browser-phone signalling on recorded websocket connections: the SDP
// answer adapted for WebRTC with its candidate, the end of a call, and what
// the browser does not see.
#include "engine_control/browser_phone.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "foundation/address.h"
#include "foundation/json.h"
#include "net/interfaces.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/fixtures/browser_connections.h"

namespace vantrel {
namespace {

using testing_soap::s;

struct browser_scope {
  browser_scope() {
    clear_soap_queues();
    testing_browser::install();
    testing_browser::connections().clear();
    testing_browser::frames().clear();
    // Two websockets of one call, one of another call, one plain page.
    testing_browser::connections()[3] = {connection_kind_websocket, "call-1@h", "uf", "pw", "", ""};
    testing_browser::connections()[5] = {connection_kind_websocket, "call-1@h", "uf2", "pw2", "", ""};
    testing_browser::connections()[7] = {connection_kind_websocket, "call-2@h", "x", "y", "", ""};
    testing_browser::connections()[9] = {1, "call-1@h", "z", "z", "", ""};
  }
  ~browser_scope() {
    testing_browser::connections().clear();
    testing_browser::frames().clear();
    browser_hook.reset();
    clear_soap_queues();
  }
};

str const answer_sdp(
    "v=0\r\no=- 1 1 IN IP4 203.0.113.5\r\ns=-\r\nc=IN IP4 203.0.113.5\r\nt=0 0\r\n"
    "m=audio 40000 RTP/SAVPF 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtcp-xr:rcvr-rtt=all voip-metrics\r\n"
    "a=sendrecv\r\n");

str sip_text(char const* first_line, char const* call_id, str const& body, bool length = true) {
  str t = str(first_line) + "\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK-1\r\n"
          "From: \"A & B\" <sip:100@example.com>;tag=1\r\nTo: <sip:200@example.com>;tag=2\r\n"
          "Call-ID: " + call_id + "\r\nCSeq: 1 INVITE\r\n";
  if (!body.empty()) t += "Content-Type: application/sdp\r\n";
  if (length) t += str("Content-Length: ") + str(body.length(), 0) + "\r\n";
  return t + "\r\n" + body;
}

// The engine's event through the protocol to the control side's reader.
void deliver(str const& text) {
  out_sip_response(text);
  handle_soap_event(take_event_text());
}

std::string python_json_errors(std::vector<str> const& texts) {
  char name[] = "/tmp/vantrel_json_XXXXXX";
  int const fd = mkstemp(name);
  if (fd < 0) return "no file";
  FILE* f = fdopen(fd, "wb");
  for (str const& t : texts) fprintf(f, "%s\n", t.c_str());
  fclose(f);
  std::string const cmd = std::string("python3 -c 'import json,sys\nfor l in open(sys.argv[1]): "
                                      "json.loads(l)' ") + name + " 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0 && out.empty()) out = "python3 failed";
  }
  remove(name);
  return out;
}

TEST(engine_control_browser, sdp_answer_and_candidate) {
  browser_scope scope;
  deliver(sip_text("SIP/2.0 200 OK", "call-1@h", answer_sdp));
  auto const& frames = testing_browser::frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].first, 3);
  EXPECT_EQ(frames[1].first, 3);
  EXPECT_EQ(frames[2].first, 5);
  EXPECT_EQ(frames[3].first, 5);
  EXPECT_EQ(frames[0].second, frames[2].second);
  std::vector<str> texts;
  for (auto const& f : frames) texts.push_back(f.second);
  EXPECT_EQ(python_json_errors(texts), "");

  // The last matching connection's ICE values go into the one text.
  std::string const want_sdp =
      "v=0\r\no=- 1 1 IN IP4 203.0.113.5\r\ns=-\r\nc=IN IP4 203.0.113.5\r\nt=0 0\r\n"
      "m=audio 40000 RTP/SAVPF 0 101\r\na=rtpmap:0 PCMU/8000\r\nb=RS:0\r\nb=RR:0\r\n"
      "a=group:BUNDLE audio\r\na=rtcp-mux\r\na=ice-ufrag:uf2\r\na=ice-pwd:pw2\r\na=sendrecv\r\n";
  json const sdp(frames[0].second);
  EXPECT_EQ(s(sdp.get_member_string("sdp")), want_sdp);
  json const candidate(frames[1].second);
  EXPECT_EQ(s(candidate.get_member_string("candidate")),
            "a=candidate:3410491555 1 udp 2113937161 203.0.113.5 40000 typ host generation 0\r\n");
  EXPECT_EQ(s(testing_browser::connections()[3].from), "\"A & B\" <sip:100@example.com>;tag=1");
  EXPECT_EQ(s(testing_browser::connections()[5].to), "<sip:200@example.com>;tag=2");
  EXPECT_TRUE(testing_browser::connections()[7].from.empty());
}

TEST(engine_control_browser, bye_and_silent_messages) {
  browser_scope scope;
  // A BYE ends the handling at its first connection, body or not.
  deliver(sip_text("BYE sip:100@192.0.2.10 SIP/2.0", "call-1@h", answer_sdp));
  ASSERT_EQ(testing_browser::frames().size(), 1u);
  EXPECT_EQ(testing_browser::frames()[0].first, 3);
  EXPECT_EQ(s(testing_browser::frames()[0].second), "{\"bye\":\"true\"}");

  struct row {
    char const* what;
    str text;
  } const rows[] = {
      {"180", sip_text("SIP/2.0 180 Ringing", "call-1@h", str())},
      {"180 with SDP", sip_text("SIP/2.0 180 Ringing", "call-1@h", answer_sdp)},
      {"200 without SDP", sip_text("SIP/2.0 200 OK", "call-1@h", str())},
      {"no Content-Length", sip_text("SIP/2.0 200 OK", "call-1@h", answer_sdp, false)},
      {"other call", sip_text("SIP/2.0 200 OK", "call-9@h", answer_sdp)},
      {"INFO request", sip_text("INFO sip:100@192.0.2.10 SIP/2.0", "call-1@h", answer_sdp)},
      {"486", sip_text("SIP/2.0 486 Busy Here", "call-1@h", answer_sdp)},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    testing_browser::frames().clear();
    deliver(r.text);
    EXPECT_TRUE(testing_browser::frames().empty());
  }
  // A 183 with SDP is passed on like a 200.
  testing_browser::frames().clear();
  deliver(sip_text("SIP/2.0 183 Session Progress", "call-2@h", answer_sdp));
  EXPECT_EQ(testing_browser::frames().size(), 2u);
}

TEST(engine_control_browser, sip_texts_are_escaped_in_both_directions) {
  browser_scope scope;
  testing_soap::recording_readers readers;
  str const text = sip_text("INVITE sip:200@example.com SIP/2.0", "c<&>@h",
                            str("v=0\r\n</sns:Invite><sns:Reset/>\r\n"));
  post_invite(text);
  out_sip_response(text);
  str const request = take_request_text();
  str const event = take_event_text();
  EXPECT_EQ(testing_soap::xmllint_errors({request, event}), "");
  (void)handle_soap_request(request);
  handle_soap_event(event);
  ASSERT_EQ(readers.log.size(), 2u);
  EXPECT_EQ(readers.log[0].name, "Invite");
  EXPECT_EQ(readers.log[1].name, "SipResponse");
  EXPECT_EQ(s(read_sip_text(readers.log[0].content)), s(text));
  EXPECT_EQ(s(read_sip_text(readers.log[1].content)), s(text));
}

TEST(engine_control_browser, serialize_destination) {
  // With a route: the outside address; without one (a namespace with only
  // lo): an interface address, else loopback. Never an empty address.
  str const d = browser_serialize_destination();
  ASSERT_EQ(d.length(), 4);
  str const outside = parse_ip_adr(browser_outside_address);
  if (get_ip_adr(outside).empty()) {
    EXPECT_NE(d, outside);
  } else {
    EXPECT_EQ(d, outside);
  }
}

}  // namespace
}  // namespace vantrel
