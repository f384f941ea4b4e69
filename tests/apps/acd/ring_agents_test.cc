// Ringing the chosen agents on their registered phones and cell phones.
#include "apps/acd/ring_agents.h"

#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {
namespace {

class ring_agents : public acd_test {
 protected:
  void SetUp() override {
    acd_test::SetUp();
    set_queue(queue, "display", "Sales");
    set_queue(queue, "from_header", "display");
    set_queue(queue, "melody", "ring3");
    int const plan = tables::dial_plan.create_row(false);
    tables::dial_plan.set(plan, "domain", decimal(a), true);
    int const entry = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entry, "id", decimal(plan));
    tables::dial_plan_entry.set(entry, "preference", "10");
    tables::dial_plan_entry.set(entry, "trunk", decimal(trunk));
    tables::dial_plan_entry.set(entry, "pattern", "0*");
    tables::dial_plan_entry.set(entry, "replacement", "+49*", true);
    tables::domains.set(a, "default_dialplan", decimal(plan), true);
    agent = make_account(a, "41");
    for (char const* number : {"0170111", "0170222"}) {
      int const row = tables::cells.create_row(false);
      tables::cells.set(row, "user", decimal(agent));
      tables::cells.set(row, "number", number, true);
    }
    reg1 = make_registration(agent, "sip:41@127.0.0.1:5070", "reg-41-1");
    reg2 = make_registration(agent, "sip:41@127.0.0.1:5071", "reg-41-2");
  }
  // The legs of the call placed for the agent: "phone" or "cell <number>".
  std::vector<std::string> agent_legs(int call) const {
    std::vector<std::string> out;
    for (int leg : tables::legs.search("ext", decimal(agent), table_max_row_id, 0, false)) {
      if (tables::legs.get(leg, "ref").to_int() != call) continue;
      bool const cell = tables::legs.get(leg, "cell_leg") == "alerting";
      out.push_back(cell ? "cell " + s(tables::legs.get(leg, "number")) : "phone");
    }
    return out;
  }
  int agent = 0, reg1 = 0, reg2 = 0;
};

TEST_F(ring_agents, phones_and_cell_phones_by_the_rules) {
  struct {
    char const* name;
    int registrations;
    char const* cell_acd;
    char const* ncf;
    bool busy;
    int count;
    std::vector<std::string> legs;
    char const* line;  // logged at level 8, or empty
    char const* cell_never = "";  // the agent's callers kept off its cell phones
  } const cases[] = {
      {"two phones and the cells", 2, "true", "", false, 1,
       {"phone", "phone", "cell 0170111", "cell 0170222"}, ""},
      {"unreg with a registration", 1, "unreg", "", false, 1, {"phone"},
       "ACD 500: Do not include the cell phone for agent 41, regs 1"},
      {"unreg without registration", 0, "unreg", "", false, 0,
       {"cell 0170111", "cell 0170222"}, ""},
      {"cells not included", 0, "", "", false, 0, {},
       "ACD 500: Do not include the cell phone for agent 41, regs 0"},
      {"no cell forking", 2, "true", "true", false, 1, {"phone", "phone"},
       "ACD 500: Cell phone forking is turned off. So no need to even check the extension's cell "
       "phone settings"},
      {"no free line", 2, "true", "", true, 0, {}, "ACD 500: Agent 41 can not have more calls"},
      // The agent's cell-phone rule refuses this caller: only the phone rings.
      {"cell rule refuses the caller", 1, "true", "", false, 1, {"phone"},
       "ACD 500: Do not call the cell phone of agent 41 at this time, regs 1", "*"},
  };
  for (auto const& c : cases) {
    tables::registrations.set(reg1, "tuser", c.registrations >= 1 ? decimal(agent) : str("0"));
    tables::registrations.set(reg2, "tuser", c.registrations >= 2 ? decimal(agent) : str("0"));
    set_ext(agent, "cell_acd", c.cell_acd);
    set_ext(agent, "cell_never", c.cell_never);
    set_ext(agent, "cw", c.busy ? "false" : "");
    set_queue(queue, "ncf", c.ncf);
    int const other = make_queue_call(queue);
    if (c.busy) add_leg(other, "d8", "c8@x", agent);
    int const call = make_queue_call(queue);
    // The queue's plan, as the caller's entry stores it.
    tables::cobjs.set(call, "dialplan", tables::domains.get(a, "default_dialplan"));
    take_posted();
    take_log();
    acd_standin_calls.clear();
    clear_outbound_standin_records();
    int count = 0;
    {
      acd const q(call, 0);
      count = acd_ring_agents(q, {agent});
    }
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(agent_legs(call), c.legs) << c.name;
    // Each phone gets its StartDialog with the queue's identity and melody.
    int phones = 0;
    for (auto const& p : take_posted()) {
      if (p.name != "StartDialog") continue;
      phones++;
      EXPECT_EQ(p.text("From"), "\"Sales (Ann)\" <sip:201@pbx.example>") << c.name;
      EXPECT_EQ(p.text("AlertInfo"), "ring3") << c.name;
    }
    EXPECT_EQ(phones, c.registrations && !c.busy ? c.registrations : 0) << c.name;
    bool const cells = c.legs.size() > size_t(phones);
    EXPECT_EQ(outbound_standin_record.start_dialogs.size(), cells ? 2u : 0u) << c.name;
    EXPECT_EQ(acd_standin_calls,
              cells ? std::vector<std::string>{"notify_account_watchers(" + s(decimal(agent)) + ")"}
                    : std::vector<std::string>{})
        << c.name;
    if (*c.line) {
      EXPECT_TRUE(has_line(take_log(), std::string("8 ") + c.line)) << c.name;
    }
  }
}

TEST_F(ring_agents, every_chosen_agent_in_account_order_and_an_empty_set) {
  int const second = make_account(a, "42");
  make_registration(second, "sip:42@127.0.0.1:5072", "reg-42");
  int const call = make_queue_call(queue);
  take_posted();
  acd const q(call, 0);
  EXPECT_EQ(acd_ring_agents(q, {}), 0);
  EXPECT_TRUE(take_posted().empty());
  EXPECT_EQ(acd_ring_agents(q, {second, agent}), 2);
  std::vector<std::string> users;
  for (auto const& p : take_posted()) users.push_back(p.text("Username"));
  EXPECT_EQ(users, (std::vector<std::string>{"41", "41", "42"}));
}

}  // namespace
}  // namespace vantrel::testing_acd
