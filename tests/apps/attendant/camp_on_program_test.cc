// Camp-on through the whole program in a private network namespace with
// SIPp phones: 102 talks to 103 (102 without call waiting); 101 calls 102,
// finds it busy and presses 1 for a callback; the system hangs up. When 102's
// call ends, the system calls 101 back; 101 answers and presses 1, and
// 102's phone rings.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

class camp_on_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"101", "102", "103"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>");
    write_row(f.dir, "domains", 1, "<name>localhost</name><camp_enabled>true</camp_enabled>", 2);
    write_row(f.dir, "extensions", 2,
              "<password>secret102</password><cw>false</cw><mb_enable>false</mb_enable>", 4);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    for (auto const& [user, port] :
         {std::pair{"101", 5071}, std::pair{"102", 5072}, std::pair{"103", 5073}}) {
      sipp_run const reg = register_phone(f, user, port);
      ASSERT_EQ(reg.status, 0) << reg.messages;
    }
    key1 = f.base.path + "/key1.pcap";
    write_dtmf_pcap(key1, 1);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // `user` calls `to` from its registered port; `after_answer` in place of
  // the hang-up.
  sipp_run call(std::string const& name, std::string const& user, std::string const& to, int port,
                std::string const& after_answer) {
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"40@", to + "@"},
                 {"41@", user + "@"},
                 {"username=41", "username=" + user},
                 {"secret41", "secret" + user},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"},
                 {"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                  "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                  "      a=rtpmap:101 telephone-event/8000"}},
                port, "127.0.0.1:5060 -mp " + std::to_string(port + 10000) +
                          " -timeout 20 -timeout_error -recv_timeout 10000");
  }
  // A phone on its registered port that answers; `after_answer` in place
  // of the hang-up.
  sipp_run answer(std::string const& name, int port, std::string const& after_answer) {
    return sipp(f, name, "call_uas.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                  "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                  "      a=rtpmap:101 telephone-event/8000"}},
                port, "-mp " + std::to_string(16000 + (port - 5070) * 10) + " -timeout 20 -timeout_error");
  }
  std::string key_then(int before_ms, std::string const& then) const {
    return "  <pause milliseconds=\"" + std::to_string(before_ms) +
           "\"/>\n  <nop><action><exec play_pcap_audio=\"" + key1 + "\"/></action></nop>\n" + then;
  }
  static std::string caller_bye(int after_ms) {
    return "  <pause milliseconds=\"" + std::to_string(after_ms) + "\"/>\n" +
           hangup(true, "[last_From:]", "[last_To:]");
  }

  fixture f;
  std::unique_ptr<server_process> server;
  std::string key1;
};

TEST_F(camp_on_program, a_busy_extension_calls_the_waiting_party_back) {
  // 102 talks to 103 for six seconds.
  sipp_run talk, talked;
  std::thread callee([&] { talked = answer("c103", 5073, hangup(false, "", "")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::thread busy([&] { talk = call("c102", "102", "103", 5072, caller_bye(6000)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // 101 finds 102 busy and asks for the callback; the system confirms and
  // hangs up.
  sipp_run const camp = call("c101", "101", "102", 5071, key_then(1500, hangup(false, "", "")));
  EXPECT_EQ(camp.status, 0) << camp.messages;
  // The callback: 101 answers and presses 1; then 102 rings and answers.
  sipp_run back, rung;
  std::thread waiting([&] {
    back = answer("back101", 5071, key_then(1500, hangup(false, "", "")));
  });
  busy.join();
  callee.join();
  EXPECT_EQ(talk.status, 0) << talk.messages;
  std::thread freed([&] {
    rung = answer("rung102", 5072,
                  "  <pause milliseconds=\"1000\"/>\n" +
                      hangup(true, "From: <sip:102@localhost>;tag=[pid]SIPpTag01[call_number]",
                             "To: [$caller]"));
  });
  waiting.join();
  freed.join();
  EXPECT_EQ(back.status, 0) << back.messages;
  EXPECT_EQ(rung.status, 0) << rung.messages;
  // The callback shows 101 the extension that became free.
  EXPECT_NE(back.messages.find("sip:102@localhost>"), std::string::npos) << back.messages;
}

}  // namespace
}  // namespace vantrel
