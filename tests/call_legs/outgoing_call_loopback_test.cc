// A port placing calls to a UAS on loopback through the real SIP thread and
// sockets, in a private network namespace: the reliable 183 is answered by
// PRACK, the 200 by ACK; a busy callee gets its ACK and the port ends; a
// 302 with one target is followed by a new INVITE there; a
// port that gives up while ringing cancels, and the 200 that crosses the
// CANCEL is acknowledged and ended with BYE; a 401 is answered with the
// port's credentials and the answer's next nonce serves the later requests
// (their Digest recomputed by python3).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "call_legs/install.h"
#include "call_legs/outgoing_invite.h"
#include "call_legs/port_life.h"
#include "call_legs/route_set.h"
#include "call_legs/session_hooks.h"
#include "engine_control/lookup_index.h"
#include "media/mixing/leg_buffers.h"
#include "sip/registrar/challenge.h"
#include "sip/transport/pending_packets.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/sip/transport/transport_test_util.h"

namespace vantrel {
namespace {

using testing_legs::count_containing;
using testing_legs::events;
using testing_legs::s;
using testing_transport::engine_lock;

// The callee: one UDP socket on 127.0.0.1:5070.
class uas {
 public:
  uas() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5070);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~uas() { close(fd_); }
  bool bound() const { return bound_; }

  // The next request of that method (others, such as retransmissions, are
  // passed over); empty after 3 s.
  std::string next(std::string const& method) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[65536];
      socklen_t n = sizeof from_;
      ssize_t const got = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from_), &n);
      if (got <= 0) continue;
      std::string text(buf, static_cast<size_t>(got));
      if (text.compare(0, method.size() + 1, method + " ") == 0) return text;
    }
    return std::string();
  }

  // A response to `request` with the callee's tag and extra header lines.
  void answer(std::string const& request, std::string const& status, std::string const& extra = "") {
    std::string out = "SIP/2.0 " + status + "\r\n";
    size_t at = request.find("\r\n") + 2;
    while (at < request.size()) {
      size_t const end = request.find("\r\n", at);
      std::string const line = request.substr(at, end - at);
      if (line.empty()) break;
      for (char const* name : {"Via:", "From:", "Call-ID:", "CSeq:"})
        if (line.compare(0, std::string(name).size(), name) == 0) out += line + "\r\n";
      if (line.compare(0, 3, "To:") == 0)
        out += line + (line.find(";tag=") == std::string::npos ? ";tag=uas" : "") + "\r\n";
      at = end + 2;
    }
    out += extra + "Content-Length: 0\r\n\r\n";
    sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from_), sizeof from_);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  sockaddr_in from_{};
};

std::string header(std::string const& text, std::string const& name) {
  size_t const at = text.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "-";
  size_t const begin = at + name.size() + 4;
  return text.substr(begin, text.find("\r\n", begin) - begin);
}

std::string cseq_number(std::string const& request) {
  std::string const cseq = header(request, "CSeq");
  return cseq.substr(0, cseq.find(' '));
}

char const contact[] = "Contact: <sip:bob@127.0.0.1:5070>\r\n";

// A parameter of a Digest credentials value, unquoted.
std::string digest_parameter(std::string const& value, std::string const& name) {
  size_t at = value.find(name + "=");
  while (at != std::string::npos && at > 0 && value[at - 1] != ' ' && value[at - 1] != ',')
    at = value.find(name + "=", at + 1);
  if (at == std::string::npos) return "-";
  size_t begin = at + name.size() + 1;
  if (value[begin] == '"') return value.substr(begin + 1, value.find('"', begin + 1) - begin - 1);
  size_t const end = value.find(',', begin);
  return value.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The Digest responses (RFC 2617, qop auth) of credentials values with
// their methods, recomputed by python3's hashlib in one run, one per line.
std::string python_digests(std::vector<std::pair<std::string, std::string>> const& sent,
                           std::string const& password) {
  std::string program =
      "import hashlib\n"
      "h = lambda t: hashlib.md5(t.encode()).hexdigest()\n";
  for (auto const& [credentials, method] : sent) {
    auto p = [&](char const* name) { return "'" + digest_parameter(credentials, name) + "'"; };
    program += "ha1 = h(':'.join([" + p("username") + ", " + p("realm") + ", '" + password + "']))\n"
               "ha2 = h(':'.join(['" + method + "', " + p("uri") + "]))\n"
               "print(h(':'.join([ha1, " + p("nonce") + ", " + p("nc") + ", " + p("cnonce") + ", 'auth', ha2])))\n";
  }
  return testing_transport::python(program);
}

class loopback_call : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_legs::set_defaults_once();
    ctrl_write_setting(setting::max_ring_duration, "60");
    ctrl_write_setting(setting::sip_rate, "0");
    install_call_legs_hooks();
    testing_config::start_log_capture();
    engine_lock lock;
    reset_call_port_table();
    pending_packets_reset();
    events();
  }
  void TearDown() override {
    {
      engine_lock lock;
      pending_packets_reset();
      reset_call_port_table();
    }
    ctrl_write_setting(setting::sip_rate, "2");
    call_leg_hook.reset();
    legs_sender_hook.reset();
    legs_registrar_hook.reset();
    legs_session_hook.reset();
    outgoing_buffer_hook.reset();
    challenge_holder_hook.reset();
    call_id_hook.reset();
    registrar_hook.reset();
  }
  // A port of alice calling bob at the UAS, with the credentials for the
  // UAS's challenges; its INVITE is sent.
  static int call(char const* call_id, char const* user = "", char const* password = "") {
    engine_lock lock;
    int const k = allocate_call_port(str(call_id), str("lt"));
    call_port& q = *get_call_port(k);
    init_call_port(q, str(call_id));
    q.incoming = 0;
    q.policy_user = user;
    q.policy_password = password;
    q.local_party.assign("<sip:alice@pbx.test>;tag=lt");
    q.remote_party.assign("<sip:bob@pbx.test>");
    std::vector<from_to_spec> routes;
    parse_from_to_spec_list(routes, str("<sip:bob@127.0.0.1:5070>"));
    set_initial_route(q, routes, str(), str());
    q.vq_request_time = rtimestamp::now();
    q.vq_ring_state = "NR";
    send_invite(q);
    return k;
  }
  static call_port& port(int k) { return *get_call_port(k); }
  // "Code" of each DialogResponse and "end" for each DialogEND.
  static std::vector<std::string> reported() {
    engine_lock lock;
    std::vector<std::string> out;
    for (auto const& e : events()) {
      size_t const code = e.find("<Code>");
      if (e.find("DialogResponse") != std::string::npos && code != std::string::npos)
        out.push_back(e.substr(code + 6, 3));
      if (e.find("DialogEND") != std::string::npos) out.push_back("end");
    }
    return out;
  }
};

TEST_F(loopback_call, reliable_progress_answer_busy_and_cancel) {
  testing_transport::netns_scope scope;
  REQUIRE_NETNS(scope);
  testing_transport::port_settings settings("127.0.0.1:5060", "", "");
  uas callee;
  ASSERT_TRUE(callee.bound());
  testing_transport::sip_thread_runner thread;
  ASSERT_TRUE(testing_transport::eventually(
      [] { return testing_config::logged("UDP(IPv4): Opening socket on 127.0.0.1:5060"); }));

  // Answered: 100, 180, reliable 183 (PRACK with RAck), 200 (ACK).
  int const a = call("loop-answered");
  std::string const invite = callee.next("INVITE");
  ASSERT_FALSE(invite.empty());
  EXPECT_EQ(invite.substr(0, invite.find("\r\n")), "INVITE sip:bob@127.0.0.1:5070 SIP/2.0");
  EXPECT_EQ(header(invite, "Supported"), "100rel, replaces, norefersub");
  EXPECT_EQ(header(invite, "Content-Type"), "application/sdp");
  callee.answer(invite, "100 Trying");
  callee.answer(invite, "180 Ringing", contact);
  callee.answer(invite, "183 Session Progress", std::string(contact) + "Require: 100rel\r\nRSeq: 7\r\n");
  std::string const prack = callee.next("PRACK");
  ASSERT_FALSE(prack.empty());
  EXPECT_EQ(header(prack, "RAck"), "7 " + cseq_number(invite) + " INVITE");
  EXPECT_NE(header(prack, "To").find("tag=uas"), std::string::npos);
  callee.answer(prack, "200 OK");
  callee.answer(invite, "200 OK", contact);
  std::string const ack = callee.next("ACK");
  ASSERT_FALSE(ack.empty());
  EXPECT_EQ(header(ack, "CSeq"), cseq_number(invite) + " ACK");
  {
    engine_lock lock;
    EXPECT_EQ(s(port(a).vq_ring_state), "RG");
    EXPECT_GE(port(a).vq_setup_delay, 0);
    EXPECT_FALSE(port(a).connect_time.empty());
    EXPECT_EQ(port(a).invite_pending, 0);
  }
  // 100 never reaches the port; the others are reported in order.
  EXPECT_EQ(reported(), (std::vector<std::string>{"180", "183", "200"}));

  // Busy: ACK, reported, the port ends.
  int const b = call("loop-busy");
  std::string const busy_invite = callee.next("INVITE");
  ASSERT_FALSE(busy_invite.empty());
  callee.answer(busy_invite, "486 Busy Here");
  std::string const busy_ack = callee.next("ACK");
  ASSERT_FALSE(busy_ack.empty());
  EXPECT_NE(header(busy_ack, "To").find("tag=uas"), std::string::npos);
  EXPECT_TRUE(testing_transport::eventually([&] {
    engine_lock lock;
    return port(b).empty();
  }));
  EXPECT_EQ(reported(), (std::vector<std::string>{"486", "end"}));

  // Redirected with AcceptRedirect: ACK, the INVITE again to the one
  // target, no report of the 302.
  int const r = call("loop-redirect");
  std::string const moved_invite = callee.next("INVITE");
  ASSERT_FALSE(moved_invite.empty());
  {
    engine_lock lock;
    port(r).accept_redirect = 1;
  }
  callee.answer(moved_invite, "302 Moved Temporarily", "Contact: <sip:carol@127.0.0.1:5070>\r\n");
  EXPECT_FALSE(callee.next("ACK").empty());
  std::string const redirected = callee.next("INVITE");
  ASSERT_FALSE(redirected.empty());
  EXPECT_EQ(redirected.substr(0, redirected.find("\r\n")), "INVITE sip:carol@127.0.0.1:5070 SIP/2.0");
  callee.answer(redirected, "200 OK", contact);
  EXPECT_FALSE(callee.next("ACK").empty());
  EXPECT_EQ(reported(), (std::vector<std::string>{"200"}));
  {
    engine_lock lock;
    EXPECT_FALSE(port(r).connect_time.empty());
  }

  // Given up while ringing: CANCEL with the reason; the 200 that crossed it
  // is acknowledged and ended with BYE.
  int const c = call("loop-cancelled");
  std::string const ring_invite = callee.next("INVITE");
  ASSERT_FALSE(ring_invite.empty());
  callee.answer(ring_invite, "180 Ringing", contact);
  ASSERT_TRUE(testing_transport::eventually([&] {
    engine_lock lock;
    return port(c).vq_ring_state == "RG";
  }));
  {
    engine_lock lock;
    port(c).completed_elsewhere = 1;
    disconnect_call_port(port(c), str("cancel"));
  }
  std::string const cancel = callee.next("CANCEL");
  ASSERT_FALSE(cancel.empty());
  EXPECT_EQ(header(cancel, "Reason"), "SIP;cause=200;text=\"Call completed elsewhere\"");
  EXPECT_EQ(header(cancel, "Contact"), "-");
  callee.answer(cancel, "200 OK");
  callee.answer(ring_invite, "200 OK", contact);
  EXPECT_FALSE(callee.next("ACK").empty());
  std::string const bye = callee.next("BYE");
  ASSERT_FALSE(bye.empty());
  EXPECT_NE(header(bye, "To").find("tag=uas"), std::string::npos);
  callee.answer(bye, "200 OK");
  EXPECT_TRUE(testing_transport::eventually([&] {
    engine_lock lock;
    return port(c).empty();
  }));
}

TEST_F(loopback_call, challenge_answered_with_the_port_credentials_and_the_next_nonce_used) {
  testing_transport::netns_scope scope;
  REQUIRE_NETNS(scope);
  testing_transport::port_settings settings("127.0.0.1:5060", "", "");
  uas callee;
  ASSERT_TRUE(callee.bound());
  testing_transport::sip_thread_runner thread;
  ASSERT_TRUE(testing_transport::eventually(
      [] { return testing_config::logged("UDP(IPv4): Opening socket on 127.0.0.1:5060"); }));

  // The registrar's Digest answer, as the program installs it.
  registrar_hook.install({.answer_challenge = answer_response_challenge});

  int const a = call("loop-auth", "alice", "s3cret");
  std::string const first = callee.next("INVITE");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(header(first, "Authorization"), "-");
  callee.answer(first, "401 Unauthorized",
                "WWW-Authenticate: Digest realm=\"pbx.test\", nonce=\"n1\", qop=\"auth\"\r\n");
  EXPECT_FALSE(callee.next("ACK").empty());

  // The INVITE again, with credentials of the port's user.
  std::string const second = callee.next("INVITE");
  ASSERT_FALSE(second.empty());
  std::string const credentials = header(second, "Authorization");
  EXPECT_EQ(digest_parameter(credentials, "username"), "alice");
  EXPECT_EQ(digest_parameter(credentials, "nonce"), "n1");
  EXPECT_EQ(digest_parameter(credentials, "nc"), "00000001");

  // The answer names the next nonce: the ACK's and the BYE's credentials
  // use it, and the count goes on.
  callee.answer(second, "200 OK",
                std::string(contact) + "Authentication-Info: qop=auth, nextnonce=\"n2\"\r\n");
  std::string const ack = callee.next("ACK");
  EXPECT_EQ(digest_parameter(header(ack, "Authorization"), "nonce"), "n2");
  EXPECT_EQ(digest_parameter(header(ack, "Authorization"), "nc"), "00000002");
  {
    engine_lock lock;
    disconnect_call_port(port(a), str("bye"));
  }
  std::string const bye = callee.next("BYE");
  ASSERT_FALSE(bye.empty());
  std::string const bye_credentials = header(bye, "Authorization");
  EXPECT_EQ(digest_parameter(bye_credentials, "nonce"), "n2");
  EXPECT_EQ(digest_parameter(bye_credentials, "nc"), "00000003");
  EXPECT_EQ(python_digests({{credentials, "INVITE"}, {bye_credentials, "BYE"}}, "s3cret"),
            digest_parameter(credentials, "response") + "\n" + digest_parameter(bye_credentials, "response") + "\n");
  callee.answer(bye, "200 OK");
  EXPECT_TRUE(testing_transport::eventually([&] {
    engine_lock lock;
    return port(a).empty();
  }));
}

}  // namespace
}  // namespace vantrel
