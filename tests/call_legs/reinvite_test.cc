// INVITE in the dialog: hold and resume (with SRTP renewal), the origin
// version, UPDATE, the sending of the port's description, the SendReinvite
// sender choice and the relayed offer's version.
#include "call_legs/reinvite.h"

#include "../net/log_capture.h"
#include "call_legs/codecs.h"
#include "call_legs/sdp_offer_answer.h"
#include "foundation/encoding.h"
#include "session_fixture.h"

namespace vantrel {
namespace {

using texts = std::vector<std::string>;

class reinvite : public session_test {};

// The peer's description; with `srtp` it carries a key (and comes over TLS).
sdp peer(char const* direction, bool srtp = false) {
  std::vector<std::string> lines = {"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0",
                                    srtp ? "m=audio 4000 RTP/SAVP 0 101" : "m=audio 4000 RTP/AVP 0 101",
                                    "a=rtpmap:101 telephone-event/8000", direction};
  if (srtp) {
    lines.push_back("a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(base64_encode(str('\x22', 30), 0).view()));
  }
  return sdp(sdp_text(lines));
}

// A connected port whose first INVITE was answered, with SRTP in use.
call_port& connected(int i) {
  call_port& p = session_test::port(i);
  p.state_code = 200;
  p.state_reason = "Ok";
  p.dialog_started = 1;
  p.sdp_state = 5;
  p.local_ssrc = str("\x01\x02\x03\x04");
  p.tx_seq = 1;
  return p;
}

void receive_invite(call_port& p, char const* direction, bool srtp = false) {
  p.last_invite.is_request = 1;
  p.last_invite.method = "INVITE";
  static_cast<void>(process_sdp(p, peer(direction, srtp), srtp));
  handle_invite(p);
}

bool has(texts const& l, std::string const& part) {
  for (auto const& s : l)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(reinvite, hold_then_resume_renews_srtp) {
  call_port& p = connected(1);
  receive_invite(p, "a=sendonly", true);
  EXPECT_EQ(calls(), (texts{"update_rtp_destination 1", "set_send_codec 1 PCMU/8000", "send_invite_response 1 200 Ok sdp",
                           "arm_rtp_timeout 1 10"}));
  EXPECT_TRUE(has(events(), "<sns:DialogHold><Call-ID>1</Call-ID><State>sendonly</State></sns:DialogHold>"));
  EXPECT_EQ(p.on_hold, 1);
  EXPECT_EQ(p.rtp_timeout, 10) << "timeout_hold of 5 counts as 10";
  EXPECT_NE(std::string(p.local_sdp.serialize(0).view()).find("a=recvonly"), std::string::npos);
  EXPECT_EQ(std::string(p.local_sdp_mark.view()), "answer");

  str const key = p.local_key;
  str const ssrc = p.local_ssrc;
  str const version = p.local_sdp.session_version;
  legs_stand_in_session_calls().clear();
  receive_invite(p, "a=sendrecv", true);
  EXPECT_TRUE(has(events(), "<State>sendrecv</State>"));
  EXPECT_EQ(p.on_hold, 0);
  EXPECT_EQ(p.rtp_timeout, 60);
  EXPECT_NE(p.local_key, key);
  EXPECT_EQ(p.local_key.length(), 30);
  EXPECT_NE(p.local_ssrc, ssrc);
  EXPECT_EQ(p.local_ssrc.length(), 4);
  EXPECT_GE(p.tx_seq, 0x4000);
  EXPECT_LE(p.tx_seq, 0xBFFF);
  EXPECT_EQ(p.srtp.send.keyed, 1);
  EXPECT_EQ(p.srtp.send.ssrc, p.local_ssrc);
  // New key (+1) and the direction back to sendrecv (+1).
  EXPECT_EQ(p.local_sdp.session_version.to_int(), version.to_int() + 2);
  std::string const answer(p.local_sdp.serialize(1).view());
  EXPECT_NE(answer.find(std::string(base64_encode(p.local_key, 0).view())), std::string::npos);
}

TEST_F(reinvite, unchanged_answer_keeps_the_version) {
  call_port& p = connected(1);
  receive_invite(p, "a=sendrecv");
  str const version = p.local_sdp.session_version;
  receive_invite(p, "a=sendrecv");
  EXPECT_EQ(p.local_sdp.session_version, version);
  receive_invite(p, "a=inactive");
  EXPECT_EQ(p.local_sdp.session_version.to_int(), version.to_int() + 1);
}

TEST_F(reinvite, invite_by_state_code) {
  struct row {
    int code;
    int dialog_started;
    int relay_state;
    texts expected;
  };
  row const rows[] = {
      {180, 0, 0, {}},
      {486, 1, 0, {"send_invite_response 1 486 Busy Here"}},
      {200, 0, 0, {"send_connected 1"}},
      {200, 1, 2, {"arm_rtp_timeout 1 10"}},
  };
  for (row const& r : rows) {
    reset_call_port_table();
    legs_stand_in_session_calls().clear();
    call_port& p = port(1);
    p.state_code = r.code;
    p.state_reason = r.code == 486 ? "Busy Here" : "Ok";
    p.dialog_started = r.dialog_started;
    p.relay_state = r.relay_state;
    p.last_invite.is_request = 1;
  p.last_invite.method = "INVITE";
    handle_invite(p);
    EXPECT_EQ(calls(), r.expected) << r.code;
    EXPECT_EQ(p.dialog_started, 1);
  }
}

TEST_F(reinvite, update_with_and_without_body) {
  call_port& p = connected(1);
  p.current_request.is_request = 1;
  p.current_request.method = "UPDATE";
  handle_update(p);
  EXPECT_EQ(calls(), (texts{"send_response 1 200 Ok"}));

  legs_stand_in_session_calls().clear();
  str const version = p.local_sdp.session_version;
  p.current_request.is_request = 1;
  p.current_request.method = "UPDATE";
  p.current_request.sdps.push_back(peer("a=sendrecv"));
  static_cast<void>(process_sdp(p, p.current_request.sdps.front(), false));
  handle_update(p);
  EXPECT_EQ(p.sdp_state, 5);
  EXPECT_EQ(p.local_sdp.session_version.to_int(), version.to_int() + 1);
  EXPECT_EQ(calls().back(), "send_response 1 200 Ok sdp");
  EXPECT_EQ(std::string(p.local_sdp_mark.view()), "answer");
  EXPECT_TRUE(p.current_request.empty());
}

TEST_F(reinvite, update_session_table) {
  struct row {
    char const* name;
    int code;
    int sdp_state;
    int pending_invite;
    int peer_update;
    char const* support_update;
    int ring_180;
    int state_after;
    texts expected;
  };
  row const rows[] = {
      {"100: nothing", 100, 1, 1, 0, "true", 0, 1, {}},
      {"486: nothing", 486, 1, 1, 0, "true", 0, 1, {}},
      {"ringing as plain 180", 183, 1, 1, 0, "true", 1, 1, {"send_invite_response 1 180 Ringing"}},
      {"early answer", 183, 1, 1, 0, "true", 0, 4, {"set_send_codec 1 PCMU/8000", "send_invite_response 1 183 Progress sdp"}},
      {"final after early answer: no new codec choice", 200, 4, 1, 0, "true", 0, 5,
       {"send_invite_response 1 200 Progress sdp"}},
      {"offer by UPDATE", 200, 5, 0, 1, "true", 0, 5, {"set_send_codec 1 PCMU/8000", "send_dialog_request 1 UPDATE"}},
      {"offer by re-INVITE", 200, 2, 0, 0, "true", 0, 3, {"send_dialog_request 1 INVITE"}},
      {"UPDATE switched off", 200, 3, 0, 1, "false", 0, 3, {"send_dialog_request 1 INVITE"}},
      {"early offer without UPDATE: nothing", 183, 0, 0, 0, "true", 0, 3, {}},
  };
  for (row const& r : rows) {
    reset_call_port_table();
    legs_stand_in_session_calls().clear();
    ctrl_write_setting(setting::support_update, r.support_update);
    call_port& p = port(1);
    p.state_code = r.code;
    p.state_reason = "Progress";
    p.sdp_state = r.sdp_state;
    p.peer_update = r.peer_update;
    p.ring_180 = r.ring_180;
    if (r.pending_invite) {
      p.last_invite.is_request = 1;
      p.last_invite.method = "INVITE";
    }
    p.payload_map.add(0, codec_pcmu);
    p.available_codecs = {codec_pcmu};
    write_audio_line(p);
    update_session(p);
    EXPECT_EQ(p.sdp_state, r.state_after) << r.name;
    EXPECT_EQ(calls(), r.expected) << r.name;
    if (r.code >= 200 && r.expected.size() && r.expected.back() == "send_dialog_request 1 INVITE") {
      EXPECT_EQ(p.dialog_started, 1) << r.name;
    }
  }
  log_capture logs;
  call_port& p = port(1);
  p.state_code = 487;
  update_session(p);
  EXPECT_EQ(logs.count("Update: Don't update codecs because call is in state 487"), 1);
}

TEST_F(reinvite, send_reinvite_sender_choice) {
  struct row {
    char const* name;
    int own_trunk, other_trunk;
    int own_state, other_state;
    char const* trunk_reinvite;
    int other_peer_update;
    char const* sender;  // the request recorded, "" for none
    char const* log;
  };
  row const rows[] = {
      {"this answered: the linked port offers", 0, 0, 5, 2, "false", 0, "send_dialog_request 2 INVITE",
       "Performing Re-INVITE"},
      {"linked answered: this port offers", 0, 0, 2, 4, "false", 0, "send_dialog_request 1 INVITE",
       "Performing Re-INVITE"},
      {"neither answered", 0, 0, 2, 2, "false", 0, "", "Cannot perform Re-INVITE"},
      {"this on a trunk", 1, 0, 2, 2, "false", 0, "send_dialog_request 2 INVITE", "Performing Re-INVITE"},
      {"linked on a trunk", 0, 1, 2, 2, "false", 0, "send_dialog_request 1 INVITE", "Performing Re-INVITE"},
      {"both on trunks, trunk_reinvite false", 1, 1, 5, 5, "false", 0, "", "Re-INVITE on trunk"},
      {"both on trunks, trunk_reinvite true", 1, 1, 5, 5, "true", 0, "send_dialog_request 1 INVITE",
       "Re-INVITE on trunk"},
      {"open offer without UPDATE", 0, 0, 5, 3, "false", 0, "",
       "Cannot send Re-INVITE (offer has already been sent and UA does not support UPDATE)"},
      {"open offer with UPDATE", 0, 0, 5, 3, "false", 1, "send_dialog_request 2 UPDATE", "Performing Re-INVITE"},
  };
  for (row const& r : rows) {
    reset_call_port_table();
    legs_stand_in_session_calls().clear();
    ctrl_write_setting(setting::trunk_reinvite, r.trunk_reinvite);
    log_capture logs;
    call_port& a = port(1);
    call_port& b = port(2);
    for (call_port* p : {&a, &b}) {
      p->state_code = 200;
      p->dialog_started = 1;
      p->payload_map.add(0, codec_pcmu);
    }
    a.linked_ports.insert(2);
    b.linked_ports.insert(1);
    a.trunk = r.own_trunk ? "t1" : "";
    b.trunk = r.other_trunk ? "t2" : "";
    a.sdp_state = r.own_state;
    b.sdp_state = r.other_state;
    b.peer_update = r.other_peer_update;
    send_reinvite(a);
    texts const c = calls();
    if (*r.sender) {
      ASSERT_FALSE(c.empty()) << r.name;
      EXPECT_EQ(c.back(), r.sender) << r.name;
    } else {
      EXPECT_TRUE(c.empty()) << r.name;
    }
    EXPECT_EQ(logs.count(r.log), 1) << r.name;
  }
  // No linked port, and two linked ports: no single other side.
  legs_stand_in_session_calls().clear();
  call_port& c = port(4);
  c.state_code = 200;
  c.linked_ports = {1, 2};
  for (call_port* p : {&port(3), &c}) {
    log_capture logs;
    send_reinvite(*p);
    EXPECT_EQ(logs.count("Re-INVITE is not possible because there is no other side"), 1) << p->index;
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(reinvite, relay_offer_carries_the_version) {
  struct row {
    char const* version;
    char const* next;
  };
  row const rows[] = {{"199", "200"}, {"99", "100"}, {"5", "6"}};
  for (row const& r : rows) {
    call_port& a = port(1);
    call_port& b = port(2);
    a.linked_ports = {2};
    a.local_sdp.session_version = r.version;
    b.relay_sdp = sdp(sdp_text({"v=0", "o=x 9 9 IN IP4 192.0.2.7", "s=x", "c=IN IP4 192.0.2.7", "t=0 0",
                                "m=audio 4000 RTP/AVP 0"}));
    sdp const offer = relay_offer(a);
    EXPECT_EQ(std::string(offer.session_version.view()), r.next);
    EXPECT_EQ(offer.session_id, a.local_sdp.session_id);
    EXPECT_EQ(std::string(offer.serialize(0).view()),
              "v=0\r\no=- " + std::string(a.local_sdp.session_id.view()) + " " + r.next +
                  " IN {x-pre-ipv} {x-pre-adrs}\r\ns=-\r\nc=IN {x-pre-ipv} {x-pre-adrs}\r\nt=0 0\r\n"
                  "m=audio {x-pre-lport} RTP/AVP 0\r\n");
  }
  EXPECT_TRUE(relay_offer(port(3)).media_lines.empty());
}

}  // namespace
}  // namespace vantrel
