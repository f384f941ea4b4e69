// The IVR node through the whole program, in a private network namespace
// with SIPp phones: the caller's key "1" (RFC 4733 events) goes through the
// node's rule to extension 101, and a node with a two-second time-out sends
// a silent caller there by its "T" rule, and a node asks a python3 web
// service on loopback, whose reply names 101. Auto attendant 800 takes the
// keys 1, 0, 1 as events and as in-band tones and rings 101; connected to
// 101, the caller's "#" sends the door GET to a python3 server. One server
// serves every case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
      write_row(
          f->dir, "users", id,
          "<alias>" + row + "</alias><domain>1</domain><type>ivrnodes</type><id>" + node + "</id>",
          6);
      write_row(f->dir, "user_alias", id,
                "<user>" + row + "</user><domain>1</domain><name>" + n.name + "</name>", 6);
      write_row(f->dir, "ivrnodes", id - 2, n.columns, 4);
      ++id;
    }
    // 101 opens a door (a python3 server on port 8090 while its test runs).
    write_row(
        f->dir, "extensions", 2,
        "<password>secret101</password><door_url>http://127.0.0.1:8090/open?gate=1</door_url>"
        "<display_name>Baker</display_name>",
        6);
    // Auto attendant 800, with the rendered prompts when the build made them.
    write_row(f->dir, "users", 6,
              "<alias>6</alias><domain>1</domain><type>attendants</type><id>1</id>", 7);
    write_row(f->dir, "user_alias", 6, "<user>6</user><domain>1</domain><name>800</name>", 7);
    write_row(f->dir, "attendants", 1, "<hangup>30</hangup>", 3);
    // Dial by name and cell phones: 102 is Baxter; 103 to 106 have a cell
    // phone (their `cells` rows are made from `cell_dis` at start-up) behind the trunk "provider" (SIPp at 127.0.0.2:5080) and no
    // registration, 104 asks its cell phone to confirm with a key, 106 asks
    // anonymous callers for their name; auto
    // attendant 801 starts with the name search and rings without
    // announcing the name.
    struct account_row {
      char const* name;
      char const* type;
      int id;
      char const* columns;
    } const accounts[] = {
        {"102", "extensions", 3, "<display_name>Baxter</display_name>"},
        {"103", "extensions", 4,
         "<cell_dis>5551234</cell_dis><cell_time>0</cell_time><mb_enable>false</mb_enable>"},
        {"104", "extensions", 5,
         "<cell_dis>5554321</cell_dis><cell_time>0</cell_time><cell_conn>true</cell_conn>"
         "<mb_enable>false</mb_enable>"},
        {"105", "extensions", 6,
         "<cell_dis>5559999</cell_dis><cell_time>0</cell_time><mb_enable>false</mb_enable>"},
        {"801", "attendants", 2, "<name_trigger>start</name_trigger><verify>false</verify>"},
        {"106", "extensions", 7,
         "<cell_dis>5556666</cell_dis><cell_time>0</cell_time><anonymous>ask</anonymous>"
         "<mb_enable>false</mb_enable>"},
    };
    int user = 7;
    for (auto const& a : accounts) {
      std::string const row = std::to_string(user);
      write_row(f->dir, "users", user,
                "<alias>" + row + "</alias><domain>1</domain><type>" + a.type + "</type><id>" +
                    std::to_string(a.id) + "</id>",
                13);
      write_row(f->dir, "user_alias", user,
                "<user>" + row + "</user><domain>1</domain><name>" + a.name + "</name>", 13);
      write_row(f->dir, a.type, a.id, a.columns, 8);
      ++user;
    }
    write_row(f->dir, "domains", 1, "<name>localhost</name><default_dialplan>1</default_dialplan>",
              2);
    // A second trunk "backup" at 127.0.0.3:5080 takes over on a 5xx.
    write_row(f->dir, "trunks", 1,
              "<name>provider</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.2:5080</reg_registrar><failover>only_5xx</failover>",
              3);
    write_row(f->dir, "trunks", 2,
              "<name>backup</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.3:5080</reg_registrar>",
              3);
    write_row(f->dir, "dial_plan", 1, "<name>Outbound</name><domain>1</domain>", 2);
    write_row(f->dir, "dial_plan_entry", 1,
              "<id>1</id><preference>100</preference><trunk>1</trunk><pattern>555*</pattern>"
              "<replacement>555*</replacement>",
              3);
    write_row(f->dir, "dial_plan_entry", 2,
              "<id>1</id><preference>200</preference><trunk>2</trunk><pattern>555*</pattern>"
              "<replacement>555*</replacement>",
              3);
    std::string const prompts = std::string(VANTREL_BINARY_DIR) + "/prompts";
    if (access((prompts + "/audio_en").c_str(), R_OK) == 0) {
      run("cp -r " + prompts + "/audio_en " + prompts + "/audio_moh " + f->dir + "/");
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
    result = sipp(*f, "callee", "call_uas.xml",
                  {{"<!-- HANGUP -->", ivr_sipp_text("hangup_take_bye.xml")}}, 5071,
                  "-timeout 25 -timeout_error -recv_timeout 20000");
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

// Keys as a capture SIPp plays as the caller's media, the first half a
// second in and each half a second after the one before: RFC 4733 events
// (payload type 101), or in-band tones in a PCMU stream (100 ms of each
// key's pair of frequencies at -10 dBFS). `seq` starts the sequence numbers
// and time stamps, so that a second capture continues the first.
std::string write_keys_capture(fixture const& f, std::string const& name, std::string const& keys,
                               bool in_band, uint16_t seq) {
  struct key {
    char c;
    int event;
    double low, high;
  } const table[] = {{'0', 0, 941, 1336}, {'1', 1, 697, 1209}, {'2', 2, 697, 1336},
                     {'3', 3, 697, 1477}, {'5', 5, 770, 1336}, {'#', 11, 941, 1477}};
  std::string const path = f.base.path + "/" + name + ".pcap";
  uint32_t const timestamp = 0x1000u + 0x10000u * seq;
  std::vector<pcap_rtp> packets;
  std::vector<int16_t> samples(4000, 0);
  for (size_t i = 0; i < keys.size(); i++) {
    key const* k = std::find_if(std::begin(table), std::end(table),
                                [&](key const& t) { return t.c == keys[i]; });
    if (in_band) {
      std::vector<int16_t> const tone = tone_samples(8000, {k->low, k->high}, -10, 0.1);
      samples.insert(samples.end(), tone.begin(), tone.end());
      samples.insert(samples.end(), 3200, 0);
      continue;
    }
    std::vector<pcap_rtp> const key_packets =
        dtmf_packets(k->event, 0.5 * static_cast<double>(i + 1), seq,
                     timestamp + static_cast<uint32_t>(4000 * (i + 1)));
    packets.insert(packets.end(), key_packets.begin(), key_packets.end());
    seq = static_cast<uint16_t>(seq + key_packets.size());
  }
  if (in_band) {
    samples.insert(samples.end(), 8000, 0);
    packets = pcmu_packets(samples, 0, seq, timestamp);
  }
  write_rtp_pcap(path, packets);
  return path;
}

std::string play_capture(std::string const& path, int then_ms) {
  return "  <nop><action><exec play_pcap_audio=\"" + path +
         "\"/></action></nop>\n  <pause milliseconds=\"" + std::to_string(then_ms) + "\"/>\n";
}

// The caller keys 1, 0, 1 at auto attendant 800 and stays silent: after
// three seconds the digits count as complete and 101 rings and answers.
// Once with RFC 4733 events, once in-band (no telephone-event offered, so
// the caller's leg listens to the tones).
TEST_F(ivr_node_program, the_attendant_rings_101_keyed_by_events_and_by_tones) {
  for (bool const in_band : {false, true}) {
    SCOPED_TRACE(in_band ? "in-band" : "RFC 4733");
    std::string const name = in_band ? "attendant_tones" : "attendant_events";
    std::string const capture = write_keys_capture(*f, name, "101", in_band, 1000);
    call_reaches_101(name, "800", play_capture(capture, 6500), !in_band);
  }
}

// Auto attendant 801 begins with the name search: the keys 2, 2, 5 single
// out Baker (101) from Baxter (102), and 101 rings and answers; the last 3
// comes while it rings.
TEST_F(ivr_node_program, the_keys_of_a_name_ring_baker) {
  std::string const capture = write_keys_capture(*f, "name_keys", "2253", false, 1000);
  call_reaches_101("name", "801", play_capture(capture, 4000), true);
}

// The provider behind the trunk: SIPp on 127.0.0.2:5080, answering the
// cell-phone leg; `after_ack` runs once the leg is up (a key, for one).
sipp_run provider(fixture const& f, std::string const& name, std::string const& after_ack,
                  bool take_bye = true, std::string const& address = "127.0.0.2",
                  int wait_s = 20) {
  std::string const events =
      "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
      "      a=rtpmap:101 telephone-event/8000\n      a=fmtp:101 0-15";
  return sipp(f, name, "call_uas.xml",
              {{"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000", events},
               {"<!-- HANGUP -->", after_ack + (take_bye ? ivr_sipp_text("hangup_take_bye.xml")
                                                         : std::string())}},
              5080, "-i " + address + " -mi " + address +
                        " -mp 25700 -timeout " + std::to_string(wait_s + 5) +
                        " -timeout_error -recv_timeout " + std::to_string(wait_s * 1000));
}

// 103 has no registration and a cell phone: the INVITE for its number goes
// out through the trunk to the provider, which answers.
TEST_F(ivr_node_program, a_cell_phone_rings_through_the_trunk) {
  sipp_run cell;
  std::thread uas([&] { cell = provider(*f, "cell103", ""); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sipp_run const caller = call_node("cell-caller", "103", "", false);
  uas.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(cell.status, 0) << cell.messages;
  EXPECT_NE(cell.messages.find("INVITE sip:5551234@"), std::string::npos) << cell.messages;
}

// 105's cell phone goes out through "provider", which answers 503; the
// call fails over to the trunk "backup", which answers.
TEST_F(ivr_node_program, a_cell_phone_fails_over_to_the_second_trunk) {
  sipp_run refused;
  sipp_run cell;
  std::thread first([&] {
    refused = sipp(*f, "cell105-503", "call_uas_final.xml",
                   {{"FINAL", "503 Service Unavailable"}, {"CONTACT_LINE", ""}}, 5080,
                   "-i 127.0.0.2 -mi 127.0.0.2 -timeout 25 -timeout_error -recv_timeout 20000");
  });
  std::thread second([&] { cell = provider(*f, "cell105-backup", "", true, "127.0.0.3"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sipp_run const caller = call_node("failover-caller", "105", "", false);
  first.join();
  second.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(refused.status, 0) << refused.messages;
  EXPECT_NE(refused.messages.find("INVITE sip:5559999@"), std::string::npos) << refused.messages;
  EXPECT_EQ(cell.status, 0) << cell.messages;
  EXPECT_NE(cell.messages.find("INVITE sip:5559999@127.0.0.3"), std::string::npos)
      << cell.messages;
}

// 104 asks its cell phone to confirm: the answered leg hears the screening
// menu, and the caller is connected once the provider sends key 1 as an
// RFC 4733 event. When the caller leaves first, the confirmed leg gets the
// domain's cell-phone menu, which ends it with a BYE to the provider after
// 20 s without a key: the paid trunk call never stays up.
TEST_F(ivr_node_program, a_cell_phone_confirms_with_key_one) {
  std::string const key = write_keys_capture(*f, "cell_key", "1", false, 3000);
  sipp_run cell;
  std::thread uas(
      [&] { cell = provider(*f, "cell104", play_capture(key, 1500), true, "127.0.0.2", 35); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sipp_run const caller = call_node("confirm-caller", "104", "", false);
  uas.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(cell.status, 0) << cell.messages;
  EXPECT_NE(cell.messages.find("INVITE sip:5554321@"), std::string::npos) << cell.messages;
  // The provider's answer holds the call; its key connects it.
  std::string const out = f->output();
  size_t const answered = out.find("Attendant: Answer on leg", out.find("cell phones of account 9"));
  size_t const keyed = out.find(" (internal)", answered == std::string::npos ? 0 : answered);
  ASSERT_NE(answered, std::string::npos);
  ASSERT_NE(keyed, std::string::npos);
  EXPECT_EQ(out.find(": connected", answered), out.find(": connected", keyed));
}

// An anonymous caller from outside (the trunk "backup", 127.0.0.3:5080)
// calls 106, which asks such callers for their name: the caller is answered
// to say it and ends it with "#"; then the cell phone rings, its answer
// only plays the screening announcement, and its key 1 connects the caller.
TEST_F(ivr_node_program, an_anonymous_trunk_caller_is_screened_on_the_cell_phone) {
  std::string const key = write_keys_capture(*f, "screen_key", "1", false, 3000);
  std::string const pound = write_keys_capture(*f, "name_end", "#", false, 2000);
  sipp_run cell;
  std::thread uas([&] { cell = provider(*f, "cell106", play_capture(key, 1500), false); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  sipp_run const caller = sipp(
      *f, "anonymous-caller", "trunk_call_answered.xml",
      {{"sip:100@localhost", "sip:106@localhost"},
       {"From: <sip:4930555124@[local_ip]:[local_port]>",
        "From: \"Anonymous\" <sip:anonymous@anonymous.invalid>"},
       {"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
        "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
        "      a=rtpmap:101 telephone-event/8000\n      a=fmtp:101 0-15"},
       // The name is spoken after the prompt, "#" ends it; the caller
       // stays until the cell phone has taken the call.
       {"<pause milliseconds=\"1000\"/>",
        "<pause milliseconds=\"4000\"/>\n" + play_capture(pound, 5000)}},
      5080, "-i 127.0.0.3 -mi 127.0.0.3 -mp 25800 127.0.0.1:5060 -timeout 25 -timeout_error "
            "-recv_timeout 15000");
  uas.join();
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(cell.status, 0) << cell.messages;
  EXPECT_NE(cell.messages.find("INVITE sip:5556666@"), std::string::npos) << cell.messages;
  std::string const out = f->output();
  size_t const rang = out.find("cell phones of account 12");
  ASSERT_NE(rang, std::string::npos);
  size_t const answered = out.find("Attendant: Answer on leg", rang);
  ASSERT_NE(answered, std::string::npos);
  // "#" ended the name recording (ask2) and the target rang holding the
  // caller (ask3); the answer played the announcement (ask4).
  EXPECT_EQ(out.substr(out.find(" in state ", answered), 15), " in state ask3\n")
      << out.substr(answered, 80);
  size_t const keyed = out.find(" in state ask4 (internal)", answered);
  ASSERT_NE(keyed, std::string::npos);
  EXPECT_EQ(out.find(": connected", rang), out.find(": connected", keyed));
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

// The door opener: 101 has a `door_url` on a python3 server in the
// namespace; the caller, connected to 101 through the attendant, keys "#"
// and the server gets the GET.
TEST_F(ivr_node_program, a_connected_caller_opens_the_door) {
  if (!have_tool("python3")) GTEST_SKIP() << "needs python3";
  std::string const folder = f->base.path + "/door";
  mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/door.py") << "import http.server\n"
                                        "class H(http.server.BaseHTTPRequestHandler):\n"
                                        "    def do_GET(self):\n"
                                        "        open('got.txt', 'a').write(self.path + '\\n')\n"
                                        "        self.send_response(200)\n"
                                        "        self.send_header('Content-Length', '0')\n"
                                        "        self.end_headers()\n"
                                        "s = http.server.HTTPServer(('127.0.0.1', 8090), H)\n"
                                        "open('ready', 'w').close()\n"
                                        "s.serve_forever()\n";
  testing_support::netns_process door(f->ns.name(), folder,
                                      std::vector<std::string>{"python3", "door.py"});
  for (int i = 0; i < 50 && access((folder + "/ready").c_str(), F_OK) != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string const keys = write_keys_capture(*f, "door_keys", "101", false, 1000);
  std::string const pound = write_keys_capture(*f, "door_pound", "#", false, 2000);
  call_reaches_101("door", "800", play_capture(keys, 6500) + play_capture(pound, 1500), true);
  std::string got;
  for (int i = 0; i < 30 && (got = read_file(folder + "/got.txt")).empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(got, "/open?gate=1\n");
  EXPECT_NE(f->output().find("Door was opened by "), std::string::npos);
}

// baresip as a second, independent caller: registered as 41, it calls 800
// and, once answered, sends "101" as RFC 4733 events (a command through its
// UDP console); 101 rings and answers.
TEST_F(ivr_node_program, a_baresip_caller_keys_101_at_the_attendant) {
  if (!have_tool("baresip") || !have_tool("python3") ||
      access("/usr/lib/baresip/modules/cons.so", R_OK) != 0) {
    GTEST_SKIP() << "needs baresip with its console module and python3";
  }
  sipp_run const reg = register_phone(*f, "101", 5071);
  ASSERT_EQ(reg.status, 0) << reg.messages;
  sipp_run called;
  std::thread callee([&] { answering_101(called); });
  std::string const silence = f->base.path + "/silence.wav";
  write_tone_wav(silence, 8000, 1000, -90, 14);
  baresip_phone caller(*f, "41", 25600, ";audio_codecs=PCMU", silence, "/dial sip:800@localhost",
                       12, "module cons.so\ncons_listen 127.0.0.1:25690\n");
  std::string log;
  for (int i = 0; i < 50 && (log = caller.log()).find("Call established") == std::string::npos;
       i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(log.find("Call established"), std::string::npos) << log;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  run(f->ns.exec() +
      "python3 -c \"import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
      ".sendto(b'/sndcode 101\\n', ('127.0.0.1', 25690))\"");
  EXPECT_TRUE(caller.wait(20)) << caller.log();
  callee.join();
  EXPECT_EQ(called.status, 0) << called.messages << caller.log();
  EXPECT_NE(called.messages.find("INVITE sip:"), std::string::npos) << called.messages;
}

TEST_F(ivr_node_program, a_silent_caller_is_sent_on_by_the_time_out) {
  call_reaches_101("timeout", "701", "", false);
}

}  // namespace
}  // namespace vantrel
