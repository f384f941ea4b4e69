// Live paging through the whole program in a private network namespace,
// one running server for the cases: group 901 pages 101 and 102 (answering
// SIPp phones) and 103, which is not registered. 101 and 102 get INVITEs
// with the intercom Alert-Info and answer, 103 gets nothing; the caller's
// hang-up ends the members' calls. When 101 and 102 are python3 phones that
// answer at once, they hear the caller's tone between the page's opening
// and closing tones (the rendered page_begin.wav and page_end.wav, found
// whole in what they heard); group 900 streams it to a multicast address.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string paging_sipp_file(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

// The first INVITE a phone received, as its trace shows it.
std::string first_invite(std::string const& trace) {
  size_t const start = trace.find("INVITE sip:");
  if (start == std::string::npos) return "";
  return trace.substr(start, trace.find("\n\n", start) - start);
}

// G.711 mu-law, enough to make and read a test tone.
unsigned char mulaw_of(int sample) {
  int const sign = sample < 0 ? 0x80 : 0;
  int magnitude = std::min(std::abs(sample), 32635) + 0x84;
  int exponent = 7;
  for (int mask = 0x4000; (magnitude & mask) == 0 && exponent > 0; mask >>= 1) exponent--;
  int const mantissa = (magnitude >> (exponent + 3)) & 0x0f;
  return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}
int linear_of(unsigned char code) {
  code = static_cast<unsigned char>(~code);
  int const magnitude = ((((code & 0x0f) << 3) + 0x84) << ((code >> 4) & 7)) - 0x84;
  return (code & 0x80) ? -magnitude : magnitude;
}

// 1 when the mu-law samples repeat every 8 samples (1000 Hz at 8000 Hz)
// and are not silence.
bool carries_1000_hz(std::vector<int> const& x) {
  double energy = 0, difference = 0;
  for (size_t i = 0; i + 8 < x.size(); i++) {
    energy += double(x[i]) * x[i];
    difference += double(x[i] - x[i + 8]) * (x[i] - x[i + 8]);
  }
  return x.size() > 160 && energy > 0 && difference < energy * 0.05;
}

// The start (in 50 ms steps) of the 100 ms between the two times where the
// `freq` Hz part is loudest, when it is there at all (-1 otherwise).
double loudest_at(wav_audio const& w, double freq, double from, double to) {
  double best = -30, at = -1;
  for (double t = std::max(0.0, from); t + 0.1 <= to; t += 0.05) {
    double const level = tone_dbfs(w, freq, t, t + 0.1);
    if (level > best) {
      best = level;
      at = t;
    }
  }
  return at;
}

// Each line of a script's output as "first words" -> last word (a line
// missing from the output reads as "").
std::map<std::string, std::string> lines_by_words(std::string const& out) {
  std::map<std::string, std::string> m;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t const cut = line.rfind(' ');
    if (cut != std::string::npos) m[line.substr(0, cut)] = line.substr(cut + 1);
  }
  return m;
}

// Extensions 100..103 (rows 1..4); groups 901 (101 102 103) and 900
// (multicast).
struct paging_server {
  fixture f;
  std::unique_ptr<server_process> server;
  bool registered = false;
  paging_server() {
    seed_extensions(f.dir, {"100", "101", "102", "103"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>");
    struct group {
      int user;
      char const* name;
      std::string row;
    } const groups[] = {
        {5, "901", "<ext>101 102 103</ext><perm>*</perm>"},
        {6, "900", "<mode>multicast</mode><ip>239.255.1.1:40000</ip><perm>*</perm>"},
    };
    int id = 1;
    for (group const& g : groups) {
      std::string const n = std::to_string(g.user);
      write_row(f.dir, "users", g.user,
                "<alias>" + n + "</alias><domain>1</domain><type>hoots</type><id>" +
                    std::to_string(id) + "</id>",
                7);
      write_row(f.dir, "user_alias", g.user,
                "<user>" + n + "</user><domain>1</domain><name>" + g.name + "</name>", 7);
      write_row(f.dir, "hoots", id, g.row, 3);
      id++;
    }
    // The tones of the rendered set, as the program's folder holds them.
    std::string const prompts = std::string(VANTREL_BINARY_DIR) + "/prompts";
    if (access((prompts + "/audio_moh").c_str(), R_OK) == 0) {
      run("cp -r " + prompts + "/audio_en " + prompts + "/audio_moh " + f.dir + "/");
    }
    // The group address is reached on the namespace's only link.
    run(f.ns.exec() + "ip route add 224.0.0.0/4 dev lo 2>&1");
    server = std::make_unique<server_process>(f.ns, f.dir);
  }
  bool up() const { return wait_sip(f.ns); }
  // 101 and 102 registered by SIPp from 5071 and 5072 (once).
  bool register_members() {
    for (int i = 1; i <= 2 && !registered; i++) {
      sipp_run const reg = register_phone(f, "10" + std::to_string(i), 5070 + i);
      EXPECT_EQ(reg.status, 0) << reg.messages;
      if (reg.status != 0) return false;
    }
    registered = true;
    return true;
  }
};

class paging_program : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (usable() && have_tool("sipp")) server_ = new paging_server();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!fx().ns.usable()) GTEST_SKIP() << "no network namespace";
    ASSERT_TRUE(server_->up()) << fx().output();
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << fx().output();
  }

  sipp_run member(std::string const& name, int port) {
    return sipp(fx(), name, "call_uas.xml",
                {{"<!-- HANGUP -->", paging_sipp_file("hangup_take_bye.xml")}}, port,
                "-timeout 10 -timeout_error");
  }
  // 100 calls the group and hangs up 1.5 s after the answer: the caller is
  // answered at once, and the members must have answered by then.
  sipp_run caller(std::string const& name, char const* group = "901@",
                  std::string const& media = "") {
    std::string bye = media + paging_sipp_file("hangup_send_bye.xml");
    replace_all(bye, "<pause milliseconds=\"500\"/>", "<pause milliseconds=\"1500\"/>");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    return sipp(fx(), name, "call_uac.xml",
                {{"<!-- HANGUP -->", bye},
                 {"40@", group},
                 {"41@", "100@"},
                 {"username=41", "username=100"},
                 {"secret41", "secret100"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5074, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 6000");
  }

  static fixture const& fx() { return server_->f; }
  static inline paging_server* server_ = nullptr;
};

TEST_F(paging_program, registered_members_are_paged_as_intercom_calls) {
  ASSERT_TRUE(server_->register_members());
  sipp_run p101, p102;
  std::thread t101([&] { p101 = member("m101", 5071); });
  std::thread t102([&] { p102 = member("m102", 5072); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sipp_run const call = caller("c1");
  t101.join();
  t102.join();
  EXPECT_EQ(call.status, 0) << call.messages;
  EXPECT_EQ(p101.status, 0) << p101.messages;
  EXPECT_EQ(p102.status, 0) << p102.messages;
  for (sipp_run const* phone : {&p101, &p102}) {
    std::string const invite = first_invite(phone->messages);
    ASSERT_FALSE(invite.empty()) << phone->messages;
    EXPECT_NE(invite.find("Alert-Info:"), std::string::npos) << invite;
  }
  // 103 has no registration: no request names it.
  EXPECT_EQ(fx().output().find("sip:103@"), std::string::npos);
}

TEST_F(paging_program, a_multicast_group_streams_the_caller_to_the_group_address) {
  if (!have_tool("tshark")) GTEST_SKIP() << "needs tshark";
  // Two seconds of 1000 Hz, mu-law, for SIPp to stream once answered.
  std::string const tone_file = fx().base.path + "/tone.ul";
  {
    std::ofstream out(tone_file, std::ios::binary);
    for (int i = 0; i < 16000; i++) {
      out.put(static_cast<char>(mulaw_of(int(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0)))));
    }
  }
  udp_capture capture(fx(), "multicast", "udp and dst host 239.255.1.1");
  sipp_run const call = caller("c2", "900@",
                               "<nop><action><exec rtp_stream=\"" + tone_file +
                                   ",1,0\"/></action></nop>");
  capture.stop();
  EXPECT_EQ(call.status, 0) << call.messages;
  std::vector<int> samples;
  int packets = 0;
  for (auto const& d : capture.datagrams()) {
    if (d.to_port != 40000 || d.payload.size() <= 24) continue;
    packets++;
    // RTP payload type 0 (PCMU) after the 12-byte header.
    if ((std::strtol(d.payload.substr(2, 2).c_str(), nullptr, 16) & 0x7f) != 0) continue;
    for (size_t i = 24; i + 1 < d.payload.size(); i += 2) {
      samples.push_back(linear_of(
          static_cast<unsigned char>(std::strtol(d.payload.substr(i, 2).c_str(), nullptr, 16))));
    }
  }
  EXPECT_GT(packets, 10);
  // The opening tone (0.6 s) comes first and the closing one (0.6 s) last;
  // the caller's tone is between them.
  ASSERT_GT(samples.size(), 9600u);
  std::vector<int> const between(samples.begin() + 4800, samples.end() - 4800);
  EXPECT_TRUE(carries_1000_hz(between)) << samples.size() << " samples";
  wav_audio stream;
  stream.rate = 8000;
  stream.samples.assign(samples.begin(), samples.end());
  std::vector<double> opening;
  for (double note : {523.25, 659.25, 783.99}) opening.push_back(loudest_at(stream, note, 0, 0.8));
  EXPECT_TRUE(opening[0] >= 0 && opening[0] < opening[1] && opening[1] < opening[2])
      << "no rising opening tone";
}

TEST_F(paging_program, unicast_members_that_answer_hear_the_caller) {
  if (system("python3 -c 'import audioop' >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  // 101 and 102 register again from their ports as python3 phones that
  // answer at once; 100 sends 1000 Hz for 2 s to group 901.
  std::string const script = std::string(VANTREL_TEST_DATA) + "/apps/paging_members.py";
  std::string const out =
      run("timeout 30 " + fx().ns.exec() + "env PAGING_HEARD=" + fx().base.path + " python3 " +
          script + " 901 1000 2 101:5071:40101 102:5072:40102 2>&1");
  std::map<std::string, std::string> lines = lines_by_words(out);
  for (char const* line : {"register 101", "register 102"}) EXPECT_EQ(lines[line], "200") << out;
  EXPECT_EQ(lines["answered"], "200") << out;
  EXPECT_EQ(lines["bye"], "200") << out;
  for (std::string const user : {"101", "102"}) {
    SCOPED_TRACE(user);
    EXPECT_NE(lines["invite " + user], "none") << "the intercom Alert-Info\n" << out;
    EXPECT_GT(std::atoi(lines["heard " + user].c_str()), 1200) << out;
    EXPECT_GT(std::atof(lines["share " + user].c_str()), 0.8) << "the caller's tone\n" << out;
    EXPECT_EQ(lines["bye " + user], "1") << "the caller's hang-up ends the page\n" << out;
    // The page opens with its rising notes and closes with the falling
    // ones, the caller's tone between them.
    wav_audio const heard = read_wav(fx().base.path + "/heard-" + user + ".wav");
    ASSERT_GT(heard.seconds(), 2.0);
    double const end = heard.seconds();
    std::vector<double> opening, closing;
    for (double note : {523.25, 659.25, 783.99}) {
      opening.push_back(loudest_at(heard, note, 0, 0.8));
      closing.push_back(loudest_at(heard, note, end - 0.8, end));
    }
    EXPECT_TRUE(opening[0] < opening[1] && opening[1] < opening[2]) << "no rising opening tone";
    EXPECT_TRUE(closing[2] < closing[1] && closing[1] < closing[0]) << "no falling closing tone";
    EXPECT_GT(tone_dbfs(heard, 1000, 0.8, end - 0.8), -25) << "the caller between them";
    EXPECT_LT(tone_dbfs(heard, 1000, end - 0.5, end), -40) << "the closing tone after the caller";
  }
}

}  // namespace
}  // namespace vantrel
