// Agent log-in and log-out: the queue's rules, the everywhere forms,
// membership, the `login` availability records over a day, the log-out of
// agents who let a call ring out, and the CTI agent state.
#include "apps/acd/agent_login.h"

#include "admin/accounts/account_settings.h"
#include "apps/acd/install.h"
#include "call_control/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {
namespace {

// 2023-11-15 00:00:00 UTC; the domain's zone is GMT.
constexpr uint64_t day_start_ms = 1700006400000ull;
uint64_t at(int day, int hour) { return day_start_ms + uint64_t(day) * 86400000 + hour * 3600000ull; }

class agent_login : public acd_test {
 protected:
  void SetUp() override {
    acd_test::SetUp();
    tables::domains.set(a, "tz", "GMT", true);
    clock_ms() = at(0, 8);
    for (char const* name : {"41", "42", "43", "51"}) agents.push_back(make_account(a, name));
    take_log();
  }
  int agent(char const* name) const {
    return call_hook(accounts_hook, &accounts_hooks::find_account, a, str(name));
  }
  // The `login` rows of the pair as "s|n|r", the times as hours of the day
  // (the day's number before "d" when not day 0).
  static std::vector<std::string> rows_of(int agent, int group) {
    std::vector<std::string> out;
    auto hours = [](str const& t) -> std::string {
      if (t.empty()) return "";
      uint64_t const ms = atimestamp::from_str(t).ms() - day_start_ms;
      int const day = int(ms / 86400000);
      std::string const h = std::to_string((ms % 86400000) / 3600000);
      return day == 0 ? h : std::to_string(day) + "d" + h;
    };
    for (int row : tables::login.search2("e", decimal(agent), "g", decimal(group),
                                         table_max_row_id, 0, false)) {
      out.push_back(hours(tables::login.get(row, "s")) + "|" +
                    hours(tables::login.get(row, "n")) + "|" +
                    s(tables::login.get(row, "r")));
    }
    return out;
  }
  std::vector<int> agents;
};

TEST_F(agent_login, queue_rules_in_steps) {
  struct step {
    char op;  // 'i' log-in, 'o' log-out
    char const* agent;
    int result;
    char const* agents_after;
    std::vector<std::string> lines;  // "<level> <message>" that the step logs
  };
  struct scenario {
    char const* name;
    char const* jump;
    char const* ipos;
    char const* minstaff;
    char const* agents;
    std::vector<step> steps;
  } const scenarios[] = {
      {"jump empty",
       "",
       "",
       "",
       "41",
       {{'i', "42", 0, "41", {"8 Users are not allowed to jump in or out of 500@a.example"}},
        {'o', "41", 0, "41", {"8 Users are not allowed to jump in or out of 500@a.example"}}}},
      {"jump 4*",
       "4*",
       "",
       "",
       "",
       {{'i', "41", 1, "41",
         {"8 track_availability: Agent 41 is logged in to 500", "8 Agents 41 are in the ACD 500",
          "8 Agent 41@a.example is logged into 500@a.example"}},
        {'i', "51", 0, "41", {"8 Agent 51@a.example is not part of jump in-out setting of 500@a.example"}},
        {'o', "51", 0, "41",
         {"6 Agent 51@a.example is not part of jump in-out setting of 500@a.example, ignore logout "
         "operation"}},
        {'o', "41", 1, "",
         {"8 track_availability: Agent 41 is logged out of 500", "8 No agents will be in the ACD 500",
          "8 Agent 41@a.example is logged out of 500@a.example"}}}},
      {"ipos empty puts new agents first",
       "*",
       "",
       "",
       "",
       {{'i', "41", 1, "41", {"8 Agents 41 are in the ACD 500"}},
        {'i', "42", 1, "42 41", {"8 Agents 42 41 are in the ACD 500"}}}},
      {"ipos false puts them last",
       "*",
       "false",
       "",
       "",
       {{'i', "41", 1, "41", {"8 Agents 41 are in the ACD 500"}},
        {'i', "42", 1, "41 42", {"8 Agents 41 42 are in the ACD 500"}},
        {'i', "41", 1, "41 42", {"8 track_availability: Agent 41 is logged in to 500"}}}},
      {"minstaff 2",
       "*",
       "",
       "2",
       "41  42 43",
       {{'o', "41", 1, "42 43", {"8 Agent 41@a.example is logged out of 500@a.example"}},
        {'o', "42", 0, "42 43",
         {"6 Agent 42@a.example attempted to to log out from 500@a.example, but the minimum "
         "number of 2 agents in the queue does not allow that"}}}},
      {"listed twice",
       "*",
       "",
       "",
       "41 42 41",
       {{'o', "41", 1, "42", {"8 Agents 42 are in the ACD 500"}},
        {'o', "41", 0, "42",
         {"6 Agent 41@a.example is not logged out of 500@a.example (was not logged in)"}}}},
  };
  for (auto const& sc : scenarios) {
    set_queue(queue, "jump", sc.jump);
    set_queue(queue, "ipos", sc.ipos);
    set_queue(queue, "minstaff", sc.minstaff);
    set_queue(queue, "agents", sc.agents);
    std::string before = sc.agents;
    for (auto const& st : sc.steps) {
      take_log();
      acd_standin_calls.clear();
      int const result = st.op == 'i' ? acd_login_agent(agent(st.agent), queue)
                                      : acd_logout_agent(agent(st.agent), queue);
      std::string const what = std::string(sc.name) + ": " + st.op + " " + st.agent;
      EXPECT_EQ(result, st.result) << what;
      EXPECT_EQ(queue_value(queue, "agents"), st.agents_after) << what;
      auto const lines = take_log();
      for (auto const& line : st.lines) {
        EXPECT_TRUE(has_line(lines, line)) << what << ": " << line << "\n"
                                           << testing::PrintToString(lines);
      }
      // The agent's state goes out only when the list changed.
      bool const changed = before != st.agents_after;
      EXPECT_EQ(acd_standin_calls.size(), changed ? 1u : 0u) << what;
      before = st.agents_after;
    }
  }
}

TEST_F(agent_login, a_second_login_keeps_the_list_and_opens_no_second_row) {
  set_queue(queue, "jump", "*");
  int const a41 = agent("41");
  ASSERT_EQ(acd_login_agent(a41, queue), 1);
  step_s(60);
  ASSERT_EQ(acd_login_agent(a41, queue), 1);
  EXPECT_EQ(queue_value(queue, "agents"), "41");
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"8||"}));
  // Any alias of the agent stands for him.
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(a41));
  tables::user_alias.set(alias, "domain", decimal(a));
  tables::user_alias.set(alias, "name", "4100", true);
  set_queue(queue, "agents", "4100");
  EXPECT_EQ(agent_in_acd(a41, queue), 1);
  ASSERT_EQ(acd_logout_agent(a41, queue), 1);
  EXPECT_EQ(queue_value(queue, "agents"), "");
}

TEST_F(agent_login, an_agent_without_a_name_leaves_the_list_empty) {
  set_queue(queue, "jump", "*");
  int const nameless = tables::users.create_row(false);
  tables::users.set(nameless, "domain", decimal(a));
  tables::users.set(nameless, "type", "extensions", true);
  take_log();
  EXPECT_EQ(acd_login_agent(nameless, queue), 1);
  EXPECT_EQ(queue_value(queue, "agents"), "");
  EXPECT_TRUE(has_line(take_log(), "8 No agents are in the ACD 500"));
}

TEST_F(agent_login, everywhere_and_membership) {
  int const q501 = make_queue("501");
  int const q502 = make_queue("502");
  int const disabled = make_queue("503");
  tables::users.set(disabled, "disabled", "true");
  for (int q : {queue, q501, q502, disabled}) set_queue(q, "jump", "*");
  int const a41 = agent("41");
  EXPECT_EQ(find_agent_acd(a41), 0);
  EXPECT_EQ(acd_logout_agent_everywhere(a41), 0);

  EXPECT_EQ(acd_login_agent_everywhere(a41), 1);
  for (int q : {queue, q501, q502}) EXPECT_EQ(queue_value(q, "agents"), "41");
  EXPECT_EQ(queue_value(disabled, "agents"), "");
  EXPECT_EQ(find_agent_acd(a41), queue);
  EXPECT_EQ(s(agent_acd_names(a41)), "500 501 502");
  EXPECT_EQ(acd_logout_agent_everywhere(a41), 1);
  EXPECT_EQ(s(agent_acd_names(a41)), "");

  // One queue at a time: the lowest account takes him, the others refuse.
  set_ext(a41, "num_acds", "1");
  take_log();
  EXPECT_EQ(acd_login_agent_everywhere(a41), 1);
  EXPECT_EQ(queue_value(queue, "agents"), "41");
  EXPECT_EQ(queue_value(q501, "agents"), "");
  EXPECT_EQ(queue_value(q502, "agents"), "");
  std::string const refused =
      "5 Agent 41@a.example is allowed to login to only 1 ACD & already logged into ACD "
      "500@a.example";
  EXPECT_TRUE(has_line(take_log(), refused));
  EXPECT_EQ(acd_login_agent_everywhere(a41), 0);
  EXPECT_TRUE(has_line(take_log(), refused));
  EXPECT_EQ(acd_login_agent(a41, q501), 0);
  EXPECT_EQ(acd_login_agent(a41, queue), 1);
}

TEST_F(agent_login, availability_rows_over_a_day) {
  set_queue(queue, "jump", "*");
  int const a41 = agent("41");
  clock_ms() = at(0, 8);
  ASSERT_EQ(acd_login_agent(a41, queue), 1);
  clock_ms() = at(0, 9);
  ASSERT_EQ(acd_logout_agent(a41, queue), 1);
  clock_ms() = at(0, 10);
  ASSERT_EQ(acd_login_agent(a41, queue), 1);
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"8|9|logout", "10||"}));
  // The next morning: the row closed yesterday goes, this morning's stays.
  clock_ms() = at(1, 9);
  ASSERT_EQ(acd_logout_agent(a41, queue), 1);
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"10|1d9|logout"}));
  // A log-out without any row leaves a closed row without a start.
  int const a42 = agent("42");
  track_availability(a42, queue, "logout", "logout");
  EXPECT_EQ(rows_of(a42, queue), (std::vector<std::string>{"|1d9|logout"}));
  // A closed newest row is not closed again.
  step_s(60);
  track_availability(a42, queue, "dnd", "logout");
  EXPECT_EQ(rows_of(a42, queue), (std::vector<std::string>{"|1d9|logout"}));
}

TEST_F(agent_login, the_clean_up_stops_at_the_first_open_row) {
  int const a41 = agent("41");
  auto add = [&](uint64_t start, uint64_t end) {
    int const row = tables::login.create_row(false);
    tables::login.set(row, "e", decimal(a41));
    tables::login.set(row, "g", decimal(queue));
    tables::login.set(row, "s", atimestamp::from_ms(start).to_str());
    if (end) tables::login.set(row, "n", atimestamp::from_ms(end).to_str());
    tables::login.write_row(row, false);
  };
  add(at(0, 7), at(0, 8));
  add(at(0, 9), 0);
  add(at(0, 10), at(0, 11));
  clock_ms() = at(2, 8);
  track_availability(a41, queue, str(), "login");
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"9||", "10|11|", "2d8||"}));
}

TEST_F(agent_login, do_not_disturb_over_every_queue_of_the_domain) {
  int const q501 = make_queue("501");
  int const q502 = make_queue("502");
  set_queue(queue, "jump", "*");
  set_queue(q501, "agents", "41");
  int const a41 = agent("41");
  ASSERT_EQ(acd_login_agent(a41, queue), 1);  // 08:00, an open row in 500
  clock_ms() = at(0, 12);
  track_availability_all(a41, "dnd", "logout");
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"8|12|dnd"}));
  EXPECT_EQ(rows_of(a41, q501), (std::vector<std::string>{"|12|dnd"}));
  EXPECT_EQ(rows_of(a41, q502), (std::vector<std::string>{"|12|dnd"}));  // not his queue
  clock_ms() = at(0, 13);
  track_availability_all(a41, "", "login");
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"8|12|dnd", "13||"}));
  EXPECT_EQ(rows_of(a41, q501), (std::vector<std::string>{"|12|dnd", "13||"}));
  EXPECT_EQ(rows_of(a41, q502), (std::vector<std::string>{"|12|dnd", "13||"}));
}

TEST_F(agent_login, agents_who_let_a_call_ring_out_are_logged_out_once) {
  int const q501 = make_queue("501");
  set_queue(queue, "jump", "*");
  set_queue(q501, "jump", "*");
  int const a41 = agent("41");
  ASSERT_EQ(acd_login_agent_everywhere(a41), 1);
  int const call = make_queue_call(queue);
  add_leg(call, "d2", "c2@x", a41);
  add_leg(call, "d3", "c3@x", a41);
  add_leg(call, "d4", "c4@x");  // no agent
  {
    set_queue(queue, "logout", "false");
    acd const q(call, 0);
    take_log();
    acd_logout_unanswering_agent(q);
    EXPECT_EQ(queue_value(queue, "agents"), "41");
  }
  set_queue(queue, "logout", "");
  acd const q(call, 0);
  take_log();
  acd_logout_unanswering_agent(q);
  EXPECT_EQ(queue_value(queue, "agents"), "");
  EXPECT_EQ(queue_value(q501, "agents"), "");
  auto const lines = take_log();
  EXPECT_TRUE(has_line(lines, "5 Logout Agent 41 who did not answer the call"));
  EXPECT_TRUE(has_line(lines, "5 Could not logout Agent 41. Check agent group settings"));
}

TEST_F(agent_login, cti_agent_state) {
  int const row = tables::users.get(queue, "id").to_int();
  tables::acds.set(row, "all_agents", "4* 9*");
  int const a41 = agent("41");
  int const reg = make_registration(a41, "sip:41@127.0.0.1:5070", "reg-41");
  int64_t const now_ns = testing_calls::stepped_monotonic().ns();
  auto stamp = [&](int64_t seconds_ago) {
    return rtimestamp(now_ns - seconds_ago * 1000000000).to_hex();
  };
  struct {
    char const* address;
    char const* dnd;
    bool registered;
    str avail;
    char const* recover;
    bool on_a_call;
    char const* state;
  } const cases[] = {
      {"51@a.example", "", true, str(), "", false, "agentNull"},
      {"999@a.example", "", true, str(), "", false, ""},  // covered, but no account
      {"41@a.example", "true", true, str(), "", false, "dnd"},
      {"41@a.example", "", false, str(), "", false, "not registered"},
      {"41@a.example", "", true, stamp(2), "5", false, "agentWorkingAfterCall"},
      {"41@a.example", "", true, stamp(2), "", false, "agentWorkingAfterCall"},  // default 5
      {"41@a.example", "", true, stamp(6), "", false, "agentReady"},
      {"41@a.example", "", true, stamp(2), "2", false, "agentReady"},
      // A stamp from before a reboot lies in the future: elapsed.
      {"41@a.example", "", true, stamp(-3600), "5", false, "agentReady"},
      {"41@a.example", "", true, str(), "", true, "agentBusy"},
      {"41@a.example", "", true, str(), "", false, "agentReady"},
  };
  for (auto const& c : cases) {
    set_ext(a41, "dnd", c.dnd);
    set_ext(a41, "avail", s(c.avail).c_str());
    tables::acds.set(row, "recover_time", c.recover);
    tables::registrations.set(reg, "tuser", c.registered ? decimal(a41) : str("0"));
    int const call = c.on_a_call ? make_queue_call(queue) : 0;
    if (call) add_leg(call, "d9", "c9@x", a41);
    EXPECT_EQ(s(acd_agent_state(row, c.address)), c.state) << c.address << " " << s(c.avail);
    if (call) {
      for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
        tables::legs.delete_row(leg);
      }
      tables::cobjs.delete_row(call);
    }
  }
}

TEST_F(agent_login, installed_hooks_reach_the_queues) {
  set_queue(queue, "jump", "*");
  int const a41 = agent("41");
  install_apps_acd_hooks();
  call_hook(registrar_acd_hook, &registrar_acd_hooks::acd_login_agent_everywhere, a41);
  EXPECT_EQ(queue_value(queue, "agents"), "41");
  EXPECT_EQ(call_hook(call_acd_hook, &call_acd_hooks::find_agent_acd, a41), queue);
  EXPECT_EQ(call_hook(outbound_acd_hook, &outbound_acd_hooks::find_agent_acd, a41), queue);
  call_hook(registrar_acd_hook, &registrar_acd_hooks::acd_logout_agent_everywhere, a41);
  EXPECT_EQ(queue_value(queue, "agents"), "");
  EXPECT_EQ(call_hook(call_acd_hook, &call_acd_hooks::find_agent_acd, a41), 0);

  // The account settings reach the queues through administration: the
  // agent log-in setting, and do-not-disturb as availability records.
  clock_ms() = at(0, 10);
  set_account_setting(a41, "agent_login", "true");
  EXPECT_EQ(queue_value(queue, "agents"), "41");
  clock_ms() = at(0, 11);
  set_account_setting(a41, "dnd", "true");
  clock_ms() = at(0, 12);
  set_account_setting(a41, "dnd", "false");
  EXPECT_EQ(rows_of(a41, queue), (std::vector<std::string>{"8|8|logout", "10|11|dnd", "12||"}));
  set_account_setting(a41, "agent_login", "false");
  EXPECT_EQ(queue_value(queue, "agents"), "");
  registrar_acd_hook.reset();
}

}  // namespace
}  // namespace vantrel::testing_acd
