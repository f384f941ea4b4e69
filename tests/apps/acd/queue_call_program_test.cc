// A caller in a queue through the whole program, in a private network
// namespace: extension 100 (a real phone) calls queue 500, is answered at
// once and hears the queue's music (440 Hz from a `mohs` row); agents 101
// and 102 (SIPp phones that ring and never answer) are offered the call one
// per stage, 102 about two seconds after 101, both INVITEs carrying the
// queue's display name in From and its ring melody as Alert-Info (or, while
// the ring-tone catalogue is not read, the melody handed to the INVITE).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include "tests/apps/acd/sip_capture_text.h"
#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using testing_acd::from_hex;
using testing_acd::header;

TEST(acd_queue_call_program, agents_are_offered_in_stages_while_the_caller_hears_music) {
  if (!usable() || !have_tool("sipp") || !have_tool("baresip") || !have_tool("tshark") ||
      !have_tool("sox") || access("/usr/lib/baresip/modules/aufile.so", R_OK) != 0) {
    GTEST_SKIP() << "needs root, ip, ss, sipp, baresip, tshark and sox";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "100", "secret100", 5);
  write_extension(f.dir, 2, "101", "secret101", 5);
  write_extension(f.dir, 3, "102", "secret102", 5);
  write_row(f.dir, "users", 4, "<alias>4</alias><domain>1</domain><type>acds</type><id>1</id>", 5);
  write_row(f.dir, "user_alias", 4, "<user>4</user><domain>1</domain><name>500</name>", 5);
  write_row(f.dir, "acds", 1,
            "<agents>101 102</agents><all_agents>101 102</all_agents><algorithm>list</algorithm>"
            "<speed_limit>1</speed_limit><delay>2</delay><ringback>false</ringback>"
            "<timeout>30</timeout><moh>1</moh><display>Sales</display>"
            "<from_header>display</from_header><melody>queue</melody>",
            2);
  // The queue's ring melody as the phones' Alert-Info.
  mkdir((f.dir + "/html").c_str(), 0700);
  std::ofstream(f.dir + "/html/ringtones.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ringtones><tone name=\"queue\">"
         "<vendor type=\"alert-info\">&lt;http://localhost/q.wav&gt;</vendor></tone></ringtones>\n";
  write_row(f.dir, "mohs", 1, "<string>file:a440.wav</string>", 2);
  mkdir((f.dir + "/audio_moh").c_str(), 0700);
  ASSERT_EQ(run("sox -n -r 8000 -c 1 -b 16 " + f.dir + "/audio_moh/a440.wav synth 10 sine 440 vol 0.5 " +
                "&& echo made"),
            "made\n");
  write_pbx_settings(f.dir, "<log_event_app>8</log_event_app><log_event_sip>6</log_event_sip>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  for (auto [user, port] : {std::pair{"101", 5071}, {"102", 5072}}) {
    sipp_run const reg = register_phone(f, user, port);
    ASSERT_EQ(reg.status, 0) << reg.messages << f.output();
  }

  udp_capture capture(f, "queue");
  sipp_run agent101, agent102;
  std::thread ring101([&] {
    agent101 = sipp(f, "agent101", "call_uas_ringing.xml", {}, 5071, "-timeout 20 -timeout_error", 1);
  });
  std::thread ring102([&] {
    agent102 = sipp(f, "agent102", "call_uas_ringing.xml", {}, 5072, "-timeout 20 -timeout_error", 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string const silence = f.base.path + "/silence.wav";
  write_tone_wav(silence, 8000, 1000, -90, 8);
  baresip_phone caller(f, "100", 25000, ";audio_codecs=PCMU", silence, "/dial sip:500@localhost", 5);
  EXPECT_TRUE(caller.wait(15)) << caller.log();
  ring101.join();
  ring102.join();
  capture.stop();

  // The caller was answered at once and heard the music.
  wav_audio const heard = caller.heard();
  ASSERT_GT(heard.seconds(), 3.0) << caller.log() << f.output();
  EXPECT_GT(tone_dbfs(heard, 440, 1.0, heard.seconds() - 0.5), -20.0) << caller.log();

  // One INVITE toward each agent, 102's about 2 s after 101's.
  double at101 = -1, at102 = -1;
  for (auto const& d : capture.datagrams()) {
    std::string const message = from_hex(d.payload);
    if (message.rfind("INVITE ", 0) != 0) continue;
    if (d.to_port != 5071 && d.to_port != 5072) continue;
    SCOPED_TRACE(message);
    EXPECT_NE(header(message, "From").find("\"Sales"), std::string::npos);
    // The queue's melody, resolved by the ring-tone catalogue.
    EXPECT_EQ(header(message, "Alert-Info"), "<http://localhost/q.wav>");
    double& at = d.to_port == 5071 ? at101 : at102;
    if (at < 0) at = d.time;
  }
  ASSERT_GE(at101, 0) << f.output();
  ASSERT_GE(at102, 0) << f.output();
  EXPECT_NEAR(at102 - at101, 2.0, 0.7);
  EXPECT_EQ(agent101.status, 0) << agent101.messages;
  EXPECT_EQ(agent102.status, 0) << agent102.messages;
  if (HasFailure()) ADD_FAILURE() << f.output().substr(0, 200000);
}

}  // namespace
}  // namespace vantrel
