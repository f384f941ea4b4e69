// The external-call dialog through the whole program, in a private network
// namespace: a carrier calls the calling card 500 (callback "true") through
// the trunk at 127.0.0.2:5080 and gets 183 without an answer (it cancels);
// the card 501 answers with 200 at once. The carrier's number is a cell
// phone of extension 100 in a domain that does not trust caller IDs, so the
// second call waits for 100's PIN: the call object's row, written to disk
// meanwhile, holds the expected code only as a digest. Then 100 (a python3
// phone) calls the card 502 and drives it with RFC 4733 keys: its extension
// number, its PIN, then 101 and '#' reach 101 directly; a wrong PIN does not.
// Last, 100 dials an outside number through the plan: a SIPp provider
// answers after ringing and early media, or turns the call down with 503
// and a second provider takes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

class extcall_program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!usable() || !have_tool("sipp") || !have_tool("python3")) {
      GTEST_SKIP() << "needs root, ip, ss, sipp and python3";
    }
    if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
    seed_extensions(f.dir, {"100", "101"},
                    "<log_event_app>9</log_event_app><log_event_general>5</log_event_general>"
                    "<write_cobjs_to_fs>true</write_cobjs_to_fs>");
    write_row(f.dir, "extensions", 1,
              "<password>secret100</password><mb_pin>8642</mb_pin><cell_dis>4930555124</cell_dis>",
              3);
    // The cards 500 (callback), 501 and 502 (local accounts reached
    // directly): users rows 3 to 5, callingcards 1 to 3.
    for (int i : {0, 1, 2}) {
      std::string const row = std::to_string(3 + i);
      write_row(f.dir, "users", 3 + i,
                "<alias>" + row + "</alias><domain>1</domain><type>callingcards</type><id>" +
                    std::to_string(1 + i) + "</id>",
                6);
      write_row(f.dir, "user_alias", 3 + i,
                "<user>" + row + "</user><domain>1</domain><name>50" + std::to_string(i) +
                    "</name>",
                6);
    }
    write_row(f.dir, "callingcards", 1, "<callback>true</callback>", 4);
    write_row(f.dir, "callingcards", 2, "<callback></callback>", 4);
    write_row(f.dir, "callingcards", 3, "<intern>true</intern>", 4);
    write_row(f.dir, "trunks", 1,
              "<name>carrier</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.2:5080</reg_registrar>",
              4);
    // Outside numbers leave through provider1 (moves on after 5xx), then
    // provider2.
    write_row(f.dir, "trunks", 2,
              "<name>provider1</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.3:5090</reg_registrar><failover>only_5xx</failover>",
              4);
    write_row(f.dir, "trunks", 3,
              "<name>provider2</name><type>gateway</type><domain>1</domain>"
              "<reg_registrar>127.0.0.4:5092</reg_registrar>",
              4);
    write_row(f.dir, "dial_plan", 1, "<name>Outside</name><domain>1</domain>", 2);
    write_row(f.dir, "dial_plan_entry", 1,
              "<id>1</id><preference>10</preference><trunk>2</trunk><pattern>0*</pattern>", 3);
    write_row(f.dir, "dial_plan_entry", 2,
              "<id>1</id><preference>20</preference><trunk>3</trunk><pattern>0*</pattern>", 3);
    write_row(f.dir, "domains", 1, "<name>localhost</name><default_dialplan>1</default_dialplan>",
              2);
  }
  void TearDown() override {
    if (HasFailure()) ADD_FAILURE() << f.output();
  }
  fixture f;
};

TEST_F(extcall_program, calling_cards_and_outside_numbers) {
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

  // 100 calls the card 502 and keys its extension, its PIN, then 101 and
  // '#': 101 rings and answers. With a wrong PIN 101 stays silent.
  std::string const script = std::string(VANTREL_TEST_DATA) + "/routing/card_keys_call.py";
  for (auto const& [keys, outcome] : std::vector<std::pair<std::string, std::string>>{
           {"1008642101#", "101 rang"}, {"1001111101#", "101 silent"}}) {
    SCOPED_TRACE(keys);
    std::string const out = run("timeout 30 " + f.ns.exec() + "python3 " + script +
                                " localhost secret100 secret101 502 '" + keys + "' 2 2>&1");
    EXPECT_NE(out.find("answered 200\n"), std::string::npos) << out;
    EXPECT_NE(out.find(outcome + "\n"), std::string::npos) << out;
  }
  EXPECT_NE(f.output().find("Extcall: Dialling internal account 101"), std::string::npos);

  // 100 dials an outside number. provider1 rings, sends early media, then
  // answers; the caller hears ring-back (183), then the early media, then
  // is connected. Then provider1 turns the call down with 503 and the plan
  // moves on to provider2.
  for (bool fails_over : {false, true}) {
    SCOPED_TRACE(fails_over ? "503, then provider2" : "provider1 answers");
    std::string const tag = fails_over ? "b" : "a";
    sipp_run first, second;
    std::thread provider1([&] {
      first = fails_over
                  ? sipp(f, "provider1" + tag, "call_uas_final.xml",
                         {{"FINAL", "503 Service Unavailable"}, {"CONTACT_LINE", ""}}, 5090,
                         "-i 127.0.0.3 -mi 127.0.0.3 -timeout 12 -timeout_error")
                  : sipp(f, "provider1" + tag, "provider_progress.xml", {}, 5090,
                         "-i 127.0.0.3 -mi 127.0.0.3 -timeout 12 -timeout_error");
    });
    std::thread provider2([&] {
      if (fails_over) {
        second = sipp(f, "provider2" + tag, "provider_progress.xml", {}, 5092,
                      "-i 127.0.0.4 -mi 127.0.0.4 -timeout 12 -timeout_error");
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string const out = run("timeout 30 " + f.ns.exec() + "python3 " + script +
                                " localhost secret100 secret101 0891234567 '' 0.5 2>&1");
    provider1.join();
    provider2.join();
    missing.clear();
    EXPECT_TRUE(in_order(out, {"progress 183", "answered 200", "bye 200"}, missing))
        << missing << "\n" << out;
    EXPECT_EQ(first.status, 0) << first.messages;
    EXPECT_TRUE(in_order(first.messages, {"INVITE sip:", fails_over ? "SIP/2.0 503" : "SIP/2.0 183",
                                          fails_over ? "ACK" : "SIP/2.0 200", ""},
                         missing))
        << missing << "\n" << first.messages;
    if (fails_over) {
      EXPECT_EQ(second.status, 0) << second.messages;
      EXPECT_TRUE(in_order(second.messages, {"INVITE sip:", "SIP/2.0 200", "BYE"}, missing))
          << missing << "\n" << second.messages;
    }
  }
}

}  // namespace
}  // namespace vantrel
