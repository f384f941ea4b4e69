// The most used road into voice mail, through the whole program in a
// private network namespace: 100 calls 101, whose phone (python3, subscribed
// to its message summary) rings and never answers. At 101's mailbox
// time-out the caller, an extension, is offered a callback; it presses no
// key, so the offer hands it to the mailbox: the caller hears the greeting
// and its beep, leaves a 4 s tone and hangs up; 101's phone is
// cancelled, the message is on disk with its row, the phone's lamp is told
// once (one NOTIFY per change of the count), and 101 calling its mailbox
// hears the tone played back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string const unanswered_prompts = std::string(VANTREL_BINARY_DIR) + "/prompts";
std::string const unanswered_caller =
    std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mailbox_caller.py";
std::string const unanswered_phone =
    std::string(VANTREL_SOURCE_DIR) + "/tests/data/apps/mwi_phone.py";

bool unanswered_peers_usable() {
  return usable() && have_tool("python3") && have_tool("soxi") &&
         access((unanswered_prompts + "/audio_en/mb_leave_msg_after_tone.wav").c_str(), R_OK) == 0;
}

// Whether the file holds the text, after at most `seconds`.
bool unanswered_file_shows(std::string const& path, std::string const& text, int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The element's text in a row file.
std::string unanswered_row_value(std::string const& row, std::string const& name) {
  size_t const a = row.find("<" + name + ">");
  if (a == std::string::npos) return "";
  size_t const b = row.find("</" + name + ">", a);
  return row.substr(a + name.size() + 2, b - a - name.size() - 2);
}

// The loudest `freq` Hz level of the recording over windows of `window` s.
double loudest_tone(wav_audio const& w, double freq, double window) {
  double loudest = -200;
  for (double at = 0; at + window < w.seconds(); at += 0.1) {
    loudest = std::max(loudest, tone_dbfs(w, freq, at, at + window));
  }
  return loudest;
}

TEST(unanswered_call_program, the_caller_leaves_a_message_the_owner_hears) {
  if (!unanswered_peers_usable())
    GTEST_SKIP() << "needs root, ip, ss, python3, sox and the rendered prompts";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  seed_extensions(f.dir, {"100", "101"},
                  "<log_event_app>9</log_event_app><log_event_media>8</log_event_media>");
  write_row(f.dir, "domains", 1, "<name>localhost</name><mb_prefix>8</mb_prefix>", 2);
  write_row(f.dir, "extensions", 2,
            "<password>secret101</password><mb_timeout>3</mb_timeout><name_use>true</name_use>", 3);
  ASSERT_EQ(system(("cp -r " + unanswered_prompts + "/audio_en " + unanswered_prompts +
                    "/audio_moh " + f.dir + "/")
                       .c_str()),
            0);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  // 101's phone: its lamp says nothing waits, and a call to it rings.
  std::string const notifies = f.base.path + "/notifies.txt";
  child_process phone(f.ns,
                      "python3 " + unanswered_phone +
                          " localhost 101 secret101 5100 message-summary " + notifies + " 40",
                      f.base.path + "/phone.txt");
  ASSERT_TRUE(unanswered_file_shows(notifies, "Messages-Waiting: no", 10))
      << read_file(f.base.path + "/phone.txt");

  // A python3 call of `user` to `target` from SIP port `port` (a tone of
  // `tone` s after the beep, at most `seconds` long); its output once ended.
  // What it heard is heard-<port>.wav.
  auto call = [&](std::string const& user, std::string const& target, char const* tone,
                  int seconds, int port) {
    std::string const tag = std::to_string(port);
    child_process caller(f.ns,
                         "python3 " + unanswered_caller + " localhost secret" + user + " " + target +
                             " " + tone + " " + f.base.path + "/heard-" + tag + ".wav " +
                             std::to_string(seconds) + " " + tag + " - " + user,
                         f.base.path + "/caller-" + tag + ".txt");
    EXPECT_TRUE(caller.wait(seconds + 5));
    return read_file(f.base.path + "/caller-" + tag + ".txt");
  };

  // 100 calls 101: no answer; after 3 s the callback offer, after that the
  // mailbox.
  std::string const out = call("100", "101", "4.0", 40, 5070);
  ASSERT_NE(out.find("answered 200"), std::string::npos) << out;
  EXPECT_NE(out.find("tone-start"), std::string::npos) << out;
  EXPECT_NE(out.find("bye 200"), std::string::npos) << out;
  size_t const id_at = out.find("call-id ") + 8;
  std::string const call_id = out.substr(id_at, out.find('\n', id_at) - id_at);
  EXPECT_TRUE(unanswered_file_shows(notifies, "INVITE\nCANCEL\n", 1)) << read_file(notifies);
  // The greeting: speech, then the 1 kHz beep.
  wav_audio const greeting = read_wav(f.base.path + "/heard-5070.wav");
  EXPECT_GT(greeting.seconds(), 3.0);
  EXPECT_GT(loudest_tone(greeting, 1000, 0.2), -20.0);
  EXPECT_LT(quiet_windows(greeting, -20, 0.5, 2.0), 120) << "the greeting is not silence";

  // The message: its row, 4 s long, and its file.
  std::string row_file;
  for (int i = 0; i < 100 && row_file.empty(); i++) {
    std::string const hit = run("grep -l -F -- '<callid>" + call_id + "</callid>' " + f.dir +
                                "/messages/*.xml 2>/dev/null | head -1");
    row_file = hit.substr(0, hit.find('\n'));
    if (row_file.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(row_file.empty()) << run("cat " + f.dir + "/messages/*.xml 2>&1");
  std::string row;
  for (int i = 0; i < 50 && unanswered_row_value(row, "duration").empty(); i++) {
    row = read_file(row_file);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(unanswered_row_value(row, "type"), "vmail") << row;
  EXPECT_EQ(unanswered_row_value(row, "user"), "2") << row;
  EXPECT_GE(std::atoi(unanswered_row_value(row, "duration").c_str()), 3) << row;
  std::string const file = f.dir + "/" + unanswered_row_value(row, "filename");
  double length = 0;
  for (int i = 0; i < 50 && length < 3.0; i++) {
    length = std::atof(run("soxi -D " + file + " 2>/dev/null").c_str());
    if (length < 3.0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NEAR(length, 4.0, 0.5) << row;

  // The lamp lights, once.
  std::string const yes =
      "Messages-Waiting: yes\r\nMessage-Account: sip:8101@localhost\r\nVoice-Message: 1/0 (0/0)";
  EXPECT_TRUE(unanswered_file_shows(notifies, yes, 10)) << read_file(notifies);

  // 101 calls its mailbox and hears the new message: the caller's tone.
  std::string const owner_out = call("101", "8101", "0", 12, 5080);
  EXPECT_NE(owner_out.find("answered 200"), std::string::npos) << owner_out;
  wav_audio const played = read_wav(f.base.path + "/heard-5080.wav");
  EXPECT_GT(loudest_tone(played, 1000, 1.0), -20.0) << "the owner hears the message";
  EXPECT_EQ(count_of(read_file(notifies), yes), 1) << read_file(notifies);
}

}  // namespace
}  // namespace vantrel
