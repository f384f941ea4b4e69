// CSTA call control over fixture rows of calls: what each request over a
// connection changes (leg states through call control's hold, legs hung
// up, the engine requests queued, the click-to-dial calls recorded), its
// answer, the devices and calls a session may act on, and the SOAP twins.
#include "cti/csta_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_control/hangup.h"
#include "config/schema.h"
#include "cti/csta_monitors.h"
#include "cti/csta_names.h"
#include "cti/csta_neighbours.h"
#include "cti/soap_admin.h"
#include "engine_control/queues.h"
#include "tests/cti/csta_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/server/web_test_util.h"

namespace vantrel {
namespace calls_test {

using namespace testing_csta;
using testing_rows::decimal;

// The engine requests queued so far, each as its message name and, for
// SendNotifyTalk, the call id and event.
std::vector<std::string> engine_requests() {
  std::vector<std::string> out;
  for (;;) {
    std::string const t(take_request_text().view());
    if (t.empty()) return out;
    size_t const at = t.find("<sns:");
    if (at == std::string::npos) continue;
    std::string name = t.substr(at + 5, t.find_first_of(" >/", at + 5) - at - 5);
    if (name == "SendNotifyTalk") name += " " + between(t, "CallID") + " " + between(t, "Event");
    out.push_back(name);
  }
}

// Calls of 101: "a@h" with 100 ("b@h") and an outside party ("c@h", the
// highest leg) in one call object, and "d@h" alone in another.
struct calls {
  int one = 0, two = 0, a = 0, b = 0, c = 0, d = 0;
  calls(csta_env const& e) {
    one = tables::cobjs.create_row(false);
    two = tables::cobjs.create_row(false);
    a = leg(one, e.e101, "a@h", "connected");
    b = leg(one, e.e100, "b@h", "connected");
    c = leg(one, 0, "c@h", "connected");
    d = leg(two, e.e101, "d@h", "holding");
    tables::cobjs.set(one, "leg", decimal(a));
    tables::cobjs.set(two, "leg", decimal(d));
  }
  static int leg(int object, int ext, char const* cid, char const* state) {
    int const row = tables::legs.create_row(false);
    tables::legs.set(row, "ref", decimal(object));
    if (ext) tables::legs.set(row, "ext", decimal(ext));
    tables::legs.set(row, "cid", cid);
    tables::legs.set(row, "id", str(std::string("dlg-") + cid));
    tables::legs.set(row, "state", state);
    tables::legs.set(row, "from", "<sip:101@localhost>");
    tables::legs.set(row, "to", "<sip:100@localhost>");
    return row;
  }
  // Each leg's state, "-" for a leg that is gone or ending.
  std::string states() const {
    std::string out;
    for (int l : {a, b, c, d}) {
      std::string const s = tables::legs.has_row(l) ? text(tables::legs.get(l, "state")) : "-";
      out += (out.empty() ? "" : " ") + (s.empty() ? "?" : s);
    }
    return out;
  }
};

std::string call(char const* element, char const* call_id, char const* device = "101@localhost") {
  return std::string("<") + element + "><callID>" + call_id + "</callID><deviceID>" + device +
         "</deviceID></" + element + ">";
}

// The click-to-dial calls the requests place, recorded instead of started
// (a failed start: the requests answer with an empty call id).
std::vector<std::string> csta_standin_calls;

str record_c2d(char const* name, int account, str const& source, str const& destination) {
  csta_standin_calls.push_back(std::string(name) + "|" + std::to_string(account) + "|" +
                               std::string(source.view()) + "|" + std::string(destination.view()));
  return str();
}

class cti_csta_calls : public ::testing::Test {
 protected:
  void SetUp() override {
    take_request_text_all();
    csta_standin_calls.clear();
    csta_group_hook.install(csta_group_hooks{
        .start_c2d_call = [](int account, str const& source, str const& destination) {
          return record_c2d("start_c2d_call", account, source, destination);
        },
        .start_c2d2_call = [](int account, str const& source, str const& destination) {
          return record_c2d("start_c2d2_call", account, source, destination);
        }});
    // 101 is registered; 100 lets only 102 watch it.
    int const reg = tables::registrations.create_row(false);
    tables::registrations.set(reg, "tuser", decimal(e.e101));
    tables::users.set(e.e100, "dialog_subscribe", "102");
    console = e.login_on(peer.id, "101", "pw101", "console", {"101@localhost"});
    ASSERT_FALSE(console.session_id.empty());
  }
  void TearDown() override { csta_group_hook.reset(); }
  static void take_request_text_all() {
    while (!take_request_text().empty()) {
    }
  }
  csta_env e;
  testing_web::web_peer peer;
  request console;
};

TEST_F(cti_csta_calls, requests_on_calls) {
  std::string const ok = "";
  struct row {
    char const* name;
    void (*handler)(csta_call&);
    std::string body;
    std::string error;   // empty: positive
    std::string states;  // of a b c d afterwards
    std::vector<std::string> engine;
  } const rows[] = {
      {"answer",
       csta_answer_call,
       call("callToBeAnswered", "a@h"),
       "",
       "connected connected connected holding",
       {"SendNotifyTalk a@h talk"}},
      {"hold",
       csta_hold_call,
       call("callToBeHeld", "a@h"),
       "",
       "holding connected connected holding",
       {}},
      {"hold again retrieves",
       csta_hold_call,
       call("callToBeHeld", "a@h"),
       "",
       "connected connected connected holding",
       {}},
      {"alternate",
       csta_alternate_call,
       call("activeCall", "a@h") + call("heldCall", "d@h", "x"),
       "",
       "holding connected connected connected",
       {}},
      {"retrieve",
       csta_retrieve_call,
       call("callToBeRetrieved", "a@h"),
       "",
       "connected connected connected connected",
       {}},
      {"transfer is refused",
       csta_transfer_call,
       call("activeCall", "a@h") + call("heldCall", "d@h"),
       "serviceNotSupported",
       "connected connected connected connected",
       {}},
      {"a leg of another extension",
       csta_hold_call,
       call("callToBeHeld", "b@h"),
       "invalidCallID",
       "connected connected connected connected",
       {}},
      {"an unknown call",
       csta_clear_connection,
       call("connectionToBeCleared", "z@h"),
       "invalidCallID",
       "connected connected connected connected",
       {}},
      {"a device the session may not watch",
       csta_clear_connection,
       call("connectionToBeCleared", "b@h", "100@localhost"),
       "privilegeViolation",
       "connected connected connected connected",
       {}},
      {"a device of another tenant",
       csta_answer_call,
       call("callToBeAnswered", "a@h", "200@b.example"),
       "privilegeViolation",
       "connected connected connected connected",
       {}},
      {"no device",
       csta_answer_call,
       call("callToBeAnswered", "a@h", "101"),
       "invalidDeviceID",
       "connected connected connected connected",
       {}},
      {"held call of another extension",
       csta_alternate_call,
       call("activeCall", "a@h") + call("heldCall", "b@h"),
       "invalidCallID",
       "connected connected connected connected",
       {}},
      {"single step without destination",
       csta_single_step_transfer_call,
       call("activeCall", "a@h") + "<transferredTo></transferredTo>",
       "invalidCalledDeviceID",
       "connected connected connected connected",
       {}},
  };
  calls const made(e);
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    std::string const answer = console(r.handler, r.body);
    EXPECT_EQ(error_of(answer), r.error) << r.name << "\n" << answer;
    EXPECT_EQ(made.states(), r.states) << r.name;
    EXPECT_EQ(engine_requests(), r.engine) << r.name;
    if (std::string(r.name) == "transfer is refused") {
      EXPECT_TRUE(testing_config::logged("CSTA: Attended transfer not supported yet"));
    }
  }
  // Hold and retrieve reached the monitor of 101 as events.
  std::string const events = peer.exchange("", 1000);
  EXPECT_NE(events.find("HeldEvent"), std::string::npos);
  EXPECT_NE(events.find("EstablishedEvent"), std::string::npos);
}

TEST_F(cti_csta_calls, consult_clear_reconnect) {
  calls const made(e);
  std::string const answer = console(csta_consultation_call, call("existingCall", "a@h") +
                                                                 "<consultedDevice>102"
                                                                 "</consultedDevice>");
  EXPECT_EQ(answer, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ConsultationCallResponse xmlns=\"" +
                        ed4 +
                        "\"><initiatedCall><callID></callID><deviceID>101@localhost</deviceID>"
                        "</initiatedCall></ConsultationCallResponse>\r\n");
  EXPECT_EQ(csta_standin_calls,
            std::vector<std::string>{"start_c2d2_call|" + std::to_string(e.e101) + "|101|102"});
  EXPECT_EQ(made.states(), "holding connected connected holding");
  // Reconnect: the active call ends, the held one resumes.
  EXPECT_EQ(console(csta_reconnect_call, call("activeCall", "a@h") + call("heldCall", "d@h")),
            decl + "<ReconnectCallResponse xmlns=\"" + ed4 + "\"/>");
  EXPECT_EQ(made.states(), "terminated terminated terminated connected");
  // Clear: every leg of the call object.
  int const other = tables::cobjs.create_row(false);
  int const x = calls::leg(other, e.e101, "x@h", "connected");
  int const y = calls::leg(other, e.e100, "y@h", "connected");
  take_request_text_all();
  EXPECT_EQ(console(csta_clear_connection, call("connectionToBeCleared", "x@h")),
            decl + "<ClearConnectionResponse xmlns=\"" + ed4 + "\"/>");
  for (int l : {x, y}) EXPECT_EQ(text(tables::legs.get(l, "state")), "terminated") << l;
}

TEST_F(cti_csta_calls, single_step_transfer_and_deflect) {
  calls const made(e);
  EXPECT_EQ(csta_other_leg(made.a), made.c);
  EXPECT_EQ(csta_other_leg(made.d), 0);
  EXPECT_EQ(console(csta_single_step_transfer_call,
                    call("activeCall", "a@h") + "<transferredTo>102</transferredTo>"),
            decl + "<SingleStepTransferCallResponse xmlns=\"" + ed4 + "\"/>");
  // The highest other leg stays and becomes the primary one; the rest end.
  EXPECT_EQ(text(tables::cobjs.get(made.one, "leg")), decimal(made.c).view());
  EXPECT_EQ(made.states(), "terminated terminated connected holding");
  // No other leg to keep.
  EXPECT_EQ(error_of(console(csta_deflect_call, call("callToBeDiverted", "d@h") +
                                                    "<newDestination>300</newDestination>")),
            "invalidCallID");
  // Deflect marks the leg as diverted: its monitor sees DivertedEvent.
  int const object = tables::cobjs.create_row(false);
  int const mine = calls::leg(object, e.e101, "m@h", "alerting");
  calls::leg(object, 0, "n@h", "ringback");
  peer.exchange("", 300);
  EXPECT_EQ(console(csta_deflect_call,
                    call("callToBeDiverted", "m@h") + "<newDestination>102</newDestination>"),
            decl + "<DeflectCallResponse xmlns=\"" + ed4 + "\"/>");
  EXPECT_EQ(text(tables::legs.get(mine, "state")), "terminated");
  EXPECT_EQ(text(tables::legs.get(mine, "redirect")), "102");
  EXPECT_EQ(text(tables::legs.get(mine, "reason")), "redirected");
  // The engine reports the end of the leg's dialog.
  remove_leg(object, mine, str(), str("486 Busy Here"));
  std::string const events = peer.exchange("", 1000);
  EXPECT_NE(events.find("DivertedEvent"), std::string::npos) << events;
  EXPECT_EQ(events.find("ConnectionClearedEvent"), std::string::npos) << events;
  EXPECT_NE(events.find("<newDestination><deviceIdentifier>102</deviceIdentifier>"),
            std::string::npos)
      << events;
}

TEST_F(cti_csta_calls, make_call) {
  std::string const c2d = "start_c2d_call|" + std::to_string(e.e101) + "|101|";
  std::string const c2d2 = "start_c2d2_call|" + std::to_string(e.e101) + "|101|";
  struct row {
    std::string body;
    std::string answer;  // error value or the calling device answered
    std::string recorded;
  } const rows[] = {
      {"<callingDevice>101</callingDevice><calledDirectoryNumber>300</calledDirectoryNumber>",
       "101", c2d + "300"},
      {"<callingDevice>101@localhost</callingDevice><calledDirectoryNumber>300"
       "</calledDirectoryNumber><autoOriginate>DONOTPROMPT</autoOriginate>",
       "101@localhost", c2d2 + "300"},
      {"<callingDevice>999</callingDevice><calledDirectoryNumber>300</calledDirectoryNumber>",
       "invalidDeviceID", ""},
      {"<callingDevice>102@localhost</callingDevice><calledDirectoryNumber>300"
       "</calledDirectoryNumber>",
       "invalidDeviceState", ""},
      {"<callingDevice>100@localhost</callingDevice><calledDirectoryNumber>300"
       "</calledDirectoryNumber>",
       "privilegeViolation", ""},
      {"<callingDevice>200@b.example</callingDevice><calledDirectoryNumber>300"
       "</calledDirectoryNumber>",
       "privilegeViolation", ""},
  };
  for (auto const& r : rows) {
    csta_standin_calls.clear();
    std::string const answer = console(csta_make_call, r.body);
    if (r.recorded.empty()) {
      EXPECT_EQ(error_of(answer), r.answer) << r.body;
      EXPECT_TRUE(csta_standin_calls.empty()) << r.body;
    } else {
      // A click-to-dial that started nothing: positive, with an empty callID.
      EXPECT_EQ(answer, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MakeCallResponse xmlns=\"" +
                            ed4 + "\"><callingDevice><callID></callID><deviceID>" + r.answer +
                            "</deviceID></callingDevice></MakeCallResponse>\r\n");
      EXPECT_EQ(csta_standin_calls, std::vector<std::string>{r.recorded}) << r.body;
    }
  }
}

TEST_F(cti_csta_calls, soap_twins) {
  calls const made(e);
  tables::domains.set(e.a, "code_pickup", "*87");
  session admin = soap_session(0, 0);
  session user100 = soap_session(e.e100, e.a);
  tables::users.set(e.e101, "dialog_subscribe", "102");
  // "status reason" and the error value, or the content of the Body.
  auto const post = [](session& s, std::string const& element, std::string const& content) {
    soap_answer const got = soap_post(s, element, content);
    std::string const& r = got.reply;
    std::string const value = between(r, "csta:operation");
    size_t const body = r.find("<SOAP-ENV:Body>") + 15;
    return got.status + " " +
           (value.empty() ? r.substr(body, r.find("</SOAP-ENV:Body>") - body) : value);
  };
  std::string const e101 = std::to_string(e.e101);
  struct row {
    char const* name;
    session* s;
    char const* element;
    std::string content;
    std::string answer;
    std::string recorded;
  } const rows[] = {
      {"make a call from a bare name", &admin, "MakeCall",
       "<csta:callingDevice>101</csta:callingDevice><calledDirectoryNumber>300"
       "</calledDirectoryNumber>",
       "200 Ok <csta:MakeCallResponse><csta:callingDevice><csta:callID></csta:callID>"
       "<csta:deviceID>101@localhost</csta:deviceID></csta:callingDevice></csta:MakeCallResponse>",
       "start_c2d2_call|" + e101 + "|101|300"},
      {"make a call with a domain", &admin, "makecall",
       "<callingDevice>101@localhost</callingDevice><calledDirectoryNumber>300"
       "</calledDirectoryNumber><autoOriginate>doNotPrompt</autoOriginate>",
       "200 Ok <csta:MakeCallResponse><csta:callingDevice><csta:callID></csta:callID>"
       "<csta:deviceID>101@localhost</csta:deviceID></csta:callingDevice></csta:MakeCallResponse>",
       "start_c2d_call|" + e101 + "|101|300@localhost"},
      {"make a call without a number", &admin, "makecall", "<callingDevice>101</callingDevice>",
       "500 Internal Server Error invalidCalledDeviceID", ""},
      {"clear an unknown call", &admin, "ClearCall", "<callToBeCleared>z@h</callToBeCleared>",
       "500 Internal Server Error invalidConnectionIdentifier", ""},
      {"clear a call of someone the session may not watch", &user100, "ClearCall",
       "<callToBeCleared>a@h</callToBeCleared>", "500 Internal Server Error privilegeViolation",
       ""},
      {"transfer for another device", &user100, "transfercall",
       "<callID>a@h</callID><deviceID>101</deviceID><domain>localhost</domain>"
       "<transferredTo>300</transferredTo>",
       "500 Internal Server Error privilegeViolation", ""},
      {"transfer of another extension's leg", &admin, "transfercall",
       "<callID>b@h</callID><deviceID>101</deviceID><domain>localhost</domain>"
       "<transferredTo>300</transferredTo>",
       "500 Internal Server Error invalidCallID", ""},
      {"transfer without destination", &admin, "transfercall",
       "<callID>a@h</callID><deviceID>101</deviceID><domain>localhost</domain>",
       "500 Internal Server Error invalidCalledDeviceID", ""},
      {"transfer", &admin, "transfercall",
       "<callID>a@h</callID><deviceID>101</deviceID><domain>localhost</domain>"
       "<transferredTo>300</transferredTo>",
       "200 Ok <csta:TransferCallResponse><csta:transferredCall>c@h</csta:transferredCall>"
       "</csta:TransferCallResponse>",
       ""},
      {"directed pickup", &admin, "DirectedPickup",
       "<callToBePickedUp>q</callToBePickedUp><requestingDevice>101@localhost"
       "</requestingDevice><ringingUser>102</ringingUser>",
       "200 Ok <csta:DirectedPickupCallResponse></csta:DirectedPickupCallResponse>",
       "start_c2d2_call|" + e101 + "|101|*87102"},
      {"directed pickup for an unknown device", &admin, "DirectedPickup",
       "<requestingDevice>101</requestingDevice><ringingUser>102</ringingUser>",
       "500 Internal Server Error invalidCalledDeviceID", ""},
  };
  for (auto const& r : rows) {
    csta_standin_calls.clear();
    EXPECT_EQ(post(*r.s, r.element, r.content), r.answer) << r.name;
    EXPECT_EQ(csta_standin_calls, r.recorded.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{r.recorded})
        << r.name;
  }
  EXPECT_EQ(text(tables::cobjs.get(made.one, "leg")), decimal(made.c).view());
}

}  // namespace calls_test
}  // namespace vantrel
