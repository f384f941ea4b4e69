// Star codes through the whole program in a private network namespace:
// extension 101 (a SIPp phone) dials "*71200", "*72", "*78" and "*79". The
// exchange answers each, announces the outcome and ends the call with its
// own BYE; the extension's row on disk shows the forwarding and
// do-not-disturb settings after each call. Then 101 dials "*71" alone and
// keys 2, 0, 0, # (RFC 4733 events) while the prompt plays: the number is
// stored as its forwarding target. In a working folder without prompt
// files "*71200" still ends by itself, each missing file named in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"
#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

class star_code_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"101"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>"
                    "<log_event_general>9</log_event_general>");
    write_row(f.dir, "domains", 1,
              "<name>localhost</name><code_cfae>*71</code_cfae><code_cfad>*72</code_cfad>"
              "<code_dnde>*78</code_dnde><code_dndd>*79</code_dndd>",
              2);
    if (with_prompts()) {
      mkdir((f.dir + "/audio_en").c_str(), 0700);
      for (char const* name : {"code_cf2", "bi_0", "bi_2", "code_cfad", "code_dnde", "code_dndd",
                               "code_cfae", "code_cf1", "mb_to_delete", "bi_press_star"}) {
        write_tone_wav(f.dir + "/audio_en/" + name + ".wav", 8000, 600, -12, 0.3);
      }
      mkdir((f.dir + "/audio_moh").c_str(), 0700);
      write_tone_wav(f.dir + "/audio_moh/noise.wav", 8000, 300, -40, 1.0);
    }
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  virtual bool with_prompts() const { return true; }

  // Extension 101 dials the code and takes the exchange's BYE.
  // `after_answer` runs before the exchange's BYE is taken; `events` offers
  // RFC 4733 telephone events.
  sipp_run dial(std::string const& name, std::string const& code,
                std::string const& after_answer = "  <pause milliseconds=\"200\"/>\n",
                bool events = false) {
    std::vector<std::pair<std::string, std::string>> replacements = {
        {"40@localhost", code + "@localhost"},
        {"username=41 password=secret41", "username=101 password=secret101"},
        {"41@", "101@"},
        {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"},
        {"<!-- HANGUP -->", after_answer + hangup(false, "", "")}};
    if (events) {
      replacements.push_back({"m=audio [media_port] RTP/AVP 0\n      a=rtpmap:0 PCMU/8000",
                              "m=audio [media_port] RTP/AVP 0 101\n      a=rtpmap:0 PCMU/8000\n"
                              "      a=rtpmap:101 telephone-event/8000\n      a=fmtp:101 0-15"});
    }
    return sipp(f, name, "call_uac.xml", replacements, 5072,
                "127.0.0.1:5060 -mp 16000 -timeout 20 -timeout_error -recv_timeout 10000");
  }

  // A column of extension 101's row as stored on disk.
  std::string stored(std::string const& column) const {
    std::string const text = read_file(f.dir + "/extensions/1.xml");
    size_t const at = text.find("<" + column + ">");
    if (at == std::string::npos) return "";
    size_t const end = text.find("</" + column + ">", at);
    return end == std::string::npos
               ? ""
               : text.substr(at + column.size() + 2, end - at - column.size() - 2);
  }

  static void expect_answered_then_ended(sipp_run const& run) {
    EXPECT_EQ(run.status, 0) << run.messages;
    std::string missing;
    EXPECT_TRUE(in_order(run.messages,
                         {"INVITE sip:", "SIP/2.0 200", "ACK sip:", "BYE sip:", "SIP/2.0 200"},
                         missing))
        << "missing " << missing << "\n"
        << run.messages;
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(star_code_program, forwarding_and_do_not_disturb_from_the_keypad) {
  expect_answered_then_ended(dial("cfae", "*71200"));
  EXPECT_EQ(stored("cfa"), "200");
  expect_answered_then_ended(dial("cfad", "*72"));
  EXPECT_EQ(stored("cfa"), "");
  expect_answered_then_ended(dial("dnde", "*78"));
  EXPECT_EQ(stored("dnd"), "true");
  expect_answered_then_ended(dial("dndd", "*79"));
  EXPECT_EQ(stored("dnd"), "false");
}

TEST_F(star_code_program, forwarding_number_keyed_after_the_prompt) {
  std::string const keys = f.base.path + "/keys.pcap";
  write_rtp_pcap(keys, dtmf_key_packets("200#", 1.5, 0.4));
  expect_answered_then_ended(
      dial("cfae_keys", "*71",
           "  <nop><action><exec play_pcap_audio=\"" + keys + "\"/></action></nop>\n", true));
  EXPECT_EQ(stored("cfa"), "200");
}

// The same folder without any prompt file.
class star_code_without_prompts_program : public star_code_program {
 protected:
  bool with_prompts() const override { return false; }
};

TEST_F(star_code_without_prompts_program, a_call_whose_prompts_are_missing_ends_by_itself) {
  // The last two prompts of "*71200" once named the same missing file; the
  // second, a list equal to the first, was dropped and the call never ended.
  expect_answered_then_ended(dial("cfae", "*71200"));
  EXPECT_EQ(stored("cfa"), "200");
  EXPECT_NE(f.output().find("audio_en/code_cf2.wav not found"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
