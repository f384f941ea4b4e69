// CSTA events on loopback connections: the documents that each leg state
// of a monitored extension produces, in order, for one and for two
// sessions (one of them the listener application); monitors whose session
// ended or whose connection is gone; party texts with characters to
// escape; and the events of settings and registrations, through the hooks
// that call control, the settings writer and registration handling call.
#include "cti/csta_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/accounts/account_settings.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "cti/csta_monitors.h"
#include "cti/csta_names.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/cti/csta_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace events_test {

using namespace testing_csta;
using testing_rows::decimal;

// The event documents the peer received, each checked for the invoke id
// of unsolicited messages.
std::vector<std::string> received(testing_web::web_peer& peer, int wait_ms = 300) {
  std::vector<std::string> out;
  for (auto const& f : split_frames(peer.exchange("", wait_ms))) {
    EXPECT_EQ(f.substr(4, 4), "9999");
    out.push_back(f.substr(8));
  }
  return out;
}

// Expected documents.
std::string event(std::string const& name, int monitor, std::string const& children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><" + name + " xmlns=\"" + ed4 +
         "\"><monitorCrossRefID>" + std::to_string(monitor) + "</monitorCrossRefID>" + children +
         "</" + name + ">";
}
std::string device(std::string const& name, std::string const& value) {
  return "<" + name + "><deviceIdentifier>" + value + "</deviceIdentifier></" + name + ">";
}
std::string connection(std::string const& name, std::string const& call_id) {
  return "<" + name + "><callID>" + call_id + "</callID><deviceID>100@localhost</deviceID></" +
         name + ">";
}
std::string leaf(std::string const& name, std::string const& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// The documents of each kind for monitor m, with 100@localhost calling
// 101@localhost on call "c1@h".
struct documents {
  int m;
  std::string delivered(std::string const& local) const {
    return event("DeliveredEvent", m,
                 connection("connection", "c1@h") + device("alertingDevice", "101@localhost") +
                     device("callingDevice", "100@localhost") +
                     device("calledDevice", "101@localhost") +
                     "<lastRedirectionDevice><notKnown/></lastRedirectionDevice>" +
                     leaf("localConnectionInfo", local) + leaf("cause", "normal"));
  }
  std::string initiated() const {
    return event("ServiceInitiatedEvent", m,
                 connection("initiatedConnection", "c1@h") +
                     device("initiatingDevice", "100@localhost") +
                     leaf("localConnectionInfo", "initiated") + leaf("cause", "normal"));
  }
  std::string originated() const {
    return event("OriginatedEvent", m,
                 connection("originatedConnection", "c1@h") +
                     device("callingDevice", "100@localhost") +
                     device("calledDevice", "101@localhost") +
                     leaf("localConnectionInfo", "connected") + leaf("cause", "normal"));
  }
  // answering and called are the same party; calling the other one.
  std::string established(std::string const& near, std::string const& far,
                          std::string const& listener = "") const {
    return event("EstablishedEvent", m,
                 connection("establishedConnection", "c1@h") + device("answeringDevice", near) +
                     device("callingDevice", far) + device("calledDevice", near) +
                     "<lastRedirectionDevice><notKnown/></lastRedirectionDevice>" +
                     leaf("localConnectionInfo", "connected") + leaf("cause", "normal") + listener);
  }
  std::string cleared() const {
    return event("ConnectionClearedEvent", m,
                 connection("droppedConnection", "c1@h") +
                     device("releasingDevice", "100@localhost") +
                     leaf("localConnectionInfo", "null") + leaf("cause", "normalClearing"));
  }
  std::string diverted() const {
    return event("DivertedEvent", m,
                 connection("connection", "c1@h") + device("divertingDevice", "100@localhost") +
                     device("newDestination", "102@localhost") +
                     "<lastRedirectionDevice><numberDialed/></lastRedirectionDevice>" +
                     leaf("localConnectionInfo", "null") + leaf("cause", "redirected"));
  }
  std::string held() const {
    return event("HeldEvent", m,
                 connection("heldConnection", "c1@h") + device("holdingDevice", "100@localhost") +
                     leaf("cause", "consultation"));
  }
};

// 100's leg in a call object of type "ext" with client matter code 77.
struct call_rows {
  int object = 0, leg = 0;
  call_rows(int ext) {
    object = tables::cobjs.create_row(false);
    tables::cobjs.set(object, "type", "ext");
    tables::cobjs.set(object, "cmc", "77");
    leg = tables::legs.create_row(false);
    tables::legs.set(leg, "ext", decimal(ext));
    tables::legs.set(leg, "from", "\"Ann\" <sip:100@localhost>;tag=a1");
    tables::legs.set(leg, "to", "<sip:101@localhost>");
    tables::legs.set(leg, "cid", "c1@h");
    tables::legs.set(leg, "ref", decimal(object));
    tables::legs.set(leg, "redirect", "102@localhost");
  }
  ~call_rows() {
    tables::legs.delete_row(leg);
    tables::cobjs.delete_row(object);
  }
};

TEST(cti_csta_events, leg_states_to_one_monitor) {
  csta_env e;
  testing_web::web_peer peer;
  request r = e.login_on(peer.id, "100", "pw100", "console", {"100@localhost"});
  ASSERT_FALSE(r.session_id.empty());
  documents const d{csta_first_monitor_of_device(str("100@localhost"))};
  ASSERT_GT(d.m, 0);
  call_rows const call(e.e100);
  struct row {
    char const* name;
    char const* column;  // the leg's `state`
    char const* state;   // given to csta_call_event
    char const* reason;
    char const* inbound;
    std::vector<std::string> frames;
  } const rows[] = {
      {"alerting", "", "alerting", "normal", "true", {d.delivered("alerting")}},
      {"ringback from the column",
       "ringback",
       "",
       "normal",
       "false",
       {d.initiated(), d.originated(), d.delivered("connected")}},
      {"answered inbound",
       "",
       "connected",
       "normal",
       "true",
       {d.established("101@localhost", "100@localhost")}},
      {"answered outbound",
       "",
       "connected",
       "normal",
       "false",
       {d.established("100@localhost", "101@localhost")}},
      {"ended", "", "terminated", "normal", "false", {d.cleared()}},
      {"ended idle", "", "idle", "normal", "false", {d.cleared()}},
      {"redirected", "", "terminated", "redirected", "true", {d.diverted()}},
      {"holding", "", "holding", "normal", "false", {d.held()}},
      {"on hold", "onhold", "", "normal", "false", {d.held()}},
      {"a state without events", "", "early", "normal", "false", {}},
  };
  for (auto const& row : rows) {
    tables::legs.set(call.leg, "state", row.column);
    tables::legs.set(call.leg, "inbound", row.inbound);
    csta_call_event(call.leg, str(), str(row.state), str(row.reason));
    EXPECT_EQ(received(peer, row.frames.empty() ? 200 : 1000), row.frames) << row.name;
  }
  // Call control reaches it through its hook; a leg without an extension
  // and an unmonitored extension send nothing.
  call_hook(call_cti_hook, &call_cti_hooks::csta_call_event, call.leg, str(), str("alerting"),
            str("normal"));
  EXPECT_EQ(received(peer), std::vector<std::string>{d.delivered("alerting")});
  for (char const* ext : {"", "0", "-3"}) {
    tables::legs.set(call.leg, "ext", ext);
    csta_call_event(call.leg, str(), str("alerting"), str("normal"));
  }
  tables::legs.set(call.leg, "ext", decimal(e.e101));
  csta_call_event(call.leg, str(), str("alerting"), str("normal"));
  EXPECT_EQ(received(peer, 200), std::vector<std::string>{});
}

// Two sessions on one connection monitor 100: the console and the listener
// application. Each event goes once per monitor, in ascending order of
// monitor id; only the listener gets the call object's private elements.
TEST(cti_csta_events, two_sessions_and_the_listener) {
  csta_env e;
  testing_web::web_peer peer;
  request console = e.login_on(peer.id, "100", "pw100", "console", {"100@localhost"});
  request listener =
      e.login_on(peer.id, "101", "pw101", csta::listener_application, {"100@localhost"});
  ASSERT_FALSE(console.session_id.empty());
  ASSERT_FALSE(listener.session_id.empty());
  std::set<int> const ids = csta_monitors_of_device(str("100@localhost"));
  ASSERT_EQ(ids.size(), 2u);
  documents const first{*ids.begin()}, second{*ids.rbegin()};
  EXPECT_EQ(text(csta_session_of_monitor(first.m)), text(console.session_id));
  call_rows const call(e.e100);
  tables::legs.set(call.leg, "inbound", "true");
  csta_call_event(call.leg, str(), str("connected"), str("normal"));
  EXPECT_EQ(
      received(peer, 1000),
      (std::vector<std::string>{
          first.established("101@localhost", "100@localhost"),
          second.established("101@localhost", "100@localhost",
                             "<inbound>true</inbound><callType>ext</callType><CMC>77</CMC>")}));
  csta_call_event(call.leg, str(), str("ringback"), str("normal"));
  EXPECT_EQ(received(peer, 1000),
            (std::vector<std::string>{first.initiated(), second.initiated(), first.originated(),
                                      second.originated(), first.delivered("connected"),
                                      second.delivered("connected")}));

  // The console's session ends without its monitor row: its events are
  // dropped with a log line (no line for EstablishedEvent); the listener
  // still gets its own.
  testing_config::start_log_capture();
  sessions.erase(console.session_id);
  csta_call_event(call.leg, str(), str("alerting"), str("normal"));
  EXPECT_EQ(received(peer, 1000), std::vector<std::string>{second.delivered("alerting")});
  EXPECT_TRUE(testing_config::logged("CSTA: No session for id "));
  EXPECT_FALSE(testing_config::logged(text(console.session_id)));  // shown by its tag only
  testing_config::start_log_capture();
  csta_call_event(call.leg, str(), str("connected"), str("normal"));
  EXPECT_EQ(received(peer, 1000).size(), 1u);
  EXPECT_FALSE(testing_config::logged("CSTA: No session for id "));
  // A monitor id without a row.
  csta_send_event(987654, str("<x/>"));
  EXPECT_TRUE(
      testing_config::logged("CSTA: Could not find session id for monitor id 987654 to send <x/>"));
  csta_remove_session_monitors(console.session_id);

  // The listener's connection is gone (or it never had one): nothing is
  // sent, nothing logged, session and monitor stay.
  for (char const* socket : {"99999", "0", ""}) {
    testing_config::start_log_capture();
    sessions[listener.session_id].variables[str("tcp_socket")] = socket;
    csta_call_event(call.leg, str(), str("alerting"), str("normal"));
    EXPECT_EQ(received(peer, 200), std::vector<std::string>{}) << socket;
    EXPECT_FALSE(testing_config::logged("to send")) << socket;
    EXPECT_EQ(text(csta_session_of_monitor(second.m)), text(listener.session_id));
  }
}

// A party whose host holds characters that need escaping is written
// escaped; a number of a host that names no domain stays without host.
TEST(cti_csta_events, party_texts) {
  csta_env e;
  testing_web::web_peer peer;
  request r = e.login_on(peer.id, "100", "pw100", "console", {"100@localhost"});
  int const m = csta_first_monitor_of_device(str("100@localhost"));
  call_rows const call(e.e100);
  tables::legs.set(call.leg, "from", "<sip:100@b.example>");
  tables::legs.set(call.leg, "to", "<sip:7&8<9@x&y>");
  csta_call_event(call.leg, str(), str("alerting"), str("normal"));
  std::vector<std::string> const got = received(peer, 1000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(between(got[0], "callingDevice"), "<deviceIdentifier>100@b.example</deviceIdentifier>");
  EXPECT_EQ(between(got[0], "calledDevice"),
            "<deviceIdentifier>7&amp;8&lt;9@x&amp;y</deviceIdentifier>");
  testing_config::temp_workdir dir;
  EXPECT_EQ(xmllint(got[0], dir.path), "");
  EXPECT_EQ(m > 0, true);
  EXPECT_EQ(text(csta_party_text(str("\"A\" <sip:100@LocalHost;user=phone>;tag=1"))),
            "100@localhost");
  EXPECT_EQ(text(csta_party_text(str("<sip:555@carrier.example>"))), "555@carrier.example");
  // Without a default domain a foreign host names none: the number alone.
  tables::domain_alias.delete_rows(str("name"), str("localhost"));
  EXPECT_EQ(text(csta_party_text(str("<sip:555@carrier.example>"))), "555");
  EXPECT_EQ(text(csta_party_text(str("<sip:200@b.example>"))), "200@b.example");
}

TEST(cti_csta_events, settings_and_registrations) {
  csta_env e;
  testing_web::web_peer peer;
  request r = e.login_on(peer.id, "100", "pw100", "console", {"100@localhost"});
  int const m = csta_first_monitor_of_device(str("100@localhost"));
  auto const forwarding = [m](std::string const& type, std::string const& status,
                              std::string const& to, std::string const& rings = "") {
    return event("ForwardingEvent", m,
                 device("device", "100@localhost") + leaf("forwardingType", type) +
                     leaf("forwardStatus", status) + leaf("forwardTo", to) +
                     (rings.empty() ? "" : leaf("ringCount", rings)));
  };
  struct row {
    char const* name;
    char const* value;
    char const* cfn;  // the stored columns the event reads
    char const* cfn_timeout;
    std::vector<std::string> frames;
  } const rows[] = {
      {"dnd",
       "true",
       "",
       "",
       {event("DoNotDisturbEvent", m,
              "<device>100@localhost</device><doNotDisturbOn>true</doNotDisturbOn>")}},
      {"dnd",
       "maybe",
       "",
       "",
       {event("DoNotDisturbEvent", m,
              "<device>100@localhost</device><doNotDisturbOn>maybe"
              "</doNotDisturbOn>")}},
      {"cfa", "", "", "", {forwarding("forwardImmediate", "false", "")}},
      {"cfa", "0049301234", "", "", {forwarding("forwardImmediate", "true", "0049301234")}},
      {"cfb", "200", "", "", {forwarding("forwardBusy", "true", "200")}},
      {"cfn", "300", "300", "20", {forwarding("forwardNoAns", "true", "300", "4")}},
      {"cfn", "", "", "", {forwarding("forwardNoAns", "false", "", "1")}},
      {"cfn_timeout", "30", "", "30", {}},
      {"cfn_timeout", "30", "301", "30", {forwarding("forwardNoAns", "true", "301", "6")}},
      {"REGISTER",
       "true",
       "",
       "",
       {event("BackInServiceEvent", m, device("device", "100@localhost"))}},
      {"REGISTER",
       "false",
       "",
       "",
       {event("OutOfServiceEvent", m, device("device", "100@localhost"))}},
      {"password", "x", "", "", {}},
      {"DND", "true", "", "", {}},
  };
  for (auto const& row : rows) {
    testing_rows::set_ext(e.e100, "cfn", row.cfn);
    testing_rows::set_ext(e.e100, "cfn_timeout", row.cfn_timeout);
    call_hook(registrar_cti_hook, &registrar_cti_hooks::csta_notify_settings, e.e100, str(row.name),
              str(row.value));
    EXPECT_EQ(received(peer, row.frames.empty() ? 200 : 1000), row.frames)
        << row.name << "=" << row.value;
  }
  // The settings writer sends it after a change, not after a write of the
  // same value; an account without monitors costs no log line.
  set_account_setting(e.e100, str("dnd"), str("false"));
  EXPECT_EQ(received(peer, 1000),
            std::vector<std::string>{event("DoNotDisturbEvent", m,
                                           "<device>100@localhost</device><doNotDisturbOn>false"
                                           "</doNotDisturbOn>")});
  set_account_setting(e.e100, str("dnd"), str("false"));
  EXPECT_EQ(received(peer, 200), std::vector<std::string>{});
  testing_config::start_log_capture();
  csta_notify_settings(e.e101, str("dnd"), str("true"));
  EXPECT_EQ(received(peer, 200), std::vector<std::string>{});
  EXPECT_FALSE(testing_config::logged("CSTA: notifying"));
}

}  // namespace events_test
}  // namespace vantrel
