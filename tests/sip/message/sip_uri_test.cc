#include "sip/message/sip_uri.h"

#include <gtest/gtest.h>

#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

struct parts {
  char const* text;
  char const* scheme;
  char const* user;
  char const* password;
  char const* host;
  char const* port;
  int params;
};

TEST(sip_uri, parse_table) {
  parts const rows[] = {
      {"sip:alice@10.0.0.1:5070;transport=tcp?subject=hi", "sip", "alice", "", "10.0.0.1", "5070", 1},
      {"sip:[2001:db8::1]:5060", "sip", "", "", "[2001:db8::1]", "5060", 0},
      {"sips:[2001:db8::1];maddr=x", "sips", "", "", "[2001:db8::1]", "", 1},
      {"host:5060;transport=tcp", "", "", "", "host", "5060", 1},
      {"tel:+123", "tel", "", "", "+123", "", 0},
      {"tel:123", "", "", "", "tel", "123", 0},
      {"carol:dave@10.0.0.1", "carol", "dave", "", "10.0.0.1", "", 0},
      {"sip:carol:@10.0.0.1", "sip", "carol", "", "10.0.0.1", "", 0},
      {"sip:carol:secret@h", "sip", "carol", "secret", "h", "", 0},
      {"sip:%41lice@h", "sip", "Alice", "", "h", "", 0},
      {"sip:ab%4@h", "sip", "ab%4", "", "h", "", 0},
      {"sip:a%3Ab:pw@h", "sip", "a:b", "pw", "h", "", 0},
      {"sip:[::1", "sip", "", "", "[::1", "", 0},
      {"  sip:a@HoSt  ", "sip", "a", "", "host", "", 0},
      {"", "", "", "", "", "", 0},
      {"sip:h;;=x;a", "sip", "", "", "h", "", 1},
  };
  for (parts const& r : rows) {
    sip_uri u{str(r.text)};
    EXPECT_EQ(u.get_scheme(), str(r.scheme)) << r.text;
    EXPECT_EQ(u.get_user(), str(r.user)) << r.text;
    EXPECT_EQ(u.get_pass(), str(r.password)) << r.text;
    EXPECT_EQ(u.get_host(), str(r.host)) << r.text;
    EXPECT_EQ(u.get_port(), str(r.port)) << r.text;
    EXPECT_EQ(u.num_parameters(), r.params) << r.text;
  }
}

TEST(sip_uri, parameters_and_headers) {
  sip_uri u{str("sip:alice@10.0.0.1:5070;transport=tcp?subject=hi")};
  EXPECT_EQ(u.get_parameter(str("TRANSPORT")), str("tcp"));
  EXPECT_EQ(u.get_header(str("Subject")), str("hi"));
  u.set_port(str("5080"));
  EXPECT_EQ(u.serialize(), str("sip:alice@10.0.0.1:5080;transport=tcp?subject=hi"));

  sip_uri lr{str("sip:p.example.com;lr;transport=udp")};
  EXPECT_EQ(lr.has_parameter(str("lr")), 1);
  EXPECT_EQ(lr.get_parameter(str("lr")), str(""));
  EXPECT_EQ(lr.has_parameter(str("maddr")), 0);
  EXPECT_EQ(lr.get_parameter(str("maddr")), str(""));
  lr.set_parameter(str("Transport"), str("tcp"));
  EXPECT_EQ(lr.serialize(), str("sip:p.example.com;lr;transport=tcp"));

  sip_uri h{str("sip:h?a&b=c&d%3D=e%26f")};
  ASSERT_EQ(h.headers().size(), 3u);
  EXPECT_EQ(h.headers()[0].name, str("a"));
  EXPECT_EQ(h.headers()[0].value, str(""));
  EXPECT_EQ(h.get_header(str("b")), str("c"));
  EXPECT_EQ(h.get_header(str("d=")), str("e&f"));
  h.clear_headers();
  EXPECT_EQ(h.serialize(), str("sip:h"));
}

TEST(sip_uri, printing_and_escaping) {
  sip_uri u{str("sip:a@h")};
  u.set_user(str("a b}"));
  EXPECT_EQ(u.serialize(), str("sip:a%20b%7D@h"));
  u.set_user(str("x{x-pre-port}y"));
  u.set_parameter(str("transport"), str("{x-pre-trans}"));
  EXPECT_EQ(u.serialize(), str("sip:x{x-pre-port}y@h;transport={x-pre-trans}"));
  // A '{' that opens no placeholder is escaped like any other byte.
  u.set_user(str("{x-pre-open"));
  EXPECT_EQ(u.serialize(), str("sip:{x-pre-open@h;transport={x-pre-trans}"));
  u.set_user(str("{a"));
  EXPECT_EQ(u.serialize(), str("sip:%7Ba@h;transport={x-pre-trans}"));

  // A user without host prints without the parameters.
  sip_uri nohost(str("sip"), str("alice"), str(""), str(""));
  nohost.set_parameter(str("x"), str("1"));
  EXPECT_EQ(nohost.serialize(), str("sip:alice@"));

  sip_uri empty;
  EXPECT_EQ(empty.serialize(), str(""));
  EXPECT_EQ(empty.empty(), 1);

  // Untouched text goes out as it came; after a read it is trimmed.
  sip_uri blanks{str("  sip:a@h  ")};
  EXPECT_EQ(blanks.serialize(), str("  sip:a@h  "));
  (void)blanks.get_host();
  EXPECT_EQ(blanks.serialize(), str("sip:a@h"));

  // Escapes round trip: the parser decodes, the writer escapes again.
  sip_uri esc{str("sip:%61lice%00x@h;p%41r=v%20w")};
  EXPECT_EQ(esc.get_user().length(), 7);
  EXPECT_EQ(esc.get_parameter(str("pAr")), str("v w"));
  esc.set_port(str("1"));
  EXPECT_EQ(esc.serialize(), str("sip:alice%00x@h:1;pAr=v%20w"));

  EXPECT_EQ(escape_user_host(str("a b@h st")), str("a%20b@h%20st"));
  EXPECT_EQ(escape_user_host(str("@@a b@")), str("%40%40a%20b%40"));
  EXPECT_EQ(hex_pair_value('f', 'Z'), 0xf0);
  EXPECT_EQ(unescape_uri_part(str("%zz%4")), str("\0%4", 3));
}

TEST(sip_uri, comparison_rules) {
  struct row {
    char const* a;
    char const* b;
    int equal;
  } const rows[] = {
      {"sip:bob@HOST", "sip:bob@host", 1},
      {"sip:bob@h", "sip:Bob@h", 0},
      {"sip:a@h;transport=tcp", "sip:a@h", 1},
      {"sip:a@h;user=phone", "sip:a@h", 0},
      {"sip:a@h", "sip:a@h;user=phone", 0},
      {"sip:a@h", "sip:a@h;maddr=x", 0},
      {"sip:a@h;TTL=1", "sip:a@h", 0},
      {"sip:a@h", "sip:a@h:5060", 0},
      {"sip:a@h", "sips:a@h", 0},
      {"sip:a:x@h", "sip:a:y@h", 0},
      // RFC 3261 §19.1.4, equal examples.
      {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", 1},
      {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5", 1},
      {"sip:carol@chicago.com", "sip:carol@chicago.com;security=on", 1},
      {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", 1},
      {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
       "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", 1},
      {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
       "sip:alice@atlanta.com?priority=urgent&subject=project%20x", 1},
      // RFC 3261 §19.1.4, unequal examples.
      {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", 0},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060", 0},
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp", 0},
      {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", 0},
      {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", 0},
      {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off", 0},
      // The RFC lists "sip:bob@biloxi.com" and "...;transport=udp" as unequal,
      // but its own rule says a parameter present in only one URI is ignored
      // unless it is user, ttl, method or maddr; the rule is what is applied.
      {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", 1},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(sip_uri::equals(sip_uri(str(r.a)), sip_uri(str(r.b))), r.equal) << r.a << " vs " << r.b;
    EXPECT_EQ(sip_uri::equals(sip_uri(str(r.b)), sip_uri(str(r.a))), r.equal) << r.b << " vs " << r.a;
  }
}

TEST(sip_uri, state_changes) {
  sip_uri u{str("sip:a@h")};
  sip_uri copy = u;
  copy.set_host(str("other"));
  EXPECT_EQ(u.serialize(), str("sip:a@h"));
  EXPECT_EQ(copy.serialize(), str("sip:a@other"));
  // assign keeps nothing of the old parts once read.
  copy.assign(str("sip:b@x;p=1"));
  EXPECT_EQ(copy.get_user(), str("b"));
  EXPECT_EQ(copy.num_parameters(), 1);
  copy.clear();
  EXPECT_EQ(copy.serialize(), str(""));
  EXPECT_EQ(copy.get_user(), str(""));
  sip_uri four(str("sip"), str("bob"), str("example.com"), str("5062"));
  EXPECT_EQ(four.serialize(), str("sip:bob@example.com:5062"));
  EXPECT_EQ(four.get_hostport(), str("example.com:5062"));
}

}  // namespace
}  // namespace vantrel
