// The external-call dialog through the whole program, in a private network
// namespace: a carrier calls the calling card 500 (callback "true") through
// the trunk at 127.0.0.2:5080 and gets 183 without an answer (it cancels);
// the card 501 answers with 200 at once. The carrier's number is a cell
// phone of extension 100 in a domain that does not trust caller IDs, so the
// second call waits for 100's PIN: the call object's row, written to disk
// meanwhile, holds the expected code only as a digest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

class extcall_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp")) GTEST_SKIP() << "needs root, ip, ss and sipp";
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100"},
                    "<log_event_app>9</log_event_app><log_event_general>5</log_event_general>"
                    "<write_cobjs_to_fs>true</write_cobjs_to_fs>");
    write_row(f.dir, "extensions", 1, "<password>secret100</password><mb_pin>8642</mb_pin><cell_dis>4930555124</cell_dis>", 2);
    // The cards 500 (callback) and 501: users rows 2 and 3, callingcards 1 and 2.
    for (int i : {0, 1}) {
      std::string const row = std::to_string(2 + i);
      write_row(f.dir, "users", 2 + i,
                "<alias>" + row + "</alias><domain>1</domain><type>callingcards</type><id>" +
                    std::to_string(1 + i) + "</id>",
                4);
      write_row(f.dir, "user_alias", 2 + i,
                "<user>" + row + "</user><domain>1</domain><name>50" + std::to_string(i) +
                    "</name>",
                4);
    }
    write_row(f.dir, "callingcards", 1, "<callback>true</callback>", 3);
    write_row(f.dir, "callingcards", 2, "<callback></callback>", 3);
    write_row(f.dir, "trunks", 1,
              "<name>carrier</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.2:5080</reg_registrar>",
              2);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  fixture f;
};

TEST_F(extcall_program, callback_card_stays_unanswered_and_a_plain_card_answers) {
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  std::string const carrier_options =
      "-i 127.0.0.2 -mi 127.0.0.2 127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 5000";
  sipp_run const callback = sipp(f, "card500", "trunk_call_early.xml",
                                 {{"800@localhost", "500@localhost"}, {"EARLY", "183"}}, 5080,
                                 carrier_options);
  EXPECT_EQ(callback.status, 0) << callback.messages;
  std::string missing;
  EXPECT_TRUE(in_order(callback.messages, {"SIP/2.0 183", "SIP/2.0 487"}, missing))
      << missing << "\n"
      << callback.messages;
  // The only 200 is the CANCEL's: the INVITE was never answered.
  for (size_t at = callback.messages.find("SIP/2.0 200"); at != std::string::npos;
       at = callback.messages.find("SIP/2.0 200", at + 1)) {
    std::string const head = callback.messages.substr(at, callback.messages.find("\r\n\r\n", at) - at);
    EXPECT_EQ(head.find("INVITE"), std::string::npos) << head;
  }

  sipp_run plain;
  std::thread carrier([&] {
    plain = sipp(f, "card501", "trunk_call_answered.xml", {{"100@localhost", "501@localhost"}},
                 5080, carrier_options);
  });
  // The call's row on disk while the caller is asked for the PIN (the
  // carrier hangs up a second after the answer).
  std::string row;
  for (int i = 0; i < 60 && row.find("<is>enter_pin</is>") == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string const now = run("cat " + f.dir + "/cobjs/*.xml 2>/dev/null");
    if (!now.empty()) row = now;
  }
  carrier.join();
  EXPECT_EQ(plain.status, 0) << plain.messages;
  EXPECT_NE(plain.messages.find("SIP/2.0 200"), std::string::npos) << plain.messages;
  ASSERT_NE(row.find("<is>enter_pin</is>"), std::string::npos)
      << row;
  EXPECT_NE(row.find("<i1>100</i1>"), std::string::npos) << row;
  EXPECT_NE(row.find("<i2>h:4:"), std::string::npos) << row;
  EXPECT_EQ(row.find("8642"), std::string::npos) << row;
}

}  // namespace
}  // namespace vantrel
