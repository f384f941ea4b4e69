// Call legs under load, through the whole program in a private network
// namespace: 20 calls that the caller cancels while they ring and 20 that
// the caller abandons (it goes away after the ringing, so the exchange ends
// the ringing itself and its final answer is never acknowledged). Afterwards
// every leg is gone on both halves and the program holds the descriptors it
// held before the calls.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/server/sip_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Regression: the engine freed the legs of abandoned calls (a forced
// clean-up after the unacknowledged answer) without reporting the end of
// their dialogs, and call control kept their rows for good, so calls stayed
// counted against the extensions and domains.
TEST(call_load_program, legs_of_cancelled_and_abandoned_calls_are_released) {
  if (!usable() || system("command -v sipp >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and sipp";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_localhost(f.dir);
  write_extension(f.dir, 1, "40", "secret40", 3);
  write_extension(f.dir, 2, "41", "secret41", 3);
  // Unanswered calls ring for three seconds at most.
  write_pbx_settings(f.dir,
                 "<ring180>true</ring180><max_ring_duration>3</max_ring_duration>"
                 "<max_udp_invite>1000</max_udp_invite>"
                 "<log_event_general>8</log_event_general><log_event_app>8</log_event_app>"
                 "<log_event_sip>8</log_event_sip>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();
  sipp_run const reg = register_phone(f, "40", 5071);
  ASSERT_EQ(reg.status, 0) << reg.messages << f.output();
  int const idle = open_descriptors(server.pid());
  ASSERT_GT(idle, 0);

  sipp_run callee;
  std::thread phone([&] {
    callee = sipp(f, "ringing", "call_uas_ringing.xml", {}, 5071, "-timeout 90 -timeout_error", 40);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string const cancel = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/call_cancel.xml");
  sipp_run cancelling;
  std::thread caller([&] {
    cancelling = sipp(f, "cancelling", "call_uac_ringing.xml", {{"<!-- AFTER_RINGING -->", cancel}},
                      5072, "127.0.0.1:5060 -r 20 -timeout 20 -timeout_error", 20);
  });
  // The abandoning caller keeps no transaction: it simply stops after the
  // ringing, and its port is closed once its 20 calls have rung.
  sipp_run const abandoning =
      sipp(f, "abandoning", "call_uac_ringing.xml",
           {{" start_txn=\"invite\"", ""}, {" response_txn=\"invite\"", ""}}, 5073,
           "127.0.0.1:5060 -r 20 -timeout 20 -timeout_error", 20);
  caller.join();
  EXPECT_EQ(cancelling.status, 0) << cancelling.messages;
  EXPECT_EQ(abandoning.status, 0) << abandoning.messages;

  // Both legs of the 40 calls are removed (the abandoned ones once the
  // engine gives up their unacknowledged answers, a little over a minute
  // after the calls; two minutes at most on a loaded machine).
  int removed = 0;
  for (int i = 0; i < 1200 && (removed = count_of(f.output(), "Remove leg ")) < 80; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(removed, 80);
  EXPECT_EQ(count_of(f.output(), "Clearing call port "), count_of(f.output(), "Allocating for call port "));
  int descriptors = -1;
  for (int i = 0; i < 50 && (descriptors = open_descriptors(server.pid())) != idle; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(descriptors, idle);
  phone.join();
  EXPECT_EQ(callee.status, 0) << callee.messages;
  if (HasFailure()) ADD_FAILURE() << f.output().substr(0, 200000);
}

}  // namespace
}  // namespace vantrel
