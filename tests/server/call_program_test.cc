// Calls through the whole program in a private network namespace: two
// extensions (40 and 41) register with Digest from SIPp phones, 41 calls 40,
// 40 rings and answers with SDP, 41 acknowledges, then one side hangs up and
// the BYE reaches the other. Each phone's trace shows the call's messages in
// order, the caller hears the ringing once, and the INVITE that reaches 40
// names the ring tone of internal calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The program with the extensions 40 and 41 of "localhost". Ringing reaches
// the caller as 180 (not as 183 with ringback), and the SIP log is detailed,
// so a failing run shows where the call stopped.
class call_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs root, ip, ss and sipp";
    exchange = std::make_unique<fixture>();
    fixture& f = *exchange;
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    write_localhost(f.dir);
    write_extension(f.dir, 1, "40", "secret40", 3);
    write_extension(f.dir, 2, "41", "secret41", 3);
  }
  // Starts the program with `settings` (setting elements) besides those.
  void start(std::string const& settings) {
    fixture& f = *exchange;
    std::ofstream(f.dir + "/pbx.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
           "<ring180>true</ring180><log_event_sip>9</log_event_sip>"
        << settings << "</pbx-config>";
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  std::unique_ptr<fixture> exchange;
  std::unique_ptr<server_process> server;
};

TEST_F(call_program, extension_calls_extension_answer_and_hang_up) {
  fixture& f = *exchange;
  start("<log_event_app>9</log_event_app><log_event_general>9</log_event_general>");
  if (HasFatalFailure()) return;

  sipp_run const reg40 = register_phone(f, "40", 5071);
  ASSERT_EQ(reg40.status, 0) << reg40.messages << f.output();
  sipp_run const reg41 = register_phone(f, "41", 5072);
  ASSERT_EQ(reg41.status, 0) << reg41.messages << f.output();

  // One call per row: who hangs up; the other side must see the BYE.
  for (bool const caller_hangs_up : {true, false}) {
    SCOPED_TRACE(caller_hangs_up ? "the caller hangs up" : "the callee hangs up");
    std::string const round = caller_hangs_up ? "1" : "2";
    // The called phone listens on the port it registered before the call starts.
    sipp_run callee;
    std::thread uas([&] {
      callee = sipp(f, "uas" + round, "call_uas.xml",
                    {{"<!-- HANGUP -->",
                      hangup(!caller_hangs_up, "From: <sip:40@localhost>;tag=[pid]SIPpTag01[call_number]",
                             "To:[$caller]")}},
                    5071, "-timeout 20 -timeout_error");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sipp_run const caller =
        sipp(f, "uac" + round, "call_uac.xml",
             {{"<!-- HANGUP -->", hangup(caller_hangs_up, "[last_From:]", "[last_To:]")}}, 5072,
             "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
    uas.join();

    std::string missing;
    EXPECT_EQ(caller.status, 0) << caller.messages;
    // Whoever hangs up, each side's trace shows the BYE and then its 200.
    EXPECT_TRUE(in_order(caller.messages,
                         {"SIP/2.0 100", "SIP/2.0 180", "SIP/2.0 200", "Content-Type: application/sdp",
                          "ACK sip:", "BYE sip:", "SIP/2.0 200"},
                         missing))
        << "missing " << missing << "\n" << caller.messages;
    // The engine rings the caller at the phone's 180 by itself; call
    // control's own 180, which comes after, must not reach the caller again.
    EXPECT_EQ(count_of(caller.messages, "SIP/2.0 180 "), 1) << caller.messages;
    EXPECT_EQ(callee.status, 0) << callee.messages;
    EXPECT_TRUE(in_order(callee.messages,
                         {"INVITE sip:40@", "SIP/2.0 180", "SIP/2.0 200", "ACK sip:", "BYE sip:",
                          "SIP/2.0 200"},
                         missing))
        << "missing " << missing << "\n" << callee.messages;
    // 40 has no melody of its own: a caller of the system rings with the
    // built-in catalogue's tone marked "internal".
    EXPECT_NE(callee.messages.find(
                  "Alert-Info: <http://127.0.0.1/Bellcore-dr2>;info=alert-internal\r\n"),
              std::string::npos)
        << callee.messages;
  }
  // Both legs of both calls are gone, the one whose phone hung up and the
  // one the exchange ended with its own BYE (at most 5 s for the last one).
  int removed = 0;
  for (int i = 0; i < 50 && (removed = count_of(f.output(), "Remove leg ")) < 4; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(removed, 4);
  EXPECT_EQ(count_of(f.output(), "Clearing call port "), 4);
  // At least one of the two calls was rung by the engine (the other may have
  // had its phone's 180 before call control's state for the caller).
  EXPECT_GE(count_of(f.output(), "ringing relayed to call port"), 1);
  if (HasFailure()) ADD_FAILURE() << f.output();
}

// 40 has two phones: both ring, one answers. The caller hears the ringing
// once, from whichever phone rang first, and the other phone is cancelled.
TEST_F(call_program, two_phones_ring_the_caller_hears_one_180) {
  fixture& f = *exchange;
  start("");
  if (HasFatalFailure()) return;
  for (int port : {5071, 5073}) {
    sipp_run const reg = register_phone(f, "40", port);
    ASSERT_EQ(reg.status, 0) << reg.messages << f.output();
  }
  sipp_run const reg41 = register_phone(f, "41", 5072);
  ASSERT_EQ(reg41.status, 0) << reg41.messages << f.output();

  sipp_run answering, ringing;
  std::thread a([&] {
    answering = sipp(f, "answering", "call_uas.xml", {{"<!-- HANGUP -->", hangup(false, "", "")}},
                     5071, "-timeout 20 -timeout_error");
  });
  std::thread b([&] {
    ringing = sipp(f, "ringing", "call_uas_ringing.xml", {}, 5073, "-timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sipp_run const caller =
      sipp(f, "caller", "call_uac.xml",
           {{"<!-- HANGUP -->", hangup(true, "[last_From:]", "[last_To:]")}}, 5072,
           "127.0.0.1:5060 -timeout 20 -timeout_error -recv_timeout 8000");
  a.join();
  b.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(count_of(caller.messages, "SIP/2.0 180 "), 1) << caller.messages;
  EXPECT_EQ(answering.status, 0) << answering.messages;
  EXPECT_EQ(ringing.status, 0) << ringing.messages;
  EXPECT_NE(ringing.messages.find("CANCEL sip:"), std::string::npos) << ringing.messages;
  if (HasFailure()) ADD_FAILURE() << f.output();
}

}  // namespace
}  // namespace vantrel
