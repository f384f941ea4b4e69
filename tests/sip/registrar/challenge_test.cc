// Digest answers to challenges: the credentials python3's hashlib
// recomputes, qop "auth" remembered by the leg with a decimal nonce count,
// the Proxy-Authorization case, the From host as default realm, NTLM
// values passed over; and the whole road from a 401 through the
// transport's response matching.
#include "sip/registrar/challenge.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "config/run_mutex.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/install.h"
#include "sip/registrar/nonce.h"
#include "sip/transport/matching.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;

// Recomputes the response of each credentials text (RFC 2617 §3.2.2.1)
// with python3's hashlib, in one run; prints "ok" or what it computed, one
// line per text.
std::string python_check(std::vector<std::array<std::string, 3>> const& cases) {
  char data[] = "/tmp/vantrel-digest-XXXXXX";
  int fd = mkstemp(data);
  FILE* file = fdopen(fd, "w");
  for (auto const& c : cases)
    fprintf(file, "%s\t%s\t%s\n", c[0].c_str(), c[1].c_str(), c[2].c_str());
  fclose(file);
  std::string const program =
      "import hashlib, re, sys\n"
      "h = lambda t: hashlib.md5(t.encode()).hexdigest()\n"
      "for line in open(sys.argv[1]):\n"
      "  method, password, c = line.rstrip('\\n').split('\\t')\n"
      "  f = dict((m.group(1), m.group(2) if m.group(2) is not None else m.group(3)) for m in "
      "re.finditer(r'(\\w+)=(?:\"((?:[^\"\\\\]|\\\\.)*)\"|([^,]*))', c))\n"
      "  ha1 = h('%s:%s:%s' % (f['username'], f['realm'], password))\n"
      "  ha2 = h('%s:%s' % (method, f['uri']))\n"
      "  r = h('%s:%s:%s:%s:%s:%s' % (ha1, f['nonce'], f['nc'], f['cnonce'], f['qop'], ha2)) "
      "if 'qop' in f else h('%s:%s:%s' % (ha1, f['nonce'], ha2))\n"
      "  print('ok' if r == f['response'] else 'computed ' + r)\n";
  char path[] = "/tmp/vantrel-digest-XXXXXX";
  fd = mkstemp(path);
  file = fdopen(fd, "w");
  fputs(program.c_str(), file);
  fclose(file);
  std::string out;
  FILE* p = popen(("timeout 20 python3 " + std::string(path) + " " + data + " 2>&1").c_str(), "r");
  char buffer[512];
  size_t n;
  while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  if (p) pclose(p);
  unlink(path);
  unlink(data);
  return out;
}

std::string all_ok(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) out += "ok\n";
  return out;
}

sip_message challenged_request(char const* method) {
  sip_message m = request(method, "dc-1");
  m.uri = sip_uri(str("sip:bob@pbx.example.test"));
  return m;
}

// The challenge states of legs 0..511 as the call legs would hold them.
challenge_state* test_leg_challenge(int leg) {
  static auto* states = new challenge_state[512];  // never destroyed
  return leg >= 0 && leg < 512 ? &states[leg] : nullptr;
}

TEST(digest_answers, credentials_and_remembered_challenges) {
  transaction_scope scope;
  install_entry(challenge_holder_hook, &challenge_holder_hooks::leg_challenge, test_leg_challenge);
  *test_leg_challenge(4) = challenge_state();
  struct row {
    char const* what;
    char const* www;
    char const* proxy;
    int leg;
    char const* header;    // the header added
    char const* expected;  // its value up to the response
    bool qop;
    bool remembered;
  } const rows[] = {
      {"no qop", "Digest realm=\"r1\", nonce=\"n1\"", nullptr, 4, "Authorization",
       "Digest realm=\"r1\",nonce=\"n1\",response=", false, false},
      {"qop auth-int, auth", "Digest realm=\"r1\",nonce=\"n2\",qop=\"auth-int,auth\",opaque=\"o1\"",
       nullptr, 4, "Authorization", "Digest realm=\"r1\",nonce=\"n2\",response=", true, true},
      {"no realm: the From host", "Digest nonce=\"n3\"", nullptr, -1, "Authorization",
       "Digest realm=\"example.test\",nonce=\"n3\",response=", false, false},
      {"407", nullptr, "Digest realm=\"p1\",nonce=\"n4\"", -1, "Proxy-Authorization",
       "Digest realm=\"p1\",nonce=\"n4\",response=", false, false},
      {"both: only the Authorization", "Digest realm=\"r1\",nonce=\"n5\"",
       "Digest realm=\"p1\",nonce=\"n6\"", -1, "Authorization",
       "Digest realm=\"r1\",nonce=\"n5\",response=", false, false},
      {"NTLM of no client, then Digest", "NTLM realm=\"x\"", nullptr, -1, "Authorization", nullptr,
       false, false},
  };
  std::vector<std::array<std::string, 3>> checks;
  bool remembered = false;
  for (row const& r : rows) {
    sip_message copy = challenged_request("INVITE");
    std::vector<str> www, proxy;
    if (r.www) www.push_back(str(r.www));
    if (r.www && std::string(r.what).rfind("NTLM", 0) == 0)
      www.push_back(str("Digest realm=\"r2\",nonce=\"n7\""));
    if (r.proxy) proxy.push_back(str(r.proxy));
    ASSERT_EQ(answer_challenge(copy, www, proxy, str("alice"), str("pa\"ss"), r.leg), 1) << r.what;
    std::string const value = s(copy.get_other_header(str(r.header), str()));
    ASSERT_FALSE(value.empty()) << r.what;
    if (r.expected) {
      EXPECT_EQ(value.rfind(r.expected, 0), 0u) << value;
    }
    if (std::string(r.header) == "Proxy-Authorization") {
      EXPECT_TRUE(copy.get_other_header(str("Authorization"), str()).empty());
    }
    EXPECT_NE(value.find(",username=\"alice\",uri=\"sip:bob@pbx.example.test\""), std::string::npos)
        << value;
    EXPECT_EQ(value.substr(value.size() - 14), ",algorithm=MD5") << value;
    EXPECT_EQ(value.find(",qop=auth,nc=00000001,cnonce=\"") != std::string::npos, r.qop) << value;
    EXPECT_EQ(value.find(",opaque=\"o1\"") != std::string::npos, r.qop) << value;
    checks.push_back({"INVITE", "pa\"ss", value});
    remembered = remembered || r.remembered;
    EXPECT_EQ(!test_leg_challenge(4)->qop.empty(), remembered) << r.what;
  }

  // The leg's later requests: nonce count 2, ..., 10 in decimal, a new
  // cnonce each time.
  challenge_state const& state = *test_leg_challenge(4);
  ASSERT_EQ(s(state.qop), "auth");
  EXPECT_EQ(s(state.header_name), "Authorization");
  std::string previous_cnonce;
  for (int count = 2; count <= 10; count++) {
    std::string const value = s(leg_authorization(4, str("BYE"), str("sip:bob@192.0.2.1")));
    char nc[32];
    snprintf(nc, sizeof nc, ",nc=%08d,", count);
    ASSERT_NE(value.find(nc), std::string::npos) << value;
    std::string const cnonce = value.substr(value.find("cnonce=\"") + 8, 8);
    EXPECT_NE(cnonce, previous_cnonce);
    previous_cnonce = cnonce;
    checks.push_back({"BYE", "pa\"ss", value});
  }
  EXPECT_TRUE(leg_authorization(5, str("BYE"), str("sip:x")).empty());  // nothing remembered
  EXPECT_EQ(python_check(checks), all_ok(checks.size()));
  EXPECT_EQ(make_nonce().length(), 32);
  EXPECT_EQ(make_cnonce().length(), 8);
  challenge_holder_hook.reset();
}

// From a 401 received for our INVITE to the INVITE sent again with
// credentials, through the installed hook.
TEST(digest_answers, through_response_matching) {
  transaction_scope scope;
  install_sip_registrar_hooks();
  new_dialog_cseq(str("dr-1"), str("ft"));
  sip_message invite = request("INVITE", "dr-1");
  invite.auth_user = "alice";
  invite.auth_password = "secret";
  invite.destinations = "udp 192.0.2.1 5060";
  send_packet(invite);
  sip_message challenge = received_response(401, "Unauthorized", pending_packets()[-1].sent);
  challenge.add_other_header(str("WWW-Authenticate"),
                             str("Digest realm=\"pbx\",nonce=\"abc\",qop=\"auth\""));
  EXPECT_EQ(message_repetition(challenge, str("udp")), 1);
  ASSERT_EQ(pending_packets().count(-3), 1u);
  std::string const value =
      s(pending_packets()[-3].sent.get_other_header(str("Authorization"), str()));
  EXPECT_EQ(python_check({{"INVITE", "secret", value}}), "ok\n") << value;
  registrar_hook.reset();
}

}  // namespace
}  // namespace vantrel
