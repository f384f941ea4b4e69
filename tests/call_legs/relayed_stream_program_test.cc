// Streams that the exchange relays without looking into them, through the
// whole program in a private network namespace: two python3 phones
// (tests/data/media/stream_phones.py) talk, then the caller adds video, or
// turns the call to T.38, by re-INVITE. The exchange relays the description
// to the other phone with a port of its own on each side, and the video
// packets or UDPTL packets each phone sends arrive unchanged at the other.
// They once went nowhere: the extra lines named no port and nothing was
// opened.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/call_util.h"
#include "tests/server/phone_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

TEST(relayed_stream_program, video_and_t38_reach_the_other_phone_both_ways) {
  if (!usable()) GTEST_SKIP() << "needs root, ip and ss";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  // Descriptions of linked calls are relayed (search_audio), as their
  // extra streams need.
  seed_extensions(f.dir, {"40", "41"}, "<search_audio>true</search_audio><log_event_media>8</log_event_media>");
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  struct row {
    char const* kind;
    char const* line;  // how the relayed stream line starts
    int base;
  };
  for (row const r : {row{"video", "m=video ", 26000}, row{"t38", "m=image ", 26100}}) {
    SCOPED_TRACE(r.kind);
    std::string const log = f.base.path + "/phones-" + r.kind + ".txt";
    child_process phones(f.ns,
                         "python3 " + std::string(VANTREL_TEST_DATA) + "/media/stream_phones.py " + r.kind +
                             " 41 40 " + std::to_string(r.base) + " 20",
                         log);
    ASSERT_TRUE(phones.wait(30)) << read_file(log);
    std::string const said = read_file(log);
    EXPECT_NE(said.find("register 40 200"), std::string::npos) << said;
    EXPECT_NE(said.find("invite 200"), std::string::npos) << said;
    EXPECT_NE(said.find("reinvite 200"), std::string::npos) << said;
    // Each phone is told a port of the exchange, not the other phone's.
    for (char const* side : {"offered ", "answered "}) {
      size_t const at = said.find(std::string(side) + r.line);
      ASSERT_NE(at, std::string::npos) << side << said;
      int const port = std::atoi(said.c_str() + at + std::strlen(side) + std::strlen(r.line));
      EXPECT_GT(port, 0) << said;
      EXPECT_NE(port, r.base + 12) << said;
      EXPECT_NE(port, r.base + 22) << said;
    }
    // 40 datagrams each way, all of them unchanged.
    int caller = 0, callee = 0, foreign_caller = 0, foreign_callee = 0;
    size_t at = said.find("received caller ");
    ASSERT_NE(at, std::string::npos) << said;
    std::sscanf(said.c_str() + at, "received caller %d %d", &caller, &foreign_caller);
    at = said.find("received callee ");
    ASSERT_NE(at, std::string::npos) << said;
    std::sscanf(said.c_str() + at, "received callee %d %d", &callee, &foreign_callee);
    EXPECT_EQ(caller, 40) << said << f.output();
    EXPECT_EQ(callee, 40) << said << f.output();
    EXPECT_EQ(foreign_caller + foreign_callee, 0) << said;
    EXPECT_NE(said.find("bye 200"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace vantrel
