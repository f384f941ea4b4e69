// NTLM towards a Lync-type server: the challenge answer, the Authorization
// through the states 0 -> 1 -> 2 with its signature, the signature buffer
// by protocol version, the quoting and the context expiry.
#include "sip/registrar/ntlm_signing.h"

#include <gtest/gtest.h>

#include <string>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/lync_client.h"
#include "sip/registrar/ntlm.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_config::s;

char const* const client_name = "alice@example.test";

struct ntlm_scope {
  testing_config::temp_workdir dir;
  ntlm_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    srv_run_mutex.lock("ntlm_scope", __LINE__);
    lync_clients().clear();
    lync_client& c = lync_clients()[str(client_name)];
    c.user_name = client_name;
    c.register_request =
        sip_message(str("REGISTER sip:example.test SIP/2.0\r\nCall-ID: reg-1@pbx\r\nCSeq: 1 REGISTER\r\n\r\n"));
  }
  ~ntlm_scope() {
    lync_clients().clear();
    srv_run_mutex.unlock("ntlm_scope", __LINE__);
  }
  lync_client& client() { return lync_clients()[str(client_name)]; }
};

// A challenge message asking for extended session security and key
// exchange, with the target name "SRV".
str challenge_token() {
  uint32_t const flags = NEGOTIATE_UNICODE | NEGOTIATE_NTLM | NEGOTIATE_KEY_EXCHANGE | NEGOTIATE_SIGN |
                         NEGOTIATE_128 | NEGOTIATE_NTLM2_KEY | REQUEST_TARGET;
  str const name("S\0R\0V\0", 6);
  str m = str("NTLMSSP", 8) + NtlmSecurityBuffer::FromUint32(2);
  m += NtlmSecurityBuffer::FromUint16(6) + NtlmSecurityBuffer::FromUint16(6) + NtlmSecurityBuffer::FromUint32(48);
  m += NtlmSecurityBuffer::FromUint32(flags) + hex_to_bytes(str("0123456789abcdef"));
  m += str(static_cast<unsigned char>(0), 8);
  m += NtlmSecurityBuffer::FromUint16(0) + NtlmSecurityBuffer::FromUint16(0) + NtlmSecurityBuffer::FromUint32(54);
  return base64_encode(m + name, 0);
}

sip_message outgoing(char const* extra_headers = "") {
  std::string const text = std::string("SERVICE sip:example.test SIP/2.0\r\n") +
                           "From: <sip:alice@example.test>;tag=f1\r\nTo: <sip:alice@example.test>\r\n"
                           "Call-ID: svc-1@pbx\r\nCSeq: 7 SERVICE\r\nExpires: 300\r\n" + extra_headers +
                           "Content-Length: 0\r\n\r\n";
  return sip_message(str(text.c_str()));
}

// The value of a parameter of the Authorization, quotes kept.
std::string param(std::string const& value, std::string const& name) {
  size_t const at = value.find(name + "=");
  if (at == std::string::npos) return "(absent)";
  size_t const end = value.find(", ", at);
  return value.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

TEST(ntlm_signing, quote_escaped) {
  struct row {
    std::string in, out;
  } const rows[] = {
      {"SIP Communications Service", "\"SIP Communications Service\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {std::string("t\tx\x7f") + "\xc3", "\"t\\\tx\\\x7f\\\xc3\""},
      {"!#[]~", "\"!#[]~\""},
      {"", "\"\""},
  };
  for (auto const& r : rows) EXPECT_EQ(s(quote_escaped(str(r.in.c_str()))), r.out) << r.in;
}

TEST(ntlm_signing, signature_buffer_by_version) {
  sip_message m = outgoing(
      "P-Asserted-Identity: <tel:+4930555>, \"A\" <sip:alice@example.test>\r\n"
      "P-Preferred-Identity: <sips:other@example.test>\r\n");
  m.to.set_tag(str("t9"));
  std::string const common =
      "<NTLM><0a1b2c3d><5><realm><srv><svc-1@pbx><7><SERVICE><sip:alice@example.test><f1>";
  EXPECT_EQ(s(signature_buffer(m, str("NTLM"), str("0a1b2c3d"), 5, str("realm"), str("srv"), 2)),
            common + "<t9><300>");
  EXPECT_EQ(s(signature_buffer(m, str("NTLM"), str("0a1b2c3d"), 5, str("realm"), str("srv"), 4)),
            common + "<sip:alice@example.test><t9><sip:alice@example.test><tel:+4930555><300>");
  // A response ends with its status code; missing values give "<>".
  sip_message response(200, str("OK"), outgoing());
  response.expires.clear();
  std::string const text =
      s(signature_buffer(response, str("NTLM"), str("00000000"), 1, str(), str(), 4));
  EXPECT_EQ(text.substr(text.size() - 13), "<><><><><200>") << text;
}

TEST(ntlm_signing, states_challenge_and_signatures) {
  ntlm_scope scope;
  lync_client& c = scope.client();

  // State 0: the negotiation with an empty gssapi-data and no signature.
  sip_message first = outgoing();
  ntlm_sign_message(c, first);
  std::string const a0 = s(first.get_other_header(str("Authorization"), str()));
  EXPECT_EQ(a0, "NTLM qop=\"auth\", realm=\"\", targetname=\"\", gssapi-data=\"\"");
  EXPECT_EQ(c.ntlm_state, 1);

  // The server's challenge to the REGISTER: answered with the marker, the
  // authenticate message and the four keys.
  std::string const parameters = "realm=\"SIP Communications Service\", targetname=\"srv.example.test\", "
                                 "version=4, opaque=\"op1\", gssapi-data=\"" + s(challenge_token()) + "\"";
  str answer;
  ASSERT_EQ(ntlm_answer_challenge(str("reg-1@pbx"), str(parameters.c_str()), str("CORP\\alice"),
                                  str("pw"), answer), 1);
  EXPECT_EQ(s(answer), std::string("NTLM ") + client_name);
  EXPECT_EQ(s(c.realm), "SIP Communications Service");
  EXPECT_EQ(s(c.target_name), "srv.example.test");
  EXPECT_EQ(c.ntlm_version, 4);
  EXPECT_FALSE(c.ntlm_token.empty());
  ASSERT_EQ(c.session_key.length(), 16);
  EXPECT_EQ(c.ntlm2_keys, 1);
  EXPECT_EQ(c.client_signing_key, ntlm2_derive_key(c.session_key, ntlm_client_signing_magic));
  EXPECT_EQ(c.client_sealing_key, ntlm2_derive_key(c.session_key, ntlm_client_sealing_magic));
  EXPECT_EQ(c.server_signing_key, ntlm2_derive_key(c.session_key, ntlm_server_signing_magic));
  EXPECT_EQ(c.server_sealing_key, ntlm2_derive_key(c.session_key, ntlm_server_sealing_magic));

  // State 1: the authenticate message and the first signature (cnum 1);
  // the signature is the NTLM2 one over the buffer with the sent crand.
  sip_message second = outgoing();
  ntlm_sign_message(c, second);
  std::string const a1 = s(second.get_other_header(str("Authorization"), str()));
  EXPECT_EQ(a1.rfind("NTLM qop=\"auth\", opaque=\"op1\", realm=\"SIP Communications Service\", "
                     "targetname=\"srv.example.test\", gssapi-data=\"" + s(c.ntlm_token) + "\", version=4, crand=\"", 0),
            0u) << a1;
  EXPECT_EQ(param(a1, "cnum"), "\"1\"");
  std::string const crand = param(a1, "crand").substr(1, 8);
  str const buffer = signature_buffer(second, str("NTLM"), str(crand.c_str()), 1, c.realm, c.target_name, 4);
  EXPECT_EQ(param(a1, "response"),
            "\"" + s(ntlm2_signature(buffer, c.client_signing_key, c.client_sealing_key)) + "\"");
  EXPECT_EQ(c.ntlm_state, 2);

  // State 2: no gssapi-data, cnum 2, a new crand.
  sip_message third = outgoing();
  ntlm_sign_message(c, third);
  std::string const a2 = s(third.get_other_header(str("Authorization"), str()));
  EXPECT_EQ(param(a2, "gssapi-data"), "(absent)");
  EXPECT_EQ(param(a2, "cnum"), "\"2\"");
  EXPECT_EQ(c.ntlm_state, 2);

  // At state 2 an unreadable challenge resets the client and answers
  // nothing; an NTLM value for no client's Call-ID is passed over.
  ASSERT_EQ(ntlm_answer_challenge(str("reg-1@pbx"), str("realm=\"r\""), str("u"), str("p"), answer), 1);
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(c.ntlm_state, 0);
  EXPECT_TRUE(c.ntlm_token.empty());
  EXPECT_EQ(ntlm_answer_challenge(str("other@pbx"), str("realm=\"r\""), str("u"), str("p"), answer), 0);
  str const digest = answer_challenge_header(
      str("Authorization"), str("other@pbx"),
      {str("NTLM realm=\"r\""), str("Digest realm=\"r2\",nonce=\"n\"")}, str("example.test"),
      str("SERVICE"), str("sip:example.test"), str("u"), str("p"), -1);
  EXPECT_EQ(s(digest).rfind("Digest realm=\"r2\"", 0), 0u);
  EXPECT_EQ(s(answer_challenge_header(str("Authorization"), str("reg-1@pbx"), {str("NTLM realm=\"r\"")},
                                      str("example.test"), str("REGISTER"), str("sip:example.test"),
                                      str("u"), str("p"), -1)),
            std::string("NTLM ") + client_name);  // state 0: the token is cleared, the marker stays
}

TEST(ntlm_signing, versions_and_expiry) {
  ntlm_scope scope;
  lync_client& c = scope.client();
  c.session_key = hex_to_bytes(str("55555555555555555555555555555555"));
  c.ntlm_state = 2;
  struct row {
    int version;
    bool version_param, signature;
  } const rows[] = {{2, false, false}, {3, true, false}, {4, true, true}};
  for (auto const& r : rows) {
    c.ntlm_version = r.version;
    sip_message m = outgoing();
    ntlm_sign_message(c, m);
    std::string const a = s(m.get_other_header(str("Authorization"), str()));
    EXPECT_EQ(a.find(", version=") != std::string::npos, r.version_param) << a;
    EXPECT_EQ(a.find(", crand=") != std::string::npos, r.signature) << a;
    if (r.signature) {
      // Without extended session security: the NTLMv1 signature under the
      // session key (version 1, then the random pad).
      EXPECT_EQ(param(a, "response").substr(0, 9), "\"01000000") << a;
      EXPECT_EQ(param(a, "response").size(), 34u);
    }
  }

  // Past its expiry the context goes: logged, message unsigned, reset.
  c.context_expiry = atimestamp::now();
  c.context_expiry.add_seconds(-1);
  sip_message late = outgoing();
  late.auth_attempts = 3;
  ntlm_sign_message(c, late);
  EXPECT_TRUE(late.get_other_header(str("Authorization"), str()).empty());
  EXPECT_EQ(late.auth_attempts, 0);
  EXPECT_EQ(c.ntlm_state, 0);
  EXPECT_EQ(c.message_count, 0);
  EXPECT_TRUE(c.context_expiry.empty());
  EXPECT_TRUE(logged("NTLM security context has expired"));
  // The next message starts a new context of 28,500 s.
  sip_message again = outgoing();
  ntlm_sign_message(c, again);
  EXPECT_EQ(c.ntlm_state, 1);
  int64_t const left = static_cast<int64_t>(c.context_expiry.ms() / 1000) -
                       static_cast<int64_t>(atimestamp::now().ms() / 1000);
  EXPECT_NEAR(left, 28500, 2);
}

}  // namespace
}  // namespace vantrel
