// The IVR node through the whole program, in a private network namespace
// with SIPp phones: the caller's key "1" (RFC 4733 events) goes through the
// node's rule to extension 101, and a node with a two-second time-out sends
// a silent caller there by its "T" rule, and a node asks a python3 web
// service on loopback, whose reply names 101. One server serves every case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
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
        {"702", "<match>/^1$/sales/</match><soap_uri>http://127.0.0.1:8089/ivr</soap_uri>"},
    };
    int id = 3;
    for (auto const& n : nodes) {
      std::string const row = std::to_string(id);
      std::string const node = std::to_string(id - 2);
      write_row(f->dir, "users", id,
                "<alias>" + row + "</alias><domain>1</domain><type>ivrnodes</type><id>" + node +
                    "</id>",
                6);
      write_row(f->dir, "user_alias", id,
                "<user>" + row + "</user><domain>1</domain><name>" + n.name + "</name>", 6);
      write_row(f->dir, "ivrnodes", id - 2, n.columns, 4);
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

  // The caller reaches the node, and the node sends the call on to 101,
  // which answers.
  static void call_reaches_101(std::string const& name, std::string const& node,
                               std::string const& after_answer, bool telephone_events) {
    sipp_run const reg = register_phone(*f, "101", 5071);
    ASSERT_EQ(reg.status, 0) << reg.messages;
    sipp_run called;
    std::thread callee([&] { answering_101(called); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sipp_run const caller = call_node(name, node, after_answer, telephone_events);
    callee.join();
    EXPECT_EQ(caller.status, 0) << caller.messages;
    EXPECT_EQ(called.status, 0) << called.messages;
    EXPECT_NE(called.messages.find("INVITE sip:"), std::string::npos) << called.messages;
  }
  // Key "1" as RFC 4733 events, from SIPp's captures.
  static std::string key_one() {
    return "  <nop><action><exec play_pcap_audio=\"" + std::string(key_one_capture) +
           "\"/></action></nop>\n";
  }
  static constexpr char const* key_one_capture = "/usr/share/sip-tester/dtmf_2833_1.pcap";

  static fixture* f;
  static server_process* server;
  static bool ready;
};

fixture* ivr_node_program::f = nullptr;
server_process* ivr_node_program::server = nullptr;
bool ivr_node_program::ready = false;

TEST_F(ivr_node_program, key_one_through_a_rule_rings_101) {
  if (access(key_one_capture, R_OK) != 0) GTEST_SKIP() << "no SIPp DTMF captures";
  call_reaches_101("key", "700", key_one(), true);
}

// The web service: a python3 server in the namespace that keeps the last
// request (head and body) and answers with IVROutput naming 101.
struct ivr_service {
  std::string folder;
  std::unique_ptr<testing_support::netns_process> process;
  explicit ivr_service(fixture const& f) : folder(f.base.path + "/service") {
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/service.py")
        << "import http.server\n"
           "class H(http.server.BaseHTTPRequestHandler):\n"
           "    def do_POST(self):\n"
           "        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))\n"
           "        open('head.txt', 'w').write(str(self.headers))\n"
           "        open('body.xml', 'wb').write(body)\n"
           "        reply = (b'<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"x\">'\n"
           "                 b'<soap:Body><IVROutput><Destination>101</Destination>'\n"
           "                 b'</IVROutput></soap:Body></soap:Envelope>')\n"
           "        self.send_response(200)\n"
           "        self.send_header('Content-Length', str(len(reply)))\n"
           "        self.end_headers()\n"
           "        self.wfile.write(reply)\n"
           "s = http.server.HTTPServer(('127.0.0.1', 8089), H)\n"
           "open('ready', 'w').close()\n"
           "s.serve_forever()\n";
    process = std::make_unique<testing_support::netns_process>(
        f.ns.name(), folder, std::vector<std::string>{"python3", "service.py"});
  }
  bool ready() const {
    for (int i = 0; i < 50; i++) {
      if (access((folder + "/ready").c_str(), F_OK) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(ivr_node_program, the_web_service_reply_routes_the_call) {
  if (access(key_one_capture, R_OK) != 0 || !have_tool("python3")) {
    GTEST_SKIP() << "no DTMF captures or python3";
  }
  ivr_service service(*f);
  ASSERT_TRUE(service.ready());
  call_reaches_101("service", "702", key_one(), true);
  std::string const head = read_file(service.folder + "/head.txt");
  EXPECT_NE(head.find("SOAPAction: IvrInput"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: text/xml"), std::string::npos) << head;
  std::string const body = read_file(service.folder + "/body.xml");
  EXPECT_NE(body.find("<Output>sales</Output>"), std::string::npos) << body;
  if (have_tool("xmllint")) {
    EXPECT_EQ(run("xmllint --noout " + service.folder + "/body.xml >/dev/null 2>&1; echo $?"),
              "0\n")
        << body;
  }
}

TEST_F(ivr_node_program, a_silent_caller_is_sent_on_by_the_time_out) {
  call_reaches_101("timeout", "701", "", false);
}

}  // namespace
}  // namespace vantrel
