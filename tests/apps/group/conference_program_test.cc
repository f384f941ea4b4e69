// Conference rooms through the whole program in a private network
// namespace with SIPp phones. Room 800 (no intro, no PIN): extensions 100,
// 101 and 102 call it at once, sending 500, 700 and 900 Hz; each hears the
// other two tones and not its own (on the wire, from a capture; and as
// python3 callers measure it). Room 801 asks for the PIN 1234: the
// caller's RFC 4733 keys 9999 are a wrong PIN, heard as the wrong-PIN
// prompt and then the PIN prompt again. Room 802 welcomes its callers and
// asks for the PIN 1234: what two callers hear, placed on the sender's
// clock, holds the rendered prompts one after the other (the welcome, the
// PIN prompt, then the admission or the wrong-PIN prompt and the PIN
// prompt again), and the caller with the wrong PIN stays out of the mix.
// One server serves every case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string conference_sipp_text(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

class conference_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!usable() || !have_tool("sipp") || !have_tool("tshark")) return;
    f = new fixture;
    if (!f->ns.usable()) return;
    seed_extensions(f->dir, {"100", "101", "102"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                    "<log_event_media>9</log_event_media>");
    // Room 800 without intro or PIN, room 801 with the moderator PIN 1234.
    write_row(f->dir, "users", 4,
              "<alias>4</alias><domain>1</domain><type>conferences</type><id>1</id>", 6);
    write_row(f->dir, "user_alias", 4, "<user>4</user><domain>1</domain><name>800</name>", 6);
    write_row(f->dir, "users", 5,
              "<alias>5</alias><domain>1</domain><type>conferences</type><id>2</id>", 7);
    write_row(f->dir, "user_alias", 5, "<user>5</user><domain>1</domain><name>801</name>", 7);
    write_row(f->dir, "users", 6,
              "<alias>6</alias><domain>1</domain><type>conferences</type><id>3</id>", 7);
    write_row(f->dir, "user_alias", 6, "<user>6</user><domain>1</domain><name>802</name>", 7);
    write_row(f->dir, "conferences", 1, "<name>Open</name><intro>none</intro>", 4);
    write_row(f->dir, "conferences", 2, "<name>Closed</name><intro>none</intro><pin>1234</pin>",
              4);
    write_row(f->dir, "conferences", 3, "<name>Welcoming</name><pin>1234</pin>", 4);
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
    if (f == nullptr || !f->ns.usable()) GTEST_SKIP() << "needs root, ip, ss, sipp, tshark and a namespace";
    ASSERT_TRUE(ready) << f->output();
  }
  void TearDown() override {
    if (HasFailure() && f != nullptr) ADD_FAILURE() << f->output();
  }

  // `user` calls the room from `port` with media on `media_port`, plays the
  // capture from the answer on and hangs up `talk_ms` after the answer.
  static sipp_run call_room(std::string const& user, std::string const& room, int port,
                            int media_port, std::string const& capture, int talk_ms,
                            bool telephone_events) {
    std::string bye = conference_sipp_text("hangup_send_bye.xml");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    std::vector<std::pair<std::string, std::string>> replacements = {
        {"<!-- HANGUP -->", "  <nop><action><exec play_pcap_audio=\"" + capture +
                                "\"/></action></nop>\n  <pause milliseconds=\"" +
                                std::to_string(talk_ms) + "\"/>\n" + bye},
        {"40@", room + "@"},
        {"41@", user + "@"},
        {"username=41", "username=" + user},
        {"secret41", "secret" + user},
        {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}};
    if (telephone_events) {
      replacements.push_back({"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                              "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                              "      a=rtpmap:101 telephone-event/8000\n      a=fmtp:101 0-15"});
    }
    return sipp(*f, "c" + user, "call_uac.xml", replacements, port,
                "127.0.0.1:5060 -mp " + std::to_string(media_port) +
                    " -timeout 20 -timeout_error -recv_timeout 10000");
  }

  static fixture* f;
  static server_process* server;
  static bool ready;
};

fixture* conference_program::f = nullptr;
server_process* conference_program::server = nullptr;
bool conference_program::ready = false;

TEST_F(conference_program, three_callers_hear_each_other_and_not_themselves) {
  struct caller {
    std::string user;
    int port, media_port;
    double tone;
    sipp_run run;
  };
  std::vector<caller> callers = {
      {"100", 5070, 16000, 500, {}}, {"101", 5071, 17000, 700, {}}, {"102", 5072, 18000, 900, {}}};
  for (caller& c : callers) {
    write_rtp_pcap(f->base.path + "/" + c.user + ".pcap",
                   pcmu_packets(tone_samples(8000, {c.tone}, -12, 3.5), 0, 100, 8000));
  }
  udp_capture capture(*f, "mix");
  std::vector<std::thread> threads;
  for (caller& c : callers) {
    threads.emplace_back([&c] {
      c.run = call_room(c.user, "800", c.port, c.media_port,
                        f->base.path + "/" + c.user + ".pcap", 3500, false);
    });
  }
  for (auto& t : threads) t.join();
  capture.stop();
  std::vector<udp_capture::datagram> const all = capture.datagrams();
  for (caller const& c : callers) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(c.run.status, 0) << c.run.messages;
    wav_audio const heard = pcmu_audio_toward(all, c.media_port);
    ASSERT_GT(heard.seconds(), 2.5);
    for (caller const& other : callers) {
      double const level = tone_dbfs(heard, other.tone, 1.0, 2.5);
      if (&other == &c) {
        EXPECT_LT(level, -40.0) << "its own " << other.tone << " Hz came back";
      } else {
        EXPECT_GT(level, -24.0) << other.user << "'s " << other.tone << " Hz is missing";
      }
    }
  }
}

// The same room with three python3 callers, each measuring which part of
// what it hears lies at each caller's tone.
TEST_F(conference_program, each_caller_hears_the_others_tones_in_equal_shares) {
  struct caller {
    std::string user;
    int port, rtp_port;
    std::string tone;
    std::string output;
  };
  std::vector<caller> callers = {{"100", 5080, 41000, "500", ""},
                                 {"101", 5081, 41010, "700", ""},
                                 {"102", 5082, 41020, "900", ""}};
  std::string const script = std::string(VANTREL_TEST_DATA) + "/apps/conference_caller.py";
  std::vector<std::thread> threads;
  for (caller& c : callers) {
    threads.emplace_back([&c, &script] {
      c.output = run("timeout 15 " + f->ns.exec() + "python3 " + script + " " + c.user + " secret" +
                     c.user + " 800 " + std::to_string(c.port) + " " +
                     std::to_string(c.rtp_port) + " " + c.tone + " 3.5 500,700,900 2>&1");
    });
  }
  for (auto& t : threads) t.join();
  for (caller const& c : callers) {
    SCOPED_TRACE(c.user);
    EXPECT_NE(c.output.find("answered 200"), std::string::npos) << c.output;
    EXPECT_NE(c.output.find("bye 200"), std::string::npos) << c.output;
    for (caller const& other : callers) {
      size_t const at = c.output.find("share " + other.tone + " ");
      ASSERT_NE(at, std::string::npos) << c.output;
      double const part = std::stod(c.output.substr(at + 7 + other.tone.size()));
      if (&other == &c) {
        EXPECT_LT(part, 0.05) << "its own tone came back\n" << c.output;
      } else {
        EXPECT_GT(part, 0.3) << other.user << "'s tone is missing\n" << c.output;
      }
    }
  }
}

TEST_F(conference_program, a_wrong_pin_is_told_and_asked_again) {
  // 9999, then 1234 a second later.
  std::string const path = f->base.path + "/keys.pcap";
  std::vector<pcap_rtp> packets;
  uint16_t seq = 100;
  std::string const keys = "99991234";
  for (size_t i = 0; i < keys.size(); i++) {
    double const at = 0.5 + 0.4 * static_cast<double>(i) + (i >= 4 ? 1.0 : 0.0);
    std::vector<pcap_rtp> const key = dtmf_packets(
        keys[i] - '0', at, seq, 0x1000u + 4000u * static_cast<uint32_t>(i + 1));
    packets.insert(packets.end(), key.begin(), key.end());
    seq = static_cast<uint16_t>(seq + key.size());
  }
  write_rtp_pcap(path, packets);
  sipp_run const caller = call_room("100", "801", 5070, 16000, path, 4500, true);
  EXPECT_EQ(caller.status, 0) << caller.messages;
  std::string const out = f->output();
  size_t const wrong = out.find("co_wrong_pin.wav");
  ASSERT_NE(wrong, std::string::npos) << "no wrong-PIN prompt";
  EXPECT_NE(out.find("co_enter_pin.wav", wrong), std::string::npos)
      << "the PIN is not asked again after the wrong one";
}

TEST_F(conference_program, callers_hear_the_welcome_and_pin_prompts_and_a_wrong_pin_stays_out) {
  std::string const prompts = std::string(VANTREL_BINARY_DIR) + "/prompts/audio_en/";
  if (access((prompts + "co_welcome_conference.wav").c_str(), R_OK) != 0 &&
      access((prompts + "bi_1.wav").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "needs the rendered prompts";
  }
  // Each caller keys its PIN 5.5 s after the answer, when the welcome and
  // the PIN prompt have played, then sends its tone from 12 s to 16 s.
  struct caller {
    std::string user, keys;
    int port, media_port;
    double tone;
    sipp_run run;
  };
  std::vector<caller> callers = {{"100", "1234", 5073, 19000, 1000, {}}, {"101", "9999", 5074, 19100, 600, {}}};
  for (caller& c : callers) {
    // Silence until the keys: SIPp plays a capture from its first packet.
    std::vector<pcap_rtp> packets = pcmu_packets(std::vector<int16_t>(8000 * 5, 0), 0, 100, 0x800);
    std::vector<pcap_rtp> const keys = dtmf_key_packets(c.keys, 5.5, 0.4);
    packets.insert(packets.end(), keys.begin(), keys.end());
    std::vector<pcap_rtp> const tone = pcmu_packets(tone_samples(8000, {c.tone}, -12, 4), 12, 2000, 0x1000 + 12 * 8000);
    packets.insert(packets.end(), tone.begin(), tone.end());
    write_rtp_pcap(f->base.path + "/pin-" + c.user + ".pcap", packets);
  }
  udp_capture capture(*f, "lobby");
  std::vector<std::thread> threads;
  for (caller& c : callers) {
    threads.emplace_back([&c] {
      c.run = call_room(c.user, "802", c.port, c.media_port, f->base.path + "/pin-" + c.user + ".pcap", 17000,
                        true);
    });
  }
  for (auto& t : threads) t.join();
  capture.stop();
  std::vector<udp_capture::datagram> const all = capture.datagrams();
  auto prompt = [&](char const* name) { return read_wav(prompts + name + ".wav"); };
  wav_audio const welcome = prompt("co_welcome_conference");
  wav_audio const enter_pin = prompt("co_enter_pin");
  wav_audio const right_pin = prompt("co_right_pin");
  wav_audio const wrong_pin = prompt("co_wrong_pin");
  for (caller const& c : callers) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(c.run.status, 0) << c.run.messages;
    wav_audio const heard = pcmu_audio_timed_toward(all, c.media_port);
    ASSERT_GT(heard.seconds(), 10.0);
    // The welcome, then the PIN prompt, both before the keys.
    prompt_match const hello = find_prompt(heard, welcome);
    EXPECT_GT(hello.score, 0.9) << "no welcome";
    prompt_match const asked = find_prompt(heard, enter_pin, hello.at + welcome.seconds() - 0.2);
    EXPECT_GT(asked.score, 0.9) << "no PIN prompt after the welcome";
    EXPECT_LT(asked.at, 5.5);
    if (c.keys == "1234") {
      prompt_match const admitted = find_prompt(heard, right_pin, 5.5);
      EXPECT_GT(admitted.score, 0.9) << "no admission after the PIN";
      EXPECT_LT(find_prompt(heard, wrong_pin, 5.5).score, 0.8);
    } else {
      prompt_match const refused = find_prompt(heard, wrong_pin, 5.5);
      EXPECT_GT(refused.score, 0.9) << "no wrong-PIN prompt";
      EXPECT_GT(find_prompt(heard, enter_pin, refused.at + wrong_pin.seconds() - 0.2).score, 0.9)
          << "the PIN is not asked again";
    }
    // The caller with the wrong PIN is not in the mix: neither hears the
    // other's tone.
    for (caller const& other : callers) {
      if (&other != &c) {
        EXPECT_LT(tone_dbfs(heard, other.tone, 12.5, 15.5), -40.0) << other.user << "'s tone";
      }
    }
  }
}

}  // namespace
}  // namespace vantrel
