// Call phases on a stepped clock, the `cdri` record, the idle time and the
// CRM notices.

#include "call_control/call_records.h"

#include "call_control/hangup.h"
#include "tests/call_control/call_fixture.h"

namespace vantrel::testing_calls {
namespace {

class records_test : public call_test {
 protected:
  void SetUp() override {
    call_test::SetUp();
    // The CRM client's entry, recorded with the other calls.
    call_clients_hook.install({.crm_login = [](crm_call_fields const& f) {
      std::string line = "crm_login";
      for (str const& a : {f.key, f.username, f.password, f.address, f.number, f.direction,
                           f.duration, f.cmc, str(f.final, 0)})
        line += "|" + s(a);
      call_standin_calls.push_back(line);
    }});
    d = make_domain("pbx.example");
    agent = make_account(d, "202");
    set_ext(agent, "crm_address", "https://crm.example/api");
    set_ext(agent, "crm_username", "agent202");
    set_ext(agent, "crm_password", "s3cret");
    call = make_call(d, "rec-1@h");
    tables::cobjs.set(call, "type", "caller");
    tables::cobjs.set(call, "lang", "de");
    tables::cobjs.set(call, "cmc", "77");
    tables::cobjs.set(call, "tr", "user");
    add_leg(call, "1", "rec-1@h");
  }
  int d = 0, agent = 0, call = 0;
};

TEST_F(records_test, phases_add_up_and_the_end_writes_one_record_with_crm_notices) {
  tables::cobjs.set(call, "ia", decimal(agent));  // an incoming call the agent took
  set_call_phase(call, "dw");
  step_s(3);
  set_call_phase(call, "dr");
  step_s(5);
  set_call_phase(call, "dt");
  EXPECT_EQ(calls("crm_login"),
            (std::vector<std::string>{"crm_login|" + s(decimal(d)) + ":" + s(decimal(agent)) +
                                      "|agent202|s3cret|https://crm.example/api|201|Inbound|0|77|0"}));
  set_call_phase(call, "dt");  // the running phase again: nothing
  step_s(50);
  tables::cobjs.set(call, "hs", "1700000058.0");  // held for the last 10 s
  step_s(10);
  clear_call_standin_calls();
  set_call_phase(call, "");

  EXPECT_EQ(s(tables::cobjs.get(call, "dw")), "3000");
  EXPECT_EQ(s(tables::cobjs.get(call, "dr")), "5000");
  EXPECT_EQ(s(tables::cobjs.get(call, "dt")), "60000");
  EXPECT_EQ(s(tables::cobjs.get(call, "dh")), "10000");
  EXPECT_EQ(s(tables::cobjs.get(call, "hs")), "");
  EXPECT_EQ(s(tables::cobjs.get(call, "st")), "");
  EXPECT_EQ(calls("crm_login"),
            (std::vector<std::string>{"crm_login|" + s(decimal(d)) + ":" + s(decimal(agent)) +
                                      "|agent202|s3cret|https://crm.example/api|201|Inbound|60000|77|1"}));

  ASSERT_EQ(tables::cdri.size(), 1);
  int const row = tables::cdri.first_id();
  std::vector<std::pair<char const*, std::string>> const want = {
      {"cid", "rec-1@h"},
      {"y", "caller"},
      {"u", ""},
      {"e", s(decimal(agent))},
      {"f", "\"Ann\" <sip:201@pbx.example>"},
      {"t", "<sip:202@pbx.example>"},
      {"d", s(decimal(d))},
      {"l", "de"},
      {"s", "1700000068.0"},
      {"di", "3000"},
      {"dr", "5000"},
      {"dt", "60000"},
      {"dh", "10000"},
      {"dl", ""},  // no earlier answered leg of the agent
      {"r", "user"},
      {"ic", ""},
  };
  ASSERT_EQ(tables::cdri.column_count(), 16);
  for (auto const& [column, value] : want) {
    EXPECT_EQ(s(tables::cdri.get(row, column)), value) << column;
  }
  EXPECT_EQ(calls("purge_old_rows"),
            (std::vector<std::string>{"purge_old_rows|7d|1700000068.0|cdri|s|"}));

  // Ending again writes nothing more; a new measurement writes a new record.
  set_call_phase(call, "");
  EXPECT_EQ(tables::cdri.size(), 1);
  set_call_phase(call, "dw");
  step_s(1);
  set_call_phase(call, "");
  EXPECT_EQ(tables::cdri.size(), 2);
}

TEST_F(records_test, each_party_with_a_crm_hears_of_the_call) {
  int const attendant = make_account(d, "800", "attendants");
  int const caller = make_account(d, "201");
  set_ext(caller, "crm_address", "https://crm.example/other");
  std::string const outbound = "crm_login|" + s(decimal(d)) + ":" + s(decimal(caller)) +
                               "|||https://crm.example/other|202|Outbound|0|77|0";
  std::string const inbound = "crm_login|" + s(decimal(d)) + ":" + s(decimal(agent)) +
                              "|agent202|s3cret|https://crm.example/api|201|Inbound|0|77|0";
  struct row {
    int iu, ia, leg_ext;
    std::vector<std::string> notices;
  } const rows[] = {
      // the owner is an attendant: the CRM extension taking it hears
      {attendant, agent, 0, {inbound}},
      // the owner is an extension with a CRM, another one takes it: both
      {caller, agent, 0, {outbound, inbound}},
      // no owner (an internal call): the extension of the primary leg places it
      {0, agent, caller, {outbound, inbound}},
      // one extension on both sides: one notice
      {caller, caller, 0, {"crm_login|" + s(decimal(d)) + ":" + s(decimal(caller)) +
                           "|||https://crm.example/other|202|Outbound|0|77|0"}},
      // neither: nothing
      {0, 0, 0, {}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.iu << " " << r.ia << " " << r.leg_ext);
    clear_call_standin_calls();
    tables::cobjs.set(call, "st", "");
    tables::cobjs.set(call, "iu", r.iu ? decimal(r.iu) : str());
    tables::cobjs.set(call, "ia", r.ia ? decimal(r.ia) : str());
    int const leg = tables::cobjs.get(call, "leg").to_int();
    tables::legs.set(leg, "ext", r.leg_ext ? decimal(r.leg_ext) : str());
    set_call_phase(call, "dt");
    EXPECT_EQ(calls("crm_login"), r.notices);
  }
  // The placing extension is known at the end too, after its leg is gone.
  clear_call_standin_calls();
  set_call_phase(call, "");  // ends the last row's measurement: nothing filed
  EXPECT_TRUE(calls("crm_login").empty());
  tables::cobjs.set(call, "ia", decimal(agent));
  int const leg = tables::cobjs.get(call, "leg").to_int();
  tables::legs.set(leg, "ext", decimal(caller));
  set_call_phase(call, "dt");
  tables::legs.delete_row(leg);
  step_s(4);
  clear_call_standin_calls();
  set_call_phase(call, "");
  std::vector<std::string> const final_notices = calls("crm_login");
  ASSERT_EQ(final_notices.size(), 2u);
  EXPECT_NE(final_notices[0].find("|Outbound|4000|77|1"), std::string::npos) << final_notices[0];
  EXPECT_NE(final_notices[1].find("|Inbound|4000|77|1"), std::string::npos) << final_notices[1];
}

TEST_F(records_test, idle_time_of_the_answering_account) {
  tables::cobjs.set(call, "ia", decimal(agent));
  // The agent's legs: an answered one that ended 100 s before this call's
  // end, then a newer one that was never answered (skipped).
  auto add_cdre = [&](char const* c, char const* e) {
    int const row = tables::cdre.create_row(false);
    tables::cdre.set(row, "u", decimal(agent));
    tables::cdre.set(row, "c", c);
    tables::cdre.set(row, "e", e);
    return row;
  };
  add_cdre("1699999800.0", "1699999900.0");
  add_cdre("", "1699999990.0");

  struct row {
    char const* max_idle;
    char const* dt;
    char const* want;
  } const rows[] = {
      // end 1700000000 + dw 2 s + dr 3 s - 1699999900 = 105 s
      {"", "4000", "105000"},  // empty reads as 43200 s
      {"0", "4000", "105000"},
      {"200", "4000", "105000"},
      {"105", "4000", ""},  // reaches the limit
      {"", "", ""},         // no talk time
  };
  for (auto const& r : rows) {
    tables::cdri.clear();
    tables::domains.set(d, "max_idle", r.max_idle);
    tables::cobjs.set(call, "ss", "1700000000.0");
    tables::cobjs.set(call, "dw", "2000");
    tables::cobjs.set(call, "dr", "3000");
    tables::cobjs.set(call, "dt", r.dt);
    write_call_record(call);
    ASSERT_EQ(tables::cdri.size(), 1);
    EXPECT_EQ(s(tables::cdri.get(tables::cdri.first_id(), "dl")), r.want) << r.max_idle;
  }
  // An agent without an answered leg: empty.
  tables::cdre.clear();
  tables::cdri.clear();
  tables::cobjs.set(call, "dt", "4000");
  write_call_record(call);
  EXPECT_EQ(s(tables::cdri.get(tables::cdri.first_id(), "dl")), "");
}

TEST_F(records_test, calls_that_never_started_a_phase_write_no_record) {
  set_call_phase(call, "");
  EXPECT_EQ(tables::cdri.size(), 0);
  // A queue call moves to its next stage when its measurement ends.
  tables::cobjs.set(call, "type", "acd");
  set_call_phase(call, "dw");
  step_s(1);
  set_call_phase(call, "");
  EXPECT_EQ(calls("acd_next_stage_timer"),
            (std::vector<std::string>{"acd_next_stage_timer|" + s(decimal(call))}));
  // A removed call stores nothing.
  set_call_phase(9999, "dt");
  EXPECT_FALSE(tables::cobjs.has_row(9999));
}

TEST_F(records_test, crm_number_is_the_user_part) {
  std::pair<char const*, char const*> const rows[] = {
      {"\"Ann Lee\" <sip:201@pbx.example>", "201"},
      {"<sip:+4930555@pbx.example;user=phone>", "+4930555"},
      {"sip:202@pbx.example", "202"},
      {"203@pbx.example", "203"},
      {"204", "204"},
      {"", ""},
  };
  for (auto const& [address, want] : rows) {
    EXPECT_EQ(s(crm_number_of_address(address)), want) << address;
  }
}

}  // namespace
}  // namespace vantrel::testing_calls
