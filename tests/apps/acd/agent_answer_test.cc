// The agents' side of a queue call: the answer (with the cell-phone
// confirmation), the usage order, the agent's e-mail, failover of a trunk
// leg, the hang-ups and their reports, and an outbound number's course.
#include "apps/acd/agent_answer.h"

#include <algorithm>
#include <map>

#include "apps/acd/caller_entry.h"
#include "apps/acd/install.h"
#include "apps/acd/waiting_loop.h"
#include "call_control/dispatch.h"
#include "call_control/responses.h"
#include "foundation/email_text.h"
#include "foundation/encoding.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/apps/acd/queue_fixture.h"
#include "tests/fixtures/call_control_recorders.h"

namespace vantrel::testing_acd {
namespace {

// One mail handed to the client, with the values it was rendered from.
struct sent_mail {
  int domain = 0;
  std::string to, body;
  email_headers headers;
  std::map<str, str> values;
  std::string header(char const* name) const {
    for (auto const& h : headers) {
      if (s(h.name) == name) return s(h.value);
    }
    return "-";
  }
};
std::vector<sent_mail>& mails() {
  static std::vector<sent_mail> all;
  return all;
}
std::map<str, str>& last_values() {
  static std::map<str, str> values;
  return values;
}

void record_source(int, std::map<str, str>& values) { values["sender"] = "queue@a.example"; }
// The template text with "{from}" replaced, as the engine would fill it in.
str record_render(str const& text, std::map<str, str>& values, str const& page,
                  email_headers&) {
  last_values() = values;
  last_values()["page"] = page;
  std::string out = s(text);
  for (size_t at = out.find("{from}"); at != std::string::npos; at = out.find("{from}")) {
    out.replace(at, 6, s(values["from"]));
  }
  return str(out);
}
int record_mail(int domain, str const& to, str const& body, email_headers const& headers) {
  mails().push_back({domain, s(to), s(body), headers, last_values()});
  return 1;
}

class agent_answer : public queue_test {
 protected:
  void SetUp() override {
    queue_test::SetUp();
    install_apps_acd_hooks();
    clients_hook.install({.send_email_to_address = record_mail,
                          .set_email_source = record_source,
                          .render_email_template = record_render});
    mails().clear();
    agent1 = make_agent("41");
    agent2 = make_agent("42");
    set_queue(queue, "agents", "41 42");
    set_queue(queue, "all_agents", "41 42");
    set_queue(queue, "algorithm", "list");
    set_queue(queue, "display", "Sales");
    take_posted();
    take_log();
  }
  void TearDown() override {
    clients_hook.reset();
    registrar_acd_hook.reset();
    queue_test::TearDown();
  }

  // A ringing call of the queue with one alerting leg per agent (dialogs
  // dlg(2), dlg(3), ...); `cell` marks the first agent's leg as a cell phone.
  int ringing_call(std::vector<int> const& agents, bool cell = false) {
    int const call = queued(queue, "ringing", 3);
    current = call;
    int n = 2;
    for (int agent : agents) {
      std::string const dialog = dlg(n), sip = "c" + dialog + "@x";
      int const leg = add_leg(call, dialog.c_str(), sip.c_str(), agent);
      tables::legs.set(leg, "state", "alerting");
      if (cell && n == 2) tables::legs.set(leg, "cell_leg", "alerting");
      tables::legs.write_row(leg, false);
      n++;
    }
    return call;
  }
  static dialog_response_input response(std::string const& dialog, int code = 200) {
    dialog_response_input r;
    r.call_id = str(dialog.c_str());
    r.code = code;
    r.explanation = code == 200 ? "OK" : "Busy Here";
    return r;
  }
  static int answer(int call, std::string const& dialog, int internal = 0) {
    acd q(call, 0);
    return acd_on_answer(q, response(dialog), internal);
  }
  static std::string column(int call, char const* name) { return s(tables::cobjs.get(call, name)); }
  static std::string leg_column(std::string const& dialog, char const* name) {
    return s(tables::legs.get(leg_of_dialog(str(dialog.c_str())), name));
  }
  // The dialogs ended since the last call, as "dialog code reason".
  static std::vector<std::string> ended() {
    std::vector<std::string> out;
    for (auto const& c : call_standin_calls) {
      if (c.rfind("SetDialogState|", 0) != 0) continue;
      std::vector<std::string> f;
      for (size_t at = 0;;) {
        size_t const end = c.find('|', at);
        f.push_back(c.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      if (f.size() > 3 && f[2] != "200") out.push_back(f[1] + " " + f[2] + " " + f[3]);
    }
    call_standin_calls.clear();
    return out;
  }
  // The prompts played since the last call, as "dialog files".
  static std::vector<std::string> played() {
    std::vector<std::string> out;
    for (auto const& p : take_posted()) {
      if (p.name == "SetDialogState" && p.text("StateCode") == "200") {
        out.push_back(p.text("CallID") + " " + p.text("PlayFile"));
      }
    }
    return out;
  }
  std::string id(int account) const { return s(decimal(account)); }
  // The dialog of the call's n-th leg.
  std::string dlg(int n) const { return "d" + std::to_string(n) + "-" + std::to_string(current); }
  str d(int n) const { return str(dlg(n).c_str()); }

  int agent1 = 0, agent2 = 0;
  int current = 0;  // the last call of ringing_call
};

TEST_F(agent_answer, usage_keeps_each_agent_once_at_the_end) {
  int const row = tables::users.get(queue, "id").to_int();
  struct {
    char const* before;
    int agent;
    char const* after;
  } const cases[] = {
      {"12 15 12 17", 12, "15 17 12"},
      {"15 17 12", 12, "15 17 12"},  // the same agent again
      {"", 12, "12"},
      {"  15   12 ", 15, "12 15"},
      {"112 21 12", 12, "112 21 12"},  // whole words only
  };
  acd const q(make_queue_call(queue), 0);
  for (auto const& c : cases) {
    set_queue(queue, "usage", c.before);
    acd_record_agent_usage(q, row, c.agent);
    EXPECT_EQ(queue_value(queue, "usage"), c.after) << c.before;
  }
}

TEST_F(agent_answer, answer_connects_the_agent_and_serves_the_next_caller) {
  set_queue(queue, "usage", (id(agent1) + " " + id(agent2)).c_str());
  int const call = ringing_call({agent1, agent2});
  int const book = tables::adrbook.create_row(false);
  tables::adrbook.set(book, "number", "0891234", true);
  tables::cobjs.set(call, "i4", decimal(book), true);
  int const next = queued(queue, "waiting", 1);
  add_leg(next, "n1", "n1@x", ext202);
  tables::cobjs.set(call, "ss", call_time_now().to_str(), true);
  requests().clear();

  EXPECT_EQ(answer(call, dlg(2)), 1);
  EXPECT_EQ(column(call, "is"), "connected");
  EXPECT_EQ(column(call, "i3"), id(agent1));
  EXPECT_EQ(column(call, "ia"), id(agent1));
  EXPECT_EQ(queue_value(queue, "usage"), id(agent2) + " " + id(agent1));
  EXPECT_EQ(s(tables::adrbook.get(book, "agent")), s(get_user_from_header(agent1, str())));
  EXPECT_NE(s(tables::adrbook.get(book, "agent")).find("<sip:41@"), std::string::npos);
  EXPECT_TRUE(has_line(take_log(), "8 ACD: Connected agent 41"));
  EXPECT_EQ(take_reports(), (std::vector<std::string>{"connected|-"}));
  // The next waiting caller left the queue's waiting state for the agents.
  EXPECT_NE(column(next, "is"), "waiting");

  // A second answer once connected is refused and changes nothing.
  EXPECT_EQ(answer(call, dlg(3)), 0);
  EXPECT_TRUE(has_line(take_log(), "3 ACD: Call already connected"));
  EXPECT_EQ(column(call, "i3"), id(agent1));
  EXPECT_EQ(queue_value(queue, "usage"), id(agent2) + " " + id(agent1));
  EXPECT_TRUE(take_reports().empty());
}

TEST_F(agent_answer, connect_type_sets_the_call_state) {
  struct {
    char const* contyp;
    char const* state;
  } const cases[] = {{"pickup", "connected"}, {"ivr", "connected"}, {"always", "connected"},
                     {"", "alerting"}, {"other", "alerting"}};
  for (auto const& c : cases) {
    set_queue(queue, "contyp", c.contyp);
    int const call = ringing_call({agent1});
    tables::cobjs.set(call, "state", "alerting", true);
    EXPECT_EQ(answer(call, dlg(2)), 1);
    EXPECT_EQ(column(call, "state"), c.state) << c.contyp;
  }
}

TEST_F(agent_answer, cell_phone_agent_confirms_with_a_key) {
  set_ext(agent1, "cell_conn", "true");
  struct {
    char const* key;
    char const* state;   // the queue state afterwards
    char const* agent;   // `i3` afterwards: "1" for the agent, "" for none
  } const cases[] = {{"1", "connected", "1"}, {"2", "ringing", ""}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.key);
    int const call = ringing_call({agent1, agent2}, true);
    take_posted();
    call_standin_calls.clear();
    // The cell phone answers: the agent hears the announcement, the caller
    // still waits and the other agent still rings.
    handle_dialog_response(response(dlg(2)));
    EXPECT_EQ(played(), (std::vector<std::string>{dlg(2) + " audio_en/aa_connect_call.wav space50"}));
    EXPECT_EQ(column(call, "is"), "ringing");
    EXPECT_TRUE(ended().empty());
    // Its end plays it again while the agents ring.
    handle_dialog_eof({.call_id = d(2), .file = ""});
    EXPECT_EQ(played(), (std::vector<std::string>{dlg(2) + " audio_en/aa_connect_call.wav space50"}));
    // Two keys at once are no answer.
    take_log();
    acd_event_on_agent_dtmf(call, d(2), "12");
    EXPECT_TRUE(has_line(take_log(), "0 ACD: Received unknown DTMF 12"));
    EXPECT_EQ(leg_column(dlg(2), "cell_leg"), "alerting");

    acd_event_on_agent_dtmf(call, d(2), c.key);
    EXPECT_EQ(leg_column(dlg(2), "cell_leg"), "confirmed");
    EXPECT_EQ(leg_column(dlg(3), "state"), "terminated");
    auto const cut = ended();
    EXPECT_NE(std::find(cut.begin(), cut.end(), dlg(3) + " 1487 Call Completed Elsewhere"), cut.end())
        << (cut.empty() ? "" : cut[0]);
    // The nested answer's state is what the row keeps.
    EXPECT_EQ(column(call, "is"), c.state);
    EXPECT_EQ(column(call, "i3"), *c.agent ? id(agent1) : "");
    EXPECT_EQ(column(call, "ia"), *c.agent ? id(agent1) : "");
    // Later keys are not taken.
    acd_event_on_agent_dtmf(call, d(2), "1");
    EXPECT_EQ(column(call, "is"), c.state);
  }
}

TEST_F(agent_answer, cell_phone_without_confirmation_connects_at_once) {
  int const call = ringing_call({agent1}, true);
  EXPECT_EQ(answer(call, dlg(2)), 1);
  EXPECT_EQ(leg_column(dlg(2), "cell_leg"), "connected");
  EXPECT_EQ(column(call, "is"), "connected");
  // A leg that is gone is not checked: the answer stands.
  int const other = ringing_call({agent1}, true);
  set_ext(agent1, "cell_conn", "true");
  EXPECT_EQ(answer(other, "gone"), 1);
  EXPECT_EQ(column(other, "is"), "connected");
  EXPECT_EQ(column(other, "i3"), "");
}

TEST_F(agent_answer, agent_email_notice) {
  set_ext(agent1, "email_address", "agent41@a.example");
  std::string const long_text(400, 'x');
  struct {
    char const* name;
    char const* ecf;
    std::string ecc;
    bool address;
    char const* type;  // "" for no mail
    std::string subject;
  } const cases[] = {
      {"plain", "true", "Caller {from}", true, "text/plain", "Sales: \"Bob\" <sip:0891234@a.example>"},
      {"html with title", "true",
       "<html><head><title>New Caller</title></head><body>{from}</body></html>", true,
       "text/html;charset=\"utf-8\"", "New Caller"},
      {"html without title", "true", "<html><body>" + long_text + "</body></html>", true,
       "text/html;charset=\"utf-8\"", "Sales: \"Bob\" <sip:0891234@a.example>"},
      {"title without html", "true", "<title>Only</title>" + long_text, true, "text/plain",
       "Sales: \"Bob\" <sip:0891234@a.example>"},
      {"no ecf", "", "Caller {from}", true, "", ""},
      {"no template", "true", "", true, "", ""},
      {"no address", "true", "Caller {from}", false, "", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_queue(queue, "ecf", c.ecf);
    set_queue(queue, "ecc", c.ecc.c_str());
    set_ext(agent1, "email_address", c.address ? "agent41@a.example" : "");
    int const call = ringing_call({agent1});
    tables::cobjs.set(call, "from", "\"Bob\" <sip:0891234@a.example>");
    tables::cobjs.set(call, "cmc", "77", true);
    mails().clear();
    EXPECT_EQ(answer(call, dlg(2)), 1);
    EXPECT_EQ(column(call, "i3"), id(agent1));
    if (!*c.type) {
      EXPECT_TRUE(mails().empty());
      continue;
    }
    ASSERT_EQ(mails().size(), 1u);
    sent_mail const& m = mails()[0];
    EXPECT_EQ(m.domain, a);
    EXPECT_EQ(m.to, "agent41@a.example");
    EXPECT_EQ(m.header("Content-Type"), c.type);
    EXPECT_EQ(m.header("Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(m.header("Subject"), c.subject);
    EXPECT_EQ(s(m.values.at("page")), "email_acd_connect.htm");
    EXPECT_EQ(s(m.values.at("name")), "Sales");
    EXPECT_EQ(s(m.values.at("cmc")), "77");
    EXPECT_EQ(s(m.values.at("sender")), "queue@a.example");
    // Base64 in lines of 72 characters, the last one shorter or equal.
    std::string joined;
    for (size_t at = 0; at < m.body.size();) {
      size_t end = m.body.find("\r\n", at);
      std::string const line = m.body.substr(at, end == std::string::npos ? end : end - at);
      if (end != std::string::npos) {
        EXPECT_EQ(line.size(), 72u);
      }
      EXPECT_LE(line.size(), 72u);
      joined += line;
      at = end == std::string::npos ? m.body.size() : end + 2;
    }
    std::string expected = c.ecc;
    if (auto at = expected.find("{from}"); at != std::string::npos) {
      expected.replace(at, 6, "\"Bob\" <sip:0891234@a.example>");
    }
    EXPECT_EQ(s(base64_decode(str(joined))), expected);
  }
}

TEST_F(agent_answer, failed_trunk_leg_tries_the_next_dial_plan_entry) {
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "domain", decimal(a), true);
  int const trunk2 = make_trunk(a, "backup");
  int const entries[][2] = {{10, trunk}, {20, trunk2}};
  for (auto const& e : entries) {
    int const entry = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entry, "id", decimal(plan));
    tables::dial_plan_entry.set(entry, "preference", decimal(e[0]));
    tables::dial_plan_entry.set(entry, "trunk", decimal(e[1]));
    tables::dial_plan_entry.set(entry, "pattern", "0*");
    tables::dial_plan_entry.set(entry, "replacement", "+49*", true);
  }
  tables::domains.set(a, "default_dialplan", decimal(plan), true);
  struct {
    char const* failover;
    bool with_trunk;
    bool cell;
    bool retried;
  } const cases[] = {
      {"always", true, true, true},
      {"always", true, false, true},
      {"never", true, true, false},
      {"always", false, true, false},  // a registration's leg is not retried
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.failover) + (c.with_trunk ? " trunk" : " phone"));
    tables::trunks.set(trunk, "failover", c.failover, true);
    int const call = ringing_call({agent1}, c.cell);
    tables::cobjs.set(call, "dialplan", decimal(plan), true);
    int const failed = leg_of_dialog(d(2));
    tables::legs.set(failed, "trunk", c.with_trunk ? decimal(trunk) : str("0"));
    tables::legs.set(failed, "number", "0170111");
    tables::legs.set(failed, "prio", "10");
    tables::legs.set(failed, "party", "p7", true);
    acd_standin_calls.clear();
    {
      acd q(call, 0);
      acd_on_failure(q, 503, response(dlg(2), 503));
    }
    std::vector<int> added;
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      if (leg != failed && leg != primary_leg(call)) added.push_back(leg);
    }
    EXPECT_EQ(column(call, "is"), "ringing");
    if (!c.retried) {
      EXPECT_TRUE(added.empty());
      continue;
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(s(tables::legs.get(added[0], "trunk")), id(trunk2));
    EXPECT_EQ(s(tables::legs.get(added[0], "ext")), id(agent1));
    EXPECT_EQ(s(tables::legs.get(added[0], "party")), "p7");
    EXPECT_EQ(s(tables::legs.get(added[0], "cell_leg")).empty(), !c.cell);
    auto const told = take_standin_calls();
    EXPECT_NE(std::find(told.begin(), told.end(), "notify_account_watchers(" + id(agent1) + ")"),
              told.end());
  }
}

TEST_F(agent_answer, hangups_end_the_call_with_their_reason) {
  struct {
    char const* state;
    bool by_caller;
    char const* tr;      // stored reason
    char const* report;  // "" for none
  } const cases[] = {
      {"waiting", true, "hw", "terminated|hw"},  {"init", true, "hw", "terminated|hw"},
      {"next", true, "hw", "terminated|hw"},     {"ringing", true, "hr", "terminated|hr"},
      {"connected", true, "", "terminated|normal"},
      {"connected", false, "", "terminated|normal"},  // the agent hangs up
      {"ringing", false, "", ""},                     // one agent's leg ends
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.by_caller ? " caller" : " agent"));
    int const call = ringing_call({agent1, agent2});
    tables::cobjs.set(call, "is", c.state, true);
    call_standin_calls.clear();
    requests().clear();
    int const primary = primary_leg(call);
    acd_event_on_hangup(call, c.by_caller ? primary : leg_of_dialog(d(2)), primary);
    EXPECT_EQ(column(call, "tr"), c.tr);
    if (!*c.report) {
      EXPECT_TRUE(take_reports().empty());
      EXPECT_TRUE(ended().empty());
      continue;
    }
    EXPECT_EQ(take_reports(), (std::vector<std::string>{c.report}));
    auto lines = ended();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"d1 486 Busy Here", dlg(2) + " 486 Busy Here",
                                               dlg(3) + " 486 Busy Here"}));
  }
}

TEST_F(agent_answer, reports_of_a_call_course) {
  // Waiting, answered, ended by the caller.
  int const call = make_queue_call(queue);
  tables::cobjs.set(call, "ss", call_time_now().to_str(), true);
  {
    acd q(call, 0);
    acd_enter_queue(q);
  }
  int const leg = add_leg(call, "d2", "c2@x", agent1);
  tables::legs.set(leg, "state", "alerting", true);
  tables::cobjs.set(call, "is", "ringing", true);
  handle_dialog_response(response("d2"));
  acd_event_on_hangup(call, primary_leg(call), primary_leg(call));
  EXPECT_EQ(take_reports(),
            (std::vector<std::string>{"waiting|-", "connected|-", "terminated|normal"}));
  // Waiting, then the caller leaves.
  int const other = make_queue_call(queue);
  {
    acd q(other, 0);
    acd_enter_queue(q);
  }
  acd_event_on_hangup(other, primary_leg(other), primary_leg(other));
  EXPECT_EQ(take_reports(), (std::vector<std::string>{"waiting|-", "terminated|hw"}));
}

TEST_F(agent_answer, outbound_number_answered_failed_and_hung_up) {
  declare_outbounds_table();
  tables::outbounds.clear();
  struct {
    int code;
    char const* status;
  } const cases[] = {{200, "Ok"}, {486, "Error"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.code);
    int const row = tables::outbounds.create_row(false);
    tables::outbounds.set(row, "user", decimal(queue));
    tables::outbounds.set(row, "number", "0170111", true);
    int const call = ringing_call({0});
    tables::cobjs.set(call, "is", "obs");
    tables::cobjs.set(call, "i5", decimal(row), true);
    step_s(1);
    {
      acd q(call, 0);
      if (c.code == 200) {
        EXPECT_EQ(acd_on_answer(q, response(dlg(2)), 0), 1);
      } else {
        acd_on_failure(q, c.code, response(dlg(2), c.code));
      }
    }
    EXPECT_EQ(column(call, "is"), "obc");
    EXPECT_EQ(s(tables::outbounds.get(row, "status")), c.status);
    EXPECT_EQ(s(tables::outbounds.get(row, "time")), s(call_time_now().to_str()));
  }
  // The called party hangs up: the agent hears the prompt ("obp"), whose
  // end brings back "obc" for the next "#".
  int const call = ringing_call({0});
  tables::cobjs.set(call, "is", "obc", true);
  take_posted();
  acd_event_on_hangup(call, leg_of_dialog(d(2)), primary_leg(call));
  EXPECT_EQ(column(call, "is"), "obp");
  EXPECT_EQ(played(), (std::vector<std::string>{"d1 audio_en/pb_call_next.wav"}));
  acd_event_on_eof(call);
  EXPECT_EQ(column(call, "is"), "obc");
}

TEST_F(agent_answer, events_of_legs_that_are_gone_are_ignored) {
  int const call = ringing_call({agent1}, true);
  set_ext(agent1, "cell_conn", "true");
  take_posted();
  call_standin_calls.clear();
  acd_event_on_agent_dtmf(call, "gone", "1");
  handle_dialog_eof({.call_id = "gone", .file = ""});
  {
    acd q(call, 0);
    acd_on_failure(q, 503, response("gone", 503));
    acd_on_agent_leg_eof(q, "gone");
  }
  EXPECT_TRUE(take_posted().empty());
  EXPECT_TRUE(ended().empty());
  EXPECT_EQ(column(call, "is"), "ringing");
  // The announcement is not repeated once the call has moved on.
  tables::cobjs.set(call, "is", "connected", true);
  acd_event_on_agent_leg_eof(call, {.call_id = d(2), .file = ""});
  EXPECT_TRUE(take_posted().empty());
}

}  // namespace
}  // namespace vantrel::testing_acd
