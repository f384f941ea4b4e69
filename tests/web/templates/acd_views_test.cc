// The agent queue's live views on a frozen, stepped monotonic clock: the
// calls view reused for 4.5 s whatever labels later requests pass, the
// agents view for 59.5 s without writing page variables when reused, one
// cache entry per queue, the memory report's two lines, and replies that
// python3's minidom reads.
#include "web/templates/acd_views.h"

#include <gtest/gtest.h>

#include "server/meminfo.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::s;

constexpr int64_t ms = 1000000;

class web_templates_acd_views : public ::testing::Test {
 protected:
  web_templates_acd_views() { freeze_monotonic_clock_for_tests(true); }
  ~web_templates_acd_views() { freeze_monotonic_clock_for_tests(false); }
  static session watcher(int queue) {
    session s;
    s.type = session::domain;
    s.variables[str("domain")] = "1";
    s.variables[str("queue")] = str_format("%d", str::arg_int(queue));
    return s;
  }
  testing_templates::templates_env env;
};

TEST_F(web_templates_acd_views, calls_view_life) {
  int const queue = 9001;
  session a = watcher(queue);
  session b = watcher(queue);
  str first, answer;
  long long const builds = acd_calls_builds();
  ajax_acd_calls(first, queue, a, str(), str("C"), str("R"), str("W"));
  EXPECT_EQ(s(first), "<?xml version=\"1.0\"?>\r\n<ResultSet><Calls></Calls></ResultSet>\r\n");
  struct {
    int64_t step_ms;
    long long builds_after;  // since the first
  } const steps[] = {{1000, 1}, {3400, 1}, {200, 2}, {4400, 2}, {200, 3}};
  for (auto const& step : steps) {
    advance_monotonic_clock_for_tests(step.step_ms * ms);
    ajax_acd_calls(answer, queue, b, str(), str("other"), str("labels"), str("x"));
    EXPECT_EQ(s(answer), s(first));
    EXPECT_EQ(acd_calls_builds() - builds, step.builds_after) << "after " << step.step_ms << " ms";
  }
}

TEST_F(web_templates_acd_views, agents_view_life_and_variables) {
  int const queue = 9002;
  session a = watcher(queue);
  str answer;
  long long const builds = acd_agents_builds();
  ajax_acd_agents(answer, queue, a);
  EXPECT_EQ(s(answer),
            "<?xml version=\"1.0\"?>\r\n<ResultSet><RedirectWaiting>0</RedirectWaiting>"
            "<RedirectRinging>0</RedirectRinging><HangupWaiting>0</HangupWaiting>"
            "<HangupRinging>0</HangupRinging><UserInteraction>0</UserInteraction>"
            "<Agents></Agents></ResultSet>\r\n");
  EXPECT_EQ(s(a.variables[str("redirect_waiting")]), "0") << "the statistics stay in the session";
  EXPECT_TRUE(testing_templates::python_reads_all(
      {s(answer)}, ".xml", "import sys, xml.dom.minidom as m\nfor f in sys.argv[1:]: m.parse(f)"));

  session b = watcher(queue);
  advance_monotonic_clock_for_tests(59400 * ms);
  ajax_acd_agents(answer, queue, b);
  EXPECT_EQ(acd_agents_builds() - builds, 1);
  EXPECT_EQ(b.variables.count(str("redirect_waiting")), 0u) << "a cached view writes no variable";
  advance_monotonic_clock_for_tests(200 * ms);
  ajax_acd_agents(answer, queue, b);
  EXPECT_EQ(acd_agents_builds() - builds, 2) << "rebuilt at 59.6 s";
  EXPECT_EQ(b.variables.count(str("redirect_waiting")), 1u);
}

TEST_F(web_templates_acd_views, one_entry_per_queue_and_memory_report) {
  int const calls_before = acd_calls_cache_size();
  int const agents_before = acd_agents_cache_size();
  str answer;
  for (int round = 0; round < 2; round++) {
    for (int queue : {9101, 9102, 9103}) {
      session s = watcher(queue);
      ajax_acd_calls(answer, queue, s, str(), str(), str(), str());
    }
    EXPECT_EQ(acd_calls_cache_size() - calls_before, 3) << "round " << round;
  }
  session s9101 = watcher(9101);
  ajax_acd_agents(answer, 9101, s9101);
  std::string const report = s(get_meminfo());
  EXPECT_NE(report.find("current_ajax_acd_calls: " + std::to_string(acd_calls_cache_size()) + "\r\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("current_ajax_acd_agents: " + std::to_string(agents_before + 1) + "\r\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace vantrel
