// Requests on real call ports through the request dispatch and the
// transaction layer (only the wire is replaced by a recorder): the wait for
// the dialog policy and the dialog state, the 100 "Trying", the bounded
// request lists, the state code and the answers it sends, reliable
// provisional answers and their PRACK, the method handlers and the values
// of GetDialogState.
#include "call_legs/port_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call_legs/answers.h"
#include "call_legs/codecs.h"
#include "call_legs/install.h"
#include "call_legs/route_set.h"
#include "call_legs/session_hooks.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/fields.h"
#include "media/codecs/codec_numbers.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/request_dispatch.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;
using testing_transactions::received_request;
using testing_transactions::run_timers_until;
using testing_transactions::transaction_scope;
using testing_transactions::trecord;

// The children of the first event of that name, or nothing.
struct event_view {
  bool found = false;
  std::string text;
  std::string field(char const* name) const {
    return found ? s(soap_fields(str(text.c_str())).text(name)) : std::string();
  }
  bool has(char const* name) const { return found && soap_fields(str(text.c_str())).has(name); }
};
event_view find_event(std::vector<std::string> const& bodies, std::string const& name) {
  std::string const open = "<sns:" + name + ">", close = "</sns:" + name + ">";
  for (auto const& t : bodies) {
    size_t const b = t.find(open);
    if (b == std::string::npos) continue;
    size_t const e = t.find(close, b);
    return {true, t.substr(b + open.size(), e - b - open.size())};
  }
  return {};
}

// Sets the body as the parser would: a description, or a raw body part.
void with_body(sip_message& m, char const* type, std::string const& body) {
  m.content_type = str(type);
  if (str(type) == "application/sdp") m.sdps.emplace_back(str(body.c_str()));
  else m.bodies.push_back(str(body.c_str()));
}

int count_logged(std::string const& needle) {
  int n = 0;
  for (auto const& m : logged_messages()) n += m.find(needle) != std::string::npos;
  return n;
}

std::string offer(char const* formats = "0 8 101") {
  return std::string("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n") +
         "m=audio 4000 RTP/AVP " + formats + "\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n" +
         "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";
}

class port_requests : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    codec_registry_reset();
    default_codec_map.clear();
    ctrl_write_setting(setting::codec_preference, str("0 8 9 18 2 3"));
    ctrl_write_setting(setting::support_update, str("false"));
    init_codec_table();
    scope = std::make_unique<transaction_scope>();
    new_call_rate_reset();
    install_call_legs_hooks();
    // The INFO relays and the INVITE record what they were asked.
    legs_info_hook.reset();
    legs_invite_hook.reset();  // the INVITE is recorded, not built
    testing_call_legs_recorders::install_call_legs_recorders();
    legs_stand_in_info_calls().clear();
    legs_stand_in_invites().clear();
    srvtrunks().clear();
  }
  void TearDown() override {
    srvtrunks().clear();
    call_leg_hook.reset();
    legs_sender_hook.reset();
    legs_receive_hook.reset();
    legs_session_hook.reset();
    scope.reset();
    legs_fixture::TearDown();
  }

  // A request from 192.0.2.1 for the call, dispatched as received.
  sip_message incoming(char const* method, unsigned cseq, std::string const& call_id = "pr-1") {
    sip_message m = received_request(method, call_id.c_str(), cseq);
    m.cseq_method = method;
    m.socket = "udp:1";
    m.add_contact(str("<sip:alice@192.0.2.1:5060>"));
    return m;
  }
  sip_message invite(unsigned cseq = 1, std::string const& call_id = "pr-1",
                     std::string const& body = offer()) {
    sip_message m = incoming("INVITE", cseq, call_id);
    if (!body.empty()) with_body(m, "application/sdp", body);
    return m;
  }
  // Everything sent since the last call: "180 Ringing", "INVITE", ...
  std::vector<std::string> sent_since() {
    std::vector<std::string> out;
    for (size_t i = seen; i < trecord().sent.size(); i++) {
      auto const& m = trecord().sent[i].sent;
      out.push_back(m.is_request ? s(m.method) : std::to_string(m.code) + " " + s(m.reason));
    }
    seen = trecord().sent.size();
    return out;
  }
  sip_message const& last_sent() { return trecord().sent.back().sent; }
  // As the intake does: the port of the Call-ID and tags, then the dispatch.
  void dispatch(sip_message m) {
    m.port_index = find_port(m.call_id, m.to.tag(), m.from.tag());
    travel_forward(m, str("text"), 0);
  }
  static std::string user_agent() { return s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1"; }
  // The policy of a caller known to call control and coming from a trunk
  // without credentials: its requests pass unchecked.
  static set_dialog_policy_input open_policy() {
    set_dialog_policy_input policy;
    policy.found = 1;
    policy.trunk = 1;
    return policy;
  }

  // A new incoming call past both waits: policy found without password,
  // state known (no answer sent yet). Returns the port.
  call_port& call_in_dialog(std::string const& call_id = "pr-1", sip_message first = sip_message()) {
    if (first.empty()) first = invite(1, call_id);
    dispatch(first);
    int const i = find_port(str(call_id.c_str()), str(), str("rt"));
    EXPECT_GE(i, 0);
    EXPECT_EQ(set_dialog_policy(port(i), open_policy()), 1);
    port(i).state_known = 1;
    events();
    sent_since();
    return port(i);
  }

  std::unique_ptr<transaction_scope> scope;
  size_t seen = 0;
};

TEST_F(port_requests, a_new_call_waits_for_the_policy_and_the_state_with_one_trying) {
  sip_message first = invite();
  first.add_other_header(str("P-Preferred-Identity"), str("\"Boss\" <sip:100@example.test>"));
  dispatch(first);
  int const i = find_port(str("pr-1"), str(), str("rt"));
  ASSERT_GE(i, 0);
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"100 Trying"}));
  auto e = events();
  event_view policy = find_event(e, "GetDialogPolicy");
  ASSERT_TRUE(policy.found);
  EXPECT_EQ(policy.field("Call-ID"), std::to_string(i));
  EXPECT_EQ(policy.field("From"), "\"Boss\" <sip:100@example.test>");
  EXPECT_EQ(policy.field("Transport"), "udp:192.0.2.1:5060");
  EXPECT_FALSE(find_event(e, "GetDialogState").found);

  // The INVITE's repetition and an OPTIONS are held too; no second question,
  // no second 100 for the request in hand.
  call_port& p = port(i);
  sip_message again = invite();
  static_cast<void>(handle_call_port_request(p, again));
  EXPECT_TRUE(sent_since().empty());
  EXPECT_EQ(p.held_requests.size(), 2u);
  EXPECT_FALSE(find_event(events(), "GetDialogPolicy").found);

  // A late or second policy is refused; the right one replays in order and
  // asks for the state once.
  set_dialog_policy_input in = open_policy();
  in.domain = 3;
  EXPECT_EQ(set_dialog_policy(p, in), 1);
  EXPECT_EQ(set_dialog_policy(p, in), 0);
  EXPECT_TRUE(p.held_requests.empty());
  EXPECT_EQ(p.queued_requests.size(), 2u);
  EXPECT_EQ(p.domain_id, 3);
  EXPECT_TRUE(sent_since().empty());  // 100 went out already for this request
  e = events();
  EXPECT_EQ(count_containing(e, "<sns:GetDialogState>"), 1);
  event_view state = find_event(e, "GetDialogState");
  EXPECT_EQ(state.field("SIP-ID"), "pr-1");
  EXPECT_EQ(state.field("From"), "<sip:alice@example.test>");
  EXPECT_EQ(state.field("URI"), "sip:bob@192.0.2.1");
  EXPECT_EQ(state.field("Identity"), "\"Boss\" <sip:100@example.test>");

  // The state: the replays reach the INVITE handler; 180 rings without body.
  p.state_known = 1;
  p.ring_180 = 1;
  set_state_code(p, 180, str("Ringing"));
  EXPECT_TRUE(p.queued_requests.empty());
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"180 Ringing"}));
  EXPECT_TRUE(last_sent().sdps.empty());
  EXPECT_EQ(s(last_sent().get_other_header(str("User-Agent"), str())), user_agent());
  EXPECT_EQ(s(last_sent().get_other_header(str("Allow"), str())),
            "INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE");
  EXPECT_EQ(s(last_sent().get_other_header(str("Supported"), str())), "100rel, replaces, norefersub");
  ASSERT_EQ(last_sent().contacts.size(), 1u);
  EXPECT_EQ(s(last_sent().contacts.front().addr_spec().get_user()), "bob");  // the To user

  // 183 with codecs carries the answer; 200 repeats it; the same code twice
  // sends nothing more; a code never moves back.
  p.ring_180 = 0;
  set_state_code(p, 183, str("Session Progress"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"183 Session Progress"}));
  ASSERT_EQ(last_sent().sdps.size(), 1u);
  EXPECT_EQ(s(last_sent().content_type), "application/sdp");
  set_state_code(p, 200, str("Ok"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"}));
  EXPECT_EQ(last_sent().sdps.size(), 1u);
  EXPECT_FALSE(p.connect_time.empty());
  set_state_code(p, 200, str("Ok"));
  set_state_code(p, 180, str("Ringing"));
  EXPECT_TRUE(sent_since().empty());
  EXPECT_EQ(p.state_code, 200);
}

// The question to call control goes out after the 100 Trying: its answer
// needs the engine lock the receiving thread holds, so whatever the thread
// still did after asking held the call up. Checked for both questions: the
// policy of a new call, and the state a new INVITE on a known port asks for
// (an INVITE with credentials after the challenge).
TEST_F(port_requests, the_question_to_call_control_goes_out_after_the_trying) {
  static transport_hooks recording;
  static std::vector<int> questions_queued_at_send;
  recording = transport_hook.installed();
  questions_queued_at_send.clear();
  transport_hooks t = recording;
  t.send_a_packet = [](pending_packet& p, str const& direction) {
    questions_queued_at_send.push_back(control_queue_size());
    recording.send_a_packet(p, direction);
  };
  transport_hook.install(t);

  dispatch(invite());
  int const i = find_port(str("pr-1"), str(), str("rt"));
  ASSERT_GE(i, 0);
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"100 Trying"}));
  EXPECT_EQ(questions_queued_at_send, (std::vector<int>{0}));
  EXPECT_TRUE(find_event(events(), "GetDialogPolicy").found);

  call_port& p = port(i);
  ASSERT_EQ(set_dialog_policy(p, open_policy()), 1);
  events();
  p.queued_requests.clear();
  p.state_asked = 0;
  p.trying_sent = 0;
  questions_queued_at_send.clear();
  sip_message second = invite(2);
  static_cast<void>(handle_call_port_request(p, second));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"100 Trying"}));
  EXPECT_EQ(questions_queued_at_send, (std::vector<int>{0}));
  EXPECT_EQ(count_containing(events(), "<sns:GetDialogState>"), 1);
}

TEST_F(port_requests, ringing_with_ring_180_stays_a_plain_180) {
  call_port& p = call_in_dialog();
  p.ring_180 = 1;
  set_state_code(p, 180, str("Ringing"));
  set_state_code(p, 183, str("Session Progress"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"180 Ringing", "180 Ringing"}));
  EXPECT_TRUE(last_sent().sdps.empty());
  // An UPDATE with an offer in the early dialog is answered with the
  // description and the answer headers.
  sip_message update = incoming("UPDATE", 2);
  with_body(update, "application/sdp", offer());
  dispatch(update);
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"}));
  EXPECT_EQ(last_sent().sdps.size(), 1u);
  EXPECT_EQ(s(last_sent().get_other_header(str("Accept"), str())), "application/sdp");
  EXPECT_EQ(last_sent().contacts.size(), 1u);
  EXPECT_TRUE(p.current_request.empty());
}

TEST_F(port_requests, a_final_failure_is_final) {
  call_port& p = call_in_dialog();
  set_state_code(p, 486, str("Busy Here"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"486 Busy Here"}));
  set_state_code(p, 200, str("Ok"));
  set_state_code(p, 600, str("Busy Everywhere"));
  EXPECT_TRUE(sent_since().empty());
  EXPECT_EQ(p.state_code, 486);
  EXPECT_TRUE(p.connect_time.empty());
}

TEST_F(port_requests, codecs_set_while_the_invite_waits_decide_its_in_band_dtmf) {
  // The INVITE's description is taken once, before call control's codecs
  // and DTMF mode; the mode still decides for that description.
  std::string const without_events =
      "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
      "m=audio 4000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
  struct row {
    char const* mode;
    bool events;
    int inband;
  } const rows[] = {
      {"true", true, 1},
      {"false", false, 0},
      {"", false, 1},
      {"", true, 0},
  };
  int n = 0;
  for (row const& r : rows) {
    std::string const call_id = "dtmf-" + std::to_string(n++);
    dispatch(invite(1, call_id, r.events ? offer() : without_events));
    int const i = find_port(str(call_id.c_str()), str(), str("rt"));
    ASSERT_GE(i, 0) << call_id;
    call_port& p = port(i);
    p.dtmf_mode = r.mode[0] == 't' ? "false" : "true";  // opposite to what is set next
    ASSERT_EQ(set_dialog_policy(p, open_policy()), 1) << call_id;
    ASSERT_EQ(p.queued_requests.size(), 1u) << call_id;
    set_codecs(p, str(), false, str(r.mode));
    p.state_known = 1;
    set_state_code(p, 183, str("Session Progress"));
    EXPECT_TRUE(p.queued_requests.empty()) << call_id;
    EXPECT_EQ(p.last_invite.cseq, 1u) << call_id;
    EXPECT_EQ(p.inband_dtmf, r.inband) << call_id;
  }
}

TEST_F(port_requests, held_and_queued_requests_are_bounded) {
  dispatch(invite());
  int const i = find_port(str("pr-1"), str(), str("rt"));
  ASSERT_GE(i, 0);
  call_port& p = port(i);
  for (unsigned n = 2; n <= 12; n++) dispatch(incoming("INFO", n));
  // Twelve requests: the ten newest stay, two lines with 11.
  ASSERT_EQ(p.held_requests.size(), 10u);
  EXPECT_EQ(p.held_requests.front().cseq, 3u);
  EXPECT_EQ(p.held_requests.back().cseq, 12u);
  EXPECT_EQ(count_logged("Security has 11 pending packets"), 2);

  // Waiting for the state: the INVITE keeps its place, an eleventh request
  // is dropped without an answer.
  call_port& q = call_in_dialog("pr-2");
  q.state_known = 0;
  q.state_asked = 1;
  q.queued_requests.clear();
  q.queued_requests.push_back(invite(1, "pr-2"));
  for (unsigned n = 2; n <= 10; n++) dispatch(incoming("INFO", n, "pr-2"));
  EXPECT_EQ(q.queued_requests.size(), 10u);
  sent_since();
  dispatch(incoming("INFO", 11, "pr-2"));
  EXPECT_TRUE(sent_since().empty());
  ASSERT_EQ(q.queued_requests.size(), 10u);
  EXPECT_EQ(s(q.queued_requests.front().method), "INVITE");
  EXPECT_EQ(q.queued_requests.back().cseq, 10u);
  EXPECT_EQ(count_logged("Security has 11 pending packets"), 3);
  // Released ports keep no copies.
  erase_call_port(p.index);
  erase_call_port(q.index);
  EXPECT_TRUE(p.held_requests.empty());
  EXPECT_TRUE(q.queued_requests.empty());
}

TEST_F(port_requests, a_cancel_before_the_policy_ends_the_call_after_the_invite) {
  dispatch(invite());
  dispatch(incoming("CANCEL", 1));
  int const i = find_port(str("pr-1"), str(), str("rt"));
  ASSERT_GE(i, 0);
  call_port& p = port(i);
  // Each held request gets its own 100.
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"100 Trying", "100 Trying"}));
  ASSERT_EQ(set_dialog_policy(p, open_policy()), 1);
  events();
  p.state_known = 1;
  p.ring_180 = 1;
  set_state_code(p, 180, str("Ringing"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok", "487 Request Terminated"}));
  EXPECT_EQ(s(last_sent().cseq_method), "INVITE");
  EXPECT_EQ(p.state_code, 487);
  event_view hangup = find_event(events(), "DialogHangup");
  EXPECT_EQ(hangup.field("Reason"), "cancel");
  // The ACK of the 487 ends the port.
  dispatch(incoming("ACK", 1));
  EXPECT_TRUE(p.empty());
}

TEST_F(port_requests, answers_to_requests_in_the_dialog) {
  call_port& p = call_in_dialog();
  set_state_code(p, 200, str("Ok"));
  sent_since();
  int const i = p.index;
  sip_message refer = incoming("REFER", 2);
  refer.add_other_header(str("r"), str("<sip:carol@example.test>"));
  refer.add_other_header(str("b"), str("<sip:alice@example.test>"));
  refer.add_other_header(str("User-Agent"), str("Phone/2"));
  sip_message looped = incoming("INFO", 7);
  p.sent_request = looped;
  sip_message record = incoming("INFO", 8);
  record.add_other_header(str("Record"), str("on"));
  record.add_other_header(str("X-ClientCode"), str("4711"));
  struct row {
    char const* what;
    sip_message request;
    std::vector<std::string> sent;
  } rows[] = {
      {"OPTIONS", incoming("OPTIONS", 3), {"200 Ok"}},
      {"NOTIFY", incoming("NOTIFY", 4), {"200 Ok"}},
      {"unknown method", incoming("MESSAGE", 5), {"501 Not Implemented"}},
      {"loop", looped, {"482 Loop Detected"}},
      // The implicit subscription's first NOTIFY follows the 202.
      {"REFER, compact headers", refer, {"202 Accepted", "NOTIFY"}},
      {"INFO with Record and a client code", record, {"200 Ok"}},
  };
  for (row& r : rows) {
    dispatch(r.request);
    EXPECT_EQ(sent_since(), r.sent) << r.what;
    if (r.request.method != "REFER") continue;
    sip_message const& notify = last_sent();
    EXPECT_EQ(s(notify.get_other_header(str("Event"), str())), "refer");
    EXPECT_EQ(s(notify.get_other_header(str("Subscription-State"), str())), "active;expires=60");
    EXPECT_EQ(s(notify.content_type), "message/sipfrag");
    ASSERT_EQ(notify.bodies.size(), 1u);
    EXPECT_EQ(s(notify.bodies.front()), "SIP/2.0 100 Trying\r\n");
  }
  EXPECT_EQ(s(last_sent().get_other_header(str("Record"), str())), "on");
  EXPECT_EQ(s(last_sent().get_other_header(str("User-Agent"), str())), user_agent());
  auto e = events();
  event_view refer_event = find_event(e, "DialogRefer");
  EXPECT_EQ(refer_event.field("ReferTo"), "<sip:carol@example.test>");
  EXPECT_EQ(refer_event.field("ReferredBy"), "<sip:alice@example.test>");
  EXPECT_EQ(refer_event.field("UserAgent"), "Phone/2");
  EXPECT_EQ(find_event(e, "DialogRec").field("State"), "on");
  EXPECT_EQ(find_event(e, "CMC").field("Cmc"), "4711");

  // A BYE answered at the port: 200 with Contact, DialogHangup "bye"; its
  // repetition with the same CSeq is ignored there.
  sip_message bye = incoming("BYE", 9);
  bye.to.set_tag(p.local_party.tag());
  static_cast<void>(handle_call_port_request(p, bye));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"}));
  ASSERT_EQ(last_sent().contacts.size(), 1u);
  EXPECT_EQ(s(last_sent().get_other_header(str("User-Agent"), str())), user_agent());
  EXPECT_EQ(find_event(events(), "DialogHangup").field("Reason"), "bye");
  static_cast<void>(handle_call_port_request(p, bye));
  EXPECT_TRUE(sent_since().empty());
  EXPECT_TRUE(events().empty());

  // Through the dispatcher, which then ends the port.
  p.current_request.clear();
  dispatch(incoming("BYE", 9));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"}));
  EXPECT_EQ(last_sent().contacts.size(), 1u);
  e = events();
  EXPECT_EQ(find_event(e, "DialogHangup").field("Reason"), "bye");
  EXPECT_TRUE(port(i).empty());
}

TEST_F(port_requests, info_dtmf_keys) {
  call_port& p = call_in_dialog();
  set_state_code(p, 200, str("Ok"));
  sent_since();
  struct row {
    char const* body;
    std::vector<char const*> keys;  // reported
  } const rows[] = {
      {"Signal= 5\r\nDuration= 160\r\n", {"5"}},
      {"Signal=*\r\n", {"10"}},
      {"Signal=#\r\nSignal=C\r\n", {"11", "14"}},
      {"Signal=a\r\n", {"16"}},
      {"Signal = 5\r\n", {}},
      {"Duration= 160\r\n", {}},
  };
  unsigned cseq = 10;
  for (row const& r : rows) {
    legs_stand_in_info_calls().clear();
    sip_message info = incoming("INFO", cseq++);
    with_body(info, "application/dtmf-relay; charset=x", r.body);
    dispatch(info);
    std::vector<std::string> expected;
    for (char const* k : r.keys) {
      expected.push_back(std::string("report_dtmf ") + std::to_string(p.index) + " " + k);
      expected.push_back(std::string("relay_dtmf ") + std::to_string(p.index) + " " + k);
    }
    std::vector<std::string> got;
    for (str const& c : legs_stand_in_info_calls()) got.push_back(s(c));
    EXPECT_EQ(got, expected) << r.body;
    EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"})) << r.body;
  }
  // Keys 5 and 10 reach call control as DialogDTMF; analyse_dtmf off stops
  // the report but not the relay; text and AOC bodies are relayed.
  events();
  p.analyse_dtmf = 0;
  legs_stand_in_info_calls().clear();
  sip_message quiet = incoming("INFO", cseq++);
  with_body(quiet, "application/dtmf-relay", "Signal=1\r\n");
  dispatch(quiet);
  sip_message text = incoming("INFO", cseq++);
  with_body(text, "Text/Plain", "hello");
  dispatch(text);
  std::vector<std::string> got;
  for (str const& c : legs_stand_in_info_calls()) got.push_back(s(c));
  EXPECT_EQ(got, (std::vector<std::string>{"relay_dtmf " + std::to_string(p.index) + " 1",
                                           "relay_text " + std::to_string(p.index) + " hello"}));
  EXPECT_FALSE(find_event(events(), "DialogDTMF").found);
}

TEST_F(port_requests, reliable_provisional_answers_count_up_and_stop_on_prack) {
  sip_message first = invite();
  first.add_other_header(str("Supported"), str("100rel, timer"));
  call_port& p = call_in_dialog("pr-1", first);
  p.ring_180 = 1;
  set_state_code(p, 180, str("Ringing"));
  EXPECT_EQ(s(last_sent().get_other_header(str("Require"), str())), "100rel");
  EXPECT_EQ(s(last_sent().get_other_header(str("RSeq"), str())), "1");
  p.ring_180 = 0;
  set_state_code(p, 183, str("Session Progress"));
  EXPECT_EQ(s(last_sent().get_other_header(str("RSeq"), str())), "2");
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"180 Ringing", "183 Session Progress"}));

  // Unacknowledged, the 183 is sent again; its PRACK stops that.
  run_timers_until(testing_transactions::elapsed_ms() + 600);
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"183 Session Progress"}));
  sip_message prack = incoming("PRACK", 2);
  prack.add_other_header(str("RAck"), str("2 1 INVITE"));
  dispatch(prack);
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"}));
  run_timers_until(testing_transactions::elapsed_ms() + 5000);
  EXPECT_TRUE(sent_since().empty());

  // The final answer is not a reliable provisional one.
  set_state_code(p, 200, str("Ok"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"200 Ok"}));
  EXPECT_EQ(s(last_sent().get_other_header(str("RSeq"), str())), "");
}

TEST_F(port_requests, a_trunk_without_reliable_answers_sends_neither_header) {
  srvtrunks()[str("gw")].name = "gw";
  srvtrunks()[str("gw")].prack = 0;
  sip_message first = invite();
  first.add_other_header(str("Supported"), str("100rel"));
  dispatch(first);
  int const i = find_port(str("pr-1"), str(), str("rt"));
  ASSERT_GE(i, 0);
  call_port& p = port(i);
  p.trunk = "gw";
  ASSERT_EQ(set_dialog_policy(p, open_policy()), 1);  // keeps the trunk binding
  p.state_known = 1;
  p.ring_180 = 1;
  set_state_code(p, 180, str("Ringing"));
  EXPECT_EQ(s(last_sent().get_other_header(str("Require"), str())), "");
  EXPECT_EQ(s(last_sent().get_other_header(str("RSeq"), str())), "");
}

TEST_F(port_requests, no_common_codec_turns_the_answer_into_415) {
  call_port& p = call_in_dialog("pr-1", invite(1, "pr-1",
                                               "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\n"
                                               "c=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                                               "m=audio 4000 RTP/AVP 99\r\na=rtpmap:99 x-none/8000\r\n"));
  set_state_code(p, 183, str("Session Progress"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"415 Unsupported Media Type"}));
  EXPECT_EQ(p.state_code, 415);
  EXPECT_EQ(count_logged("Available codec list is empty for pr-1"), 1);
}

TEST_F(port_requests, an_offer_with_a_port_out_of_range_is_refused_with_488) {
  // An out-of-range port once overflowed int in the offer code: the first
  // INVITE is now refused and its port ends; a re-INVITE is refused and the
  // call keeps its media.
  std::string const head = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";
  char const* const bad[] = {"m=audio 2147483647 RTP/AVP 0\r\n", "m=audio 70000 RTP/AVP 0\r\n",
                             "m=audio 4000 RTP/AVP 0\r\na=rtcp:2147483647\r\n"};
  int n = 0;
  for (char const* media : bad) {
    SCOPED_TRACE(media);
    std::string const call_id = "bad-" + std::to_string(n++);
    dispatch(invite(1, call_id, head + media));
    int const i = find_port(str(call_id.c_str()), str(), str("rt"));
    ASSERT_GE(i, 0);
    sent_since();
    EXPECT_EQ(set_dialog_policy(port(i), open_policy()), 1);
    EXPECT_EQ(sent_since(), (std::vector<std::string>{"488 Not Acceptable Here"}));
    EXPECT_FALSE(find_event(events(), "GetDialogState").found);
    EXPECT_EQ(port(i).disconnected, 1);
  }

  call_port& p = call_in_dialog();
  set_state_code(p, 200, str("Ok"));
  sent_since();
  ip_port const before = p.sdp_dest;
  dispatch(invite(2, "pr-1", head + bad[0]));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"488 Not Acceptable Here"}));
  EXPECT_EQ(p.sdp_dest, before);
  EXPECT_EQ(p.disconnected, 0);
  EXPECT_EQ(p.state_code, 200);
}

TEST_F(port_requests, an_outgoing_port_sends_its_invite_and_cancels_for_completed_elsewhere) {
  mutex_guard guard(srv_run_mutex, "test", __LINE__);
  int const i = take("out-1", "ot");
  call_port& p = port(i);
  p.incoming = 0;
  p.state_known = 1;
  p.local_party.assign("<sip:alice@example.test>;tag=ot");
  p.remote_party.assign("<sip:bob@example.test>");
  std::vector<from_to_spec> route;
  parse_from_to_spec_list(route, str("<sip:bob@192.0.2.9>"));
  set_initial_route(p, route, str(), str());
  set_state_code(p, 100, str("Trying"));
  ASSERT_EQ(legs_stand_in_invites().size(), 1u);
  EXPECT_EQ(s(legs_stand_in_invites().front()), "send_invite " + std::to_string(i));
  EXPECT_EQ(s(p.vq_ring_state), "NR");
  set_state_code(p, 100, str("Trying"));
  set_state_code(p, 180, str("Ringing"));
  EXPECT_EQ(legs_stand_in_invites().size(), 1u);

  p.invite_pending = 1;
  set_state_code(p, 1487, str("Request Terminated"));
  EXPECT_EQ(p.state_code, 487);
  EXPECT_EQ(p.completed_elsewhere, 1);
  // The CANCEL waits for its INVITE's route (the stand-in sent none).
  sip_message cancel;
  for (auto const& [number, packet] : pending_packets())
    if (packet.request().method == "CANCEL") cancel = packet.request();
  ASSERT_FALSE(cancel.empty());
  EXPECT_EQ(s(cancel.get_other_header(str("Reason"), str())),
            "SIP;cause=200;text=\"Call completed elsewhere\"");
}

TEST_F(port_requests, answer_request_answers_only_its_own_request) {
  call_port& p = call_in_dialog();
  set_state_code(p, 200, str("Ok"));
  sent_since();
  sip_message info = incoming("INFO", 5);
  p.current_request = info;
  answer_request(p, 200, str("Ok"), 4, str("INFO"));
  answer_request(p, 200, str("Ok"), 5, str("NOTIFY"));
  EXPECT_TRUE(sent_since().empty());
  answer_request(p, 183, str("Progress"), 5, str("INFO"));
  EXPECT_FALSE(p.current_request.empty());
  answer_request(p, 200, str("Ok"), 5, str("INFO"), str("X-Extra"), str("1"));
  EXPECT_EQ(sent_since(), (std::vector<std::string>{"183 Progress", "200 Ok"}));
  EXPECT_EQ(s(last_sent().get_other_header(str("X-Extra"), str())), "1");
  EXPECT_TRUE(p.current_request.empty());

  // The Contact user: the policy user unless it is empty or a full address.
  struct row {
    char const* policy_user;
    char const* contact_user;
  } const rows[] = {{"", "bob"}, {"200", "200"}, {"200@example.test", "bob"}, {"200@", "200@"}};
  for (row const& r : rows) {
    p.policy_user = r.policy_user;
    sip_message response(200, str("Ok"), info);
    set_response_contact(p, response, info);
    ASSERT_EQ(response.contacts.size(), 1u);
    EXPECT_EQ(s(response.contacts.front().addr_spec().get_user()), r.contact_user) << r.policy_user;
  }
}

TEST_F(port_requests, dialog_state_values) {
  struct privacy_row {
    char const* value;
    bool asked;
  } const privacy[] = {{"user; id", true}, {"user;id", false}, {"id;user", true},
                       {"none", false},    {"", false},        {"user  id", false}};
  for (auto const& r : privacy) EXPECT_EQ(privacy_requested(str(r.value)), r.asked) << r.value;

  struct auto_row {
    char const* header;
    char const* value;
    bool automatic;
  } const answer[] = {
      {"Alert-Info", "<http://x>;info=alert-autoanswer;delay=0", true},
      {"Alert-Info", "<http://x>;info=Alert-Autoanswer;delay= 0", true},
      {"Alert-Info", "<http://x>;info=alert-autoanswer;delay=5", false},
      {"Alert-Info", "<http://x>;info=alert-autoanswer", false},
      {"Alert-Info", "<http://a>, <http://x>;answer-after=0", true},
      {"Alert-Info", "<http://x>;auto-answer=-0", true},
      {"Alert-Info", "<http://x>;auto-answer=0x", false},
      {"Call-Info", "<sip:x>;answer-after=0", true},
      {"Call-Info", "<sip:x>;info=alert-autoanswer;delay=0", false},
      {"Answer-Mode", "Auto;require", true},
      {"Answer-Mode", "Manual", false},
  };
  for (auto const& r : answer) {
    sip_message m = incoming("INVITE", 1);
    m.add_other_header(str(r.header), str(r.value));
    EXPECT_EQ(auto_answer_requested(m), r.automatic) << r.header << ": " << r.value;
  }

  // Through GetDialogState: the called party's address replaces the
  // Request-URI; the flags appear only when set.
  sip_message first = invite();
  first.add_other_header(str("P-Called-Party-ID"), str("\"Sales\" <sip:+4930123@example.test>"));
  first.add_other_header(str("Privacy"), str("user; id"));
  first.add_other_header(str("Answer-Mode"), str("auto"));
  first.add_other_header(str("Replaces"), str("abc;to-tag=1;from-tag=2"));
  dispatch(first);
  int const i = find_port(str("pr-1"), str(), str("rt"));
  ASSERT_GE(i, 0);
  set_dialog_policy_input const in = open_policy();
  ASSERT_EQ(set_dialog_policy(port(i), in), 1);
  event_view state = find_event(events(), "GetDialogState");
  EXPECT_EQ(state.field("URI"), "sip:+4930123@example.test");
  EXPECT_EQ(state.field("Privacy"), "true");
  EXPECT_EQ(state.field("Alert-Info"), "true");
  EXPECT_EQ(state.field("Replaces"), "abc;to-tag=1;from-tag=2");

  dispatch(invite(1, "pr-2"));
  int const j = find_port(str("pr-2"), str(), str("rt"));
  ASSERT_GE(j, 0);
  ASSERT_EQ(set_dialog_policy(port(j), in), 1);
  state = find_event(events(), "GetDialogState");
  EXPECT_FALSE(state.has("Privacy"));
  EXPECT_FALSE(state.has("Alert-Info"));
  EXPECT_FALSE(state.has("Identity"));
}

TEST_F(port_requests, the_policy_decides_the_challenge) {
  // With a password the INVITE is challenged when it is replayed and goes
  // no further; an unknown caller is refused; a BYE passes unless asked.
  struct row {
    char const* what;
    int found;
    char const* password;
    int challenge_bye;
    char const* invite_answer;
    char const* bye_answer;
  } const rows[] = {
      {"password", 1, "secret", 0, "401 Unauthorized", "200 Ok"},
      {"password, BYE challenged", 1, "secret", 1, "401 Unauthorized", "401 Unauthorized"},
      {"unknown caller", 0, "", 0, "403 Forbidden", "200 Ok"},
  };
  int n = 0;
  for (row const& r : rows) {
    std::string const call_id = "auth-" + std::to_string(n++);
    dispatch(invite(1, call_id));
    int const i = find_port(str(call_id.c_str()), str(), str("rt"));
    ASSERT_GE(i, 0) << r.what;
    sent_since();
    events();
    set_dialog_policy_input in;
    in.found = r.found;
    in.realm = "example.test";
    in.username = "100";
    in.password = r.password;
    in.challenge_bye = r.challenge_bye;
    ASSERT_EQ(set_dialog_policy(port(i), in), 1);
    auto const answers = sent_since();
    ASSERT_EQ(answers.size(), 1u) << r.what;
    EXPECT_EQ(answers[0].substr(0, 3), std::string(r.invite_answer).substr(0, 3)) << r.what;
    EXPECT_FALSE(find_event(events(), "GetDialogState").found) << r.what;
    EXPECT_TRUE(port(i).queued_requests.empty()) << r.what;
    // The BYE of a call still waiting for its state: answered at once only
    // when its check answers it; otherwise it is queued with a 100.
    sip_message bye = incoming("BYE", 2, call_id);
    bye.to.set_tag(port(i).local_party.tag());
    port(i).trying_sent = 0;  // as the transport does for each request
    int const refused = handle_call_port_request(port(i), bye);
    std::string const expected = r.bye_answer;
    auto const bye_answers = sent_since();
    ASSERT_EQ(bye_answers.size(), 1u) << r.what;
    if (expected == "200 Ok") {
      EXPECT_EQ(refused, 0) << r.what;
      EXPECT_EQ(bye_answers[0], "100 Trying") << r.what;
    } else {
      EXPECT_EQ(refused, 1) << r.what;
      EXPECT_EQ(bye_answers[0].substr(0, 3), "401") << r.what;
    }
  }
}

TEST_F(port_requests, a_bye_after_missing_media_tells_the_administrator) {
  call_port& p = call_in_dialog();
  set_state_code(p, 200, str("Ok"));
  int const other = take("pr-other", "o1");
  port(other).local_party.assign("<sip:carol@example.test>;tag=o1");
  port(other).sip_trace = "OTHER TRACE";
  p.sip_trace = "OWN TRACE";
  struct row {
    char const* what;
    int received;
    int linked;
    int64_t silent_ms;  // since the linked port's last RTP; -1 none
    char const* gap;    // in the notice; empty: no notice
  } const rows[] = {
      {"6.25 s without media", 1, 1, 6250, "6.2 s"},
      // The clock runs on under the test (a sanitizer build is slow), so the
      // row below the 5 s limit keeps a margin instead of sitting on it.
      {"under 5 s", 1, 1, 4900, ""},
      {"linked port never had RTP", 1, 1, -1, ""},
      {"this port never had RTP", 0, 1, 9000, ""},
      {"no linked port", 1, 0, 9000, ""},
  };
  unsigned cseq = 20;
  for (row const& r : rows) {
    p.received_rtp = r.received;
    p.linked_ports.clear();
    if (r.linked) p.linked_ports.insert(other);
    port(other).last_rtp_time = rtimestamp();
    if (r.silent_ms >= 0) {
      port(other).last_rtp_time = rtimestamp::now();
      advance_monotonic_clock_for_tests(r.silent_ms * 1000000);
    }
    events();
    sip_message bye = incoming("BYE", cseq++);
    bye.to.set_tag(p.local_party.tag());
    static_cast<void>(handle_call_port_request(p, bye));
    auto const e = events();
    event_view mail = find_event(e, "AdminEmail");
    EXPECT_EQ(find_event(e, "DialogHangup").field("Reason"), "bye") << r.what;
    if (!*r.gap) {
      EXPECT_FALSE(mail.found) << r.what;
      continue;
    }
    ASSERT_TRUE(mail.found) << r.what;
    EXPECT_EQ(mail.field("Type"), "email_bye_no_media");
    EXPECT_EQ(mail.field("Subject"), "User disconnects call ");
    std::string const body = mail.field("Body");
    EXPECT_NE(body.find("did not receive media for " + std::string(r.gap)), std::string::npos) << body;
    EXPECT_NE(body.find("The call leg that disconectecd the call:\r\n\r\nPackets (Tx/Rx): "),
              std::string::npos);
    EXPECT_NE(body.find("The other call leg:"), std::string::npos);
    EXPECT_NE(body.find("Address: 192.0.2.1\r\n"), std::string::npos) << body;
    std::string const attachment = mail.field("Attachment");
    EXPECT_EQ(attachment, "\n\nOWN TRACE\n\n==============================\n\nOTHER TRACE\n\n");
    EXPECT_EQ(s(p.vq_end_side), "AN");
  }
}

TEST_F(port_requests, info_contents_reach_the_linked_port) {
  call_port& p = call_in_dialog();
  set_state_code(p, 200, str("Ok"));
  int const other = take("pr-linked", "o1");
  call_port& o = port(other);
  o.local_party.assign("<sip:carol@example.test>;tag=o1");
  o.remote_party.assign("<sip:dave@example.test>");
  std::vector<from_to_spec> route;
  parse_from_to_spec_list(route, str("<sip:dave@192.0.2.8>"));
  set_initial_route(o, route, str(), str());
  p.linked_ports.insert(other);
  o.linked_ports.insert(p.index);
  install_call_legs_hooks();  // with the linked ports' relays
  legs_invite_hook.reset();
  sip_message text = incoming("INFO", 30);
  with_body(text, "text/plain", "hello");
  dispatch(text);
  sip_message relayed;
  for (auto const& [number, packet] : pending_packets())
    if (packet.request().is_request && packet.request().call_id == "pr-linked")
      relayed = packet.request();
  ASSERT_FALSE(relayed.empty());
  EXPECT_EQ(s(relayed.method), "INFO");
  EXPECT_EQ(s(relayed.content_type), "text/plain");
  ASSERT_EQ(relayed.bodies.size(), 1u);
  EXPECT_EQ(s(relayed.bodies.front()), "hello");
}

TEST_F(port_requests, signal_values) {
  struct row {
    char const* value;
    int key;
  } const rows[] = {{" 5", 5}, {"12", 12}, {"*", 10}, {"#", 11}, {"A", 12}, {"D", 15},
                    {"a", 16}, {"E", 16}, {"", 16},   {"5a", 16}};
  for (row const& r : rows) EXPECT_EQ(info_signal_key(str(r.value)), r.key) << r.value;
}

}  // namespace
}  // namespace vantrel
