// A hunt group through the whole program in a private network namespace:
// group 600 rings 101 and 102 for 2 s, then 103, which answers. On the
// wire (tshark on `lo`): the INVITEs to 101 and 102 together, about 2 s
// later their CANCELs with the INVITE to 103, and the caller's call
// answered. Then 102 answers in the first stage and 101's CANCEL says the
// call was completed elsewhere.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

std::string group_sipp_file(char const* name) {
  return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + name);
}

// A SIP request seen on the wire: when, toward which port, its first line.
struct sip_seen {
  double time = 0;
  int to_port = 0;
  std::string method;
};

std::string from_hex(std::string const& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

std::vector<sip_seen> sip_requests(std::vector<udp_capture::datagram> const& all) {
  std::vector<sip_seen> out;
  for (auto const& d : all) {
    if (d.from_port != 5060) continue;
    std::string const text = from_hex(d.payload);
    size_t const blank = text.find(' ');
    if (blank == std::string::npos || text.compare(0, 4, "SIP/") == 0) continue;
    std::string const method = text.substr(0, blank);
    // Retransmissions are left out: the first of each kind per port counts.
    bool seen = false;
    for (auto const& s : out) seen = seen || (s.to_port == d.to_port && s.method == method);
    if (!seen) out.push_back({d.time, d.to_port, method});
  }
  return out;
}

double time_of(std::vector<sip_seen> const& seen, char const* method, int port) {
  for (auto const& s : seen) {
    if (s.method == method && s.to_port == port) return s.time;
  }
  return -1;
}

class hunt_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("tshark"))
      GTEST_SKIP() << "needs root, ip, ss, sipp and tshark";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101", "102", "103"},
                    "<ring180>true</ring180><log_event_sip>9</log_event_sip>"
                    "<log_event_app>9</log_event_app>");
    write_row(f.dir, "users", 5, "<alias>5</alias><domain>1</domain><type>hunts</type><id>1</id>", 6);
    write_row(f.dir, "user_alias", 5, "<user>5</user><domain>1</domain><name>600</name>", 6);
    write_row(f.dir, "hunts", 1,
              "<st1_ext>101 102</st1_ext><st1_dur>2</st1_dur><st2_ext>103</st2_ext>", 2);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    for (int i = 1; i <= 3; i++) {
      sipp_run const reg = register_phone(f, "10" + std::to_string(i), 5070 + i);
      ASSERT_EQ(reg.status, 0) << reg.messages;
    }
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  // A member phone on its registered port: "ringing" never answers,
  // "answering" answers and takes the caller's BYE.
  sipp_run member(std::string const& name, int port, bool answers) {
    if (!answers) return sipp(f, name, "call_uas_ringing.xml", {}, port, "-timeout 15 -timeout_error");
    return sipp(f, name, "call_uas.xml", {{"<!-- HANGUP -->", group_sipp_file("hangup_take_bye.xml")}},
                port, "-timeout 15 -timeout_error");
  }
  // 100 calls the group and hangs up half a second after the answer.
  sipp_run caller(std::string const& name) {
    std::string bye = group_sipp_file("hangup_send_bye.xml");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", bye},
                 {"40@", "600@"},
                 {"41@", "100@"},
                 {"username=41", "username=100"},
                 {"secret41", "secret100"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5074, "127.0.0.1:5060 -timeout 15 -timeout_error -recv_timeout 8000");
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(hunt_program, stage_two_answers_after_stage_one_rang_out) {
  udp_capture capture(f, "hunt");
  sipp_run p101, p102, p103;
  std::thread t101([&] { p101 = member("m101", 5071, false); });
  std::thread t102([&] { p102 = member("m102", 5072, false); });
  std::thread t103([&] { p103 = member("m103", 5073, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sipp_run const call = caller("c1");
  t101.join();
  t102.join();
  t103.join();
  capture.stop();
  EXPECT_EQ(call.status, 0) << call.messages;
  EXPECT_EQ(p101.status, 0) << p101.messages;
  EXPECT_EQ(p102.status, 0) << p102.messages;
  EXPECT_EQ(p103.status, 0) << p103.messages;
  auto const seen = sip_requests(capture.datagrams());
  double const invite101 = time_of(seen, "INVITE", 5071);
  double const invite102 = time_of(seen, "INVITE", 5072);
  double const invite103 = time_of(seen, "INVITE", 5073);
  double const cancel101 = time_of(seen, "CANCEL", 5071);
  double const cancel102 = time_of(seen, "CANCEL", 5072);
  ASSERT_GE(invite101, 0);
  ASSERT_GE(invite102, 0);
  ASSERT_GE(invite103, 0);
  ASSERT_GE(cancel101, 0);
  ASSERT_GE(cancel102, 0);
  EXPECT_LT(std::abs(invite101 - invite102), 0.2);
  EXPECT_NEAR(cancel101 - invite101, 2.0, 0.5);
  EXPECT_NEAR(cancel102 - invite102, 2.0, 0.5);
  EXPECT_LT(std::abs(invite103 - cancel101), 0.3);
  EXPECT_NE(call.messages.find("SIP/2.0 200"), std::string::npos);
}

TEST_F(hunt_program, an_answer_in_stage_one_cancels_the_other_member) {
  sipp_run p101, p102;
  std::thread t101([&] { p101 = member("m101", 5071, false); });
  std::thread t102([&] { p102 = member("m102", 5072, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sipp_run const call = caller("c2");
  t101.join();
  t102.join();
  EXPECT_EQ(call.status, 0) << call.messages;
  EXPECT_EQ(p102.status, 0) << p102.messages;
  EXPECT_EQ(p101.status, 0) << p101.messages;
  size_t const cancel = p101.messages.find("CANCEL sip:");
  ASSERT_NE(cancel, std::string::npos) << p101.messages;
  size_t const end = p101.messages.find("\n\n", cancel);
  std::string const request = p101.messages.substr(cancel, end - cancel);
  EXPECT_NE(request.find("Reason: SIP;cause=200;text=\"Call completed elsewhere\""),
            std::string::npos)
      << request;
}

}  // namespace
}  // namespace vantrel
