// Responses to the port's own requests: the setup delay and the trunk's
// failure count, PRACK of reliable provisionals, ACK and connection of an
// answer, failures, followed redirects, the SRTP demand, the bookkeeping of
// open requests, the next Digest nonce, the rejected relayed re-INVITE and
// the ringing relayed to the calling port.
#include "call_legs/own_responses.h"

#include <gtest/gtest.h>

#include "call_legs/answers.h"
#include "crypto/digest.h"
#include "media/codecs/codec_numbers.h"
#include "sip/message/quoting.h"
#include "sip/registrar/trunk.h"
#include "sip/transport/response_dispatch.h"
#include "tests/call_legs/outgoing_fixture.h"

namespace vantrel {
namespace {

using namespace testing_legs;
using list = std::vector<std::string>;

char const answer_sdp[] =
    "v=0\r\no=- 7 7 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n";

std::string element(std::string const& text, std::string const& name) {
  std::string const open = "<" + name + ">";
  size_t const b = text.find(open);
  if (b == std::string::npos) return "-";
  size_t const e = text.find("</" + name + ">", b);
  return text.substr(b + open.size(), e - b - open.size());
}

// "Code State Redirect HasSdp" of each DialogResponse queued since the last call.
list dialog_responses() {
  list out;
  for (auto const& e : events())
    if (e.find("DialogResponse") != std::string::npos)
      out.push_back(element(e, "Code") + " " + element(e, "State") + " " + element(e, "Redirect") + " " +
                    element(e, "HasSdp"));
  return out;
}

class own_responses : public outgoing_fixture {
 protected:
  void SetUp() override {
    outgoing_fixture::SetUp();
    p().vq_request_time = rtimestamp::now();
    p().vq_ring_state = "NR";
    p().policy_user = "alice";
    p().policy_password = "secret";
    send_invite(p());
    events();
  }
};

TEST_F(own_responses, setup_delay_at_the_first_ringing_and_the_trunk_failure_count) {
  srvtrunks()[str("carrier")].name = "carrier";
  p().trunk = "carrier";
  for (int n = 0; n < 3; n++) increase_service_access_fail_count(str("carrier"));

  advance_monotonic_clock_for_tests(ms_to_ns(40));
  sip_message trying = answer(100, "Trying", "");
  handle_call_port_response(p(), trying);
  EXPECT_EQ(s(p().vq_ring_state), "NR");
  EXPECT_EQ(p().vq_setup_delay, -1);

  advance_monotonic_clock_for_tests(ms_to_ns(110));
  sip_message ringing = answer(180, "Ringing");
  handle_call_port_response(p(), ringing);
  EXPECT_EQ(s(p().vq_ring_state), "RG");
  // The test clock moves with real time too: at least the 150 ms.
  int const delay = p().vq_setup_delay;
  EXPECT_GE(delay, 150);
  EXPECT_LT(delay, 2000);
  EXPECT_EQ(p().vq_fail_count, 3);
  EXPECT_EQ(get_service_access_fail_count(str("carrier")), 0);

  advance_monotonic_clock_for_tests(ms_to_ns(500));
  sip_message progress = answer(183, "Session Progress");
  handle_call_port_response(p(), progress);
  EXPECT_EQ(p().vq_setup_delay, delay);
  // Provisional responses leave the INVITE open and are all reported.
  EXPECT_FALSE(p().sent_invite.empty());
  EXPECT_EQ(p().invite_pending, 1);
  EXPECT_EQ(dialog_responses(), (list{"100   false", "180   false", "183   false"}));
  srvtrunks().erase(str("carrier"));
}

TEST_F(own_responses, reliable_provisional_is_acknowledged_with_rack) {
  sip_message plain = answer(180, "Ringing");
  handle_call_port_response(p(), plain);
  EXPECT_EQ(sent_methods(), (list{"INVITE"}));

  sip_message progress = answer(183, "Session Progress");
  progress.cseq = 3;
  progress.add_other_header(str("Require"), str("timer, 100rel"));
  progress.add_other_header(str("RSeq"), str("7"));
  progress.add_contact(str("<sip:bob@127.0.0.1:5070>"));
  handle_call_port_response(p(), progress);
  sip_message prack = last();
  EXPECT_EQ(s(prack.method), "PRACK");
  EXPECT_EQ(header(prack, "RAck"), "7 3 INVITE");
  EXPECT_EQ(s(prack.to.tag()), "bt");
}

TEST_F(own_responses, answer_is_acknowledged_connected_and_reported) {
  ASSERT_TRUE(p().ring_timer.pending());  // armed by the INVITE
  sip_message ok = answer(200, "OK");
  ok.add_contact(str("<sip:bob@127.0.0.1:5072>"));
  ok.content_type = "application/sdp";
  ok.sdps.emplace_back(str(answer_sdp));
  handle_call_port_response(p(), ok);

  sip_message ack = last();
  EXPECT_EQ(s(ack.method), "ACK");
  EXPECT_EQ(s(ack.to.tag()), "bt");
  EXPECT_EQ(s(ack.uri.serialize()), "sip:bob@127.0.0.1:5072");  // the dialog's target
  EXPECT_FALSE(p().connect_time.empty());
  EXPECT_EQ(s(p().remote_party.tag()), "bt");
  EXPECT_EQ(p().invite_pending, 0);
  EXPECT_TRUE(p().sent_invite.empty());
  EXPECT_FALSE(p().ring_timer.pending());
  EXPECT_EQ(p().sdp_state, 2);  // the answer was applied
  EXPECT_EQ(dialog_responses(), (list{"200 sendonly &lt;sip:bob@127.0.0.1:5072&gt; true"}));
  EXPECT_TRUE(logged("Call out-call: Clear last INVITE"));

  // A repeated 2xx is acknowledged again.
  handle_call_port_response(p(), ok);
  EXPECT_EQ(sent_methods(), (list{"INVITE", "ACK", "ACK"}));
}

TEST_F(own_responses, failures_are_acknowledged_or_cancelled_and_reported) {
  sip_message busy = answer(486, "Busy Here");
  handle_call_port_response(p(), busy);
  sip_message ack = last();
  EXPECT_EQ(s(ack.method), "ACK");
  EXPECT_EQ(s(ack.to.tag()), "bt");
  EXPECT_EQ(ack.cancel_of_invite, 1);
  EXPECT_EQ(p().invite_pending, 0);
  EXPECT_EQ(dialog_responses(), (list{"486   false"}));

  // A time-out the transport made itself: CANCEL, no ACK.
  pending_packets_reset();
  send_invite(p());
  sip_message timeout = answer(408, "Request Timeout", "");
  timeout.local_timeout = 1;
  handle_call_port_response(p(), timeout);
  EXPECT_EQ(sent_methods(), (list{"INVITE", "CANCEL"}));
  EXPECT_EQ(p().invite_pending, 0);
  EXPECT_EQ(dialog_responses(), (list{"408   false"}));
}

TEST_F(own_responses, redirects_followed_with_one_target_else_reported_and_ended) {
  struct row {
    char const* name;
    int accept_redirect;
    int code;
    char const* contacts;
    bool followed;
  } const rows[] = {
      {"one target", 1, 302, "<sip:carol@127.0.0.1:5074>", true},
      {"two targets", 1, 302, "<sip:carol@127.0.0.1:5074>, <sip:dave@127.0.0.1:5076>", false},
      {"not accepted", 0, 302, "<sip:carol@127.0.0.1:5074>", false},
      {"failure with a contact", 1, 404, "<sip:carol@127.0.0.1:5074>", false},
  };
  for (row const& r : rows) {
    call_port& q = port(outgoing_port(std::string("redirect-") + r.name, "lr", "sip:127.0.0.1:5090;lr"));
    q.policy_user = "alice";
    q.policy_password = "secret";
    q.accept_redirect = r.accept_redirect;
    pending_packets_reset();
    send_invite(q);
    events();

    sip_message response(r.code, str("Moved"), q.sent_invite);
    response.to.set_tag(str("rt"));
    response.add_via(str("SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-x"));
    parse_from_to_spec_list(response.contacts, str(r.contacts));
    // The transport's response dispatch: it ends a port whose INVITE failed.
    lock.reset();
    {
      mutex_guard guard(srv_run_mutex, "test", __LINE__);
      travel_backward(response);
    }
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);

    if (r.followed) {
      EXPECT_EQ(sent_methods(), (list{"INVITE", "ACK", "INVITE"})) << r.name;
      sip_message again = last();
      EXPECT_EQ(s(again.uri.serialize()), "sip:carol@127.0.0.1:5074") << r.name;
      EXPECT_EQ(s(again.outbound_proxy), "") << r.name;
      EXPECT_EQ(s(again.auth_user), "alice") << r.name;  // the port's credentials stay
      EXPECT_EQ(response.code, 299) << r.name;
      EXPECT_FALSE(q.empty()) << r.name;
      EXPECT_EQ(dialog_responses(), list{}) << r.name;
    } else {
      EXPECT_EQ(sent_methods(), (list{"INVITE", "ACK"})) << r.name;
      std::string const redirect = std::string(r.contacts).find(',') == std::string::npos
                                       ? "&lt;sip:carol@127.0.0.1:5074&gt;"
                                       : "";
      list const reported = dialog_responses();
      ASSERT_EQ(reported.size(), 1u) << r.name;
      EXPECT_EQ(reported[0], std::to_string(r.code) + "  " + redirect + " false") << r.name;
      EXPECT_TRUE(q.empty()) << r.name;  // the transport ended the port
    }
  }
}

TEST_F(own_responses, answer_after_disconnect_and_answer_without_srtp_key) {
  // The caller hung up while the INVITE was out: ACK, then BYE.
  p().disconnected = 1;
  sip_message late = answer(200, "OK");
  handle_call_port_response(p(), late);
  EXPECT_EQ(sent_methods(), (list{"INVITE", "ACK", "BYE"}));
  EXPECT_EQ(s(last().to.tag()), "bt");
  EXPECT_TRUE(logged("Call out-call disconnected, sending BYE"));
  EXPECT_EQ(dialog_responses(), (list{"200   false"}));

  // SRTP demanded, no key in the answer: ACK, BYE, then 415 before the 200.
  call_port& q = port(outgoing_port("srtp-call", "ls"));
  q.srtp_on = 1;
  pending_packets_reset();
  send_invite(q);
  sip_message ok(200, str("OK"), q.sent_invite);
  ok.to.set_tag(str("st"));
  ok.content_type = "application/sdp";
  ok.sdps.emplace_back(str(answer_sdp));
  events();
  handle_call_port_response(q, ok);
  EXPECT_EQ(sent_methods(), (list{"INVITE", "ACK", "BYE"}));
  EXPECT_EQ(dialog_responses(), (list{"415   false", "200 sendonly  true"}));
  EXPECT_TRUE(logged("Did not receive a SRTP key, sending 415 Unsupported Media Type"));
}

TEST_F(own_responses, open_requests_and_the_next_nonce) {
  // The peer's challenge is remembered with qop auth (as after a 401).
  p().challenge.qop = "auth";
  p().challenge.nonce_count = 1;
  p().challenge.realm = "pbx.test";
  p().challenge.nonce = "n1";
  p().challenge.user = "alice";
  p().challenge.password = "secret";
  p().challenge.header_name = "Authorization";
  p().remote_party.set_tag(str("bt"));
  p().route_sets[str("bt")].routes.assign({from_to_spec(str("<sip:bob@127.0.0.1:5070>"))});

  send_bye(p(), str("bt"));
  sip_message ok(200, str("OK"), p().sent_request);
  ok.add_other_header(str("Authentication-Info"), str("qop=auth, rspauth=\"00\", nextnonce=\"n2\""));
  handle_call_port_response(p(), ok);
  EXPECT_TRUE(p().sent_request.empty());
  EXPECT_TRUE(logged("Call out-call: Clear last request"));
  EXPECT_EQ(s(p().challenge.nonce), "n2");

  // The next request's credentials use the new nonce with the next count.
  send_info_text(p(), str("hello"));
  sip_message info = last();
  str const credentials = info.get_other_header(str("Authorization"), str());
  str const parameters = credentials.words_from(1, ' ');
  EXPECT_EQ(s(unquote_string(get_list_parameter(parameters, str("nonce"), ','))), "n2");
  EXPECT_EQ(s(get_list_parameter(parameters, str("nc"), ',')), "00000003");
  str const cnonce = unquote_string(get_list_parameter(parameters, str("cnonce"), ','));
  str const expected = digest_response(str("n2"), str("alice"), str("pbx.test"), str("secret"), str("INFO"),
                                       info.uri.serialize(), str("auth"), str("00000003"), cnonce);
  EXPECT_EQ(s(unquote_string(get_list_parameter(parameters, str("response"), ','))), s(expected));

  // A response no open request waits for.
  sip_message stray(200, str("OK"), info);
  stray.cseq_method = "OPTIONS";
  p().sent_invite = sip_message();
  handle_call_port_response(p(), stray);
  EXPECT_TRUE(logged("Call out-call: Response does not correspond to open request"));
}

TEST_F(own_responses, rejected_relayed_reinvite_answers_the_linked_port) {
  int const k = take("linked-call", "ll");
  call_port& linked = port(k);
  linked.last_invite = sip_message(str("INVITE"), from_to_spec(str("<sip:x@pbx.test>")),
                                   from_to_spec(str("<sip:y@pbx.test>")), str("linked-call"), str());
  linked.relay_state = 3;
  p().linked_ports.insert(k);
  p().relay_state = 2;
  // The answer sender records instead of sending.
  legs_session_hooks recording = legs_session_hook.installed();
  recording.send_invite_response = testing_call_legs_recorders::send_invite_response;
  legs_session_hook.install(recording);
  legs_stand_in_session_calls().clear();
  sip_message rejected = answer(488, "Not Acceptable Here");
  EXPECT_EQ(process_message_sdp(p(), rejected), 1);
  EXPECT_TRUE(logged("Re-INVITE was rejected"));
  EXPECT_EQ(p().relay_state, 0);
  EXPECT_EQ(linked.relay_state, 0);
  ASSERT_EQ(legs_stand_in_session_calls().size(), 1u);
  EXPECT_EQ(s(legs_stand_in_session_calls()[0]),
            "send_invite_response " + std::to_string(k) + " 488 Not Acceptable Here");

  // An INVITE from the peer without a description: the port's own
  // description gets a fresh origin before it makes the offer.
  str const before = p().local_sdp.session_id;
  sip_message invite(str("INVITE"), p().remote_party, p().local_party, p().call_id, str());
  EXPECT_EQ(process_message_sdp(p(), invite), 1);
  EXPECT_NE(s(p().local_sdp.session_id), s(before));
}

// The calling port of p(), waiting in call control's state 100 for a phone
// to ring, with the INVITE it still has to answer; p() asked (StartDialog's
// RelayRinging) to ring it.
class relayed_ringing : public own_responses {
 protected:
  void SetUp() override {
    own_responses::SetUp();
    caller = take("caller-call", "ct");
    call_port& c = port(caller);
    c.incoming = 1;
    c.last_invite = sip_message(str("INVITE"), from_to_spec(str("<sip:41@pbx.test>;tag=ft")),
                                from_to_spec(str("<sip:40@pbx.test>")), str("caller-call"), str());
    c.last_invite.add_via(str("SIP/2.0/UDP 127.0.0.1:5071;branch=z9hG4bK-c;rport"));
    c.available_codecs.push_back(codec_pcmu);
    c.state_known = 1;
    c.state_code = 100;
    p().ringing_to = caller;
    p().ringing_to_call_id = "caller-call";
  }
  // The status codes the calling port sent since the last call (an answer
  // keeps only its sent copy).
  std::vector<int> caller_sent() {
    std::vector<int> all;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it) {
      sip_message const& request = it->second.request();
      sip_message const& m = request.empty() ? it->second.sent : request;
      if (s(m.call_id) == "caller-call") all.push_back(m.code);
    }
    std::vector<int> const out(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return out;
  }
  int caller = -1;
  size_t seen = 0;
};

TEST_F(relayed_ringing, the_first_180_rings_the_caller_once_and_call_control_still_hears) {
  caller_sent();
  sip_message ringing = answer(180, "Ringing");
  handle_call_port_response(p(), ringing);
  EXPECT_EQ(caller_sent(), std::vector<int>{180});
  EXPECT_EQ(port(caller).state_code, 180);
  EXPECT_EQ(port(caller).ring_180, 1);
  EXPECT_EQ(dialog_responses(), list{"180   false"});
  EXPECT_TRUE(logged("ringing relayed to call port"));

  // The phone repeats its 180 (or another fork rings): nothing more.
  sip_message again = answer(180, "Ringing");
  handle_call_port_response(p(), again);
  EXPECT_TRUE(caller_sent().empty());

  // Call control's states catch up: its 100 from before it heard of the
  // ringing leaves the caller ringing, its own 180 sends nothing twice, and
  // from then on its states count as before.
  set_state_code(port(caller), 100, str("Trying"));
  EXPECT_EQ(port(caller).state_code, 180);
  set_state_code(port(caller), 180, str("Ringing"));
  EXPECT_TRUE(caller_sent().empty());
  EXPECT_EQ(port(caller).ringing_relayed, 0);
  set_state_code(port(caller), 100, str("Trying"));
  EXPECT_EQ(port(caller).state_code, 100);
}

TEST_F(relayed_ringing, nothing_is_relayed_unless_the_caller_still_waits_for_this_call) {
  struct {
    char const* name;
    int code;
    void (*change)(call_port& callee, call_port& caller);
  } const cases[] = {
      {"not asked", 180, [](call_port& callee, call_port&) { callee.ringing_to = -1; }},
      {"port taken by another call", 180,
       [](call_port& callee, call_port&) { callee.ringing_to_call_id = "earlier-call"; }},
      {"caller hears progress already", 180, [](call_port&, call_port& c) { c.state_code = 183; }},
      {"caller answered", 180, [](call_port&, call_port& c) { c.state_code = 200; }},
      {"caller places a call itself", 180, [](call_port&, call_port& c) { c.incoming = 0; }},
      {"early media goes to call control", 183, [](call_port&, call_port&) {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    call_port& callee = p();
    call_port& waiting = port(caller);
    int const ringing_to = callee.ringing_to;
    str const call_id = callee.ringing_to_call_id;
    int const state_known = waiting.state_known, state = waiting.state_code;
    c.change(callee, waiting);
    int const before = waiting.state_code;
    caller_sent();
    sip_message response = answer(c.code, c.code == 180 ? "Ringing" : "Session Progress");
    handle_call_port_response(callee, response);
    EXPECT_TRUE(caller_sent().empty());
    EXPECT_EQ(waiting.state_code, before);
    EXPECT_EQ(dialog_responses().size(), 1u);
    callee.ringing_to = ringing_to;
    callee.ringing_to_call_id = call_id;
    waiting.state_known = state_known;
    waiting.state_code = state;
    waiting.incoming = 1;
  }
}

// The phone rings before call control's first state of the caller (whose
// INVITE waits for it): the relay waits, and that state rings the caller
// once, when it is below 180; a first state of 183 or more is left alone.
TEST_F(relayed_ringing, a_180_before_call_controls_first_state_rings_the_caller_with_it) {
  for (int first_state : {100, 183}) {
    SCOPED_TRACE(first_state);
    call_port& waiting = port(caller);
    waiting.state_known = 0;
    waiting.state_code = 0;
    waiting.ringing_relayed = 0;
    waiting.ring_180 = 0;
    caller_sent();
    sip_message ringing = answer(180, "Ringing");
    handle_call_port_response(p(), ringing);
    EXPECT_TRUE(caller_sent().empty());
    EXPECT_EQ(dialog_responses().size(), 1u);
    waiting.state_known = 1;
    set_state_code(waiting, first_state, str("Call control's"));
    ring_pending_relay(waiting);
    if (first_state < 180) {
      EXPECT_EQ(caller_sent(), std::vector<int>{180});
      EXPECT_EQ(waiting.state_code, 180);
      EXPECT_EQ(waiting.ringing_relayed, 1);
    } else {
      EXPECT_EQ(waiting.state_code, first_state);
    }
    // Once only.
    caller_sent();
    ring_pending_relay(waiting);
    EXPECT_TRUE(caller_sent().empty());
  }
}

}  // namespace
}  // namespace vantrel
