// The engine's dialog readers on the stand-in legs: admission of an incoming
// leg through policy and state, the state codes, dialog timers on the SIP
// timer queue, caller-id updates and leg removal.
#include "engine_control/engine/dialog_readers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/port_standin.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "foundation/timestamp.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;
using actions = std::vector<std::string>;

// The engine lock, fresh legs and queues, the readers registered.
struct engine_scope {
  engine_scope() {
    srv_run_mutex.lock("test", __LINE__);
    standin_reset_ports();
    clear_soap_queues();
    install_dialog_readers();
    testing_config::start_log_capture();
  }
  ~engine_scope() {
    standin_reset_ports();
    clear_soap_queues();
    engine_trunk_hook.reset();
    srv_run_mutex.unlock("test", __LINE__);
  }
};

// Hands the waiting request texts to the engine's dispatcher.
void deliver_requests() {
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) handle_soap_request(t);
}

// The names of the waiting events, with their Call-ID ("DialogEND 3").
std::vector<std::string> events() {
  std::vector<std::string> out;
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) {
    std::string const x = s(t);
    size_t const a = x.find("<sns:") + 5;
    std::string name = x.substr(a, x.find('>', a) - a);
    size_t const c = x.find("<Call-ID>");
    if (c != std::string::npos) name += " " + x.substr(c + 9, x.find("</Call-ID>") - c - 9);
    out.push_back(name);
  }
  return out;
}

sip_message request(std::string const& method) {
  return sip_message(str(method + " sip:100@pbx.example SIP/2.0\r\n"
                         "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK-1\r\n"
                         "From: <sip:200@pbx.example>;tag=a1\r\nTo: <sip:100@pbx.example>\r\n"
                         "Call-ID: in-1@192.0.2.10\r\nCSeq: 1 " + method +
                         "\r\nContent-Length: 0\r\n\r\n"));
}

// An incoming leg that has received its INVITE.
int incoming_leg(char const* trunk = "") {
  int const i = standin_allocate_port("in-1@192.0.2.10", "t");
  port_standin& p = standin_port(i);
  p.incoming = 1;
  p.trunk = trunk;
  standin_port_request(i, request("INVITE"));
  return i;
}

TEST(engine_control_dialog_readers, admission_through_policy_and_state) {
  engine_scope scope;
  int const i = incoming_leg("4");
  standin_port_request(i, request("CANCEL"));  // before the policy: held behind the INVITE
  port_standin& p = standin_port(i);
  EXPECT_EQ(p.actions, actions{"100 Trying"});
  EXPECT_EQ(events(), std::vector<std::string>{"GetDialogPolicy " + std::to_string(i)});

  // The policy replays the INVITE (which asks for the state) and the CANCEL.
  post_set_dialog_policy(1, 0, 3, str(i, 0), "", "pbx.example", "200", "pw");
  deliver_requests();
  EXPECT_EQ(events(), std::vector<std::string>{"GetDialogState " + std::to_string(i)});
  EXPECT_EQ(s(p.password), "pw");
  EXPECT_EQ(p.domain, 3);
  EXPECT_EQ(s(p.trunk), "");  // Trunk false unbinds
  ASSERT_EQ(p.admission.state_held.size(), 2u);

  // A second answer for the same leg is stale.
  post_set_dialog_policy(1, 1, 9, str(i, 0), "", "x", "y", "z");
  deliver_requests();
  EXPECT_EQ(s(p.password), "pw");
  EXPECT_TRUE(testing_config::logged("is not waiting for a policy"));

  // The state releases the held requests in order.
  post_set_dialog_state(0, str(i, 0), "", 0, 0, 0, "", 180, "Ringing", "", 0);
  deliver_requests();
  EXPECT_EQ(p.actions, (actions{"100 Trying", "set_trunk \"\"", "180 Ringing", "handle INVITE",
                                "handle CANCEL", "start_rtp"}));
}

TEST(engine_control_dialog_readers, policy_found_and_trunk_flags) {
  engine_scope scope;
  // A leg that never asked gets no policy.
  int const quiet = standin_allocate_port("q@h", "t");
  post_set_dialog_policy(1, 1, 2, str(quiet, 0), "", "r", "u", "p");
  deliver_requests();
  EXPECT_EQ(standin_port(quiet).admission.policy_received, 0);

  // Found false: no credentials, trunk unbound, the flag kept for the check.
  int const a = incoming_leg("4");
  handle_soap_request(soap_envelope(str("<sns:SetDialogPolicy><CallID>") + str(a, 0) +
                                    "</CallID><Found>false</Found><Username>u</Username>"
                                    "<Password>p</Password><Trunk>true</Trunk>"
                                    "</sns:SetDialogPolicy>"));
  EXPECT_EQ(standin_port(a).found, 0);
  EXPECT_EQ(s(standin_port(a).username), "");
  EXPECT_EQ(s(standin_port(a).password), "");
  EXPECT_EQ(s(standin_port(a).trunk), "");
  standin_erase_port(a);

  // Trunk "TRUE" keeps the binding.
  int const b = incoming_leg("4");
  handle_soap_request(soap_envelope(str("<sns:SetDialogPolicy><CallID>") + str(b, 0) +
                                    "</CallID><Found>true</Found><Trunk>TRUE</Trunk>"
                                    "</sns:SetDialogPolicy>"));
  EXPECT_EQ(standin_port(b).found, 1);
  EXPECT_EQ(standin_port(b).trunk_flag, 1);
  EXPECT_EQ(s(standin_port(b).trunk), "4");

  // Credentials replace only user name and password.
  post_set_dialog_credentials(str(b, 0), "trunkuser", "trunkpass");
  deliver_requests();
  EXPECT_EQ(s(standin_port(b).username), "trunkuser");
  EXPECT_EQ(s(standin_port(b).password), "trunkpass");
}

TEST(engine_control_dialog_readers, state_codes) {
  engine_scope scope;
  struct step {
    int incoming;
    int usable;
    std::vector<int> codes;
    actions expected;
    int final_code;
  };
  std::vector<step> const steps = {
      {1, 1, {183}, {"183 Progress with SDP", "start_rtp"}, 183},
      {1, 0, {180}, {"415 Unsupported Media Type", "start_rtp"}, 415},
      {1, 1, {486, 200}, {"486 Progress", "start_rtp", "start_rtp"}, 486},
      {1, 1, {200, 180}, {"200 Progress with SDP", "start_rtp", "start_rtp"}, 200},
      {0, 1, {100, 180, 1487},
       {"INVITE", "start_rtp", "start_rtp",
        "CANCEL Reason: SIP;cause=200;text=\"Call completed elsewhere\"", "start_rtp"},
       487},
  };
  for (auto const& st : steps) {
    int const i = standin_allocate_port("s@h", "t");
    port_standin& p = standin_port(i);
    p.incoming = st.incoming;
    p.usable_codecs = st.usable;
    p.admission.policy_received = 1;
    for (int code : st.codes) {
      // 183 carries Ring180 false, so the leg sends early media.
      post_set_dialog_state(0, str(i, 0), "", 0, 0, 0, "", code, "Progress", "", 0);
    }
    deliver_requests();
    EXPECT_EQ(p.actions, st.expected) << st.codes[0];
    EXPECT_EQ(p.state_code, st.final_code) << st.codes[0];
    standin_erase_port(i);
  }
  (void)events();

  // The other fields apply whatever the code; no ConfDest leaves the
  // conference.
  int const i = standin_allocate_port("c@h", "t");
  standin_port(i).conference = 800;
  standin_port(i).state_code = 486;
  post_set_dialog_state(0, str(i, 0), "a.wav", 1, 1, 0, "", 200, "Ok", "http://p", 1);
  deliver_requests();
  EXPECT_EQ(standin_port(i).conference, 0);
  EXPECT_EQ(s(standin_port(i).play_files), "a.wav");
  EXPECT_EQ(standin_port(i).moderator, 1);
  EXPECT_EQ(s(standin_port(i).picture), "http://p");
  EXPECT_EQ(standin_port(i).state_code, 486);

  // A media-only leg ends with "bye" and is released.
  int const m = standin_allocate_port("m@h", "t");
  standin_port(m).is_sip = 0;
  post_set_dialog_state(0, "m@h", "", 0, 0, 0, "", 486, "Busy Here", "", 0);
  deliver_requests();
  EXPECT_EQ(events(), (std::vector<std::string>{"DialogHangup " + std::to_string(m),
                                                 "DialogEND " + std::to_string(m)}));
  EXPECT_LT(standin_port(m).index, 0);

  // Unknown Call-IDs: the extra line only below 300.
  post_set_dialog_state(0, "gone@h", "", 0, 0, 0, "", 404, "Not Found", "", 0);
  deliver_requests();
  EXPECT_FALSE(testing_config::logged("Not setting dialog state"));
  post_set_dialog_state(0, "gone@h", "", 0, 0, 0, "", 200, "Ok", "", 0);
  deliver_requests();
  EXPECT_TRUE(testing_config::logged(
      "Not setting dialog state of non-existing call port (call-id=gone@h)"));
}

// Runs the SIP timer queue on this thread (srv_run_mutex held) for `ms`.
void run_sip_timers(int ms) {
  int64_t const end = rtimestamp::now().ns() + static_cast<int64_t>(ms) * 1000000;
  while (rtimestamp::now().ns() < end) {
    rtimestamp now;
    int sequence = 0;
    if (sip_timeout_queue.delay(now, sequence, 1) == 0) {
      sip_timeout_queue.next();
    } else {
      usleep(500);
    }
  }
}

TEST(engine_control_dialog_readers, dialog_timers) {
  engine_scope scope;
  int const a = standin_allocate_port("a@h", "t");
  int const b = standin_allocate_port("b@h", "t");
  std::string const la = std::to_string(a), lb = std::to_string(b);
  post_set_dialog_timeout(str(a, 0), "5", "once", "x");
  post_set_dialog_timeout(str(a, 0), "1", "again", "first");
  post_set_dialog_timeout(str(a, 0), "8", "again", "second");  // replaces the first
  post_set_dialog_timeout(str(a, 0), "5", "cancelled", "");
  post_set_dialog_timeout(str(a, 0), "", "cancelled", "");
  post_set_dialog_timeout(str(a, 0), "", "never-armed", "");
  post_set_dialog_timeout(str(b, 0), "5", "kept", "b");
  deliver_requests();
  run_sip_timers(40);
  std::vector<std::string> reports;
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) {
    std::string const x = s(t);
    size_t const c = x.find("<Call-ID>");
    reports.push_back(x.substr(c, x.find("</sns:") - c));
  }
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "<Call-ID>" + la + "</Call-ID><Arg1>again</Arg1><Arg2>second</Arg2>",
                         "<Call-ID>" + la + "</Call-ID><Arg1>once</Arg1><Arg2>x</Arg2>",
                         "<Call-ID>" + lb + "</Call-ID><Arg1>kept</Arg1><Arg2>b</Arg2>"}));

  // ClearDialogTimeout touches only its own leg.
  post_set_dialog_timeout(str(a, 0), "5", "t", "");
  post_set_dialog_timeout(str(b, 0), "5", "t", "");
  post_clear_dialog_timeout(str(a, 0));
  deliver_requests();
  run_sip_timers(30);
  EXPECT_EQ(events(), std::vector<std::string>{"DialogTimoutReport " + lb});

  // A released leg's timer never reports, even with the index reused.
  post_set_dialog_timeout(str(a, 0), "10", "t", "");
  post_delete_call_port(a);
  deliver_requests();
  for (int n = 0; n < call_port_count; ++n) {
    if (standin_port(a).index >= 0) break;
    (void)standin_allocate_port("reuse@h", "t");
  }
  ASSERT_EQ(standin_port(a).index, a);
  run_sip_timers(30);
  EXPECT_EQ(events(), std::vector<std::string>{"DialogEND " + la});
}

TEST(engine_control_dialog_readers, caller_id_updates) {
  engine_scope scope;
  struct {
    int trunk_known;
    char const* cid_update;
    int callerid;
    int from_change;
    int only;
    int action;
    char const* body;
  } const cases[] = {
      {1, "", 1, 1, 0, cid_nothing, ""},  // trunk without caller-id updates
      {1, "info", 1, 0, 0, cid_info, "From: \"B\" <sip:2@h>\r\nTo: <sip:1@h>\r\n"},
      {0, "", 1, 1, 0, cid_info, "From: \"B\" <sip:2@h>\r\nTo: <sip:1@h>\r\n"},
      {0, "", 0, 0, 0, cid_replace, ""},
      {0, "", 0, 1, 1, cid_replace, ""},
      {0, "", 0, 1, 0, cid_info, "From: <sip:1@h>\r\nTo: \"B\" <sip:2@h>\r\n"},
  };
  for (auto const& c : cases) {
    cid_decision const d = decide_send_cid(c.trunk_known, c.cid_update, c.callerid,
                                           c.from_change, "\"B\" <sip:2@h>", "<sip:1@h>", c.only);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(s(d.body), c.body);
  }

  // Through the reader: Only "true" keeps the values for later requests.
  int const i = standin_allocate_port("cid@h", "t");
  standin_port(i).supports_from_change = 1;
  post_set_dialog_cid(str(i, 0), "\"B\" <sip:2@h>", "<sip:1@h>", 1);
  post_set_dialog_cid(str(i, 0), "\"C\" <sip:3@h>", "<sip:1@h>", 0);
  deliver_requests();
  EXPECT_EQ(s(standin_port(i).from), "\"B\" <sip:2@h>");
  EXPECT_EQ(standin_port(i).actions,
            actions{"INFO message/sipfrag From: <sip:1@h>\r\nTo: \"C\" <sip:3@h>\r\n"});

  // A trunk leg whose trunk sends no caller-id updates is left alone.
  engine_trunk_hook.install({[](str const&, str& cid_update) {
    cid_update = str();
    return 1;
  }});
  standin_port(i).trunk = "4";
  post_set_dialog_cid(str(i, 0), "\"D\" <sip:4@h>", "<sip:1@h>", 1);
  deliver_requests();
  EXPECT_EQ(s(standin_port(i).from), "\"B\" <sip:2@h>");
}

TEST(engine_control_dialog_readers, delete_call_port) {
  engine_scope scope;
  int i = -1;
  while (i != 3) i = standin_allocate_port("d@h", "t");
  for (char const* index : {"600", "-1"}) {
    handle_soap_request(soap_envelope(str("<sns:DeleteCallPort><Index>") + index +
                                      "</Index></sns:DeleteCallPort>"));
  }
  handle_soap_request(soap_envelope("<sns:DeleteCallPort></sns:DeleteCallPort>"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(standin_port(3).index, 3);
  post_delete_call_port(3);
  deliver_requests();
  EXPECT_EQ(events(), std::vector<std::string>{"DialogEND 3"});
  EXPECT_LT(standin_port(3).index, 0);
}

}  // namespace
}  // namespace vantrel
