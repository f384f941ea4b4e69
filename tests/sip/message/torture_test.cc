#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "sip/message/sip_message.h"
#include "tests/sip/message/print_str.h"

// The RFC 4475 torture messages: every one parses without a crash; the
// table records what the parser makes of each, valid or not, so that the
// transport can answer the invalid ones as the manifest says.

namespace vantrel {
namespace {

std::string const torture_dir = std::string(VANTREL_TEST_DATA) + "/sip-torture/";

// The bytes of a data file; a missing or unreadable file fails the test
// with its name.
std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing test data file " << path;
    return std::string();
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

sip_message load(char const* name) {
  std::string bytes = read_file(torture_dir + name);
  return sip_message(str(std::string_view(bytes)));
}

struct torture_row {
  char const* name;
  int is_request;
  int code;
  uint32_t cseq;
  size_t vias;
  size_t routes;
  size_t contacts;
  size_t headers;
  size_t sdps;
  size_t bodies;
};

torture_row const torture_rows[] = {
{"badaspec.dat", 1, 0, 3923239u, 1, 0, 0, 1, 0, 0},  // invalid: blanks inside <> trimmed from the address
    {"badbranch.dat", 1, 0, 8u, 1, 0, 0, 1, 0, 0},  // valid-but-unusual
    {"baddate.dat", 1, 0, 1392934u, 1, 0, 1, 1, 1, 0},  // invalid: Date is an ordinary other header
    {"baddn.dat", 1, 0, 3923239u, 1, 0, 0, 1, 0, 0},  // invalid: unquoted display name kept as written
    {"badinv01.dat", 1, 0, 8u, 2, 0, 1, 0, 1, 0},  // invalid: stray separators: empty Via/Contact elements dropped
    {"badvers.dat", 1, 0, 1u, 1, 0, 0, 0, 0, 0},  // invalid: version word SIP/7.0 left for the transport to refuse
    {"bcast.dat", 0, 200, 35u, 2, 0, 1, 0, 1, 0},  // valid-but-unusual
    {"bext01.dat", 1, 0, 8u, 1, 0, 0, 2, 0, 0},  // valid-but-unusual
    {"bigcode.dat", 0, 2147483647, 353494u, 1, 0, 1, 0, 0, 0},  // invalid: status code clamped to 2147483647 (> 699)
    {"clerr.dat", 1, 0, 8u, 1, 0, 1, 0, 1, 0},  // invalid: Content-Length 9999: body is the shorter rest of the text
    {"cparam01.dat", 1, 0, 2u, 1, 0, 1, 0, 0, 0},  // valid
    {"cparam02.dat", 1, 0, 3u, 1, 0, 1, 0, 0, 0},  // valid
    {"dblreq.dat", 1, 0, 8u, 1, 0, 1, 0, 0, 0},  // valid
    {"esc01.dat", 1, 0, 234234u, 1, 0, 1, 0, 1, 0},  // valid
    {"esc02.dat", 1, 0, 29344u, 1, 0, 2, 1, 0, 0},  // valid
    {"escnull.dat", 1, 0, 14398234u, 1, 0, 2, 0, 0, 0},  // valid
    {"escruri.dat", 1, 0, 149209342u, 1, 0, 1, 0, 1, 0},  // invalid: escaped header stays a URI header, never a message header
    {"insuf.dat", 1, 0, 193942u, 1, 0, 0, 0, 1, 0},  // invalid: no Call-ID, From or To: empty fields
    {"intmeth.dat", 1, 0, 139122385u, 1, 0, 0, 1, 0, 0},  // valid
    {"inv2543.dat", 1, 0, 56u, 1, 0, 0, 0, 0, 0},  // valid-but-unusual: no Content-Length: the body is not read
    {"invut.dat", 1, 0, 235448u, 1, 0, 1, 0, 0, 1},  // valid-but-unusual
    {"longreq.dat", 1, 0, 3882340u, 34, 0, 1, 1, 1, 0},  // valid
    {"ltgtruri.dat", 1, 0, 1u, 1, 0, 1, 0, 1, 0},  // invalid: Request-URI text keeps its angle brackets
    {"lwsdisp.dat", 1, 0, 60u, 1, 0, 0, 0, 0, 0},  // valid-but-unusual
    {"lwsruri.dat", 1, 0, 2130706432u, 1, 0, 1, 0, 1, 0},  // invalid: Request-URI cut at the blank; "lr" becomes the version word
    {"lwsstart.dat", 1, 0, 1893884u, 1, 0, 1, 0, 1, 0},  // invalid: runs of blanks in the request line count as one
    {"mcl01.dat", 1, 0, 15932u, 1, 0, 0, 0, 0, 1},  // invalid: two Content-Length values: the later (5) wins
    {"mismatch01.dat", 1, 0, 8u, 1, 0, 0, 0, 0, 0},  // invalid: CSeq method differs from the request method
    {"mismatch02.dat", 1, 0, 8u, 1, 0, 1, 0, 1, 0},  // invalid: unknown method with CSeq method INVITE
    {"mpart01.dat", 1, 0, 1u, 1, 1, 1, 4, 0, 2},  // valid
    {"multi01.dat", 1, 0, 59u, 1, 0, 2, 0, 1, 0},  // invalid: repeated single headers: the later value wins
    {"ncl.dat", 1, 0, 0u, 1, 0, 1, 0, 0, 0},  // invalid: Content-Length -999: no body
    {"noreason.dat", 0, 100, 35u, 1, 0, 1, 0, 0, 0},  // valid
    {"novelsc.dat", 1, 0, 3923423u, 1, 0, 0, 0, 0, 0},  // valid-but-unusual
    {"quotbal.dat", 1, 0, 8u, 1, 0, 1, 0, 1, 0},  // invalid: unterminated display name: To address is the whole text
    {"regaut01.dat", 1, 0, 9338u, 1, 0, 0, 1, 0, 0},  // valid-but-unusual
    {"regbadct.dat", 1, 0, 1u, 1, 0, 1, 0, 0, 0},  // invalid: addr-spec Contact: the ?Route= part is a URI header
    {"regescrt.dat", 1, 0, 14398234u, 1, 0, 1, 0, 0, 0},  // valid
    {"scalar02.dat", 1, 0, 4294967295u, 1, 0, 1, 0, 0, 0},  // invalid: CSeq above 2**32-1 reads as 4294967295; Max-Forwards 300 kept
    {"scalarlg.dat", 0, 503, 4294967295u, 1, 0, 0, 2, 0, 0},  // invalid: CSeq clamped to 4294967295
    {"sdp01.dat", 1, 0, 8u, 1, 0, 1, 1, 1, 0},  // valid-but-unusual
    {"semiuri.dat", 1, 0, 8u, 1, 0, 0, 1, 0, 0},  // valid
    {"test.dat", 1, 0, 0u, 0, 0, 0, 5, 1, 0},  // invalid: no version word, header line without colon
    {"transports.dat", 1, 0, 60u, 5, 0, 0, 1, 0, 0},  // valid
    {"trws.dat", 1, 0, 238923u, 1, 0, 0, 1, 0, 0},  // invalid: trailing blanks after SIP/2.0 dropped
    {"unkscm.dat", 1, 0, 3923423u, 1, 0, 0, 0, 0, 0},  // valid-but-unusual
    {"unksm2.dat", 1, 0, 234902u, 1, 0, 1, 0, 0, 0},  // valid-but-unusual
    {"unreason.dat", 0, 200, 35u, 1, 0, 1, 0, 1, 0},  // valid
    {"wsinv.dat", 1, 0, 9u, 3, 1, 1, 3, 1, 0},  // valid
    {"zeromf.dat", 1, 0, 39234321u, 1, 0, 0, 0, 0, 0},  // valid-but-unusual
};

TEST(sip_torture, every_message_parses_into_the_recorded_fields) {
  std::map<std::string, torture_row const*> by_name;
  for (torture_row const& r : torture_rows) by_name[r.name] = &r;
  std::string const table_path = torture_dir + "expected.tsv";
  std::ifstream table(table_path);
  ASSERT_TRUE(table) << "missing test data file " << table_path;
  std::string line;
  std::getline(table, line);  // column names
  int count = 0;
  while (std::getline(table, line)) {
    std::string name = line.substr(0, line.find('\t'));
    bool valid = line.find("\tinvalid\t") == std::string::npos;
    ASSERT_TRUE(by_name.count(name)) << name << " has no row";
    torture_row const& r = *by_name[name];
    ++count;
    sip_message m = load(r.name);
    EXPECT_EQ(m.is_request, r.is_request) << name;
    EXPECT_EQ(m.code, r.code) << name;
    EXPECT_EQ(m.cseq, r.cseq) << name;
    EXPECT_EQ(m.vias.size(), r.vias) << name;
    EXPECT_EQ(m.routes.size(), r.routes) << name;
    EXPECT_EQ(m.contacts.size(), r.contacts) << name;
    EXPECT_EQ(m.headers.size(), r.headers) << name;
    EXPECT_EQ(m.sdps.size(), r.sdps) << name;
    EXPECT_EQ(m.bodies.size(), r.bodies) << name;
    // Every value reads and prints; the printed text parses back into the
    // same transaction fields.
    (void)m.uri.get_host();
    (void)m.from.display_name();
    (void)m.to.tag();
    for (from_to_spec const& c : m.contacts) (void)c.addr_spec().get_user();
    for (int t : {transport_type::udp, transport_type::tls}) {
      str printed = sip_message::serialize(m, str("\x7f\0\0\x01", 4), transport_type(t), 0);
      sip_message again(printed);
      EXPECT_EQ(again.call_id, m.call_id) << name;
      EXPECT_EQ(again.cseq, m.cseq) << name;
      EXPECT_EQ(again.vias.size(), m.vias.size()) << name;
      EXPECT_EQ(again.contacts.size(), m.contacts.size()) << name;
      EXPECT_EQ(again.sdps.size(), m.sdps.size()) << name;
      // Other headers print in reverse of their parsed order, so two rounds
      // give the first text back (for the well-formed messages).
      if (!valid) continue;
      sip_message twice(sip_message::serialize(again, str("\x7f\0\0\x01", 4), transport_type(t), 0));
      EXPECT_EQ(sip_message::serialize(twice, str("\x7f\0\0\x01", 4), transport_type(t), 0), printed) << name;
    }
  }
  EXPECT_EQ(count, 50);
}

TEST(sip_torture, valid_messages_read_as_described) {
  // The checks below index into lists: stop at once when a file is missing.
  for (char const* name : {"wsinv.dat", "intmeth.dat", "esc01.dat", "escnull.dat", "esc02.dat",
                           "lwsdisp.dat", "semiuri.dat", "mpart01.dat", "noreason.dat",
                           "unreason.dat", "cparam01.dat", "cparam02.dat", "regescrt.dat"}) {
    ASSERT_TRUE(std::ifstream(torture_dir + name))
        << "missing test data file " << torture_dir + name;
  }
  sip_message ws = load("wsinv.dat");
  EXPECT_EQ(ws.method, str("INVITE"));
  EXPECT_EQ(ws.to.tag(), str("1918181833n"));
  EXPECT_EQ(ws.from.tag(), str("98asjd8"));
  EXPECT_EQ(ws.from.display_name(), str("J Rosenberg \\\""));
  EXPECT_EQ(ws.max_forwards, 68);
  EXPECT_EQ(ws.cseq_method, str("INVITE"));
  EXPECT_EQ(ws.get_other_header(str("NewFangledHeader"), str()), str("newfangled value continued newfangled value"));
  EXPECT_EQ(ws.contacts[0].display_name(), str("Quoted string \"\""));
  EXPECT_EQ(ws.contacts[0].get_parameter(str("newparam")), str("newvalue"));
  EXPECT_EQ(ws.contacts[0].get_parameter(str("q")), str("0.33"));
  EXPECT_EQ(ws.sdps[0].media_lines.size(), 2u);

  sip_message im = load("intmeth.dat");
  EXPECT_EQ(im.method, str("!interesting-Method0123456789_*+`.%indeed'~"));
  EXPECT_EQ(im.to.display_name(), str("BEL:\x07 NUL:\0 DEL:\x7f", 17));
  EXPECT_EQ(im.cseq_method, im.method);

  sip_message e1 = load("esc01.dat");
  EXPECT_EQ(e1.uri.get_user(), str("sips:user@example.com"));
  EXPECT_EQ(e1.to.addr_spec().get_user(), str("user"));
  EXPECT_EQ(e1.from.addr_spec().get_user(), str("I have spaces"));
  EXPECT_EQ(e1.contacts[0].addr_spec().get_user(), str("caller"));
  EXPECT_EQ(e1.contacts[0].addr_spec().has_parameter(str("lr")), 1);
  EXPECT_EQ(e1.contacts[0].addr_spec().get_parameter(str("name")), str("value%41"));

  sip_message en = load("escnull.dat");
  EXPECT_EQ(en.to.addr_spec().get_user(), str("null-\0-null", 11));
  EXPECT_EQ(en.contacts[1].addr_spec().get_user(), str("\0\0", 2));

  sip_message e2 = load("esc02.dat");
  EXPECT_EQ(e2.method, str("RE%47IST%45R"));
  EXPECT_EQ(e2.get_other_header(str("C%6Fntact"), str()), str("<sip:alias2@host2.example.com>"));

  sip_message lw = load("lwsdisp.dat");
  EXPECT_EQ(lw.from.display_name(), str("caller"));

  sip_message semi = load("semiuri.dat");
  EXPECT_EQ(semi.uri.get_user(), str("user;par=u@example.net"));
  EXPECT_EQ(semi.uri.get_host(), str("example.com"));
  EXPECT_EQ(semi.uri.num_parameters(), 0);

  sip_message mp = load("mpart01.dat");
  EXPECT_EQ(mp.bodies[0], str("Hello\r\n"));
  EXPECT_NE(mp.bodies[1].view().find('\0'), std::string_view::npos);

  EXPECT_EQ(load("noreason.dat").reason, str(""));
  EXPECT_EQ(load("unreason.dat").reason.leftstr(13), str("= 2**3 * 5**2"));

  sip_message c1 = load("cparam01.dat");
  EXPECT_EQ(c1.contacts[0].addr_spec().num_parameters(), 0);
  EXPECT_EQ(c1.contacts[0].other_parameters().size(), 1u);
  sip_message c2 = load("cparam02.dat");
  EXPECT_EQ(c2.contacts[0].addr_spec().has_parameter(str("unknownparam")), 1);
  EXPECT_EQ(c2.contacts[0].other_parameters().size(), 0u);
  sip_message rr = load("regescrt.dat");
  EXPECT_EQ(rr.contacts[0].addr_spec().get_header(str("Route")), str("<sip:sip.example.com>"));
}

}  // namespace
}  // namespace vantrel
