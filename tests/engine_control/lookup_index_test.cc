// lookup_index: indexes, Call-IDs, and digit Call-IDs that must not capture
// the leg of that index.
#include "engine_control/lookup_index.h"

#include <gtest/gtest.h>

#include "config/run_mutex.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

int legs_lookup(str const& call_id) { return call_id == "abc@h" ? 9 : -1; }

TEST(engine_control_lookup_index, indexes_and_call_ids) {
  log_capture log;
  srv_run_mutex.lock("test", __LINE__);
  call_id_map_clear();
  call_id_map_set("a1b2@host", 33);
  // A leg whose Call-ID is "5" (an outside INVITE may choose any Call-ID).
  call_id_map_set("5", 200);
  call_id_map_set("17 ", 201);
  struct {
    char const* text;
    int index;
    char const* logged;  // the value in the error line, or null
  } const cases[] = {
      // (Equal log lines in a row count as repeats, so they are kept apart.)
      {"17", 17, nullptr},          {"0", 0, nullptr},
      {"511", 511, nullptr},        {" 42\t", 42, nullptr},
      {"5", 5, nullptr},            {"17 ", 17, nullptr},
      {"a1b2@host", 33, nullptr},   {"600", -1, "600"},
      {"", -1, "-1"},               {"-3", -1, "-3"},
      {"unknown@host", -1, "-1"},   {"512", -1, "512"},
      {"4294967301", -1, "1073741824"},
  };
  for (auto const& c : cases) {
    int const before = static_cast<int>(log.messages().size());
    EXPECT_EQ(lookup_index(c.text), c.index) << c.text;
    auto const lines = log.messages();
    if (c.logged) {
      ASSERT_EQ(static_cast<int>(lines.size()), before + 1) << c.text;
      EXPECT_EQ(lines.back(), std::string("lookup_index error: Call port index is ") + c.logged);
    } else {
      EXPECT_EQ(static_cast<int>(lines.size()), before) << c.text;
    }
  }
  // The legs' own map, once installed, replaces the stand-in.
  call_id_hook.install({legs_lookup});
  EXPECT_EQ(lookup_index("abc@h"), 9);
  EXPECT_EQ(lookup_index("a1b2@host"), -1);
  call_id_hook.reset();
  EXPECT_EQ(lookup_index("a1b2@host"), 33);
  call_id_map_clear();
  srv_run_mutex.unlock("test", __LINE__);
}

}  // namespace
}  // namespace vantrel
