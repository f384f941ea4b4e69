// The queue's outbound list: which row a start or "#" picks, the refusals
// with their prompts, and a run longer than the redirection limit.
#include "apps/acd/outbound_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/apps/acd/queue_fixture.h"
#include "tests/fixtures/call_control_recorders.h"

namespace vantrel::testing_acd {
namespace {

class outbound_list : public queue_test {
 protected:
  void SetUp() override {
    queue_test::SetUp();
    declare_outbounds_table();
    tables::outbounds.clear();
    agent = make_agent("41");
    set_queue(queue, "agents", "41");
    other = make_queue("501");
    call = make_queue_call(queue);
    take_posted();
    take_log();
    call_standin_calls.clear();
  }
  int add_row(int owner, std::string const& number, char const* status) {
    int const row = tables::outbounds.create_row(false);
    tables::outbounds.set(row, "number", number.c_str());
    tables::outbounds.set(row, "status", status);
    tables::outbounds.set(row, "user", decimal(owner));
    tables::outbounds.write_row(row, false);
    return row;
  }
  // One step of the run; the object writes back when it goes.
  void step(int start) {
    acd q(call, 0);
    acd_outbound_list_call(q, queue, agent, start);
  }
  // The destinations routed since the last call (the user of the URI).
  std::vector<std::string> dialled() {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.rfind("attendant_new_call|", 0) == 0) out.push_back(c.substr(19));
    }
    call_standin_calls.clear();
    return out;
  }
  std::string state() const { return s(tables::cobjs.get(call, "is")); }
  int current_row() const { return tables::cobjs.get(call, "i5").to_int(); }
  // The file of the last prompt played, without its path.
  static std::string prompt() {
    std::string file;
    for (auto const& p : posted_short()) {
      if (p.rfind("S 200", 0) == 0) file = p.substr(p.rfind('/') + 1);
    }
    return file;
  }

  int agent = 0;
  int other = 0;
  int call = 0;
};

TEST_F(outbound_list, refusals_end_the_run_with_their_prompt) {
  struct {
    char const* name;
    std::vector<char const*> statuses;
    bool logged_in;
    char const* file;
    char const* line;
  } const cases[] = {
      {"all done", {"Ok", "Ok"}, true, "pb_ob_no_pending.wav",
       "5 Looks like all the outbound numbers are already called successfully for user "},
      {"empty list", {}, true, "pb_ob_empty.wav", "5 No numbers found in the outbound list for user "},
      {"not an agent", {""}, false, "ex_permission.wav", "5 Caller "},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    for (int row : tables::outbounds.search("user", decimal(queue), table_max_row_id, 0, false)) {
      tables::outbounds.delete_row(row);
    }
    for (char const* status : c.statuses) add_row(queue, "301", status);
    set_queue(queue, "agents", c.logged_in ? "41" : "42");
    tables::cobjs.set(call, "is", "");
    step(1);
    EXPECT_EQ(state(), "rejecting");
    EXPECT_EQ(prompt(), c.file);
    bool logged = false;
    for (auto const& line : take_log()) logged = logged || line.rfind(c.line, 0) == 0;
    EXPECT_TRUE(logged);
    // The call is the queue's, serving the agent, whatever the outcome.
    EXPECT_EQ(tables::cobjs.get(call, "iu").to_int(), queue);
    EXPECT_EQ(tables::cobjs.get(call, "ia").to_int(), agent);
  }
}

TEST_F(outbound_list, walk_starts_at_first_undone_row_and_skips_other_queues) {
  int const ext302 = make_account(a, "302");
  make_account(a, "303");
  make_account(a, "304");
  add_row(queue, "301", "Ok");
  int const failed = add_row(queue, "302", "Error");
  add_row(other, "303", "");
  int const fresh = add_row(queue, "304", "");

  step(1);
  EXPECT_EQ(current_row(), failed);
  EXPECT_EQ(state(), "obs");
  bool started = false;
  for (auto const& line : take_log()) {
    started = started || line.rfind("5 Starting the outbound call to 302, agent ", 0) == 0;
  }
  EXPECT_TRUE(started);
  EXPECT_EQ(dialled(), std::vector<std::string>{std::to_string(call) + "|" + s(decimal(ext302)) + "|0"});

  tables::cobjs.set(call, "is", "obc");
  step(0);
  EXPECT_EQ(current_row(), fresh);
  EXPECT_EQ(state(), "obs");

  tables::cobjs.set(call, "is", "obc");
  step(0);
  EXPECT_EQ(state(), "rejecting");
  EXPECT_EQ(prompt(), "pb_ob_all_completed.wav");
  bool completed = false;
  for (auto const& line : take_log()) {
    completed = completed || line.rfind("5 Completed the outbound list for user ", 0) == 0;
  }
  EXPECT_TRUE(completed);
}

TEST_F(outbound_list, a_run_passes_the_redirection_limit) {
  // Twelve numbers, more than the default limit of ten routings of one call.
  std::vector<int> rows, accounts;
  for (int n = 0; n < 12; n++) {
    std::string const name = std::to_string(310 + n);
    accounts.push_back(make_account(a, name.c_str()));
    rows.push_back(add_row(queue, name, ""));
  }
  take_log();
  step(1);
  for (int n = 0; n < 12; n++) {
    SCOPED_TRACE(n);
    EXPECT_EQ(current_row(), rows[n]);
    EXPECT_EQ(state(), "obs");
    auto const to = dialled();
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(to[0], std::to_string(call) + "|" + s(decimal(accounts[n])) + "|0");
    tables::cobjs.set(call, "is", "obc");
    if (n < 11) step(0);
  }
  for (auto const& line : take_log()) EXPECT_EQ(line.find("Too many redirection loops"), std::string::npos) << line;
  step(0);
  EXPECT_EQ(state(), "rejecting");
}

}  // namespace
}  // namespace vantrel::testing_acd
