// SNMP agent: the BER helpers, the answer builder, and net-snmp's snmpget
// as a real manager on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "foundation/format.h"
#include "server/snmp.h"

namespace vantrel {
namespace {

str bytes(std::initializer_list<int> list) {
  str out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

// Figures of the fake: id x 10 + trunk; trunk 3 is not a registering trunk,
// trunk 4 does not exist; figure 11 is a counter past 2^31.
int fake_figures(int id, int trunk, uint32_t& value) {
  if (trunk == 4) return 0;
  if (id == snmp_trunk_status && trunk == 3) return 0;
  value = id == snmp_sip_sent ? 0xFFFFFFF0u : static_cast<uint32_t>(id * 10 + trunk);
  return 1;
}

struct fake_installed {
  fake_installed() { snmp_figure_source = fake_figures; }
  ~fake_installed() { snmp_figure_source = nullptr; }
};

// The OID element 1.3.6.1.4.1.<enterprise>.1.<tail...>.
str oid(std::initializer_list<int> tail) {
  str content = bytes({43, 6, 1, 4, 1});
  content += bytes({0x80 | (snmp_enterprise >> 14), 0x80 | ((snmp_enterprise >> 7) & 0x7F),
                    snmp_enterprise & 0x7F, 1});
  for (int t : tail) {
    if (t >= 128) content += static_cast<char>(0x80 | (t >> 7));
    content += static_cast<char>(t & 0x7F);
  }
  return bytes({0x06, content.length()}) + content;
}

// A message whose bindings carry NULL values, as requests do (and as
// error answers echo them).
str get_request(int pdu_tag, str const& community, std::initializer_list<str> oids,
                int error_status = 0, int error_index = 0) {
  str list;
  for (str const& o : oids) list += bytes({0x30, o.length() + 2}) + o + bytes({0x05, 0x00});
  str pdu =
      bytes({0x02, 0x02, 0x12, 0x34, 0x02, 0x01, error_status, 0x02, 0x01, error_index, 0x30}) +
      asn1_length(list.length()) + list;
  str body = bytes({0x02, 0x01, 0x00, 0x04, community.length()}) + community + bytes({pdu_tag}) +
             asn1_length(pdu.length()) + pdu;
  return bytes({0x30}) + asn1_length(body.length()) + body;
}

TEST(server_snmp, integer_bytes_and_lengths) {
  struct row {
    int64_t v;
    str want;
  } const rows[] = {
      {0, bytes({0x00})},
      {127, bytes({0x7F})},
      {128, bytes({0x00, 0x80})},
      {200, bytes({0x00, 0xC8})},
      {256, bytes({0x01, 0x00})},
      {-1, bytes({0xFF})},
      {-128, bytes({0x80})},
      {-129, bytes({0xFF, 0x7F})},
      {0xFFFFFFF0ll, bytes({0x00, 0xFF, 0xFF, 0xFF, 0xF0})},
  };
  for (row const& r : rows) EXPECT_EQ(asn1_int_bytes(r.v), r.want) << r.v;
  EXPECT_EQ(asn1_length(5), bytes({5}));
  EXPECT_EQ(asn1_length(127), bytes({0x7F}));
  EXPECT_EQ(asn1_length(128), bytes({0x81, 0x80}));
  EXPECT_EQ(asn1_length(300), bytes({0x82, 0x01, 0x2C}));

  str sub = bytes({0x81, 0xFD, 0x59, 0x07});
  EXPECT_EQ(asn1_read_subid(sub), 32473);
  EXPECT_EQ(asn1_read_subid(sub), 7);
  EXPECT_TRUE(sub.empty());
  str truncated = bytes({0x81, 0x82});
  EXPECT_EQ(asn1_read_subid(truncated), -1);
  str huge = bytes({0x90, 0x80, 0x80, 0x80, 0x80, 0x00});
  EXPECT_EQ(asn1_read_subid(huge), -1);

  str list;
  snmp_varbind(list, oid({1, 0}), 200);
  EXPECT_EQ(list.rightstr(4), bytes({0x02, 0x02, 0x00, 0xC8}));
}

TEST(server_snmp, answers) {
  fake_installed fake;
  str const community("secret");
  // One known OID: the OID bytes come back exactly, the trailing 0 ignored.
  str answer = snmp_answer(get_request(0xA0, community, {oid({1, 0})}), community);
  str want_binding = bytes({0x30, oid({1, 0}).length() + 3}) + oid({1, 0}) + bytes({0x02, 0x01, 10});
  str want_pdu = bytes({0x02, 0x02, 0x12, 0x34, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30,
                        want_binding.length()}) + want_binding;
  str want_body = bytes({0x02, 0x01, 0x00, 0x04, 6}) + community + bytes({0xA2, want_pdu.length()}) + want_pdu;
  EXPECT_EQ(answer, bytes({0x30, want_body.length()}) + want_body);

  // An object the agent does not serve: noSuchName (2), the index of the
  // first such variable, and the request's bindings unchanged.
  struct row {
    char const* what;
    std::initializer_list<str> oids;
    int bindings;     // served bindings when every variable is served
    int error_index;  // the first variable not served, 0 when none
  } const rows[] = {
      {"two, the second unknown", {oid({1, 0}), oid({77})}, 0, 2},
      {"two, the first unknown", {oid({77}), oid({1, 0})}, 0, 1},
      {"wrong enterprise", {bytes({0x06, 0x03, 43, 6, 1})}, 0, 1},
      {"system uptime of MIB-II", {bytes({0x06, 0x08, 43, 6, 1, 2, 1, 1, 3, 0})}, 0, 1},
      {"id 0 names no figure", {oid({0})}, 0, 1},
      {"id 20", {oid({20})}, 0, 1},
      {"trunk legs", {oid({14, 3})}, 1, 0},
      {"two known", {oid({14, 3}), oid({13})}, 2, 0},
      {"status of a trunk that does not register", {oid({13}), oid({15, 3})}, 0, 2},
      {"missing trunk", {oid({14, 4})}, 0, 1},
      {"no variables", {}, 0, 0},
  };
  for (row const& r : rows) {
    str const a = snmp_answer(get_request(0xA0, community, r.oids), community);
    ASSERT_FALSE(a.empty()) << r.what;
    if (r.error_index) {
      EXPECT_EQ(a, get_request(0xA2, community, r.oids, 2, r.error_index)) << r.what;
      continue;
    }
    int count = 0;
    for (int i = 0; i + 2 < a.length(); i++) count += a[i] == 0x06 && a[i + 2] == 43;
    EXPECT_EQ(count, r.bindings) << r.what;
    EXPECT_NE(a.find(bytes({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30})), -1) << r.what;
  }

  // Requests that are not answered at all.
  struct dropped_row {
    char const* what;
    str request;
  } const dropped[] = {
      {"wrong community", get_request(0xA0, str("public"), {oid({1})})},
      {"GetNext", get_request(0xA1, community, {oid({1})})},
      {"not a sequence", bytes({0x31, 0x00, 0x00, 0x00, 0x00})},
      {"truncated", get_request(0xA0, community, {oid({1})}).leftstr(20)},
      {"empty", str()},
  };
  for (dropped_row const& r : dropped)
    EXPECT_TRUE(snmp_answer(r.request, community).empty()) << r.what;

  // A counter past 2^31 is encoded as a positive INTEGER.
  answer = snmp_answer(get_request(0xA0, community, {oid({11})}), community);
  EXPECT_EQ(answer.rightstr(7), bytes({0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xF0}));
}

TEST(server_snmp, long_answers_use_long_lengths) {
  fake_installed fake;
  str const community("secret");
  // Twelve bindings make an answer of more than 127 bytes.
  str const o = oid({13});
  str const request = get_request(0xA0, community, {o, o, o, o, o, o, o, o, o, o, o, o});
  str const answer = snmp_answer(request, community);
  ASSERT_GT(answer.length(), 127);
  EXPECT_EQ(answer[1], 0x81);
  EXPECT_EQ(answer[2], answer.length() - 3);
}

// snmpget sends to a socket of the test, which answers with snmp_answer.
TEST(server_snmp, snmpget_reads_values) {
  if (system("snmpget --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "snmpget missing";
  fake_installed fake;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int const port = ntohs(a.sin_port);
  std::thread agent([fd] {
    // Bounded: at most four requests, each waited for at most 10 s.
    for (int i = 0; i < 4; i++) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return;
      unsigned char buf[1500];
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
      if (n <= 0) return;
      str const answer = snmp_answer(str(buf, static_cast<int>(n)), str("vantrel"));
      if (!answer.empty()) {
        sendto(fd, answer.get_bytes(), answer.length(), 0, reinterpret_cast<sockaddr*>(&from), from_len);
      }
    }
  });
  // The output (standard error too) and whether snmpget succeeded.
  auto snmpget = [port](char const* community, std::string const& oids, bool* ok = nullptr) {
    std::string command = std::string("snmpget -v1 -r0 -t2 -Oqv -c ") + community +
                          " 127.0.0.1:" + std::to_string(port) + " " + oids +
                          (ok ? " 2>&1" : " 2>/dev/null");
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int const status = p ? pclose(p) : -1;
    if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
  };
  std::string const base = "1.3.6.1.4.1." + std::to_string(snmp_enterprise) + ".1.";
  EXPECT_EQ(snmpget("vantrel", base + "1.0"), "10\n");
  EXPECT_EQ(snmpget("vantrel", base + "14.2 " + base + "11"), "142\n4294967280\n");
  EXPECT_EQ(snmpget("wrong", base + "1.0"), "");
  // An object the agent does not serve: snmpget names the error and the
  // object, and fails.
  bool ok = true;
  std::string const error = snmpget("vantrel", base + "1.0 1.3.6.1.2.1.1.3.0", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("noSuchName"), std::string::npos) << error;
  EXPECT_NE(error.find("1.3.0"), std::string::npos) << error;
  agent.join();
  close(fd);
}

}  // namespace
}  // namespace vantrel
