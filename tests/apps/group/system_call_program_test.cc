// Calls the system places itself, through the whole program in a private
// network namespace, with one server. Wake-up: extension 101's `wakeup` is
// the minute of the start; the first keep-alive run (at most 15 s) rings
// 101's phone from "wakeup@localhost" and clears the setting; the phone
// answers and presses 1 (RFC 4733), which leaves a wake-up five minutes
// later. Click-to-dial without confirmation: a web request of 100 for 101
// rings 100's phone with the intercom tone and, once it answers, 101.
//
// A wake-up due while the guest's phone is away: the first attempt finds no
// registration and keeps the setting; once a baresip phone registers for
// 101, the next attempt (30 s later) rings it, and the phone hears the
// rendered wake-up prompt, not silence.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The `wakeup` of extension 101 as its row file holds it.
std::string stored_wakeup(std::string const& dir) {
  std::string const row = read_file(dir + "/extensions/2.xml");
  size_t const open = row.find("<wakeup>");
  if (open == std::string::npos) return "";
  size_t const close = row.find("</wakeup>", open);
  return close == std::string::npos ? "" : row.substr(open + 8, close - open - 8);
}

// "h:mm" of a UTC moment.
std::string clock_text(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[8];
  std::snprintf(text, sizeof text, "%d:%02d", tm.tm_hour, tm.tm_min);
  return text;
}

// Seconds 0-4, 15-19 and 30-34 of a minute.
bool early_in_quarter(std::time_t t) { return t % 15 <= 4 && t % 60 < 45; }

class system_call_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("curl"))
      GTEST_SKIP() << "needs root, ip, ss, sipp and curl";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    // Start early in a quarter minute, so that both phones are registered
    // before the keep-alive run, and not late in a minute, so that the
    // wake-up minute is the start's: the program reads a wake-up of a
    // minute already gone as tomorrow's. From second 35 the next such start
    // is 25 s away; the wait is bounded by the clock, not by a count of
    // sleeps.
    auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!early_in_quarter(std::time(nullptr)) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(early_in_quarter(std::time(nullptr)));
    start_minute = clock_text(std::time(nullptr));
    seed_extensions(f.dir, {"100", "101"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>");
    write_row(f.dir, "domains", 1, "<name>localhost</name><tz>GMT</tz>", 2);
    write_row(f.dir, "extensions", 1, "<password>secret100</password><web_pass>web100</web_pass>",
              3);
    write_row(f.dir, "extensions", 2,
              "<password>secret101</password><wakeup>" + start_minute + "</wakeup>", 3);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    for (auto const& [user, port] : {std::pair{"100", 5070}, std::pair{"101", 5071}}) {
      sipp_run const reg = register_phone(f, user, port);
      ASSERT_EQ(reg.status, 0) << reg.messages;
    }
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // A phone that answers with telephone events offered; `after_answer`
  // in place of the hang-up.
  sipp_run phone(std::string const& name, int port, std::string const& after_answer) {
    return sipp(f, name, "call_uas.xml",
                {{"<!-- HANGUP -->", after_answer},
                 {"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                  "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                  "      a=rtpmap:101 telephone-event/8000"}},
                port, "-mp " + std::to_string(16000 + (port - 5070) * 10) + " -timeout 25 -timeout_error");
  }

  fixture f;
  std::unique_ptr<server_process> server;
  std::string start_minute;
};

TEST_F(system_call_program, wake_up_with_snooze_and_click_to_dial) {
  // ---- the wake-up call, answered, key 1 after a second
  std::string const key1 = f.base.path + "/key1.pcap";
  write_dtmf_pcap(key1, 1);
  sipp_run woken;
  std::thread guest([&] {
    woken = phone("guest", 5071,
                  "  <pause milliseconds=\"1000\"/>\n  <nop><action><exec play_pcap_audio=\"" + key1 +
                      "\"/></action></nop>\n" + hangup(false, "", ""));
  });
  // The setting is cleared when the call is placed, then the snooze sets
  // it again.
  bool seen_empty = false;
  std::string snoozed;
  for (int i = 0; i < 500 && snoozed.empty(); i++) {
    std::string const value = stored_wakeup(f.dir);
    if (value.empty()) seen_empty = true;
    if (seen_empty && !value.empty()) snoozed = value;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  guest.join();
  EXPECT_EQ(woken.status, 0) << woken.messages;
  EXPECT_NE(woken.messages.find("<sip:wakeup@localhost>"), std::string::npos) << woken.messages;
  EXPECT_TRUE(seen_empty);
  std::time_t const now = std::time(nullptr);
  EXPECT_TRUE(snoozed == clock_text(now + 300) || snoozed == clock_text(now + 240))
      << "snoozed to " << snoozed << " at " << clock_text(now);

  // ---- click-to-dial: 100's phone rings as an intercom call, then 101's
  sipp_run user, destination;
  std::thread user_phone([&] { user = phone("user", 5070, hangup(false, "", "")); });
  std::thread destination_phone([&] {
    // The answering phone hangs up: its own tag and the caller's From.
    destination = phone("destination", 5071,
                        hangup(true, "From: <sip:101@localhost>;tag=[pid]SIPpTag01[call_number]",
                               "To: [$caller]"));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string const page =
      run("timeout 10 " + f.ns.exec() +
          "curl -s -o /dev/null -w '%{http_code}' -u 100:web100 "
          "'http://127.0.0.1:8080/remote_call.htm?user=100@localhost&dest=101&connect=true'");
  EXPECT_EQ(page, "200");
  user_phone.join();
  destination_phone.join();
  EXPECT_EQ(user.status, 0) << user.messages;
  EXPECT_EQ(destination.status, 0) << destination.messages;
  EXPECT_NE(user.messages.find("answer-after=0"), std::string::npos) << user.messages;
  EXPECT_NE(destination.messages.find("INVITE sip:"), std::string::npos);
}

TEST(wake_up_program, a_wake_up_due_while_the_phone_is_away_rings_once_it_registers) {
  std::string const prompts = std::string(VANTREL_BINARY_DIR) + "/prompts";
  if (!usable() || !have_tool("baresip") ||
      access("/usr/lib/baresip/modules/aufile.so", R_OK) != 0 ||
      access((prompts + "/.prompts-stamp").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "needs root, ip, ss, baresip and the rendered prompts";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  // The wake-up minute is the start's: not in the last seconds of a
  // minute, so that the program, reading it a moment later, does not take
  // it for tomorrow's (no phone to wait for here).
  auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::time(nullptr) % 60 >= 52 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_LT(std::time(nullptr) % 60, 52);
  std::string const minute = clock_text(std::time(nullptr));
  seed_extensions(f.dir, {"100", "101"},
                  "<log_event_app>9</log_event_app><log_event_webserver>9</log_event_webserver>");
  write_row(f.dir, "domains", 1, "<name>localhost</name><tz>GMT</tz>", 2);
  write_row(f.dir, "extensions", 2, "<password>secret101</password><wakeup>" + minute + "</wakeup>",
            3);
  ASSERT_EQ(
      system(("cp -r " + prompts + "/audio_en " + prompts + "/audio_moh " + f.dir + "/").c_str()),
      0);
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  // The first attempt: nothing to ring, the wake-up is kept.
  bool tried = false;
  for (int i = 0; i < 250 && !tried; i++) {
    tried = f.output().find("Wakeup call for 101@localhost") != std::string::npos;
    if (!tried) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(tried) << f.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(stored_wakeup(f.dir), minute);
  EXPECT_EQ(f.output().find("Dictionary: Item  wakeup not found"), std::string::npos);

  // The guest's phone comes back and answers the next attempt.
  std::string const silence = f.base.path + "/silence.wav";
  write_tone_wav(silence, 8000, 1000, -90, 60);
  baresip_phone guest(f, "101", 25300, ";audio_codecs=PCMU", silence, "", 60);
  ASSERT_TRUE(guest.registered()) << guest.log() << f.output();
  bool answered = false;
  for (int i = 0; i < 500 && !answered; i++) {
    answered = guest.log().find("Call established") != std::string::npos;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(answered) << guest.log() << f.output();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  guest.quit();
  EXPECT_EQ(stored_wakeup(f.dir), "");
  // What the guest heard: the spoken prompt, at a level a person hears.
  wav_audio const heard = guest.heard();
  ASSERT_GT(heard.seconds(), 3.5) << guest.log();
  EXPECT_LT(quiet_windows(heard, -20, 0.5, 3.5), 200) << "the wake-up prompt is silence";
  double loudest = -200;
  for (int k = 0; k + 1 < static_cast<int>(heard.seconds()); k++) {
    double sum = 0;
    int const n = heard.rate;
    for (int i = 0; i < n; i++) sum += double(heard.samples[k * n + i]) * heard.samples[k * n + i];
    double const rms = std::sqrt(sum / n) / 32768.0;
    if (rms > 0) loudest = std::max(loudest, 20 * std::log10(rms));
  }
  EXPECT_GT(loudest, -30.0);
  // And it is the wake-up call's own prompt.
  EXPECT_GT(find_prompt(heard, read_wav(prompts + "/audio_en/wk_call.wav")).score, 0.9);
}

}  // namespace
}  // namespace vantrel
