// The engine's dialog readers on the call ports: the policy and state of an
// incoming port with the requests held for them, the state codes, the named
// dialog timers, caller-id updates and port removal.
#include "engine_control/engine/dialog_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/install.h"
#include "call_legs/port_requests.h"
#include "call_legs/internal/call_id_lookup.h"
#include "call_legs/route_set.h"
#include "call_legs/rtp_send.h"
#include "call_legs/session_hooks.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/port_control.h"
#include "engine_control/frame.h"
#include "engine_control/lookup_index.h"
#include "engine_control/queues.h"
#include "media/codecs/codec_numbers.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "tests/call_legs/legs_test_util.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class dialog_readers : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    pending_packets_reset();
    reset_rtp_send_state();
    reset_reader_states();
    legs_stand_in_session_calls().clear();
    install_call_id_lookup();
    install_dialog_readers();
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  }
  void TearDown() override {
    lock.reset();
    call_leg_hook.reset();
    call_id_hook.reset();
    legs_sender_hook.reset();
    legs_session_hook.reset();
    legs_invite_hook.reset();
    legs_info_hook.reset();
    pending_packets_reset();
    reset_rtp_send_state();
    reset_reader_states();
    legs_fixture::TearDown();
  }
  static void deliver() {
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) handle_soap_request(t);
  }
  // The names of the waiting events with their Call-ID ("DialogEND 3").
  static std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (std::string const& x : events()) {
      size_t const a = x.find("<sns:") + 5;
      std::string name = x.substr(a, x.find('>', a) - a);
      size_t const c = x.find("<Call-ID>");
      if (c != std::string::npos) name += " " + x.substr(c + 9, x.find("</Call-ID>") - c - 9);
      out.push_back(name);
    }
    return out;
  }
  static std::vector<std::string> methods_sent_by(int index) {
    std::vector<std::string> out;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it)
      if (it->second.request().is_request && it->second.request().port_index == index)
        out.push_back(s(it->second.request().method));
    return out;
  }
  static sip_message request(std::string const& method) {
    return sip_message(str((method + " sip:100@127.0.0.1 SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-1\r\n"
                            "From: <sip:200@127.0.0.1>;tag=a1\r\nTo: <sip:100@127.0.0.1>\r\n"
                            "Call-ID: in-1@127.0.0.1\r\nCSeq: 1 " + method +
                            "\r\nContent-Length: 0\r\n\r\n").c_str()));
  }
  // An incoming port that asked for its policy and holds an INVITE and a
  // CANCEL for it.
  static int incoming_port(char const* trunk = "") {
    int const i = take("in-1@127.0.0.1", "t");
    call_port& p = port(i);
    p.trunk = trunk;
    p.policy_asked = 1;
    p.held_requests.push_back(request("INVITE"));
    p.held_requests.push_back(request("CANCEL"));
    return i;
  }
  // The status codes of the responses sent for the Call-ID, in order.
  static std::vector<int> codes_sent_for(std::string const& call_id) {
    std::vector<int> out;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it)
      if (!it->second.sent.is_request && it->second.sent.call_id == str(call_id.c_str()))
        out.push_back(it->second.sent.code);
    return out;
  }
  // A port with a dialog toward a loopback peer.
  static int dialog_port(char const* call_id, int incoming) {
    int const i = take(call_id, "lt");
    call_port& p = port(i);
    p.incoming = incoming;
    p.local_party.assign("<sip:100@127.0.0.1>;tag=lt");
    p.remote_party.assign("<sip:200@127.0.0.1>");
    std::vector<from_to_spec> route;
    parse_from_to_spec_list(route, "<sip:200@127.0.0.1:5999>");
    set_initial_route(p, route, str(), str());
    return i;
  }
  std::unique_ptr<mutex_guard> lock;
};

TEST_F(dialog_readers, policy_replays_the_held_requests_once) {
  int const i = incoming_port("4");
  post_set_dialog_policy(1, 0, 3, str(i, 0), "", "pbx.example", "200", "pw");
  deliver();
  call_port const& p = port(i);
  // Replayed in order through the port: the INVITE is challenged with the
  // policy's password, the CANCEL passes and waits for the state.
  EXPECT_TRUE(p.held_requests.empty());
  ASSERT_EQ(p.queued_requests.size(), 1u);
  EXPECT_EQ(s(p.queued_requests.front().method), "CANCEL");
  EXPECT_EQ(codes_sent_for("in-1@127.0.0.1"), (std::vector<int>{401, 100}));
  EXPECT_EQ(s(p.policy_password), "pw");
  EXPECT_EQ(s(p.realm), "pbx.example");
  EXPECT_EQ(p.domain_id, 3);
  EXPECT_EQ(p.policy_known, 1);
  EXPECT_EQ(s(p.trunk), "");  // Trunk false unbinds

  // A second answer for the same port is stale.
  post_set_dialog_policy(1, 1, 9, str(i, 0), "", "x", "y", "z");
  deliver();
  EXPECT_EQ(s(p.policy_password), "pw");
  EXPECT_TRUE(logged("is not waiting for a policy"));

  // Requests queued for the state go on after the next state code.
  post_set_dialog_state(0, str(i, 0), "", 0, 0, 0, "", 180, "Ringing", "", 0);
  deliver();
  EXPECT_TRUE(p.queued_requests.empty());
}

TEST_F(dialog_readers, policy_found_and_trunk_flags) {
  // A free port gets no policy.
  post_set_dialog_policy(1, 1, 2, "7", "", "r", "u", "p");
  deliver();
  EXPECT_EQ(port(7).policy_known, 0);

  // Found false: no credentials, trunk unbound, the flag kept for the check.
  int const a = incoming_port("4");
  handle_soap_request(soap_envelope(str("<sns:SetDialogPolicy><CallID>") + str(a, 0) +
                                    "</CallID><Found>false</Found><Username>u</Username>"
                                    "<Password>p</Password><Trunk>true</Trunk>"
                                    "</sns:SetDialogPolicy>"));
  EXPECT_EQ(port(a).policy_found, 0);
  EXPECT_EQ(s(port(a).policy_user), "");
  EXPECT_EQ(s(port(a).policy_password), "");
  EXPECT_EQ(s(port(a).trunk), "");
  erase_call_port(a);

  // Trunk "TRUE" keeps the binding.
  int const b = incoming_port("4");
  handle_soap_request(soap_envelope(str("<sns:SetDialogPolicy><CallID>") + str(b, 0) +
                                    "</CallID><Found>true</Found><Trunk>TRUE</Trunk>"
                                    "</sns:SetDialogPolicy>"));
  EXPECT_EQ(port(b).policy_found, 1);
  EXPECT_EQ(port(b).policy_trunk, 1);
  EXPECT_EQ(s(port(b).trunk), "4");

  // Credentials replace only user name and password.
  post_set_dialog_credentials(str(b, 0), "trunkuser", "trunkpass");
  deliver();
  EXPECT_EQ(s(port(b).policy_user), "trunkuser");
  EXPECT_EQ(s(port(b).policy_password), "trunkpass");
}

TEST_F(dialog_readers, state_codes) {
  // The ports' own answers and requests (installed as in the program), the
  // readers' INVITE sender, the built-in codecs.
  install_call_legs_hooks();
  install_reader_invite_sender();
  codec_registry_reset();
  default_codec_map.clear();
  ctrl_write_setting(setting::codec_preference, str("0 8"));
  init_codec_table();
  build_default_codec_list();
  struct step {
    int incoming;
    int offer_without_codec;  // the peer offered nothing the port can use
    std::vector<int> codes;
    std::vector<int> answers;           // statuses the port sent
    std::vector<std::string> requests;  // methods sent
    int final_code;
  };
  std::vector<step> const steps = {
      {1, 0, {183}, {183}, {}, 183},
      {1, 1, {180}, {415}, {}, 415},
      {1, 0, {486, 200}, {486}, {}, 486},
      {1, 0, {200, 180}, {200}, {}, 200},
      {0, 0, {100, 180, 1487}, {}, {"INVITE", "CANCEL"}, 487},
  };
  int n = 0;
  for (auto const& st : steps) {
    std::string const id = "s" + std::to_string(n++) + "@h";
    int const i = dialog_port(id.c_str(), st.incoming);
    if (st.incoming) {
      port(i).last_invite = request("INVITE");
      port(i).last_invite.call_id = str(id.c_str());
      port(i).last_invite.port_index = i;
    }
    if (st.offer_without_codec) port(i).sdp_state = 1;
    for (int code : st.codes)
      post_set_dialog_state(0, str(i, 0), "", 0, 0, 0, "", code, "Progress", "", 0);
    deliver();
    EXPECT_EQ(codes_sent_for(id), st.answers) << id;
    EXPECT_EQ(methods_sent_by(i), st.requests) << id;
    EXPECT_EQ(port(i).state_code, st.final_code) << id;
  }
  (void)events();

  // The other fields apply whatever the code.
  int const i = dialog_port("c@h", 1);
  port(i).state_code = 486;
  post_set_dialog_state(0, str(i, 0), "a.wav", 1, 1, 0, "801", 200, "Ok", "http://p", 1);
  deliver();
  EXPECT_EQ(port(i).conference, 801);
  post_set_dialog_state(0, str(i, 0), "a.wav", 1, 1, 0, "", 200, "Ok", "http://p", 1);
  deliver();
  EXPECT_EQ(port(i).conference, 0);  // no ConfDest leaves the conference
  EXPECT_EQ(s(port(i).play_list), "a.wav");
  EXPECT_EQ(port(i).play_loop, 1);
  EXPECT_EQ(port(i).conf_moderator, 1);
  EXPECT_EQ(s(port(i).picture), "http://p");
  EXPECT_EQ(port(i).state_code, 486);

  // A media-only port ends with "bye" and is released.
  int const m = take("m@h", "t");
  port(m).use_mc_ports();
  post_set_dialog_state(0, "m@h", "", 0, 0, 0, "", 486, "Busy Here", "", 0);
  deliver();
  EXPECT_EQ(event_names(), (std::vector<std::string>{"DialogHangup " + std::to_string(m),
                                                      "DialogEND " + std::to_string(m)}));
  EXPECT_TRUE(port(m).empty());

  // A free port is not brought back (it would stay in use with nobody to
  // release it); unknown Call-IDs alike. The line only below 300.
  for (char const* id : {"gone@h", "400"}) {
    testing_config::start_log_capture();
    post_set_dialog_state(0, id, "", 0, 0, 0, "", 404, "Not Found", "", 0);
    deliver();
    EXPECT_FALSE(logged("Not setting dialog state")) << id;
    post_set_dialog_state(0, id, "", 0, 0, 0, "", 200, "Ok", "", 0);
    deliver();
    EXPECT_TRUE(logged(std::string("Not setting dialog state of non-existing call port (call-id=") +
                       id + ")"));
  }
  EXPECT_TRUE(port(400).empty());
}

TEST_F(dialog_readers, a_late_request_for_a_ports_earlier_call_leaves_its_next_call_up) {
  forget_control_port_generations();
  // Call control reads the events the engine queued, as its pump does.
  auto const control_reads = [] {
    for (str e = take_event_text(); !e.empty(); e = take_event_text()) handle_soap_event(e);
  };
  int const a = take("first@h", "t");
  port(a).use_mc_ports();
  out_dialog_dtmf(a, '1');
  control_reads();
  // The first call ends and, before call control has read its end, the
  // port table wraps around and the next call takes the same port.
  erase_call_port(a);
  std::vector<int> others;
  for (int n = 1; n < call_port_count; n++) others.push_back(allocate_call_port("other@h", "t"));
  int const b = take("next@h", "t");
  ASSERT_EQ(b, a);
  for (int o : others) unmap_call_port_nolock(o);
  port(b).use_mc_ports();
  events();

  // Call control, still on the first call, ends it and arms its timer.
  testing_config::start_log_capture();
  post_set_dialog_state(0, str(a, 0), "", 0, 0, 0, "", 486, "Busy Here", "", 0);
  post_set_dialog_timeout(str(a, 0), "1", "late", "x");
  deliver();
  EXPECT_FALSE(port(b).empty());
  EXPECT_EQ(s(port(b).call_id), "next@h");
  EXPECT_TRUE(port(b).dialog_timers.empty());
  EXPECT_EQ(event_names(), std::vector<std::string>{});
  EXPECT_TRUE(logged("SetDialogState for call port " + std::to_string(a) +
                     " dropped: its call ended"));

  // Once it has read of the next call, its requests reach that call.
  out_dialog_dtmf(b, '2');
  control_reads();
  post_set_dialog_state(0, str(b, 0), "", 0, 0, 0, "", 486, "Busy Here", "", 0);
  deliver();
  EXPECT_EQ(event_names(), (std::vector<std::string>{"DialogHangup " + std::to_string(b),
                                                      "DialogEND " + std::to_string(b)}));
  EXPECT_TRUE(port(b).empty());
}

TEST_F(dialog_readers, dialog_timers) {
  int const a = take("a@h", "t");
  int const b = take("b@h", "t");
  std::string const la = std::to_string(a), lb = std::to_string(b);
  post_set_dialog_timeout(str(a, 0), "5", "once", "x");
  post_set_dialog_timeout(str(a, 0), "1", "again", "first");
  post_set_dialog_timeout(str(a, 0), "8", "again", "second");  // replaces the first
  post_set_dialog_timeout(str(a, 0), "5", "cancelled", "");
  post_set_dialog_timeout(str(a, 0), "", "cancelled", "");
  post_set_dialog_timeout(str(a, 0), "", "never-armed", "");
  post_set_dialog_timeout(str(b, 0), "5", "kept", "b");
  deliver();
  lock.reset();
  run_timers_for(40);
  lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  std::vector<std::string> reports;
  for (std::string const& x : events()) {
    size_t const c = x.find("<Call-ID>");
    reports.push_back(x.substr(c, x.find("</sns:") - c));
  }
  std::sort(reports.begin(), reports.end());
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "<Call-ID>" + la + "</Call-ID>" + gen_of(a) +
                             "<Arg1>again</Arg1><Arg2>second</Arg2>",
                         "<Call-ID>" + la + "</Call-ID>" + gen_of(a) +
                             "<Arg1>once</Arg1><Arg2>x</Arg2>",
                         "<Call-ID>" + lb + "</Call-ID>" + gen_of(b) +
                             "<Arg1>kept</Arg1><Arg2>b</Arg2>"}));

  // ClearDialogTimeout touches only its own port.
  post_set_dialog_timeout(str(a, 0), "5", "t", "");
  post_set_dialog_timeout(str(b, 0), "5", "t", "");
  post_clear_dialog_timeout(str(a, 0));
  deliver();
  lock.reset();
  run_timers_for(30);
  lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(event_names(), std::vector<std::string>{"DialogTimoutReport " + lb});

  // A released port's timer never reports, even with the index reused.
  post_set_dialog_timeout(str(a, 0), "10", "t", "");
  post_delete_call_port(a);
  deliver();
  while (port(a).empty() && allocate_call_port("reuse@h", "t") >= 0) {
  }
  ASSERT_FALSE(port(a).empty());
  lock.reset();
  run_timers_for(30);
  lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  EXPECT_EQ(event_names(), std::vector<std::string>{"DialogEND " + la});
}

TEST_F(dialog_readers, caller_id_updates) {
  int const i = dialog_port("cid@h", 0);
  // Only "true" without a peer that understands an INFO: the port's own
  // From and To change for its later requests.
  post_set_dialog_cid(str(i, 0), "\"B\" <sip:2@127.0.0.1>", "<sip:1@127.0.0.1>", 1);
  deliver();
  EXPECT_EQ(s(port(i).local_party.display_name()), "B");
  EXPECT_EQ(s(port(i).local_party.tag()), "lt");
  EXPECT_TRUE(methods_sent_by(i).empty());
  // A peer announcing "callerid" gets the INFO.
  port(i).peer_callerid = 1;
  post_set_dialog_cid(str(i, 0), "\"C\" <sip:3@127.0.0.1>", "<sip:1@127.0.0.1>", 0);
  deliver();
  EXPECT_EQ(methods_sent_by(i), std::vector<std::string>{"INFO"});
  EXPECT_EQ(s(port(i).local_party.display_name()), "B");
}

TEST_F(dialog_readers, delete_call_port) {
  int i = -1;
  while (i != 3) i = take("d@h", "t");
  for (char const* index : {"600", "-1"}) {
    handle_soap_request(soap_envelope(str("<sns:DeleteCallPort><Index>") + index +
                                      "</Index></sns:DeleteCallPort>"));
  }
  handle_soap_request(soap_envelope("<sns:DeleteCallPort></sns:DeleteCallPort>"));
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(port(3).empty());
  post_delete_call_port(3);
  deliver();
  EXPECT_EQ(event_names(), std::vector<std::string>{"DialogEND 3"});
  EXPECT_TRUE(port(3).empty());
}

}  // namespace
}  // namespace vantrel
