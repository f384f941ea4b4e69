#include "sip/message/request_faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/sip/message/print_str.h"

namespace vantrel {
namespace {

std::string fault_text(request_fault const& f) {
  if (!f.code) return "";
  std::string out = std::to_string(f.code) + " " + std::string(f.reason.view());
  if (!f.unsupported.empty()) out += " [" + std::string(f.unsupported.view()) + "]";
  return out;
}

std::string fault_of(std::string const& text, int datagram) {
  sip_message m;
  m.assign(str(std::string_view(text)), datagram);
  return fault_text(find_request_fault(m, datagram));
}

// The RFC 4475 torture messages as datagrams: the faulty requests and
// what they are refused with; every other message (valid, unusual but
// legal, responses, or a fault we read past as the RFC allows) has none.
TEST(request_faults, torture_messages) {
  std::map<std::string, std::string> const refused = {
      {"badinv01.dat", "400 Malformed Via Header"},
      {"badvers.dat", "505 Version Not Supported"},
      {"baddn.dat", "400 Missing Empty Line"},
      {"bext01.dat", "420 Bad Extension [nothingSupportsThis, nothingSupportsThisEither]"},
      {"clerr.dat", "400 Content-Length Larger Than Message"},
      {"insuf.dat", "400 Missing Call-ID Header"},
      {"ltgtruri.dat", "400 Malformed Request-URI"},
      {"lwsruri.dat", "400 Malformed Request-Line"},
      {"mcl01.dat", "400 Conflicting Content-Length"},
      {"mismatch01.dat", "400 CSeq Method Mismatch"},
      {"mismatch02.dat", "400 CSeq Method Mismatch"},
      {"multi01.dat", "400 Duplicate CSeq Header"},
      {"ncl.dat", "400 Malformed Content-Length"},
      {"novelsc.dat", "416 Unsupported URI Scheme"},
      {"quotbal.dat", "400 Malformed To Header"},
      {"scalar02.dat", "400 CSeq Out Of Range"},
      {"test.dat", "400 Malformed Request-Line"},
      {"unkscm.dat", "416 Unsupported URI Scheme"},
      {"unksm2.dat", "400 To Is Not A SIP URI"},
  };
  std::string const folder = std::string(VANTREL_TEST_DATA) + "/sip-torture/";
  std::ifstream table(folder + "expected.tsv");
  ASSERT_TRUE(table) << "missing test data file " << folder << "expected.tsv";
  std::string line;
  std::getline(table, line);  // column names
  int files = 0;
  while (std::getline(table, line)) {
    std::string const name = line.substr(0, line.find('\t'));
    std::ifstream in(folder + name, std::ios::binary);
    ASSERT_TRUE(in) << "missing test data file " << folder << name;
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto const it = refused.find(name);
    EXPECT_EQ(fault_of(bytes.str(), 1), it == refused.end() ? "" : it->second) << name;
    ++files;
  }
  EXPECT_EQ(files, 50);
}

// Requests built around one header line; "@" in the request line stands
// for the method, which CSeq names too.
TEST(request_faults, edges_of_each_check) {
  auto request = [](std::string const& method, std::string const& extra,
                    std::string const& line = "") {
    return (line.empty() ? method + " sip:100@pbx SIP/2.0" : line) +
           "\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-1\r\nFrom: <sip:200@pbx>;tag=a\r\n"
           "To: <sip:100@pbx>\r\nCall-ID: c1\r\n" +
           (extra.find("CSeq") == std::string::npos ? "CSeq: 1 " + method + "\r\n" : "") + extra +
           "\r\n";
  };
  struct row {
    char const* what;
    std::string text;
    int datagram;
    char const* fault;
  } const rows[] = {
      {"plain", request("INVITE", ""), 1, ""},
      {"tel URI", request("INVITE", "", "INVITE tel:+4930123 SIP/2.0"), 1, ""},
      {"SIPS URI, version in lower case", request("INVITE", "", "INVITE sips:a@b sip/2.0"), 1, ""},
      {"blanks around the request line", request("OPTIONS", "", "OPTIONS  sip:a@b  SIP/2.0  "), 1, ""},
      {"two words", request("OPTIONS", "", "OPTIONS sip:a@b"), 1, "400 Malformed Request-Line"},
      {"no scheme", request("OPTIONS", "", "OPTIONS a@b SIP/2.0"), 1, "400 Malformed Request-URI"},
      {"other version", request("OPTIONS", "", "OPTIONS sip:a@b SIP/3.0"), 1, "505 Version Not Supported"},
      {"other protocol", request("OPTIONS", "", "OPTIONS sip:a@b HTTP/1.1"), 1, "400 Malformed Request-Line"},
      {"header without colon", request("INVITE", "Foo bar\r\n"), 1, "400 Malformed Header Line"},
      {"folded CSeq", request("INVITE", "CSeq: 7\r\n  INVITE\r\n"), 1, ""},
      {"CSeq largest", request("INVITE", "CSeq: 2147483647 INVITE\r\n"), 1, ""},
      {"CSeq too large", request("INVITE", "CSeq: 2147483648 INVITE\r\n"), 1, "400 CSeq Out Of Range"},
      {"CSeq negative", request("INVITE", "CSeq: -1 INVITE\r\n"), 1, "400 Malformed CSeq Header"},
      {"CSeq without method", request("INVITE", "CSeq: 1\r\n"), 1, "400 Malformed CSeq Header"},
      {"CSeq method in other case", request("INVITE", "CSeq: 1 invite\r\n"), 1, "400 CSeq Method Mismatch"},
      {"no CSeq", request("INVITE", "CSeq-Not: 1\r\n"), 1, "400 Missing CSeq Header"},
      {"Max-Forwards 255", request("INVITE", "Max-Forwards: 255\r\n"), 1, ""},
      {"Max-Forwards 256", request("INVITE", "Max-Forwards: 256\r\n"), 1, "400 Max-Forwards Out Of Range"},
      {"Max-Forwards twice", request("INVITE", "Max-Forwards: 70\r\nMax-Forwards: 70\r\n"), 1,
       "400 Duplicate Max-Forwards Header"},
      {"compact Call-ID twice", request("INVITE", "i: other\r\n"), 1, "400 Duplicate Call-ID Header"},
      {"From twice", request("INVITE", "f: <sip:a@b>\r\n"), 1, "400 Duplicate From Header"},
      {"Via SIP / 2.0 / UDP", request("INVITE", "v: SIP / 2.0 / UDP h;branch=z9hG4bK-2 , SIP/2.0/TCP g\r\n"), 1, ""},
      {"Via without transport", request("INVITE", "Via: SIP/2.0/\r\n"), 1, "400 Malformed Via Header"},
      {"Via other protocol", request("INVITE", "Via: SIP/3.0/UDP h\r\n"), 1, "400 Malformed Via Header"},
      {"Via trailing comma", request("INVITE", "Via: SIP/2.0/UDP h,\r\n"), 1, "400 Malformed Via Header"},
      {"Contact star", request("REGISTER", "Contact: *\r\n"), 1, ""},
      {"Contact separators quoted or bracketed",
       request("INVITE", "Contact: \"a;;b,,\" <sip:a@b;x=1?h=,,;;>;q=0.5\r\n"), 1, ""},
      {"Contact empty parameter", request("INVITE", "Contact: <sip:a@b>;;q=1\r\n"), 1,
       "400 Malformed Contact Header"},
      {"Contact bracket open", request("INVITE", "Contact: <sip:a@b\r\n"), 1, "400 Malformed Contact Header"},
      {"REGISTER To tel",
       "REGISTER sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nTo: <tel:100>\r\nCall-ID: r\r\n"
       "CSeq: 1 REGISTER\r\n\r\n",
       1, "400 To Is Not A SIP URI"},
      {"From quote open",
       "INVITE sip:pbx SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nFrom: \"Al <sip:a@b>\r\nCall-ID: r\r\n"
       "CSeq: 1 INVITE\r\n\r\n",
       1, "400 Malformed From Header"},
      {"Content-Length twice, same", request("INVITE", "l: 0\r\nContent-Length: 0\r\n"), 1, ""},
      {"Content-Length beyond a stream's text", request("INVITE", "Content-Length: 10\r\n"), 0, ""},
      {"Content-Length beyond a datagram", request("INVITE", "Content-Length: 10\r\n"), 1,
       "400 Content-Length Larger Than Message"},
      {"Content-Length with sign", request("INVITE", "Content-Length: +0\r\n"), 1, "400 Malformed Content-Length"},
      {"Require known", request("INVITE", "Require: 100rel, replaces\r\n"), 1, ""},
      {"Require unknown", request("INVITE", "Require: 100rel, foo\r\n"), 1, "420 Bad Extension [foo]"},
      {"Require on ACK", request("ACK", "Require: foo\r\n"), 1, ""},
      {"response", "SIP/2.0 200 OK\r\nCSeq: x\r\n\r\n", 1, ""},
  };
  for (row const& r : rows) EXPECT_EQ(fault_of(r.text, r.datagram), r.fault) << r.what;
}

}  // namespace
}  // namespace vantrel
