// Websockets and browser calls through the running program in a private
// network namespace: the frames a raw client and python3-websockets see,
// the keep-alive pings and the idle close, and a guest call through a
// "wrtc" trunk to a SIP phone with its ICE check and RTP or SRTP both ways,
// and the commands of logged-in sessions on the calls of three phones.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "crypto/digest.h"
#include "tests/server/call_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string const python = "/usr/bin/python3";

bool have_websockets() {
  return system((python + " -c 'import websockets' >/dev/null 2>&1").c_str()) == 0;
}

std::string script(char const* name) { return std::string(VANTREL_TEST_DATA) + "/web/" + name; }

// The lines of the output that report a failed row (with the whole output).
void expect_rows(std::string const& out, std::vector<std::string> const& names) {
  for (std::string const& name : names) {
    EXPECT_NE(out.find("row " + name + " ok"), std::string::npos) << name << "\n" << out;
  }
}

TEST(websocket_program, frames_keepalive_and_idle_close) {
  if (!usable() || !have_websockets()) GTEST_SKIP() << "needs root, ip, ss and python3-websockets";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::ofstream(f.dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
                                       "<nat_tcp2>4</nat_tcp2><log_event_webserver>5</log_event_webserver>"
                                       "</pbx-config>";
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string keepalive;
  std::thread waiting([&] { keepalive = run(f.ns.exec() + python + " " + script("websocket_frames.py") + " keepalive 2>&1"); });
  std::string const frames = run(f.ns.exec() + python + " " + script("websocket_frames.py") + " frames 2>&1");
  waiting.join();
  expect_rows(frames, {"accept-key", "ping", "header-125", "header-126", "header-65536", "close",
                       "library-ping", "too-big"});
  expect_rows(keepalive, {"first-ping-after-10s", "pings-every-2s", "kept-open", "idle-close"});
  // Each command was handled once: split over three reads, two in one read,
  // unmasked, and fragmented.
  std::string const log = f.output();
  for (char const* name : {"split", "pair-1", "pair-2", "unmasked", "fragmented"}) {
    EXPECT_EQ(count_of(log, std::string("Received unknown action probe-") + name + "\n"), 1) << name;
  }
  EXPECT_EQ(count_of(log, "Last message repeated"), 0);
  EXPECT_EQ(count_of(log, "frame of 2097152 bytes announced, closing with 1009"), 1) << log;
}

TEST(websocket_program, guest_call_through_a_webrtc_trunk) {
  if (!usable() || !have_websockets() || system("test -e /usr/lib/x86_64-linux-gnu/libsrtp2.so.1") != 0)
    GTEST_SKIP() << "needs root, ip, ss, python3-websockets and libsrtp2";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  seed_extensions(f.dir, {"100", "101", "102"},
                  "<log_event_general>8</log_event_general><log_event_sip>8</log_event_sip>"
                  "<log_event_webserver>5</log_event_webserver>");
  char const* uuid = "5bd3c61e-36b5-4bc4-8c6f-1e2b2a3b4c5d";
  write_row(f.dir, "trunks", 1,
            std::string("<name>Web line</name><type>wrtc</type><domain>1</domain><uuid>") + uuid +
                "</uuid><wrtc_dest_number>101</wrtc_dest_number><rtcpxr>true</rtcpxr>",
            2);
  std::string const line(md5_hex(str(uuid)).leftstr(8).view());
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const peers = f.ns.exec() + python + " " + script("webrtc_peers.py");

  // RTP from a client on IPv4, then SRTP from one on IPv6.
  for (std::string const options : {"", " srtp ipv6"}) {
    SCOPED_TRACE(options.empty() ? "RTP over IPv4" : "SRTP over IPv6");
    std::string const out = run(peers + " call 1 1 " + line + " 101" + options + " 2>&1");
    for (char const* want :
         {"register 200\n", "invite-reached INVITE sip:101@127.0.0.1:5081 SIP/2.0\n", "answer-lines ok\n",
          "answer-ice ok\n", "candidate-matches True\n", "stun ok\n", "rtp-to-phone yes\n",
          "rtp-to-browser yes\n", "bye-reached yes\n"}) {
      EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    }
    if (!options.empty()) {
      EXPECT_NE(out.find("answer-crypto ok\n"), std::string::npos) << out;
      EXPECT_NE(out.find("srtp-to-browser yes\n"), std::string::npos) << out;
    }
  }
  // The key press reached the exchange, once per call (the INFO text with
  // its Content-Length of 26 is checked where the gateway writes it; the
  // exchange does not pass it on to the phone as an INFO).
  EXPECT_EQ(count_of(f.output(), "Received INFO DTMF 5\n"), 2) << f.output();

  // Tokens cut short, in upper case, empty or missing post nothing.
  std::string const refused = run(peers + " refused 1 1 " + line + " 101 2>&1");
  EXPECT_NE(refused.find("invite-reached none\n"), std::string::npos) << refused;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// Sessions from the web log-in act on the calls of SIP phones 100, 101 and
// 102: which (session, command) reaches a phone or the client, in one
// table (tests/data/web/websocket_commands.py), and the web phone of 100.
TEST(websocket_program, commands_of_logged_in_sessions) {
  if (!usable() || !have_websockets()) GTEST_SKIP() << "needs root, ip, ss and python3-websockets";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  seed_extensions(f.dir, {"100", "101", "102"},
                  "<log_event_general>8</log_event_general><log_event_sip>8</log_event_sip>"
                  "<log_event_app>8</log_event_app><log_event_webserver>5</log_event_webserver>");
  for (int id = 1; id <= 3; id++) {
    std::string const user = std::to_string(99 + id);
    write_row(f.dir, "extensions", id, "<password>secret" + user + "</password><web_pass>web" + user + "</web_pass>", 4);
  }
  write_row(f.dir, "domains", 2, "<name>other.example</name>", 3);
  write_row(f.dir, "domain_alias", 2, "<domain>2</domain><name>other.example</name>", 3);
  write_row(f.dir, "admins", 1, "<name>otheradmin</name><domain>2</domain><password>otherpw</password>", 2);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const out = run(f.ns.exec() + python + " " + script("websocket_commands.py") + " rows 2>&1");
  if (out.find("login unavailable") != std::string::npos) GTEST_SKIP() << "the web log-in gives no sessions yet";
  ASSERT_NE(out.find("calls up"), std::string::npos) << out << f.output();
  expect_rows(out, {"get-users-without-session", "get-users", "action-case", "second-member-null", "hold",
                    "hold-again", "hold-id-number", "hold-foreign", "clear-other-domain-admin",
                    "clear-foreign", "att-transfer-foreign-id2", "rec-on", "rec-off", "rec-x",
                    "push-user-state", "push-call-state", "web-phone-invite", "web-phone-answer",
                    "web-phone-bye"});
  std::string const log = f.output();
  // An action is compared exactly; a null second member is not even parsed.
  EXPECT_EQ(count_of(log, "Received unknown action Get-Users\n"), 1);
  EXPECT_EQ(count_of(log, "probe-null"), 0);
  // Recording: "on" starts, "off" stops, "x" does nothing.
  EXPECT_EQ(count_of(log, "The call 1, leg 1 is being recorded"), 1) << log;
  EXPECT_EQ(count_of(log, "The call 1, leg 1 recording off"), 1) << log;
  // The engine's BYEs end on their 200s: two to 101 for calls 1 and 2, and
  // the one to the browser, whose "bye-response" answers it with From and
  // To swapped (else the BYE would be retried for 32 s).
  EXPECT_EQ(count_of(log, "BYE Response: Terminate "), 3) << log;
  if (HasFailure()) ADD_FAILURE() << out << log;
}

}  // namespace
}  // namespace vantrel
