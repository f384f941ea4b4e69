// The IVR node through the whole program, in a private network namespace
// with SIPp phones: the caller's key "1" (RFC 4733 events) goes through the
// node's rule to extension 101, and a node with a two-second time-out sends
// a silent caller there by its "T" rule. One server serves both cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string ivr_sipp_text(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

class ivr_node_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!usable() || !have_tool("sipp")) return;
    f = new fixture;
    if (!f->ns.usable()) return;
    seed_extensions(f->dir, {"41", "101"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                    "<log_event_general>8</log_event_general>");
    // Two nodes: 700 routes key "1", 701 routes the time-out.
    struct node_row {
      char const* name;
      char const* columns;
    } const nodes[] = {
        {"700", "<match>/^1$/101/</match>"},
        {"701", "<match>/^T$/101/</match><timeout>2</timeout>"},
    };
    int id = 3;
    for (auto const& n : nodes) {
      std::string const row = std::to_string(id);
      std::string const node = std::to_string(id - 2);
      write_row(f->dir, "users", id,
                "<alias>" + row + "</alias><domain>1</domain><type>ivrnodes</type><id>" + node +
                    "</id>",
                5);
      write_row(f->dir, "user_alias", id,
                "<user>" + row + "</user><domain>1</domain><name>" + n.name + "</name>", 5);
      write_row(f->dir, "ivrnodes", id - 2, n.columns, 3);
      ++id;
    }
    server = new server_process(f->ns, f->dir);
    ready = wait_sip(f->ns);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete f;
    f = nullptr;
  }
  void SetUp() override {
    if (f == nullptr || !f->ns.usable()) GTEST_SKIP() << "needs root, ip, ss, sipp and a namespace";
    ASSERT_TRUE(ready) << f->output();
  }
  void TearDown() override {
    if (HasFailure() && f != nullptr) ADD_FAILURE() << f->output();
  }

  // Extension 101 registered on port 5071, answering and taking the BYE.
  static void answering_101(sipp_run& result) {
    result = sipp(*f, "callee", "call_uas.xml", {{"<!-- HANGUP -->", ivr_sipp_text("hangup_take_bye.xml")}},
                  5071, "-timeout 25 -timeout_error -recv_timeout 20000");
  }
  // The caller 41 calls the node; `after_answer` runs after its ACK, then it
  // hangs up three seconds after the answer.
  static sipp_run call_node(std::string const& name, std::string const& node,
                            std::string const& after_answer, bool telephone_events) {
    std::string bye = ivr_sipp_text("hangup_send_bye.xml");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    std::vector<std::pair<std::string, std::string>> replacements = {
        {"sip:40@localhost", "sip:" + node + "@localhost"},
        {"<!-- HANGUP -->", after_answer + "<pause milliseconds=\"3000\"/>" + bye}};
    if (telephone_events) {
      replacements.push_back({"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                              "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                              "      a=rtpmap:101 telephone-event/8000\n      a=fmtp:101 0-15"});
    }
    return sipp(*f, name, "call_uac.xml", replacements, 5090,
                "127.0.0.1:5060 -timeout 25 -timeout_error -recv_timeout 10000");
  }

  static fixture* f;
  static server_process* server;
  static bool ready;
};

fixture* ivr_node_program::f = nullptr;
server_process* ivr_node_program::server = nullptr;
bool ivr_node_program::ready = false;

TEST_F(ivr_node_program, key_one_through_a_rule_rings_101) {
  char const* const key_one = "/usr/share/sip-tester/dtmf_2833_1.pcap";
  if (access(key_one, R_OK) != 0) GTEST_SKIP() << "no SIPp DTMF captures";
  sipp_run const reg = register_phone(*f, "101", 5071);
  ASSERT_EQ(reg.status, 0) << reg.messages;
  sipp_run called;
  std::thread callee([&] { answering_101(called); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sipp_run const caller =
      call_node("key", "700",
                std::string("  <nop><action><exec play_pcap_audio=\"") + key_one +
                    "\"/></action></nop>\n",
                true);
  callee.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(called.status, 0) << called.messages;
  EXPECT_NE(called.messages.find("INVITE sip:"), std::string::npos) << called.messages;
}

TEST_F(ivr_node_program, a_silent_caller_is_sent_on_by_the_time_out) {
  sipp_run const reg = register_phone(*f, "101", 5071);
  ASSERT_EQ(reg.status, 0) << reg.messages;
  sipp_run called;
  std::thread callee([&] { answering_101(called); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sipp_run const caller = call_node("timeout", "701", "", false);
  callee.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(called.status, 0) << called.messages;
  EXPECT_NE(called.messages.find("INVITE sip:"), std::string::npos) << called.messages;
}

}  // namespace
}  // namespace vantrel
