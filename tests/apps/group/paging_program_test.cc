// Live paging through the whole program in a private network namespace:
// group 901 pages 101 and 102 (answering SIPp phones) and 103, which is not
// registered. 101 and 102 get INVITEs with the intercom Alert-Info and answer,
// 103 gets nothing; the caller's hang-up ends the members' calls.
#include <gtest/gtest.h>

#include <string>
#include <thread>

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

class paging_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101", "102", "103"},
                    "<log_event_sip>9</log_event_sip><log_event_app>9</log_event_app>");
    write_row(f.dir, "users", 5, "<alias>5</alias><domain>1</domain><type>hoots</type><id>1</id>",
              6);
    write_row(f.dir, "user_alias", 5, "<user>5</user><domain>1</domain><name>901</name>", 6);
    write_row(f.dir, "hoots", 1, "<ext>101 102 103</ext><perm>*</perm>", 2);
    server = std::make_unique<server_process>(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    for (int i = 1; i <= 2; i++) {
      sipp_run const reg = register_phone(f, "10" + std::to_string(i), 5070 + i);
      ASSERT_EQ(reg.status, 0) << reg.messages;
    }
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }

  sipp_run member(std::string const& name, int port) {
    return sipp(f, name, "call_uas.xml",
                {{"<!-- HANGUP -->", paging_sipp_file("hangup_take_bye.xml")}}, port,
                "-timeout 10 -timeout_error");
  }
  // 100 calls the group and hangs up 1.5 s after the answer: the caller is
  // answered at once, and the members must have answered by then.
  sipp_run caller(std::string const& name) {
    std::string bye = paging_sipp_file("hangup_send_bye.xml");
    replace_all(bye, "<pause milliseconds=\"500\"/>", "<pause milliseconds=\"1500\"/>");
    replace_all(bye, "FROM_LINE", "[last_From:]");
    replace_all(bye, "TO_LINE", "[last_To:]");
    return sipp(f, name, "call_uac.xml",
                {{"<!-- HANGUP -->", bye},
                 {"40@", "901@"},
                 {"41@", "100@"},
                 {"username=41", "username=100"},
                 {"secret41", "secret100"},
                 {"<recv response=\"180\"/>", "<recv response=\"180\" optional=\"true\"/>"}},
                5074, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 6000");
  }

  fixture f;
  std::unique_ptr<server_process> server;
};

TEST_F(paging_program, registered_members_are_paged_as_intercom_calls) {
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
  // 103 has no registration: nothing is sent toward its port.
  // 103 has no registration: no request names it.
  EXPECT_EQ(f.output().find("sip:103@"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
