// A user's own pages in headless Chromium through the whole program, in a
// private network namespace, with python3 phones 201, 202 and 203: the
// user 201 sets forwarding on its settings page and the next call to it
// rings 203; it plays a voice message (a GSM recording, as the mailbox
// keeps them) in its messages page and deletes it (row and file gone); and
// it transfers a call from its calls page: the call leaves that page, and
// the calls page of the new party 203 (a second tab) shows the call with
// 203 as its party, both through the websocket's events.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "media/codecs/gsm0610.h"
#include "media/files/wav.h"
#include "tests/server/call_util.h"
#include "tests/web/browser/page_browser.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Three seconds of a 440 Hz tone as the mailbox records a message: GSM
// 06.10 in WAV49 blocks.
std::string gsm_message() {
  std::string data;
  gsm_encoder encoder;
  int16_t samples[2 * gsm_frame_samples];
  int at = 0;
  for (int block = 0; block < 75; block++) {
    for (int16_t& s : samples) {
      s = static_cast<int16_t>(8000 * ((at++ * 440 / 4000) % 2 ? 1 : -1) / 2);
    }
    uint8_t bytes[gsm_wav49_block_bytes];
    encoder.encode_wav49(samples, bytes);
    data.append(reinterpret_cast<char const*>(bytes), sizeof bytes);
  }
  str const header = wav_header(wav_code_gsm, static_cast<int>(data.size()));
  return std::string(header.view()) + data;
}

bool exists(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(web_forms_portal_program, forwarding_a_message_and_a_transfer_by_the_users_pages) {
  if (!usable() || !testing_browser::browser_present() ||
      system("/usr/bin/python3 -c 'import websockets' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, chromium, chromedriver, selenium and python3-websockets";
  }
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  seed_extensions(f.dir, {"201", "202", "203"},
                  "<log_event_webserver>5</log_event_webserver><log_event_general>8</log_event_general>"
                  "<log_event_sip>6</log_event_sip><session_timeout>300</session_timeout>");
  write_row(f.dir, "extensions", 1, "<password>secret201</password><web_pass>web201</web_pass>", 4);
  write_row(f.dir, "extensions", 3, "<password>secret203</password><web_pass>web203</web_pass>", 4);
  mkdir((f.dir + "/voicemail").c_str(), 0700);
  std::string const recording = f.dir + "/voicemail/m1.wav";
  std::ofstream(recording, std::ios::binary) << gsm_message();
  write_row(f.dir, "messages", 1,
            "<user>1</user><type>vmail</type><new>true</new><from>\"Bob\" &lt;sip:202@localhost&gt;"
            "</from><to>&lt;sip:201@localhost&gt;</to><start>1700000000</start><duration>3</duration>"
            "<filename>voicemail/m1.wav</filename>",
            2);

  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const profile = f.base.path + "/portal-profile";
  mkdir(profile.c_str(), 0700);
  std::string const out = run("timeout 200 " + f.ns.exec() + "env HOME=" + f.base.path +
                              " /usr/bin/python3 " + VANTREL_SOURCE_DIR +
                              "/tests/web/forms/portal_browser.py " + profile +
                              " http://127.0.0.1:8080 http://localhost:8080 2>&1");
  for (char const* line : {
           "register 200 200 200\n", "landed /usr_index.htm\n",
           // Forwarding saved on the page reaches the next call at once,
           // and an emptied field forwards nothing.
           "settings Account 201 saved.\n", "forward shown 203\n", "forwarded 203=1 201=0\n",
           "forward shown \n",
           // The recording reaches the browser as linear PCM, which it plays.
           "messages 1\n", "type=audio/wav/RIFF/fmt/1\n", "deleted Message deleted.\n",
           "messages 0\n",
           // The transferred call leaves the user's page with its note, and
           // the new party's page shows the call with its parties as they
           // are now, until it ends.
           "other calls page Up to date.\n", "calls page Up to date.\n",
           "call 202|201|connected\n", "transfer 203=1 201-bye=1\n", "after none\n",
           "note Call transferred to 203.\n", "other 202|203|connected\n", "ended rows=0\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_NE(out.find("audio played=true error=0 time="), std::string::npos) << out;
  EXPECT_EQ(out.find("console "), std::string::npos) << out;
  EXPECT_EQ(out.find("\nerror "), std::string::npos) << out;

  // The deleted message's file goes once the engine has removed it.
  bool gone = false;
  for (int i = 0; i < 50 && !(gone = !exists(recording)); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(gone);
  server.stop(SIGTERM);
  // On disk: the message's row gone, 201 forwarding nothing.
  testing_login::login_tables_of(f.dir, [] {
    EXPECT_FALSE(tables::messages.has_row(1));
    EXPECT_TRUE(tables::extensions.has_row(1));
    EXPECT_EQ(tables::extensions.get(1, "cfa"), str());
  });
  if (HasFailure()) ADD_FAILURE() << f.output() << testing_login::program_logs(f.dir);
}

}  // namespace
}  // namespace vantrel
