// Offering a queued call to the agents in stages, and the queue queries.
#include "apps/acd/agent_selection.h"

#include "tests/apps/acd/queue_fixture.h"

namespace vantrel::testing_acd {
namespace {

class selection : public queue_test {
 protected:
  void SetUp() override {
    queue_test::SetUp();
    // Ascending ids: p < q < r < t stand for the agents 5, 7, 9 and 12.
    p = make_agent("41");
    q = make_agent("42");
    r = make_agent("43");
    t = make_agent("44");
    set_queue(queue, "agents", "41 42 43 44");
  }
  std::string choose(std::set<int> const& available) {
    int const call = queued(queue, "waiting");
    acd const object(call, 0);
    return names(acd_choose_agents(object, available));
  }

 public:
  int p = 0, q = 0, r = 0, t = 0, queue_b = 0;
};

TEST_F(selection, each_algorithm_chooses_by_its_order) {
  std::string const usage = s(decimal(t)) + " " + s(decimal(q));
  static int keys[8];
  static int next_key = 0;
  struct {
    char const* algorithm;
    char const* speed_limit;
    std::string usage;
    char const* all_agents;
    std::vector<int> random_keys;  // in ascending agent order
    std::string chosen;
  } const cases[] = {
      // never answered first (highest id first), then least recently answered
      {"idle", "2", usage, "", {}, "41, 43"},
      {"idle", "3", usage, "", {}, "41, 43, 44"},
      {"idle", "3/10", "", "", {}, "42, 43, 44"},
      {"idle", "0", "", "", {}, "44"},
      {"idle", "", "", "", {}, "44"},
      {"list", "1", "", "40 41 42 43", {}, "41"},
      {"list", "2", "", "43 99 41", {}, "41, 43"},
      {"list", "5", "", "", {}, ""},
      {"random", "2", "", "", {30, 10, 20, 40}, "42, 43"},
      // a key drawn twice is drawn again
      {"random", "1", "", "", {30, 30, 5, 10, 20}, "42"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.algorithm) + " " + c.speed_limit + " " + c.all_agents);
    set_queue(queue, "algorithm", c.algorithm);
    set_queue(queue, "speed_limit", c.speed_limit);
    set_queue(queue, "usage", c.usage.c_str());
    set_queue(queue, "all_agents", c.all_agents);
    next_key = 0;
    for (size_t i = 0; i < c.random_keys.size(); i++) keys[i] = c.random_keys[i];
    acd_random_key = [] { return keys[next_key++]; };
    // 40 is a logged-in agent that is not available here
    make_account(a, "40");
    EXPECT_EQ(choose({p, q, r, t}), c.chosen);
  }
  take_log();
  set_queue(queue, "algorithm", "list");
  set_queue(queue, "all_agents", "nobody 42");
  set_queue(queue, "speed_limit", "1");
  EXPECT_EQ(choose({p, r}), "");
  EXPECT_TRUE(has_line(take_log(), "3 ACD: User nobody not found"));
}

TEST_F(selection, an_agent_is_refused_for_each_reason) {
  int const other_queue = make_queue("501");
  set_queue(other_queue, "agents", "41");
  struct {
    char const* name;
    void (*arrange)(selection&, int call);
    char const* line;  // level 8, "" when available
  } const cases[] = {
      {"free", [](selection&, int) {}, ""},
      {"dnd", [](selection& f, int) { set_ext(f.p, "dnd", "true"); },
       "ACD: Extension 41 is on DND"},
      {"no registration, no cell",
       [](selection& f, int) {
         tables::registrations.clear();
         set_ext(f.p, "cell_acd", "false");
       },
       "ACD: agent 41 has no registrations & no cell phone inclusion"},
      {"no registration, cell allowed", [](selection&, int) { tables::registrations.clear(); },
       ""},
      {"another call",
       [](selection& f, int) { f.add_leg(f.make_call(f.a, "o@x"), "d9", "o@x", f.p); },
       "ACD: Extension 41 has another call"},
      {"multicall, cw off",
       [](selection& f, int) {
         set_queue(f.queue, "multicall", "true");
         set_ext(f.p, "cw", "false");
         f.add_leg(f.make_call(f.a, "o@x"), "d9", "o@x", f.p);
       },
       "ACD: Extension 41 has call waiting disabled"},
      {"multicall, busy elsewhere",
       [](selection& f, int) {
         set_queue(f.queue, "multicall", "true");
         f.add_leg(f.make_call(f.a, "o@x"), "d9", "o@x", f.p);
       },
       ""},
      {"already alerting for this call",
       [](selection& f, int call) {
         set_queue(f.queue, "multicall", "true");
         int const leg = f.add_leg(call, "d9", "o@x", f.p);
         tables::legs.set(leg, "state", "alerting", true);
       },
       "ACD: Extension 41 is already in the alerting state for this call {C}"},
      {"recovery 5, ended 3 s ago",
       [](selection& f, int) {
         set_queue(f.queue, "recover_time", "5");
         set_ext(f.p, "avail", s(rtimestamp(call_monotonic_now().ns() - sec_to_ns(3)).to_hex()).c_str());
       },
       "ACD: Extension 41 is in recovery time"},
      {"recovery 3, ended 3 s ago",
       [](selection& f, int) {
         set_queue(f.queue, "recover_time", "3");
         set_ext(f.p, "avail", s(rtimestamp(call_monotonic_now().ns() - sec_to_ns(3)).to_hex()).c_str());
       },
       ""},
      {"recovery empty means 5",
       [](selection& f, int) {
         set_ext(f.p, "avail", s(rtimestamp(call_monotonic_now().ns() - sec_to_ns(4)).to_hex()).c_str());
       },
       "ACD: Extension 41 is in recovery time"},
      {"B prio 1 has a caller, A prio 2",
       [](selection& f, int) {
         set_queue(f.queue, "prio", "2");
         set_queue(f.queue_b, "prio", "1");
         f.queued(f.queue_b, "init");
       },
       "ACD: Free agent 41 is not selected because a higher priority Q has calls waiting for it"},
      {"B prio 1 has a caller, A prio 0",
       [](selection& f, int) {
         set_queue(f.queue, "prio", "0");
         set_queue(f.queue_b, "prio", "1");
         f.queued(f.queue_b, "next");
       },
       ""},
      {"B prio 1 only connected calls",
       [](selection& f, int) {
         set_queue(f.queue, "prio", "2");
         set_queue(f.queue_b, "prio", "1");
         f.queued(f.queue_b, "connected");
       },
       ""},
  };
  queue_b = other_queue;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tables::legs.clear();
    tables::cobjs.clear();
    tables::registrations.clear();
    make_registration(p, "sip:41@127.0.0.1:5070", "reg-41");
    for (char const* column : {"dnd", "cell_acd", "cw", "avail"}) set_ext(p, column, "");
    for (char const* column : {"multicall", "recover_time", "prio"}) set_queue(queue, column, "");
    set_queue(queue_b, "prio", "");
    int const call = queued(queue, "waiting");
    c.arrange(*this, call);
    take_log();
    std::string const recover = queue_value(queue, "recover_time");
    bool const available = acd_agent_available(call, tables::users.get(queue, "id").to_int(), "41",
                                                p, recover.empty() ? 5 : std::atoi(recover.c_str()));
    std::string line = c.line;
    if (auto at = line.find("{C}"); at != std::string::npos) line.replace(at, 3, std::to_string(call));
    EXPECT_EQ(available, line.empty());
    if (!line.empty()) {
      EXPECT_TRUE(has_line(take_log(), "8 " + line));
    }
  }
}

TEST_F(selection, agent_lists_skip_non_extensions_and_escalate) {
  set_queue(queue, "agents", " \t41 700  41 nobody\r\n");
  set_queue(queue, "escagents", "44");
  int const call = queued(queue, "waiting");
  EXPECT_EQ(names(acd_available_agents(call, queue, a, 0)), "41");
  auto const log = take_log();
  EXPECT_TRUE(has_line(log, "5 Account 700 is not an extension"));
  EXPECT_TRUE(has_line(log, "5 Account nobody is not an extension"));
  EXPECT_EQ(names(acd_available_agents(call, queue, a, 1)), "41, 44");
  set_queue(queue, "agents", "");
  EXPECT_EQ(names(acd_available_agents(call, queue, a, 1)), "44");
}

TEST_F(selection, stages_ring_escalate_and_rearm) {
  set_queue(queue, "agents", "");
  set_queue(queue, "escagents", "41");
  set_queue(queue, "esctime", "20");
  set_queue(queue, "delay", "2");
  set_queue(queue, "ringback", "false");
  set_queue(queue, "timeout", "15");
  struct {
    char const* name;
    int age;
    char const* state;
    char const* maxcall;
    int connected;
    bool cell_only;
    char const* state_after;
    std::vector<std::string> posted;
    char const* line;  // level 7
  } const cases[] = {
      {"20 s: not escalated", 20, "waiting", "", 0, false, "next", {"T next_stage=2000"},
       "ACD: cobj {C} Next stage in 500 has no agents available"},
      {"21 s: escalated, rung", 21, "waiting", "", 0, false, "ringing",
       {"StartDialog", "T user=15000", "T next_stage=2000"},
       "ACD: cobj {C} Next stage in 500 has 1 agents available, 41 selected"},
      {"ringing keeps ringing", 21, "ringing", "", 0, false, "ringing",
       {"StartDialog", "T next_stage=2000"}, ""},
      {"two connected of maxcall 2", 21, "waiting", "2", 2, false, "ringing",
       {"StartDialog", "T user=15000", "T next_stage=2000"}, ""},
      {"three connected of maxcall 2", 21, "waiting", "2", 3, false, "waiting", {},
       "ACD: cobj {C} maximum calls 2 reached"},
      {"cell phones only", 21, "waiting", "", 0, true, "next", {"T next_stage=2000"},
       "ACD: cobj {C} Next stage in 500 has 1 agents available, 41 selected"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tables::legs.clear();
    tables::cobjs.clear();
    tables::registrations.clear();
    if (!c.cell_only) make_registration(p, "sip:41@127.0.0.1:5070", "reg-41");
    set_queue(queue, "maxcall", c.maxcall);
    for (int i = 0; i < c.connected; i++) {
      int const other = queued(queue, "connected");
      tables::cobjs.set(other, "state", "connected", true);
    }
    int const call = queued(queue, c.state, c.age);
    take_posted();
    take_log();
    {
      acd object(call, 0);
      acd_next_stage(object);
    }
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), c.state_after);
    std::vector<std::string> posted;
    for (auto const& line : posted_short()) {
      if (line.rfind("StartDialog", 0) == 0 || line[0] == 'T') posted.push_back(line);
    }
    EXPECT_EQ(posted, c.posted);
    std::string line = c.line;
    if (auto at = line.find("{C}"); at != std::string::npos) line.replace(at, 3, std::to_string(call));
    if (!line.empty()) {
      EXPECT_TRUE(has_line(take_log(), "7 " + line));
    }
  }
}

TEST_F(selection, the_policy_picks_the_next_waiting_call) {
  set_queue(queue, "agents", "41");
  int const old_call = queued(queue, "waiting", 30);
  int const newer = queued(queue, "waiting", 10);
  EXPECT_EQ(acd_select_policy(queue, 0), old_call);
  EXPECT_EQ(acd_select_policy(queue, old_call), newer);
  // Equal stamps: the higher call object.
  int const twin = queued(queue, "waiting", 30);
  EXPECT_EQ(acd_select_policy(queue, 0), twin);
  // A call still being offered blocks every other one.
  for (char const* blocker : {"next", "ringing"}) {
    SCOPED_TRACE(blocker);
    int const offered = queued(queue, blocker, 5);
    EXPECT_EQ(acd_select_policy(queue, 0), 0);
    EXPECT_EQ(acd_select_policy(queue, offered), twin);
    tables::cobjs.delete_row(offered);
  }
  // "same": the caller whose remembered agent is available goes first.
  set_queue(queue, "policy", "same");
  int const book = tables::adrbook.create_row(false);
  tables::adrbook.set(book, "agent", "\"Ann\" <sip:41@a.example>", true);
  tables::cobjs.set(newer, "i4", decimal(book), true);
  EXPECT_EQ(acd_select_policy(queue, 0), newer);
  struct {
    char const* stored;
    int chosen_newer;
  } const entries[] = {
      {"<sip:41@a.example>", 1},
      {"sip:41@a.example", 1},
      {"\"Ann\" <sip:41@b.example>", 0},  // another domain
      {"\"Ann\" <sip:nobody@a.example>", 0},
      {"garbage <", 0},
      {"", 0},
  };
  for (auto const& e : entries) {
    SCOPED_TRACE(e.stored);
    tables::adrbook.set(book, "agent", e.stored, true);
    EXPECT_EQ(acd_select_policy(queue, 0), e.chosen_newer ? newer : twin);
  }
  // The remembered agent is on do-not-disturb: the default order.
  tables::adrbook.set(book, "agent", "<sip:41@a.example>", true);
  set_ext(p, "dnd", "true");
  EXPECT_EQ(acd_select_policy(queue, 0), twin);
}

TEST_F(selection, position_counts_waiting_and_next_calls_ahead) {
  queued(queue, "waiting", 50);
  queued(queue, "next", 40);
  queued(queue, "waiting", 30);
  queued(queue, "init", 45);
  queued(queue, "ringing", 45);
  queued(queue, "waiting", 5);  // behind
  int const other_queue = make_queue("501");
  queued(other_queue, "waiting", 60);
  int const call = queued(queue, "waiting", 20);
  acd const object(call, 0);
  EXPECT_EQ(acd_queue_position(object), 3);
}

TEST_F(selection, agent_list_tests_for_redirection) {
  int const call = queued(queue, "waiting");
  acd const object(call, 0);
  struct {
    char const* agents;
    char const* escagents;
    int escalated;
    bool all_dnd;
    bool none_registered;
  } const cases[] = {
      {"", "", 1, true, true},
      {"41", "", 0, false, false},
      {"dnd41", "", 0, true, false},
      {"dnd41", "42", 0, true, false},
      {"dnd41", "42", 1, false, false},
      {"unreg", "", 0, false, true},
  };
  int const unreg = make_account(a, "unreg");
  (void)unreg;
  int const dnd = make_agent("dnd41");
  set_ext(dnd, "dnd", "true");
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.agents) + "|" + c.escagents);
    set_queue(queue, "agents", c.agents);
    set_queue(queue, "escagents", c.escagents);
    EXPECT_EQ(acd_check_agents_dnd(object, c.escalated), c.all_dnd);
    EXPECT_EQ(acd_check_agents_registered(object, c.escalated), c.none_registered);
  }
}

}  // namespace
}  // namespace vantrel::testing_acd
