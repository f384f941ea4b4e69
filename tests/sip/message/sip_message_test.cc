#include "sip/message/sip_message.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "sip/message/hooks.h"
#include "sip/message/media_bind.h"
#include "tests/fixtures/local_identity.h"
#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

// Builds a message text from lines; "\n" becomes CR LF and the
// Content-Length placeholder "@LEN@" gets the length of the body.
str wire(std::string const& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out += c;
  }
  size_t at = out.find("@LEN@");
  if (at != std::string::npos) out.replace(at, 5, std::to_string(out.size() - out.find("\r\n\r\n") - 4));
  return str(std::string_view(out));
}

str const ipv4_peer("\x7f\x00\x00\x01", 4);
str const ipv6_peer("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16);

str print(sip_message const& m, str const& dest = ipv4_peer, int transport = transport_type::udp, int port = 0) {
  return sip_message::serialize(m, dest, transport_type(transport), port);
}

TEST(sip_message_parse, start_lines) {
  struct row {
    char const* text;
    int is_request;
    char const* method;
    int code;
    char const* reason;
    char const* uri;
    char const* version;
  } const rows[] = {
      {"SIP/2.0 486 Busy Here\r\n\r\n", 0, "SIP/2.0", 486, "Busy Here", "", ""},
      {"SIP/2.0 200  \t OK  then\r\n", 0, "SIP/2.0", 200, "OK  then", "", ""},
      {"SIP/2.0 100 \r\n", 0, "SIP/2.0", 100, "", "", ""},
      {"SIP/2.0 4294967301 Big\r\n", 0, "SIP/2.0", 2147483647, "Big", "", ""},
      {"sip/2.0 200 OK\r\n", 1, "sip/2.0", 0, "", "200", "OK"},
      {"INVITE  sip:a@b   SIP/2.0 extra\r\n", 1, "INVITE", 0, "", "sip:a@b", "SIP/2.0"},
      {"OPTIONS\r\n", 1, "OPTIONS", 0, "", "", ""},
      {"SIP/2.0\n", 0, "SIP/2.0", 0, "", "", ""},
  };
  for (auto const& r : rows) {
    sip_message m{str(r.text)};
    EXPECT_EQ(m.is_request, r.is_request) << r.text;
    EXPECT_EQ(m.method, str(r.method)) << r.text;
    EXPECT_EQ(m.code, r.code) << r.text;
    EXPECT_EQ(m.reason, str(r.reason)) << r.text;
    EXPECT_EQ(m.uri.serialize(), str(r.uri)) << r.text;
    EXPECT_EQ(m.version, str(r.version)) << r.text;
  }
  sip_message empty_text{str("")};
  EXPECT_EQ(empty_text.empty(), 1);
  EXPECT_EQ(empty_text.max_forwards, 70);
}

TEST(sip_message_parse, headers) {
  sip_message m{wire(
      "OPTIONS sip:x SIP/2.0\n"
      "Subject: first\n"
      "\tsecond\n"
      "  \t\n"
      "call-id: abc@h\n"
      "k: replaces\n"
      "Route: <sip:r1;lr>\n"
      "Route: <sip:r2;lr>, \"x,y\" <sip:r3;lr;a=\",\">\n"
      "A: 1\n"
      "B: 2\n"
      "E: 3\n"
      "CSeq:   17   OPTIONS  \n"
      "Max-Forwards: 5\n"
      "Max-Forwards: 6\n"
      "path: <sip:p1>\n"
      "no colon here\n"
      ": empty name\n"
      "Via:: SIP/2.0/UDP h\n"
      "Content-Length: 0\n"
      "\n"
      "garbage after the empty line")};
  EXPECT_EQ(m.get_other_header(str("subject"), str()), str("first second"));
  EXPECT_EQ(m.call_id, str("abc@h"));
  EXPECT_EQ(m.get_other_header(str("Supported"), str()), str(""));
  EXPECT_EQ(m.get_other_header(str("k"), str()), str("replaces"));
  ASSERT_EQ(m.routes.size(), 3u);
  EXPECT_EQ(m.routes[2].display_name(), str("x,y"));
  EXPECT_EQ(m.routes[2].addr_spec().get_parameter(str("a")), str("\",\""));
  EXPECT_EQ(m.cseq, 17u);
  EXPECT_EQ(m.cseq_method, str("OPTIONS"));
  EXPECT_EQ(m.max_forwards, 6);
  EXPECT_EQ(m.paths.size(), 1u);
  ASSERT_EQ(m.vias.size(), 1u);
  EXPECT_EQ(m.vias[0], str("SIP/2.0/UDP h"));
  // Other headers come out in the reverse of their text order.
  ASSERT_EQ(m.headers.size(), 6u);
  EXPECT_EQ(m.headers[0].name, str("no colon here"));
  EXPECT_EQ(m.headers[1].name, str("E"));
  EXPECT_EQ(m.headers[3].name, str("A"));
  EXPECT_EQ(m.headers[4].name, str("k"));
  EXPECT_EQ(m.headers[5].name, str("Subject"));
  // One added later stands before them, and a text parsed over the fields
  // puts its own before those kept, in the same reverse order.
  m.add_header(str("X-Later"), str("4"));
  m.add_header(str("CSeq"), str("18 OPTIONS"));
  ASSERT_EQ(m.headers.size(), 7u);
  EXPECT_EQ(m.headers[0].name, str("X-Later"));
  EXPECT_EQ(m.headers[1].name, str("no colon here"));
  EXPECT_EQ(m.cseq, 18u);
  m.text = str("OPTIONS sip:x SIP/2.0\r\nX-G: 5\r\nX-H: 6\r\n\r\n");
  m.parse();
  ASSERT_EQ(m.headers.size(), 9u);
  EXPECT_EQ(m.headers[0].name, str("X-H"));
  EXPECT_EQ(m.headers[1].name, str("X-G"));
  EXPECT_EQ(m.headers[2].name, str("X-Later"));
  EXPECT_EQ(m.headers[8].name, str("Subject"));
  EXPECT_TRUE(m.bodies.empty());
  EXPECT_TRUE(m.sdps.empty());
}

TEST(sip_message_parse, body_length_rules) {
  struct row {
    char const* text;
    size_t bodies;
    char const* body;
  } const rows[] = {
      {"MESSAGE sip:x SIP/2.0\r\nl: 0\r\n\r\nhello", 0, ""},
      {"MESSAGE sip:x SIP/2.0\r\n\r\nhello", 0, ""},
      {"MESSAGE sip:x SIP/2.0\r\nContent-Length: 3\r\n\r\nhello", 1, "hel"},
      {"MESSAGE sip:x SIP/2.0\r\nl: 3\r\nContent-Length: 9999\r\n\r\nhello", 1, "hello"},
      {"MESSAGE sip:x SIP/2.0\r\nContent-Length: -999\r\n\r\nhello", 0, ""},
      {"MESSAGE sip:x SIP/2.0\r\nContent-Length: 99999999999999999999\r\n\r\nhi", 1, "hi"},
      {"MESSAGE sip:x SIP/2.0\r\nContent-Length: 4", 1, ""},
      {"MESSAGE sip:x SIP/2.0\nContent-Length: 2\n\nab\r\n", 1, "ab"},
      // A folded length is read from the joined line.
      {"MESSAGE sip:x SIP/2.0\r\nContent-Length:\r\n 3\r\n\r\nhello", 1, "hel"},
  };
  for (auto const& r : rows) {
    sip_message m{str(r.text)};
    ASSERT_EQ(m.bodies.size(), r.bodies) << r.text;
    if (r.bodies) {
      EXPECT_EQ(m.bodies[0], str(r.body)) << r.text;
    }
  }
}

TEST(sip_message_parse, multipart_bodies) {
  sip_message m{wire(
      "MESSAGE sip:x SIP/2.0\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\n"
      "Content-Length: @LEN@\n"
      "\n"
      "preamble\n"
      "--b1\n"
      "content-type: text/x-ignored\n"
      "Content-Type: application/sdp\n"
      "\n"
      "v=0\n"
      "m=audio 4000 RTP/AVP 0\n"
      "--b1\n"
      "Content-Type: text/plain\n"
      "\n"
      "hello\n"
      "--b1\n"
      "\n"
      "untyped\n"
      "--b1--\n"
      "epilogue\n")};
  ASSERT_EQ(m.sdps.size(), 1u);
  EXPECT_EQ(m.sdps[0].media_lines.size(), 1u);
  // The preamble is a part of its own; a part without Content-Type is typed
  // like the one before it.
  ASSERT_EQ(m.bodies.size(), 3u);
  EXPECT_EQ(m.bodies[0], str("preamble\r\n"));
  EXPECT_EQ(m.bodies[1], str("hello\r\n"));
  EXPECT_EQ(m.bodies[2], str("\r\nuntyped\r\n"));
  EXPECT_EQ(m.content_type, str("text/plain"));
  // Printed, the framing is gone: the SDP text first, then the other parts,
  // under the Content-Type of the last typed part.
  str printed = print(m);
  str body = printed.midstr(printed.find(str("\r\n\r\n")) + 4);
  EXPECT_EQ(body, str("v=0\r\no=   IN IP4 \r\ns=\r\nc=IN IP4 \r\nt=\r\nm=audio 4000 RTP/AVP 0\r\n"
                      "preamble\r\nhello\r\n\r\nuntyped\r\n"));
  EXPECT_NE(printed.find(str("Content-Type: text/plain\r\nContent-Length: 90\r\n\r\n")), -1);

  // A boundary that never closes: the unclosed tail is dropped; a part that
  // claims more than the text holds cannot make the reader run past it.
  sip_message open{wire(
      "MESSAGE sip:x SIP/2.0\nContent-Type: multipart/mixed;boundary=zz\nContent-Length: 500\n\n"
      "--zz\nContent-Type: text/plain\n\nfirst\n--zz\nContent-Type: text/plain\n\nsecond")};
  ASSERT_EQ(open.bodies.size(), 1u);
  EXPECT_EQ(open.bodies[0], str("first\r\n"));
}

TEST(sip_message_model, constructors_and_state) {
  sip_message request(str("INVITE"), from_to_spec(str("<sip:a@h>;tag=1")), from_to_spec(str("<sip:b@h>")),
                      str("cid"), str(""));
  EXPECT_EQ(request.is_request, 1);
  EXPECT_EQ(request.cseq_method, str("INVITE"));
  EXPECT_EQ(request.cseq, 0u);
  EXPECT_EQ(request.empty(), 0);
  request.add_via(str("SIP/2.0/UDP h1;branch=z9hG4bK1, SIP/2.0/UDP h2"));
  request.add_record_route(str("<sip:rr;lr>"));
  request.add_path(str("<sip:path;lr>"));
  request.add_contact(str("<sip:a@10.0.0.1>"));
  request.add_other_header(str("Supported"), str("100rel"));
  request.socket = str("udp:0");
  request.port_index = 7;
  request.domain = 3;
  request.auth_attempts = 2;
  request.address = ip_port(ipv4_peer, 5060);

  sip_message response(486, str("Busy Here"), request);
  EXPECT_EQ(response.is_request, 0);
  EXPECT_EQ(response.method, str("SIP/2.0"));
  EXPECT_EQ(response.max_forwards, 0);
  EXPECT_EQ(response.vias.size(), 2u);
  EXPECT_EQ(response.record_routes.size(), 1u);
  EXPECT_EQ(response.paths.size(), 1u);
  EXPECT_TRUE(response.contacts.empty());
  EXPECT_TRUE(response.headers.empty());
  EXPECT_EQ(response.auth_attempts, 0);
  EXPECT_EQ(response.port_index, 7);
  EXPECT_EQ(response.domain, 3);
  EXPECT_EQ(response.socket, str("udp:0"));
  EXPECT_TRUE(response.address.empty());
  EXPECT_EQ(response.to.serialize(), str("<sip:b@h>"));
  EXPECT_EQ(print(response).find(str("Max-Forwards")), -1);

  sip_message blank;
  EXPECT_EQ(blank.empty(), 1);
  sip_message no_method(str(""), from_to_spec(), from_to_spec(), str(""), str(""));
  EXPECT_EQ(no_method.empty(), 1);

  request.max_forwards = 12;
  request.clear();
  EXPECT_EQ(request.is_request, 1);
  EXPECT_EQ(request.max_forwards, 12);
  EXPECT_EQ(request.port_index, 7);
  EXPECT_EQ(request.socket, str("udp:0"));
  EXPECT_TRUE(request.vias.empty());
  EXPECT_TRUE(request.headers.empty());
  EXPECT_EQ(request.method, str(""));
}

TEST(sip_message_model, list_headers) {
  sip_message m;
  m.add_via(str("SIP/2.0/UDP a, SIP/2.0/UDP b;x=\"1,2\""));
  EXPECT_EQ(m.vias.size(), 2u);
  EXPECT_EQ(m.vias[1], str("SIP/2.0/UDP b;x=\"1,2\""));
  m.add_via(str("SIP/2.0/UDP c,  ,SIP/2.0/UDP d"));
  EXPECT_EQ(m.vias.size(), 3u);
  m.add_contact(str("\"Smith, J\" <sip:j@h>, <sip:k@h;p=\"a,b\">"));
  ASSERT_EQ(m.contacts.size(), 2u);
  EXPECT_EQ(m.contacts[0].display_name(), str("Smith, J"));
  m.add_contact(str(" , ,"));
  EXPECT_EQ(m.contacts.size(), 2u);

  m.add_other_header(str("X-A"), str("1"));
  m.add_other_header(str("x-a"), str("2"));
  m.add_other_header(str("X-B"), str("3"));
  m.set_other_header(str("X-A"), str("9"));
  ASSERT_EQ(m.headers.size(), 2u);
  EXPECT_EQ(m.headers.back().name, str("X-A"));
  EXPECT_EQ(m.headers.back().value, str("9"));
  m.add_other_header(str("Supported"), str("k"), str("a"));
  m.add_other_header(str("k"), str("b"));
  EXPECT_EQ(m.get_other_headers(str("Supported"), str("k"), 0, ',').size(), 2u);
  EXPECT_EQ(m.find_other_headers(str("supported"), str("K")).size(), 2u);
  m.set_other_headers(str("Supported"), str("k"), {str("x"), str("y"), str("z")});
  EXPECT_EQ(m.get_other_headers(str("Supported"), str(""), 0, ',').size(), 3u);
  m.remove_other_header(str("SUPPORTED"), str(""));
  EXPECT_EQ(m.get_other_header(str("Supported"), str("")), str(""));
}

TEST(sip_message_model, header_access_by_name) {
  sip_message m{wire(
      "NOTIFY sip:x SIP/2.0\n"
      "Via: SIP/2.0/UDP a;branch=1\n"
      "From: <sip:f@h>;tag=f\n"
      "To: <sip:t@h>\n"
      "Call-ID: cid\n"
      "CSeq: 4 NOTIFY\n"
      "Contact: <sip:c1@h>, sip:c2@h;expires=5\n"
      "Path: <sip:p@h;lr>\n"
      "Allow: INVITE, ACK,,BYE\n"
      "Authorization: Digest username=\"a\", realm=\"r\"\n"
      "Expires: 60\n"
      "Content-Length: 0\n\n")};
  EXPECT_EQ(m.get_header(str("f")), str("<sip:f@h>;tag=f"));
  EXPECT_EQ(m.get_header(str("call-id")), str("cid"));
  EXPECT_EQ(m.get_header(str("CSEQ")), str("4 NOTIFY"));
  EXPECT_EQ(m.get_header(str("Max-Forwards")), str("70"));
  EXPECT_EQ(m.get_header(str("Contact")), str(""));
  EXPECT_EQ(m.get_header(str("Path")), str(""));
  EXPECT_EQ(m.get_header(str("Expires")), str("60"));
  std::vector<str> contacts = m.get_header_values(str("m"));
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0], str("sip:c1@h"));
  EXPECT_EQ(contacts[1], str("sip:c2@h"));
  EXPECT_EQ(m.get_header_values(str("path")).size(), 1u);
  EXPECT_EQ(m.get_header_values(str("Content-Length")).size(), 1u);
  std::vector<str> allow = m.get_header_values(str("Allow"));
  ASSERT_EQ(allow.size(), 3u);
  EXPECT_EQ(allow[1], str(" ACK"));
  EXPECT_EQ(m.get_header_values(str("Authorization")).size(), 1u);
}

TEST(sip_message_model, transaction_matching) {
  str const invite(wire(
      "INVITE sip:b@h SIP/2.0\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\nFrom: <sip:a@h>;tag=1\nTo: <sip:b@h>\n"
      "Call-ID: c\nCSeq: 1 INVITE\nContent-Length: 0\n\n"));
  sip_message a{invite};
  sip_message b{invite};
  EXPECT_EQ(a.matches(b), 1);
  b.uri.assign(str("sip:B@h"));
  EXPECT_EQ(a.matches(b), 0);

  str const ok(wire(
      "SIP/2.0 200 OK\nVia: SIP/2.0/UDP a;branch=z9hG4bK1\nFrom: <sip:a@h>;tag=1\nTo: <sip:b@h>;tag=2\n"
      "Call-ID: c\nCSeq: 1 INVITE\nRSeq: 1\nContent-Length: 0\n\n"));
  sip_message r1{ok};
  sip_message r2{ok};
  EXPECT_EQ(r1.matches(r2), 1);
  EXPECT_EQ(r1.matches(a), 0);
  r2.vias[0] = str("SIP/2.0/UDP a;branch=z9hG4bK2");
  EXPECT_EQ(r1.matches(r2), 0);
  r2.vias[0] = r1.vias[0];
  r2.set_other_header(str("RSeq"), str("2"));
  EXPECT_EQ(r1.matches(r2), 0);
  r1.vias.clear();
  r2.vias.clear();
  r2.set_other_header(str("RSeq"), str("1"));
  EXPECT_EQ(r1.matches(r2), 0);  // without Via nothing matches
}

// ---- printing ----------------------------------------------------------------

str const invite_text = wire(
    "INVITE sip:bob@192.168.1.20:5060;transport=udp SIP/2.0\n"
    "Via: SIP/2.0/UDP 192.168.1.10:5060;branch=z9hG4bK776asdhds;rport\n"
    "Max-Forwards: 70\n"
    "To: Bob <sip:bob@example.com>\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\n"
    "CSeq: 314159 INVITE\n"
    "Contact: <sip:alice@192.168.1.10:5060;transport=udp>\n"
    "Allow: INVITE, ACK, CANCEL, BYE\n"
    "User-Agent: Phone/1.0\n"
    "Supported: replaces, 100rel\n"
    "Content-Type: application/sdp\n"
    "Content-Length: @LEN@\n"
    "\n"
    "v=0\n"
    "o=alice 2890844526 2890844526 IN IP4 192.168.1.10\n"
    "s=-\n"
    "c=IN IP4 192.168.1.10\n"
    "t=0 0\n"
    "m=audio 49170 RTP/AVP 0 8 101\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-15\n"
    "a=sendrecv\n");

TEST(sip_message_print, invite_round_trip) {
  sip_message m{invite_text};
  EXPECT_EQ(print(m), wire(
      "INVITE sip:bob@192.168.1.20:5060;transport=udp SIP/2.0\n"
      "Via: SIP/2.0/UDP 192.168.1.10:5060;branch=z9hG4bK776asdhds;rport\n"
      "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
      "To: Bob <sip:bob@example.com>\n"
      "Call-ID: a84b4c76e66710@pc33.example.com\n"
      "CSeq: 314159 INVITE\n"
      "Max-Forwards: 70\n"
      "Contact: <sip:alice@192.168.1.10:5060;transport=udp>\n"
      "Supported: replaces, 100rel\n"
      "User-Agent: Phone/1.0\n"
      "Allow: INVITE, ACK, CANCEL, BYE\n"
      "Content-Type: application/sdp\n"
      "Content-Length: @LEN@\n"
      "\n"
      "v=0\n"
      "o=alice 2890844526 2890844526 IN IP4 192.168.1.10\n"
      "s=-\n"
      "c=IN IP4 192.168.1.10\n"
      "t=0 0\n"
      "m=audio 49170 RTP/AVP 0 8 101\n"
      "a=rtpmap:0 PCMU/8000\n"
      "a=rtpmap:101 telephone-event/8000\n"
      "a=fmtp:101 0-15\n"));
  // Printing does not change the message: a second print is the same.
  EXPECT_EQ(print(m), print(m));
}

TEST(sip_message_print, register_notify_and_response) {
  sip_message reg{wire(
      "REGISTER sip:example.com SIP/2.0\n"
      "Via: SIP/2.0/TCP 10.0.0.5:49152;branch=z9hG4bKnashds7\n"
      "Max-Forwards: 70\n"
      "To: <sip:100@example.com>\n"
      "From: <sip:100@example.com>;tag=456248\n"
      "Call-ID: 843817637684230@998sdasdh09\n"
      "CSeq: 1826 REGISTER\n"
      "Contact: <sip:100@10.0.0.5:49152;transport=tcp>;+sip.instance=\"<urn:uuid:0000-1000>\";reg-id=1;ob\n"
      "Expires: 7200\n"
      "Content-Length: 0\n\n")};
  EXPECT_EQ(print(reg, ipv4_peer, transport_type::tcp), wire(
      "REGISTER sip:example.com SIP/2.0\n"
      "Via: SIP/2.0/TCP 10.0.0.5:49152;branch=z9hG4bKnashds7\n"
      "From: <sip:100@example.com>;tag=456248\n"
      "To: <sip:100@example.com>\n"
      "Call-ID: 843817637684230@998sdasdh09\n"
      "CSeq: 1826 REGISTER\n"
      "Max-Forwards: 70\n"
      "Contact: <sip:100@10.0.0.5:49152;transport=tcp>;+sip.instance=\"<urn:uuid:0000-1000>\";reg-id=1;ob\n"
      "Expires: 7200\n"
      "Content-Length: 0\n\n"));

  std::string const notify_head(
      "NOTIFY sip:100@10.0.0.5:49152 SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKn1\n"
      "From: <sip:100@example.com>;tag=x\n"
      "To: <sip:100@example.com>;tag=y\n"
      "Call-ID: n1\n"
      "CSeq: 2 NOTIFY\n"
      "Max-Forwards: 70\n"
      "Subscription-State: active;expires=3600\n"
      "Event: message-summary\n"
      "Content-Type: application/simple-message-summary\n"
      "Content-Length: @LEN@\n\n"
      "Messages-Waiting: yes\n"
      "Voice-Message: 2/8 (0/2)\n");
  sip_message notify{wire(notify_head)};
  ASSERT_EQ(notify.bodies.size(), 1u);
  // The two other headers print in reverse: printing twice restores the order.
  sip_message again{print(notify)};
  EXPECT_EQ(print(again), wire(notify_head));

  sip_message ok{wire(
      "SIP/2.0 200 OK\n"
      "Via: SIP/2.0/UDP 192.168.1.10:5060;branch=z9hG4bK776asdhds;rport=5060;received=192.168.1.10\n"
      "Record-Route: <sip:proxy.example.com;lr>\n"
      "To: Bob <sip:bob@example.com>;tag=a6c85cf\n"
      "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
      "Call-ID: a84b4c76e66710@pc33.example.com\n"
      "CSeq: 314159 INVITE\n"
      "Contact: <sip:bob@192.168.1.20>\n"
      "Content-Type: application/sdp\n"
      "Content-Length: @LEN@\n\n"
      "v=0\no=bob 1 1 IN IP4 192.168.1.20\ns=-\nc=IN IP4 192.168.1.20\nt=0 0\n"
      "m=audio 3456 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY\n")};
  str printed = print(ok);
  EXPECT_EQ(printed, wire(
      "SIP/2.0 200 OK\n"
      "Via: SIP/2.0/UDP 192.168.1.10:5060;branch=z9hG4bK776asdhds;rport=5060;received=192.168.1.10\n"
      "Record-Route: <sip:proxy.example.com;lr>\n"
      "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\n"
      "To: Bob <sip:bob@example.com>;tag=a6c85cf\n"
      "Call-ID: a84b4c76e66710@pc33.example.com\n"
      "CSeq: 314159 INVITE\n"
      "Contact: <sip:bob@192.168.1.20>\n"
      "Content-Type: application/sdp\n"
      "Content-Length: @LEN@\n\n"
      "v=0\no=bob 1 1 IN IP4 192.168.1.20\ns=-\nc=IN IP4 192.168.1.20\nt=0 0\n"
      "m=audio 3456 RTP/SAVP 0\n"));
}

TEST(sip_message_print, crypto_only_over_tls) {
  sip_message m(str("INVITE"), from_to_spec(str("<sip:a@h>;tag=1")), from_to_spec(str("<sip:b@h>")), str("c"),
                str(""));
  m.uri.assign(str("sip:b@h"));
  m.sdps.emplace_back(str("v=0\r\na=crypto:2 X inline:SESSION\r\nm=audio 1 RTP/SAVP 0\r\n"
                          "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:SECRET\r\n"));
  m.content_type = str("application/sdp");
  sip_message response(200, str("OK"), m);
  response.sdps = m.sdps;
  for (sip_message const* msg : {&m, &response}) {
    for (int t : {transport_type::udp, transport_type::tcp, transport_type::tls}) {
      str out = print(*msg, ipv4_peer, t);
      EXPECT_EQ(out.find(str("inline:SECRET")) >= 0, t == transport_type::tls) << msg->is_request << " " << t;
      EXPECT_EQ(out.find(str("inline:SESSION")) >= 0, t == transport_type::tls) << msg->is_request << " " << t;
    }
  }
}

TEST(sip_message_print, compact_names_and_empty_fields) {
  ctrl_write_setting(setting::short_header, str("TRUE"));
  sip_message m(str("MESSAGE"), from_to_spec(str("<sip:a@h>")), from_to_spec(str("<sip:b@h>")), str(""), str(""));
  m.uri.assign(str("sip:b@h"));
  m.add_via(str("SIP/2.0/UDP h"));
  m.add_route(str("<sip:r;lr>"));
  m.add_record_route(str("<sip:rr;lr>"));
  m.add_path(str("<sip:p;lr>"));
  m.add_contact(str("<sip:a@h>"));
  m.expires = str("5");
  m.content_type = str("text/plain");
  m.bodies.push_back(str("hi"));
  str out = print(m);
  ctrl_write_setting(setting::short_header, str("false"));
  EXPECT_EQ(out, wire(
      "MESSAGE sip:b@h SIP/2.0\n"
      "v: SIP/2.0/UDP h\n"
      "Route: <sip:r;lr>\n"
      "Record-Route: <sip:rr;lr>\n"
      "Path: <sip:p;lr>\n"
      "f: <sip:a@h>\n"
      "t: <sip:b@h>\n"
      "i: \n"
      "CSeq: 0 MESSAGE\n"
      "Max-Forwards: 70\n"
      "m: <sip:a@h>\n"
      "Expires: 5\n"
      "c: text/plain\n"
      "l: 2\n\nhi"));
  sip_message plain(str("OPTIONS"), from_to_spec(), from_to_spec(), str("x"), str(""));
  EXPECT_NE(print(plain).find(str("Content-Length: 0\r\n\r\n")), -1);
  sip_message reasonless(100, str(""), plain);
  EXPECT_EQ(print(reasonless).leftstr(15), str("SIP/2.0 100 \r\nF"));
}

TEST(sip_message_print, placeholders_per_destination) {
  sip_message m(str("INVITE"), from_to_spec(str("<sip:a@h>;tag=1")), from_to_spec(str("<sip:b@h>")), str("c"),
                str(""));
  m.uri.assign(str("sip:b@h;transport={x-pre-trans}"));
  m.add_via(str("SIP/2.0/{x-pre-trans} {x-pre-adr}:{x-pre-port};branch=z9hG4bK-1"));
  m.add_contact(str("<sip:a@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>"));
  sdp offer;
  offer.origin_address = str("{x-pre-adrs}");
  offer.connection_address = str("{x-pre-adrs}");
  m_line audio;
  audio.media = str("audio");
  audio.port = str("{x-pre-lport}");
  audio.protocol = str("RTP/AVP");
  audio.formats.push_back(str("0"));
  offer.media_lines.push_back(audio);
  m.sdps.push_back(offer);
  m.content_type = str("application/sdp");

  str v4 = print(m, ipv4_peer, transport_type::tcp, 40000);
  EXPECT_NE(v4.find(str("INVITE sip:b@h;transport=tcp SIP/2.0\r\n")), -1);
  EXPECT_NE(v4.find(str("Via: SIP/2.0/tcp 127.0.0.1:5060;branch")), -1);
  EXPECT_NE(v4.find(str("Contact: <sip:a@127.0.0.1:5060;transport=tcp>")), -1);
  EXPECT_NE(v4.find(str("c=IN IP4 127.0.0.1\r\n")), -1);
  EXPECT_NE(v4.find(str("m=audio 40000 RTP/AVP 0\r\n")), -1);
  EXPECT_EQ(v4.find(str("{x-pre-")), -1);

  str v6 = print(m, ipv6_peer, transport_type::tls, 40002);
  EXPECT_NE(v6.find(str("Via: SIP/2.0/tls [::1]:5061;branch")), -1);
  EXPECT_NE(v6.find(str("Contact: <sip:a@[::1]:5061;transport=tls>")), -1);
  EXPECT_NE(v6.find(str("c=IN IP6 ::1\r\n")), -1);
  EXPECT_NE(v6.find(str("o=- ")), -1);

  // A media bind address that is set wins over the routing address.
  set_media_bind_addresses(str("\x0a\x01\x02\x03", 4), str(""));
  str bound = print(m, ipv4_peer, transport_type::udp, 1);
  EXPECT_NE(bound.find(str("c=IN IP4 10.1.2.3\r\n")), -1);
  str bound6 = print(m, ipv6_peer, transport_type::udp, 1);
  EXPECT_NE(bound6.find(str("c=IN IP6 ::1\r\n")), -1);
  set_media_bind_addresses(str("", 0), str(""));
}

TEST(sip_message_print, transport_identity_hook_fills_address_placeholders) {
  transport_type udp(transport_type::udp);
  local_identity_hook.install({.sip_identity = [](str const&, transport_type const&, str const&) {
    return ip_port(parse_ip_adr(str("192.0.2.7")), 5080);
  }});
  EXPECT_EQ(expand_sip_placeholders(str("{x-pre-adr}:{x-pre-port}"), ipv4_peer, udp, str(), 0),
            str("192.0.2.7:5080"));
  local_identity_hook.reset();
}

TEST(sip_message_print, placeholder_expansion_rules) {
  str dest = ipv4_peer;
  transport_type udp(transport_type::udp);
  // An unknown name stops the expansion: it and every later one stay.
  EXPECT_EQ(expand_sip_placeholders(str("{x-pre-what} {x-pre-adr}"), dest, udp, str(), 0),
            str("{x-pre-what} {x-pre-adr}"));
  EXPECT_EQ(expand_sip_placeholders(str("{x-pre-trans} {x-pre-adr"), dest, udp, str(), 0),
            str("udp {x-pre-adr"));
  EXPECT_EQ(expand_sip_placeholders(str("{x-pre-lport extra}/{x-pre-ipv}"), dest, udp, str(), 7),
            str("7/IP4"));
  // A representation that itself looks like a placeholder is printed as it
  // is and never expanded again.
  ctrl_write_setting(setting::ip_replacement_list,
                          str(" 127.0.0.1/{x-pre-adr} bad/x.example 10.0.0.9/ 10.0.0.1/a/b "));
  load_ip_replacement_list();
  EXPECT_EQ(expand_sip_placeholders(str("{x-pre-adr}:{x-pre-port}"), dest, udp, str(), 0),
            str("{x-pre-adr}:5060"));
  EXPECT_EQ(get_ip_representation(str("10.0.0.1")), str("a"));
  EXPECT_EQ(get_ip_representation(str("10.0.0.9")), str("10.0.0.9"));
  EXPECT_EQ(get_ip_representation(str("bad")), str("bad"));
  ctrl_write_setting(setting::ip_replacement_list, str("127.0.0.1/pbx.example.com"));
  load_ip_replacement_list();
  EXPECT_EQ(expand_sip_placeholders(str("<sip:{x-pre-adr}>"), dest, udp, str(), 0), str("<sip:pbx.example.com>"));
  EXPECT_EQ(get_ip_representation(str("[::1]")), str("[::1]"));
  ctrl_write_setting(setting::ip_replacement_list, str(""));
  load_ip_replacement_list();
}

}  // namespace
}  // namespace vantrel
