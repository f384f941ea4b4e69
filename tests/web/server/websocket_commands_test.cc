// The websocket commands on a loopback websocket connection, with call
// control's stand-ins recording and the engine's requests taken from the
// queue: who may do what to which call, and what reaches the wire.
#include "web/server/websocket_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/voicemail/install.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "tests/fixtures/call_control_recorders.h"
#include "tests/fixtures/features_recorders.h"
#include "tests/fixtures/group_recorders.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"
#include "web/server/websocket.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

std::vector<crm_call_note>& crm_notes() {
  static std::vector<crm_call_note> notes;
  return notes;
}

// Two domains; 100, 101 and 102 in the first. Call 1: 100 calls 101; call
// 2: 102 with 101; call 3: 100 with 102. Each leg's dialog id is "d" and
// its row, its Call-ID "c" and its row.
class commands : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_soap_queues();
    clear_call_standin_calls();
    testing_call_control::install_call_control_recorders();
    testing_features::install_clear_web_call_recorder();
    testing_group::install_call_group_recorders();
    crm_notes().clear();
    install_apps_voicemail_hooks();
    web_clients_hook.install({.crm_login = [](crm_call_note const& n) { crm_notes().push_back(n); }});
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    u100 = testing_rows::make_account(a, "100");
    u101 = testing_rows::make_account(a, "101");
    u102 = testing_rows::make_account(a, "102");
    testing_rows::set_ext(u100, "crm_username", "crm-user");
    call1 = make_call({u100, u101});
    call2 = make_call({u102, u101});
    call3 = make_call({u100, u102});
    testing_config::start_log_capture();
  }
  void TearDown() override {
    call_voicemail_hook.reset();
    web_clients_hook.reset();
    clear_soap_queues();
  }

  int make_call(std::vector<int> const& parties) {
    int const call = tables::cobjs.create_row(false);
    tables::cobjs.set(call, "domain", decimal(a));
    tables::cobjs.set(call, "from", "<sip:100@a.example>");
    tables::cobjs.set(call, "dt", "20240101120000");
    for (int party : parties) {
      int const leg = tables::legs.create_row(false);
      tables::legs.set(leg, "ref", decimal(call));
      tables::legs.set(leg, "ext", decimal(party));
      tables::legs.set(leg, "id", str("d") + decimal(leg));
      tables::legs.set(leg, "cid", str("c") + decimal(leg));
      tables::legs.set(leg, "state", "connected");
      if (tables::cobjs.get(call, "leg").empty()) tables::cobjs.set(call, "leg", decimal(leg));
    }
    return call;
  }

  // A session of the type for the account (0: none) in the domain.
  str make_session(int type, int account, int domain) {
    str const id = new_session_id();
    session& s = sessions[id];
    s.type = static_cast<session::session_t>(type);
    if (account) s.variables[str("id")] = decimal(account);
    if (domain) s.variables[str("domain")] = decimal(domain);
    return id;
  }

  // Everything the engine was asked, in order, one text per line.
  static std::string engine_requests() {
    std::string out;
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) out += s(t) + "\n";
    return out;
  }
  static std::string recorded() {
    std::string out;
    for (auto const& c : call_standin_calls) out += c + "\n";
    clear_call_standin_calls();
    return out;
  }

  testing_web::web_env env;
  int a = 0, b = 0, u100 = 0, u101 = 0, u102 = 0, call1 = 0, call2 = 0, call3 = 0;
};

TEST_F(commands, rights_and_effects) {
  str const user100 = make_session(session::user, u100, a);
  str const user102 = make_session(session::user, u102, a);
  str const domain_a = make_session(session::domain, 0, a);
  str const domain_b = make_session(session::domain, 0, b);
  str const admin = make_session(session::administrator, 0, 0);
  std::string const c1 = std::to_string(call1), c2 = std::to_string(call2), c3 = std::to_string(call3);
  std::string const state_document = "state document";
  struct {
    char const* what;
    str session;
    std::string command;
    std::string frame;     // the text frame the client receives; "" none
    std::string request;   // part of the engine's requests; "" none at all
    std::string record;    // part of the stand-ins' records; "" none at all
  } const rows[] = {
      {"get-users without a session", str(), "{\"action\":\"get-users\"}", "", "", ""},
      {"get-users of a user", user100, "{\"action\":\"get-users\"}", state_document, "", ""},
      {"get-users of a domain administrator", domain_a, "{\"action\":\"get-users\"}",
       state_document, "", ""},
      {"get-calls of a user", user100, "{\"action\":\"get-calls\"}", "", "",
       "websocket_push_call_state|" + std::to_string(a)},
      {"get-calls without a session", str(), "{\"action\":\"get-calls\"}", "", "", ""},
      {"hold-call by the owner", user100, "{\"action\":\"hold-call\",\"id\":\"" + c1 + "\"}", "",
       "SendNotifyTalk", ""},
      {"hold-call with a number as id", user100, "{\"action\":\"hold-call\",\"id\":" + c1 + "}", "",
       "", ""},
      {"hold-call of another user's call", user102, "{\"action\":\"hold-call\",\"id\":\"" + c1 + "\"}",
       "", "", ""},
      {"hold-call of a domain administrator", domain_a,
       "{\"action\":\"hold-call\",\"id\":\"" + c1 + "\"}", "", "", ""},
      {"clear-call by a party", user100, "{\"action\":\"clear-call\",\"id\":\"" + c3 + "\"}", "",
       "", "clear_web_call|" + c3},
      {"clear-call of another user's call", user102, "{\"action\":\"clear-call\",\"id\":\"" + c1 + "\"}",
       "", "", ""},
      {"clear-call by an administrator of another domain", domain_b,
       "{\"action\":\"clear-call\",\"id\":\"" + c1 + "\"}", "", "", ""},
      {"clear-call by the domain's administrator", domain_a,
       "{\"action\":\"clear-call\",\"id\":\"" + c1 + "\"}", "", "", "clear_web_call|" + c1},
      {"clear-call by the system administrator", admin,
       "{\"action\":\"clear-call\",\"id\":\"" + c2 + "\"}", "", "", "clear_web_call|" + c2},
      {"clear-call without a session", str(), "{\"action\":\"clear-call\",\"id\":\"" + c2 + "\"}", "",
       "", ""},
      {"att-transfer onto another user's call", user100,
       "{\"action\":\"att-transfer\",\"id\":\"" + c1 + "\",\"id2\":\"" + c2 +
           "\",\"to\":\"101\",\"from\":\"100\"}",
       "", "", ""},
      {"rec-call with neither on nor off", user100,
       "{\"action\":\"rec-call\",\"id\":\"" + c1 + "\",\"startstop\":\"x\"}", "", "", ""},
      {"rec-call of another user's call", user102,
       "{\"action\":\"rec-call\",\"id\":\"" + c1 + "\",\"startstop\":\"on\"}", "", "", ""},
      {"rec-call on", user100, "{\"action\":\"rec-call\",\"id\":\"" + c1 + "\",\"startstop\":\"on\"}",
       "", "<RecordFile>recordings/msg", "websocket_push_call_state"},
      {"make-call", user100, "{\"action\":\"make-call\",\"to\":\"200\"}", "", "",
       "start_c2d2_call|" + std::to_string(u100) + "|100|200"},
      {"make-call without a session", str(), "{\"action\":\"make-call\",\"to\":\"200\"}", "", "", ""},
      {"blind-transfer of another user's call", user102,
       "{\"action\":\"blind-transfer\",\"id\":\"" + c1 + "\",\"to\":\"200\"}", "", "", ""},
      {"sdp-packet without a session", str(), "{\"action\":\"sdp-packet\",\"to\":\"101\",\"sdp\":{\"sdp\":\"v=0\"}}",
       "", "", ""},
      {"bye-response without a session", str(), "{\"action\":\"bye-response\"}", "", "", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    testing_web::web_peer peer;
    peer.connection().kind = 4;
    peer.connection().session_id = r.session;
    process_websocket_command(peer.connection(), str(r.command));
    std::string const got = peer.exchange("", r.frame.empty() ? 100 : 1500);
    if (r.frame.empty()) {
      EXPECT_EQ(got, "");
    } else if (r.frame == state_document) {
      // Voice mail's state document of the session's account: a user's
      // lists the accounts of its domain, a domain administrator's none.
      EXPECT_EQ(got.rfind("\x81", 0), 0u) << got;
      EXPECT_NE(got.find("\"action\": \"domain-state\""), std::string::npos) << got;
      EXPECT_EQ(got.find("\"account\":\"101\"") != std::string::npos, r.session == user100) << got;
    } else {
      EXPECT_EQ(got, "\x81" + std::string(1, static_cast<char>(r.frame.size())) + r.frame);
    }
    std::string const requests = engine_requests();
    if (r.request.empty()) {
      EXPECT_EQ(requests, "");
    } else {
      EXPECT_NE(requests.find(r.request), std::string::npos) << requests;
    }
    std::string const records = recorded();
    if (r.record.empty()) {
      EXPECT_EQ(records, "");
    } else {
      EXPECT_NE(records.find(r.record), std::string::npos) << records;
    }
  }
}

TEST_F(commands, watch_and_domain_follow_the_session) {
  testing_web::web_peer peer;
  peer.connection().kind = 4;
  peer.connection().session_id = make_session(session::user, u100, a);
  process_websocket_command(peer.connection(), str("{\"action\":\"get-users\"}"));
  EXPECT_EQ(s(peer.connection().websocket_watch), "accounts");
  EXPECT_EQ(peer.connection().domain, a);
  process_websocket_command(peer.connection(), str("{\"action\":\"get-calls\"}"));
  EXPECT_EQ(s(peer.connection().websocket_watch), "calls");
  // Without a session nothing changes.
  peer.connection().session_id = str("gone");
  process_websocket_command(peer.connection(), str("{\"action\":\"get-users\"}"));
  EXPECT_EQ(s(peer.connection().websocket_watch), "calls");
}

TEST_F(commands, hold_toggles_by_the_leg_state) {
  testing_web::web_peer peer;
  peer.connection().session_id = make_session(session::user, u100, a);
  std::string const command = "{\"action\":\"hold-call\",\"id\":\"" + std::to_string(call1) + "\"}";
  process_websocket_command(peer.connection(), str(command));
  tables::legs.set(tables::cobjs.get(call1, "leg").to_int(), "state", "holding");
  process_websocket_command(peer.connection(), str(command));
  std::string const requests = engine_requests();
  size_t const hold = requests.find("<Event>hold</Event>");
  size_t const talk = requests.find("<Event>talk</Event>");
  ASSERT_NE(hold, std::string::npos) << requests;
  ASSERT_NE(talk, std::string::npos) << requests;
  EXPECT_LT(hold, talk);
}

TEST_F(commands, unknown_and_null_messages) {
  testing_web::web_peer peer;
  peer.connection().session_id = make_session(session::user, u100, a);
  struct {
    char const* text;
    char const* logged;  // nullptr: no "Received unknown action" line
  } const rows[] = {
      {"{\"action\":\"Get-Users\"}", "Received unknown action Get-Users"},
      {"{\"action\":\"x\",\"candidate\":null}", nullptr},
      {"{\"action\":\"x\",\"candidate\":null }", "Received unknown action x"},
      {"not json", "Received unknown action "},
      {"{\"action\":5}", "Received unknown action "},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    process_websocket_command(peer.connection(), str(r.text));
    bool const any = testing_config::logged("Received unknown action");
    if (r.logged) {
      EXPECT_TRUE(testing_config::logged(r.logged)) << r.text;
    } else {
      EXPECT_FALSE(any) << r.text;
    }
  }
  EXPECT_EQ(engine_requests(), "");
}

TEST_F(commands, attended_transfer_of_own_calls_and_crm) {
  testing_web::web_peer peer;
  peer.connection().session_id = make_session(session::user, u100, a);
  // Both calls the user's own: the REFER is handled (the other party of
  // call 1 is joined with the far party of call 3).
  process_websocket_command(
      peer.connection(),
      str("{\"action\":\"att-transfer\",\"id\":\"" + std::to_string(call1) + "\",\"id2\":\"" +
          std::to_string(call3) + "\",\"to\":\"102\",\"from\":\"100\"}"));
  std::string const effects = engine_requests() + recorded();
  EXPECT_FALSE(effects.empty());

  process_websocket_command(peer.connection(),
                            str("{\"action\":\"add-to-crm\",\"id\":\"" + std::to_string(call2) +
                                "\",\"sub\":\"s\",\"des\":\"d\"}"));
  EXPECT_TRUE(crm_notes().empty());  // not the user's call
  process_websocket_command(peer.connection(),
                            str("{\"action\":\"add-to-crm\",\"id\":\"" + std::to_string(call1) +
                                "\",\"sub\":\"s\",\"des\":\"d\"}"));
  ASSERT_EQ(crm_notes().size(), 1u);
  crm_call_note const& n = crm_notes()[0];
  EXPECT_EQ(s(n.key), std::to_string(a) + ":" + std::to_string(u100));
  EXPECT_EQ(s(n.username), "crm-user");
  EXPECT_EQ(s(n.subject), "s");
  EXPECT_EQ(s(n.description), "d");
  EXPECT_EQ(s(n.start), "20240101120000");
}

TEST(web_server_websocket_commands, user_address) {
  struct {
    char const* header;
    char const* address;
  } const rows[] = {
      {"\"Ann\" <sip:201@pbx.example>", "201@pbx.example"},
      {"<sips:201@pbx.example;transport=tls>", "201@pbx.example;transport=tls"},
      {"201@pbx.example", "201@pbx.example"},
      {"", ""},
  };
  for (auto const& r : rows) EXPECT_EQ(s(websocket_user_address(str(r.header))), r.address) << r.header;
}

}  // namespace
}  // namespace vantrel
