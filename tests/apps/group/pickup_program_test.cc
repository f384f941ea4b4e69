// Call pickup and park through the whole program in a private network
// namespace. Pickup: 100 calls 101, which rings and never answers; after
// 1.5 s 102 dials the pickup code with 101. 101's INVITE is cancelled, 102
// is answered and hears 100's 1000 Hz tone. Park: 100 talks to 101, which
// sends a 1000 Hz tone, and transfers it to orbit 700 by REFER; 100's call
// ends, 101 hears the rendered music on hold (its chords) while parked, and
// 102 dials the retrieve code with 700 and hears 101's tone.
// Listen: 100 (1000 Hz) talks to 101 (1500 Hz); 102, allowed to listen to
// everybody, dials the listen code with 101 and sends a 2000 Hz tone. 102
// is answered and hears both tones; neither 100 nor 101 hears 102.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string pickup_sipp_file(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

// The calling phone's hang-up after `ms` milliseconds of talk.
std::string bye_after(int ms) {
  std::string bye = pickup_sipp_file("hangup_send_bye.xml");
  replace_all(bye, "<pause milliseconds=\"500\"/>",
              "<pause milliseconds=\"" + std::to_string(ms) + "\"/>");
  replace_all(bye, "FROM_LINE", "[last_From:]");
  replace_all(bye, "TO_LINE", "[last_To:]");
  return bye;
}

class pickup_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("tshark"))
      GTEST_SKIP() << "needs root, ip, ss, sipp and tshark";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101", "102"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>");
    // The domain's pickup, park and retrieve codes, and orbit 700.
    write_row(f.dir, "domains", 1,
              "<name>localhost</name><code_pickup>*87</code_pickup><code_park>*85</code_park>"
              "<code_retrieve>*86</code_retrieve><code_listen>*83</code_listen>",
              2);
    write_row(f.dir, "extensions", 3, "<password>secret102</password><listen>*</listen>", 4);
    write_row(f.dir, "users", 4, "<alias>4</alias><domain>1</domain><type>orbits</type><id>1</id>",
              5);
    write_row(f.dir, "user_alias", 4, "<user>4</user><domain>1</domain><name>700</name>", 5);
    write_row(f.dir, "orbits", 1, "<name>Orbit 700</name>", 2);
    // The default music on hold of the rendered set.
    std::string const prompts = std::string(VANTREL_BINARY_DIR) + "/prompts";
    ASSERT_EQ(system(("cp -r " + prompts + "/audio_moh " + f.dir + "/").c_str()), 0);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    sipp_run const reg = register_phone(f, "101", 5071);
    ASSERT_EQ(reg.status, 0) << reg.messages;
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // A call from `user` (its own credentials) to `to`, from `port` with
  // media on `media_port`; `after_answer` in place of the hang-up.
  sipp_run call(std::string const& name, std::string const& user, std::string const& to, int port,
                int media_port, std::string const& after_answer) {
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"40@", to + "@"},
                 {"41@", user + "@"},
                 {"username=41", "username=" + user},
                 {"secret41", "secret" + user},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                port, "127.0.0.1:5060 -mp " + std::to_string(media_port) +
                          " -timeout 20 -timeout_error -recv_timeout 10000");
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(pickup_program, the_pickup_code_takes_a_ringing_call) {
  std::string const pcap = f.base.path + "/caller.pcap";
  write_rtp_pcap(pcap, pcmu_packets(tone_samples(8000, {1000}, -9, 6.0), 0, 100, 8000));
  udp_capture capture(f, "pickup");
  sipp_run rung, caller;
  std::thread t101([&] {
    rung = sipp(f, "m101", "call_uas_ringing.xml", {}, 5071, "-timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::thread t100([&] {
    caller = call("c100", "100", "101", 5070, 17000,
                  "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n" +
                      pickup_sipp_file("hangup_take_bye.xml"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  std::string const bye = bye_after(3000);
  sipp_run const picker = call("c102", "102", "*87101", 5072, 18000, bye);
  t100.join();
  t101.join();
  capture.stop();
  EXPECT_EQ(picker.status, 0) << picker.messages;
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(rung.status, 0) << rung.messages;
  EXPECT_NE(rung.messages.find("CANCEL sip:"), std::string::npos) << rung.messages;
  wav_audio const heard = pcmu_audio_toward(capture.datagrams(), 18000);
  ASSERT_GT(heard.seconds(), 2.0);
  EXPECT_NEAR(tone_dbfs(heard, 1000, 0.5, heard.seconds() - 0.3), -9.0, 1.0)
      << "100 as 102 heard it";
}

TEST_F(pickup_program, a_call_parked_by_refer_is_retrieved_by_code) {
  std::string const pcap = f.base.path + "/parked.pcap";
  write_rtp_pcap(pcap, pcmu_packets(tone_samples(8000, {1000}, -9, 8.0), 0, 100, 8000));
  udp_capture capture(f, "park");
  sipp_run parked, parker;
  std::thread t101([&] {
    parked = sipp(f, "m101", "call_uas.xml",
                  {{"<!-- HANGUP -->",
                    "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n" +
                        pickup_sipp_file("hangup_take_bye.xml")}},
                  5071, "-mp 17000 -timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After a second of talk 100 refers 101 to the orbit; the park ends
  // 100's own call.
  std::string const refer =
      "  <pause milliseconds=\"1000\"/>\n"
      "  <send retrans=\"500\"><![CDATA[\n"
      "      REFER [next_url] SIP/2.0\n"
      "      Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport\n"
      "      [last_From:]\n"
      "      [last_To:]\n"
      "      [routes]\n"
      "      Call-ID: [call_id]\n"
      "      CSeq: 7 REFER\n"
      "      Contact: <sip:100@[local_ip]:[local_port];transport=[transport]>\n"
      "      Refer-To: <sip:700@localhost>\n"
      "      Referred-By: <sip:100@localhost>\n"
      "      Max-Forwards: 70\n"
      "      Content-Length: 0\n\n"
      "  ]]></send>\n"
      "  <recv response=\"100\" optional=\"true\"/>\n"
      "  <recv response=\"202\"/>\n"
      "  <recv request=\"NOTIFY\"/>\n"
      "  <send><![CDATA[\n"
      "      SIP/2.0 200 OK\n"
      "      [last_Via:]\n"
      "      [last_From:]\n"
      "      [last_To:]\n"
      "      [last_Call-ID:]\n"
      "      [last_CSeq:]\n"
      "      Content-Length: 0\n\n"
      "  ]]></send>\n" +
      pickup_sipp_file("hangup_take_bye.xml");
  std::thread t100([&] { parker = call("c100", "100", "101", 5070, 16000, refer); });
  // 102 dials once the call has been parked for 2.5 s.
  for (int i = 0; i < 100 && f.output().find("Parking call on orbit 700") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  std::string const bye = bye_after(3000);
  sipp_run const retriever = call("c102", "102", "*86700", 5072, 18000, bye);
  t100.join();
  t101.join();
  capture.stop();
  EXPECT_EQ(parker.status, 0) << parker.messages;
  EXPECT_EQ(retriever.status, 0) << retriever.messages;
  EXPECT_EQ(parked.status, 0) << parked.messages;
  std::vector<udp_capture::datagram> const seen = capture.datagrams();
  wav_audio const heard = pcmu_audio_toward(seen, 18000);
  ASSERT_GT(heard.seconds(), 2.0) << retriever.messages;
  EXPECT_NEAR(tone_dbfs(heard, 1000, 0.5, heard.seconds() - 0.3), -9.0, 1.0)
      << "101 as 102 heard it";
  // While parked 101 heard music: the notes of the default music's chords,
  // each chord's three at a level a person hears (the phones themselves
  // sent 101 nothing).
  wav_audio const parked_heard = pcmu_audio_timed_toward(seen, 17000);
  double chord = -200;
  for (double at = 0; at + 0.5 < parked_heard.seconds(); at += 0.25) {
    for (auto const& notes : std::vector<std::vector<double>>{{261.63, 329.63, 392.00},
                                                              {220.00, 261.63, 329.63},
                                                              {174.61, 220.00, 261.63},
                                                              {196.00, 246.94, 293.66}}) {
      double weakest = 0;
      for (double note : notes)
        weakest = std::min(weakest, tone_dbfs(parked_heard, note, at, at + 0.5));
      chord = std::max(chord, weakest);
    }
  }
  EXPECT_GT(chord, -35.0) << "no music while parked";
}

TEST_F(pickup_program, the_listen_code_joins_a_call_silently) {
  std::string const talk = f.base.path + "/talk.pcap";
  write_rtp_pcap(talk, pcmu_packets(tone_samples(8000, {1000}, -9, 7.0), 0, 100, 8000));
  std::string const answer = f.base.path + "/answer.pcap";
  write_rtp_pcap(answer, pcmu_packets(tone_samples(8000, {1500}, -9, 7.0), 0, 100, 8000));
  std::string const listener = f.base.path + "/listener.pcap";
  write_rtp_pcap(listener, pcmu_packets(tone_samples(8000, {2000}, -9, 3.0), 0, 100, 8000));
  udp_capture capture(f, "listen");
  sipp_run callee, caller;
  std::thread t101([&] {
    callee = sipp(f, "m101", "call_uas.xml",
                  {{"<!-- HANGUP -->",
                    "  <nop><action><exec play_pcap_audio=\"" + answer + "\"/></action></nop>\n" +
                        pickup_sipp_file("hangup_take_bye.xml")}},
                  5071, "-mp 17000 -timeout 20 -timeout_error");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string const bye = bye_after(6000);
  std::thread t100([&] {
    caller = call("c100", "100", "101", 5070, 16000,
                  "  <nop><action><exec play_pcap_audio=\"" + talk + "\"/></action></nop>\n" +
                      bye);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  sipp_run const listening =
      call("c102", "102", "*83101", 5072, 18000,
           "  <nop><action><exec play_pcap_audio=\"" + listener + "\"/></action></nop>\n" +
               bye_after(3000));
  t100.join();
  t101.join();
  capture.stop();
  EXPECT_EQ(listening.status, 0) << listening.messages;
  EXPECT_EQ(caller.status, 0) << caller.messages;
  EXPECT_EQ(callee.status, 0) << callee.messages;
  std::vector<udp_capture::datagram> const seen = capture.datagrams();
  wav_audio const heard = pcmu_audio_toward(seen, 18000);
  ASSERT_GT(heard.seconds(), 2.0) << listening.messages;
  double const from_100 = tone_dbfs(heard, 1000, 0.5, heard.seconds() - 0.3);
  double const from_101 = tone_dbfs(heard, 1500, 0.5, heard.seconds() - 0.3);
  EXPECT_NEAR(from_100, -9.0, 1.0) << "100 as 102 heard it";
  EXPECT_NEAR(from_101, -9.0, 1.0) << "101 as 102 heard it";
  for (int port : {16000, 17000}) {
    SCOPED_TRACE(port);
    wav_audio const party = pcmu_audio_toward(seen, port);
    if (party.seconds() < 0.5) continue;  // nothing sent toward that phone at all
    EXPECT_LT(tone_dbfs(party, 2000, 0.0, party.seconds()), -40.0) << "102 reached a party";
  }
}

}  // namespace
}  // namespace vantrel
