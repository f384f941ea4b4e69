// Agents answering queue calls through the whole program, in a private
// network namespace with one server for both cases:
// - queue 500 (agent 101, no ring-back, 440 Hz music, progress reports to a
//   python3 HTTP listener): caller 100 hears the music until 101 answers
//   after 2.5 s, then 101's 1000 Hz tone; the listener gets "waiting",
//   "connected" and "terminated" with "SOAPAction: IvrInput";
// - queue 501 (agents 102 and 103 rung together): 102 answers, 103's INVITE
//   is cancelled with the reason that the call was completed elsewhere (103's
//   phone checks the Reason header);
// - queue 502 (no agents, its `im` naming 103): while 100 waits, 103's phone
//   receives the queue's directory naming the waiting call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/apps/acd/sip_capture_text.h"
#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using testing_acd::from_hex;
using testing_acd::header;

// Keeps each POST as one line: SOAPAction, then the State and Reason of
// the body ("-" when absent).
char const report_listener[] = R"(
import http.server, re, sys
out = sys.argv[1]
def element(body, tag):
    m = re.search("<%s>(.*?)</%s>" % (tag, tag), body)
    return m.group(1) if m else "-"
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8")
        with open(out, "a") as f:
            f.write("%s %s|%s\n" % (self.headers.get("SOAPAction"), element(body, "State"),
                    element(body, "Reason")))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 8091), H)
print("ready 8091", flush=True)
server.serve_forever()
)";

std::string sipp_data(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

// The PCMU audio toward the port from datagrams seen between the times
// (seconds after the first such datagram).
wav_audio audio_between(std::vector<udp_capture::datagram> const& all, int port, double from,
                        double to) {
  double first = -1;
  std::vector<udp_capture::datagram> kept;
  for (auto const& d : all) {
    if (d.to_port != port || d.payload.size() <= 24) continue;
    if (first < 0) first = d.time;
    if (d.time - first >= from && d.time - first < to) kept.push_back(d);
  }
  return pcmu_audio_toward(kept, port);
}

// Waits (at most 10 s) until a UDP socket on the port is open in the
// namespace: an agent's phone is ready for its INVITE.
bool wait_udp(fixture const& f, int port) {
  std::string const bound = ":" + std::to_string(port) + " ";
  for (int i = 0; i < 100; i++) {
    if (run(f.ns.exec() + "ss -lunH 2>/dev/null").find(bound) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class agent_answer_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!usable() || !have_tool("sipp") || !have_tool("tshark") || !have_tool("sox") ||
        system("python3 -c '' 2>/dev/null") != 0) {
      return;
    }
    f = new fixture;
    if (!f->ns.usable()) return;
    seed_extensions(f->dir, {"100", "101", "102", "103"},
                    "<log_event_app>8</log_event_app><log_event_sip>6</log_event_sip>"
                    "<log_event_webclient>8</log_event_webclient>");
    char const* const queues[][3] = {
        {"5", "500", "<agents>101</agents><all_agents>101</all_agents>"
                     "<soap_welcome>http://127.0.0.1:8091/acd</soap_welcome>"},
        {"6", "501", "<agents>102 103</agents><all_agents>102 103</all_agents>"
                     "<speed_limit>2</speed_limit>"},
        {"7", "502", "<im>103</im>"},
    };
    int row = 1;
    for (auto const& q : queues) {
      std::string const id = q[0], acds = std::to_string(row);
      write_row(f->dir, "users", std::stoi(id),
                "<alias>" + id + "</alias><domain>1</domain><type>acds</type><id>" + acds + "</id>",
                8);
      write_row(f->dir, "user_alias", std::stoi(id),
                "<user>" + id + "</user><domain>1</domain><name>" + q[1] + "</name>", 8);
      write_row(f->dir, "acds", row,
                std::string(q[2]) +
                    "<algorithm>list</algorithm><ringback>false</ringback><timeout>30</timeout>"
                    "<delay>10</delay><moh>1</moh><display>Sales</display>",
                4);
      row++;
    }
    write_row(f->dir, "mohs", 1, "<string>file:a440.wav</string>", 2);
    mkdir((f->dir + "/audio_moh").c_str(), 0700);
    if (run("sox -n -r 8000 -c 1 -b 16 " + f->dir +
            "/audio_moh/a440.wav synth 10 sine 440 vol 0.5 && echo made") != "made\n") {
      return;
    }
    reports = f->base.path + "/reports.txt";
    listener = new peer_process(*f, {"python3", "-c", report_listener, reports},
                                f->base.path + "/listener.txt");
    if (!listener->wait_for("ready 8091", 20)) return;
    server = new server_process(f->ns, f->dir);
    if (!wait_sip(f->ns)) return;
    for (auto [user, port] : {std::pair{"101", 5071}, {"102", 5072}, {"103", 5073}}) {
      if (register_phone(*f, user, port).status != 0) return;
    }
    ready = true;
  }
  static void TearDownTestSuite() {
    delete server;
    delete listener;
    delete f;
    server = nullptr;
    listener = nullptr;
    f = nullptr;
    ready = false;
  }
  void SetUp() override {
    if (f == nullptr || !ready) GTEST_SKIP() << "needs root, ip, ss, sipp, tshark, sox and python3";
  }
  void TearDown() override {
    if (HasFailure() && f != nullptr) ADD_FAILURE() << f->output().substr(0, 200000);
  }

  // Caller 100 (media on 16000) to the queue, hanging up after `ms` of the
  // call.
  static sipp_run caller(std::string const& to, int ms) {
    std::string bye = sipp_data("hangup_send_bye.xml");
    replace_all(bye, "<pause milliseconds=\"500\"/>",
                "<pause milliseconds=\"" + std::to_string(ms) + "\"/>");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    return sipp(*f, "c100-" + to, "call_uac.xml",
                {{"<!-- HANGUP -->", bye},
                 {"40@", to + "@"},
                 {"41@", "100@"},
                 {"username=41", "username=100"},
                 {"secret41", "secret100"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5070, "127.0.0.1:5060 -mp 16000 -timeout 20 -timeout_error -recv_timeout 10000");
  }
  // An agent that answers after `ms` and sends the capture file as media
  // until the BYE.
  static sipp_run answering_agent(std::string const& user, int port, int ms,
                                  std::string const& pcap) {
    return sipp(*f, "a" + user, "call_uas.xml",
                {{"<pause milliseconds=\"200\"/>", "<pause milliseconds=\"" + std::to_string(ms) + "\"/>"},
                 {"<!-- HANGUP -->",
                  "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n" +
                      sipp_data("hangup_take_bye.xml")}},
                port, "-mp " + std::to_string(port + 12000) + " -timeout 20 -timeout_error");
  }
  static std::string tone_pcap(std::string const& name) {
    std::string const path = f->base.path + "/" + name + ".pcap";
    write_rtp_pcap(path, pcmu_packets(tone_samples(8000, {1000}, -9, 5), 0, 1, 160));
    return path;
  }

  static fixture* f;
  static peer_process* listener;
  static server_process* server;
  static std::string reports;
  static bool ready;
};

fixture* agent_answer_program::f = nullptr;
peer_process* agent_answer_program::listener = nullptr;
server_process* agent_answer_program::server = nullptr;
std::string agent_answer_program::reports;
bool agent_answer_program::ready = false;

TEST_F(agent_answer_program, caller_hears_the_music_then_the_agent_who_answered) {
  std::string const pcap = tone_pcap("tone101");
  udp_capture capture(*f, "queue500", "udp dst port 16000");
  sipp_run agent, call;
  std::thread t101([&] { agent = answering_agent("101", 5071, 2500, pcap); });
  EXPECT_TRUE(wait_udp(*f, 5071));
  call = caller("500", 4000);
  t101.join();
  capture.stop();
  EXPECT_EQ(call.status, 0) << call.messages;
  EXPECT_EQ(agent.status, 0) << agent.messages;

  auto const datagrams = capture.datagrams();
  wav_audio const waiting = audio_between(datagrams, 16000, 0.2, 2.0);
  wav_audio const talking = audio_between(datagrams, 16000, 3.0, 3.9);
  ASSERT_GT(waiting.seconds(), 1.0);
  ASSERT_GT(talking.seconds(), 0.7);
  EXPECT_GT(tone_dbfs(waiting, 440, 0, waiting.seconds()), -20.0) << "music while waiting";
  EXPECT_LT(tone_dbfs(waiting, 1000, 0, waiting.seconds()), -40.0) << "no agent yet";
  EXPECT_GT(tone_dbfs(talking, 1000, 0, talking.seconds()), -15.0) << "101's tone";
  EXPECT_LT(tone_dbfs(talking, 440, 0, talking.seconds()), -40.0) << "music stopped";

  // The progress reports reached the listener through the HTTP client.
  std::string kept;
  for (int i = 0; i < 30 && read_file(reports).find("terminated") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kept = read_file(reports);
  EXPECT_EQ(kept, "IvrInput waiting|-\nIvrInput connected|-\nIvrInput terminated|normal\n");
}

TEST_F(agent_answer_program, the_agent_who_did_not_answer_is_cancelled) {
  std::string const pcap = tone_pcap("tone102");
  sipp_run answered, rung, call;
  std::thread t102([&] { answered = answering_agent("102", 5072, 1000, pcap); });
  // 103 rings; its phone checks the CANCEL's Reason header itself.
  std::thread t103([&] {
    rung = sipp(*f, "a103", "call_uas_ringing.xml",
                {{"<recv request=\"CANCEL\"/>",
                  "<recv request=\"CANCEL\"><action><ereg regexp=\"^ *SIP;cause=200;text=.Call "
                  "completed elsewhere.$\" search_in=\"hdr\" header=\"Reason:\" "
                  "check_it=\"true\" assign_to=\"reason\"/></action></recv>"},
                 {"<Reference variables=\"w\"/>", "<Reference variables=\"w,reason\"/>"}},
                5073, "-timeout 15 -timeout_error");
  });
  EXPECT_TRUE(wait_udp(*f, 5072));
  EXPECT_TRUE(wait_udp(*f, 5073));
  call = caller("501", 1500);
  t102.join();
  t103.join();
  EXPECT_EQ(call.status, 0) << call.messages;
  EXPECT_EQ(answered.status, 0) << answered.messages;
  EXPECT_EQ(rung.status, 0) << "103 got no CANCEL with the reason\n" << rung.messages;
}

TEST_F(agent_answer_program, a_phone_named_by_the_queue_gets_its_directory) {
  udp_capture capture(*f, "queue502", "udp port 5073");
  sipp_run const call = caller("502", 1500);
  capture.stop();
  EXPECT_EQ(call.status, 0) << call.messages;
  std::string body;
  for (auto const& d : capture.datagrams()) {
    std::string const message = from_hex(d.payload);
    if (d.to_port != 5073 || message.rfind("NOTIFY ", 0) != 0) continue;
    if (header(message, "Content-Type") != "application/brixxml") continue;
    size_t const at = message.find("\r\n\r\n");
    std::string const text = at == std::string::npos ? "" : message.substr(at + 4);
    if (text.find("<DirectoryEntry>") != std::string::npos) {
      body = text;
      break;
    }
  }
  ASSERT_NE(body, "") << "no directory naming a call reached 103";
  EXPECT_NE(body.find("<Name>100</Name>"), std::string::npos) << body;
  EXPECT_NE(body.find("<Prompt>502</Prompt>"), std::string::npos) << body;
  std::string const path = f->base.path + "/directory.xml";
  std::ofstream(path, std::ios::binary) << body;
  EXPECT_EQ(run("xmllint --noout " + path + " && echo well-formed"), "well-formed\n") << body;
}

}  // namespace
}  // namespace vantrel
