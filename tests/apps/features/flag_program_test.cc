// Service flags through the whole program in a private network namespace:
// extension 100 (a SIPp phone) calls flag 700, which every caller may
// toggle, and flag 701, which asks for its PIN 1234 (keys sent as RFC 4733
// events). The exchange answers, plays its prompt and ends each call with
// its own BYE; the flag's row on disk shows the state after each call.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/sip_program_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// The keys as RFC 4733 events (payload type 101), one every 400 ms: each
// held for 120 ms and then its three end packets, one packet per 20 ms; each
// event with a time stamp of its own, the sequence numbers running on.
void write_keys_pcap(std::string const& path, std::vector<int> const& keys) {
  std::vector<pcap_rtp> packets;
  for (size_t i = 0; i < keys.size(); i++) {
    for (int k = 0; k < 9; k++) {
      bool const end = k >= 6;
      pcap_rtp p;
      p.at = 0.4 * static_cast<double>(i) + 0.02 * k;
      p.payload_type = 101;
      p.marker = k == 0;
      p.seq = static_cast<uint16_t>(1000 + 9 * i + k);
      p.timestamp = static_cast<uint32_t>(0x1000 + 3200 * i);
      uint16_t const duration = static_cast<uint16_t>(160 * (end ? 6 : k + 1));
      p.payload = {static_cast<char>(keys[i]), static_cast<char>(end ? 0x8A : 0x0A),
                   static_cast<char>(duration >> 8), static_cast<char>(duration & 0xFF)};
      packets.push_back(p);
    }
  }
  write_rtp_pcap(path, packets);
}

class flag_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                    "<log_event_general>9</log_event_general><log_event_media>9</log_event_media>");
    write_row(f.dir, "users", 2, "<alias>2</alias><domain>1</domain><type>srvflags</type><id>1</id>", 4);
    write_row(f.dir, "users", 3, "<alias>3</alias><domain>1</domain><type>srvflags</type><id>2</id>", 4);
    write_row(f.dir, "user_alias", 2, "<user>2</user><domain>1</domain><name>700</name>", 4);
    write_row(f.dir, "user_alias", 3, "<user>3</user><domain>1</domain><name>701</name>", 4);
    write_row(f.dir, "srvflags", 1, "<allow_ext>**</allow_ext><sound>night</sound><state>false</state>", 3);
    write_row(f.dir, "srvflags", 2, "<pin>1234</pin><state>false</state>", 3);
    // The prompts: short tones, the PIN prompt long enough for four keys.
    mkdir((f.dir + "/audio_en").c_str(), 0700);
    mkdir((f.dir + "/audio_moh").c_str(), 0700);
    for (char const* name : {"audio_en/bi_night_on.wav", "audio_en/bi_night_off.wav",
                             "audio_en/ex_wrong_pin_try_again.wav", "audio_moh/bi_gong1.wav",
                             "audio_moh/bi_gong2.wav"}) {
      write_tone_wav(f.dir + "/" + name, 8000, 600, -12, 0.5);
    }
    write_tone_wav(f.dir + "/audio_en/ex_enter_access_code.wav", 8000, 600, -12, 1.5);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // Extension 100 calls the flag, sends the keys after the answer and takes
  // the exchange's BYE, or sends its own 0.8 s after the keys.
  sipp_run call(std::string const& name, std::string const& flag, std::vector<int> const& keys,
                bool exchange_ends = true) {
    std::string after_answer = "  <pause milliseconds=\"500\"/>\n";
    if (!keys.empty()) {
      std::string const pcap = f.base.path + "/keys-" + name + ".pcap";
      write_keys_pcap(pcap, keys);
      after_answer += "  <nop><action><exec play_pcap_audio=\"" + pcap + "\"/></action></nop>\n";
    }
    if (exchange_ends) {
      after_answer += hangup(false, "", "");
    } else {
      after_answer += "  <pause milliseconds=\"" + std::to_string(400 * keys.size() + 800) + "\"/>\n" +
                      hangup(true, "[last_From:]", "[last_To:]");
    }
    return sipp(f, name, "call_uac.xml",
                {{"40@localhost", flag + "@localhost"},
                 {"username=41 password=secret41", "username=100 password=secret100"},
                 {"41@", "100@"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"},
                 {"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                  "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                  "      a=rtpmap:101 telephone-event/8000"},
                 {"<!-- HANGUP -->", after_answer}},
                5072, "127.0.0.1:5060 -mp 16000 -timeout 30 -timeout_error -recv_timeout 20000");
  }

  // The flag row's `state` as stored on disk.
  std::string stored_state(int row) const {
    std::string const text = read_file(f.dir + "/srvflags/" + std::to_string(row) + ".xml");
    size_t const at = text.find("<state>");
    if (at == std::string::npos) return "";
    size_t const end = text.find("</state>", at);
    return end == std::string::npos ? "" : text.substr(at + 7, end - at - 7);
  }

  static void expect_answered_then_ended(sipp_run const& run) {
    EXPECT_EQ(run.status, 0) << run.messages;
    std::string missing;
    EXPECT_TRUE(in_order(run.messages, {"INVITE sip:", "SIP/2.0 200", "ACK sip:", "BYE sip:", "SIP/2.0 200"},
                         missing))
        << "missing " << missing << "\n" << run.messages;
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(flag_program, every_call_toggles_a_flag_open_to_all_callers) {
  for (char const* expected : {"true", "false"}) {
    SCOPED_TRACE(std::string("to ") + expected);
    expect_answered_then_ended(call(std::string("open-") + expected, "700", {}));
    EXPECT_EQ(stored_state(1), expected);
  }
}

TEST_F(flag_program, the_right_pin_toggles_and_a_wrong_one_does_not) {
  expect_answered_then_ended(call("right", "701", {1, 2, 3, 4}));
  EXPECT_EQ(stored_state(2), "true");
  // Four wrong keys: the "wrong" prompt plays, nothing changes.
  sipp_run const wrong = call("wrong", "701", {9, 9, 9, 9}, false);
  EXPECT_EQ(wrong.status, 0) << wrong.messages;
  EXPECT_EQ(stored_state(2), "true");
  EXPECT_NE(f.output().find("Received DTMF 9, call type srvflag"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
