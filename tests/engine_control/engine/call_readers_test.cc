// The engine's readers of outgoing dialogs, in-dialog requests, media paths,
// playback and recording, acting on the call ports. SIP the ports send is
// read from the transaction layer's pending packets (nothing leaves the
// process: no SIP socket is open, and every address is loopback).
#include "engine_control/engine/call_readers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "call_legs/answers.h"
#include "call_legs/call_port.h"
#include "call_legs/install.h"
#include "call_legs/internal/call_id_lookup.h"
#include "call_legs/media_link.h"
#include "call_legs/route_set.h"
#include "call_legs/rtp_send.h"
#include "call_legs/session_hooks.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/dialog_readers.h"
#include "engine_control/engine/port_control.h"
#include "engine_control/frame.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "engine_control/start_dialog.h"
#include "media/codecs/codec_numbers.h"
#include "media/files/audio_thread.h"
#include "media/mixing/confmix.h"
#include "net/udp.h"
#include "sip/transport/connection_thread.h"
#include "sip/transport/datagram_queue.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/sip_ports.h"
#include "tests/call_legs/legs_test_util.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using namespace testing_legs;

class call_readers : public legs_fixture {
 protected:
  void SetUp() override {
    legs_fixture::SetUp();
    static bool codecs = false;
    if (!codecs) init_codec_table();
    codecs = true;
    pending_packets_reset();
    reset_rtp_send_state();
    reset_reader_states();
    legs_stand_in_session_calls().clear();
    install_call_id_lookup();
    install_dialog_readers();
    install_call_readers();
    install_reader_invite_sender();
    lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  }
  void TearDown() override {
    // SIP recorders open TCP/TLS connections; their threads end before the
    // tables and hooks they use are reset.
    EXPECT_EQ(stop_sip_connections(5000), 1);
    lock.reset();
    clear_conferences();
    pending_packets_reset();
    reset_rtp_send_state();
    reset_reader_states();
    call_id_hook.reset();
    legs_invite_hook.reset();
    legs_fixture::TearDown();
  }

  static void request(std::string const& body) { handle_soap_request(soap_envelope(str(body))); }
  static void deliver() {
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) handle_soap_request(t);
  }
  // The messages handed to the transaction layer by one port, oldest first.
  static std::vector<sip_message> sent_by(int index) {
    std::vector<sip_message> out;
    for (auto it = pending_packets().rbegin(); it != pending_packets().rend(); ++it)
      if (it->second.request().port_index == index) out.push_back(it->second.request());
    return out;
  }
  static std::vector<std::string> header_lines(sip_message const& m) {
    std::vector<std::string> out;
    for (header const& h : m.headers) out.push_back(s(h.name) + ": " + s(h.value));
    return out;
  }
  static bool has_header(sip_message const& m, std::string const& name) {
    return !m.get_other_header(str(name.c_str()), str()).empty();
  }
  // A port in use with a dialog toward a loopback peer.
  static int leg(char const* call_id, char const* trunk = "", int code = 200) {
    int const i = take(call_id, "lt");
    call_port& p = port(i);
    p.trunk = trunk;
    p.state_code = code;
    p.local_party.assign("<sip:100@127.0.0.1>;tag=lt");
    p.remote_party.assign("<sip:200@127.0.0.1>;tag=rt");
    std::vector<from_to_spec> route;
    parse_from_to_spec_list(route, "<sip:200@127.0.0.1:5999>");
    set_initial_route(p, route, str(), str());
    p.route_sets[str("rt")] = p.route_sets[str()];
    return i;
  }
  static std::string start_dialog_text(std::string const& id, char const* trunk, int other,
                                       int redirect, int disa, char const* uri = "<sip:1@127.0.0.1:5999>") {
    post_start_dialog({.call_id = str(id.c_str()),
                       .trunk = trunk,
                       .other_side = other < 0 ? str() : str(other, 0),
                       .uri = uri,
                       .from = "<sip:2@127.0.0.1>",
                       .to = "<sip:1@127.0.0.1>",
                       .diversion = "<sip:9@127.0.0.1>",
                       .accept_redirect = redirect,
                       .disa = disa});
    return s(take_request_text());
  }
  testing_config::temp_workdir dir;  // recordings and deleted files stay in it
  std::unique_ptr<mutex_guard> lock;
};

TEST_F(call_readers, start_dialog_sends_the_invite_of_a_sip_leg) {
  int const caller = leg("caller@h", "4");
  post_start_dialog({.call_id = "new@pbx",
                     .domain = 2,
                     .other_side = str(caller, 0),
                     .username = "u",
                     .password = "p",
                     .uri = "<sip:200@127.0.0.1:5999>",
                     .from = "\"A\" <sip:100@h>;tag=x",
                     .to = "<sip:200@h>;tag=y",
                     .picture = "http://p/a.png",
                     .diversion = "<sip:300@h>",
                     .codec = "PCMU",
                     .codec_lock = 1,
                     .user_header = "X-Acct: 7"});
  EXPECT_EQ(handle_soap_request(take_request_text()), 1);
  int const i = lookup_index("new@pbx");
  ASSERT_GE(i, 0);
  std::vector<std::string> const ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(count_containing(ev, "<sns:UpdateCID><Old>new@pbx</Old><New>" + std::to_string(i) +
                                     "</New>" + gen_of(i) + "</sns:UpdateCID>"),
            1);
  call_port const& p = port(i);
  EXPECT_EQ(p.state_code, 100);
  EXPECT_EQ(p.incoming, 0);
  EXPECT_EQ(p.codec_hint, caller);
  EXPECT_EQ(p.domain_id, 2);
  EXPECT_EQ(s(p.policy_user), "u");
  EXPECT_EQ(p.sending(), 1);
  EXPECT_EQ(p.codec_prefs, (codec_list{codec_pcmu, codec_telephone_event}));
  auto const sent = sent_by(i);
  ASSERT_EQ(sent.size(), 1u);
  sip_message const& invite = sent[0];
  EXPECT_EQ(s(invite.method), "INVITE");
  EXPECT_EQ(s(invite.uri.serialize()), "sip:200@127.0.0.1:5999");
  EXPECT_EQ(s(invite.to.format()), "<sip:200@h>");  // no tag
  EXPECT_FALSE(invite.from.tag().empty());
  EXPECT_NE(s(invite.from.tag()), "x");  // the engine's own tag
  EXPECT_EQ(s(invite.content_type), "application/sdp");
  ASSERT_EQ(invite.sdps.size(), 1u);
  EXPECT_EQ(header_lines(invite),
            (std::vector<std::string>{
                "Supported: 100rel, replaces, norefersub", "Allow-Events: refer",
                "Allow: INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE",
                "Accept: application/sdp",
                "User-Agent: " + s(ctrl_read_registry(setting::app_user_agent)) + "/5.1.1",
                "Diversion: <sip:300@h>",
                "Call-Info: <http://p/a.png>;purpose=icon", "X-Acct: 7"}));
}

// The INVITE to the phone leaves while the StartDialog still holds the
// engine lock (the requests after it in the same hold may take long): it
// once waited in the datagram queue until the lock was let go, because the
// queue was sent before the state code that builds the INVITE.
TEST_F(call_readers, start_dialog_sends_the_invite_before_the_engine_lock_is_let_go) {
  testing_support::thread_in_netns netns;
  if (!netns.entered()) GTEST_SKIP() << "needs root and ip netns";
  str const ports_before = ctrl_read_registry(setting::ip_sip_udp_port);
  ctrl_write_setting(setting::ip_sip_udp_port, "127.0.0.1:0");
  sip_set_port();
  ASSERT_EQ(sip_udp_sockets().size(), 1u);
  udp phone;
  ASSERT_EQ(phone.open_port(0, parse_ip_adr(str("127.0.0.1")), 1), 1);
  start_sip_datagram_queue();

  std::string const uri = "<sip:40@127.0.0.1:" + std::to_string(phone.get_port()) + ">";
  EXPECT_EQ(handle_soap_request(str(start_dialog_text("phone@pbx", "", -1, 0, 0, uri.c_str()).c_str())),
            1);
  ASSERT_TRUE(srv_run_mutex.owned_by_caller());
  pollfd ready{phone.get_socket(), POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1) << "the INVITE waits for the engine lock";
  char buffer[4096];
  ssize_t const n = recv(phone.get_socket(), buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)).rfind("INVITE sip:40@127.0.0.1:", 0), 0u);

  stop_sip_datagrams();
  sip_ports_reset();
  ctrl_write_setting(setting::ip_sip_udp_port, ports_before);
}

// The port placing a call arms its maximum duration and RTP time-out after
// its INVITE is on the wire; a port that was never armed would never time
// out. A media leg arms them too, its RTP time-out the conference's.
TEST_F(call_readers, start_dialog_arms_the_ports_timers) {
  str const conference_before = ctrl_read_registry(setting::timeout_conference);
  ctrl_write_setting(setting::max_call_duration, "3600");
  ctrl_write_setting(setting::timeout_connected, "60");
  ctrl_write_setting(setting::timeout_conference, "45");
  handle_soap_request(str(start_dialog_text("timed@pbx", "", -1, 0, 0).c_str()));
  post_start_media_dialog(0, "timed-mc@pbx", "ip:239.0.1.10:5004:0", "PA", "");
  handle_soap_request(take_request_text());
  struct row {
    char const* call_id;
    int rtp_timeout;
  } const rows[] = {{"timed@pbx", 60}, {"timed-mc@pbx", 45}};
  for (row const& r : rows) {
    int const i = lookup_index(r.call_id);
    ASSERT_GE(i, 0) << r.call_id;
    call_port& p = port(i);
    EXPECT_TRUE(p.rtp_timer.pending()) << r.call_id;
    EXPECT_EQ(p.rtp_timeout, r.rtp_timeout) << r.call_id;
    EXPECT_TRUE(p.duration_timer.pending()) << r.call_id;
  }
  EXPECT_EQ(sent_by(lookup_index("timed@pbx")).size(), 1u);
  ctrl_write_setting(setting::timeout_conference, conference_before);
}

// In the program the legs install their hooks first: the INVITE a state
// code sends must still be the readers' one, which prepares the port (RTP
// ports, codecs, description, redirect permission) before the legs build it.
TEST_F(call_readers, the_state_code_invite_prepares_the_port_in_program_order) {
  legs_invite_hook.reset();
  install_call_legs_hooks();
  install_reader_invite_sender();
  EXPECT_EQ(hook_function(legs_invite_hook, &legs_invite_hooks::send_invite),
            &send_outgoing_invite);
}

// In-Reply-To only with Trunk and OtherSide on a trunk leg and without Disa;
// Diversion without Trunk, or with AcceptRedirect.
TEST_F(call_readers, related_call_and_diversion) {
  int const trunk_caller = leg("tc@h", "4");
  int const phone_caller = leg("pc@h", "");
  struct {
    char const* trunk;
    int other;
    int disa;
    int redirect;
    bool in_reply_to;
    bool diversion;
  } const cases[] = {
      {"5", trunk_caller, 0, 0, true, false}, {"5", trunk_caller, 1, 0, false, false},
      {"", trunk_caller, 0, 0, false, true},  {"5", phone_caller, 0, 1, false, true},
      {"5", -1, 0, 0, false, false},
  };
  int n = 0;
  for (auto const& c : cases) {
    std::string const id = "rel" + std::to_string(n++) + "@pbx";
    handle_soap_request(str(start_dialog_text(id, c.trunk, c.other, c.redirect, c.disa).c_str()));
    int const i = lookup_index(str(id.c_str()));
    auto const sent = sent_by(i);
    ASSERT_EQ(sent.size(), 1u) << id;
    EXPECT_EQ(has_header(sent[0], "In-Reply-To"), c.in_reply_to) << id;
    EXPECT_EQ(has_header(sent[0], "Diversion"), c.diversion) << id;
    if (c.in_reply_to) {
      EXPECT_EQ(s(sent[0].get_other_header("In-Reply-To", str())), "tc@h");
    }
  }
}

TEST_F(call_readers, start_dialog_failures_and_media_legs) {
  // An empty URI releases the leg after UpdateCID.
  handle_soap_request(str(start_dialog_text("empty@pbx", "", -1, 0, 0, "").c_str()));
  std::vector<std::string> ev = events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NE(ev[0].find("<sns:UpdateCID><Old>empty@pbx</Old>"), std::string::npos);
  EXPECT_NE(ev[1].find("<Reason></Reason><Report></Report></sns:DialogHangup>"),
            std::string::npos);
  EXPECT_NE(ev[2].find("<sns:DialogEND>"), std::string::npos);
  EXPECT_EQ(call_port_map_size(), 0);
  EXPECT_TRUE(logged("releasing call port"));

  // Media legs: no SIP, the destination and codec of the text, RTP time-out
  // at least 10 s.
  ctrl_write_setting(setting::timeout_conference, "5");
  post_start_media_dialog(0, "mc@pbx", "ip:239.0.1.10:5004:0", "PA", "");
  handle_soap_request(take_request_text());
  int const m = lookup_index("mc@pbx");
  ASSERT_GE(m, 0);
  call_port const& p = port(m);
  EXPECT_EQ(s(ip_adr_to_str(p.sdp_dest.adr, 0)), "239.0.1.10");
  EXPECT_EQ(p.sdp_dest.port, 5004);
  EXPECT_EQ(p.rtp_dest, p.sdp_dest);
  EXPECT_EQ(p.get_send_codec(), codec_pcmu);
  EXPECT_EQ(p.rtp_timeout, 10);
  EXPECT_FALSE(p.is_sip());
  EXPECT_EQ(p.mc_ports, 1);
  EXPECT_TRUE(p.local_key.empty());
  EXPECT_EQ(s(p.cname), std::string("PA", 3));  // with its terminating zero
  EXPECT_EQ(p.sending(), 1);
  EXPECT_TRUE(sent_by(m).empty());
  ctrl_write_setting(setting::timeout_conference, "30");
  post_start_media_dialog(0, "mc2@pbx", "ip:[::1]", "PA", "");
  handle_soap_request(take_request_text());
  call_port const& p2 = port(lookup_index("mc2@pbx"));
  EXPECT_EQ(p2.sdp_dest.adr.length(), 16);
  EXPECT_EQ(p2.sdp_dest.port, 0);  // a missing port reads 0
  EXPECT_EQ(p2.rtp_timeout, 30);
  post_start_media_dialog(0, "bad@pbx", "rtp:239.0.1.10:5004:0", "PA", "");
  handle_soap_request(take_request_text());
  EXPECT_EQ(lookup_index("bad@pbx"), -1);  // released
  (void)events();

  // No free leg: the log line and no event.
  while (allocate_call_port("fill@h", "t") >= 0) {
  }
  handle_soap_request(str(start_dialog_text("full@pbx", "", -1, 0, 0).c_str()));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(logged("Cannot allocate Call-ID full@pbx"));
}

TEST_F(call_readers, set_codecs) {
  int const i = leg("c@h");
  struct {
    char const* list;
    codec_list codecs;
  } const cases[] = {
      {"PCMU g729a 8", {codec_pcmu, codec_g729, codec_pcma, codec_telephone_event}},
      {"PCMU 77", {codec_pcmu, codec_telephone_event}},
      {"", default_codec_list()},
  };
  for (auto const& c : cases) {
    request("<sns:SetCodecs><CallID>" + std::to_string(i) + "</CallID><Codec>" + c.list +
            "</Codec><CodecLock>TRUE</CodecLock><DtmfMode>rfc2833</DtmfMode></sns:SetCodecs>");
    EXPECT_EQ(port(i).codec_prefs, c.codecs) << c.list;
    EXPECT_EQ(port(i).codec_lock, 1);
    EXPECT_EQ(s(port(i).dtmf_mode), "rfc2833");
  }
}

// Each port's linked ports, then the sources bound to its two buffers
// ("key/kind").
std::string paths(std::vector<int> const& legs) {
  std::string out;
  for (int l : legs) {
    call_port const& p = *get_call_port(l);
    out += std::to_string(l) + ">";
    for (int d : p.linked_ports) out += std::to_string(d) + ",";
    out += " buffers ";
    for (auto const& b : p.outgoing) out += std::to_string(b.key) + "/" + std::to_string(b.kind) + " ";
    out += "| ";
  }
  return out;
}

TEST_F(call_readers, connect_calls_and_media_paths) {
  int const a = leg("a@h"), b = leg("b@h"), c = leg("c@h"), d = leg("d@h");
  std::string const A = std::to_string(a), B = std::to_string(b), C = std::to_string(c),
                    D = std::to_string(d);
  auto connect = [](std::vector<std::string> const& ids) {
    std::string body = "<sns:ConnectCalls>";
    for (auto const& id : ids) body += "<CallID>" + id + "</CallID>";
    request(body + "</sns:ConnectCalls>");
  };
  connect({A, "b@h"});  // by index and by SIP Call-ID
  EXPECT_EQ(paths({a, b}), A + ">" + B + ", buffers " + B + "/0 -1/-1 | " + B + ">" + A +
                               ", buffers " + A + "/0 -1/-1 | ");
  connect({A, B, C, D});  // four legs: each port hears only two others
  EXPECT_EQ(port(d).outgoing[0].key, a);
  EXPECT_EQ(port(d).outgoing[1].key, b);
  EXPECT_EQ(port(a).outgoing[0].key, b);
  EXPECT_EQ(port(a).outgoing[1].key, c);
  connect({A, A});  // the same leg twice: not linked to itself, the others unlinked
  EXPECT_TRUE(port(a).linked_ports.empty());
  EXPECT_EQ(port(b).outgoing[0].key, -1);

  // A free leg aborts the whole request.
  erase_call_port(d);
  (void)events();
  std::string const before = paths({b, c});
  connect({B, C, D});
  EXPECT_EQ(paths({b, c}), before);
  EXPECT_TRUE(logged("Connect calls: Call " + D + " already disconnected"));

  // ClearRTPDest empties the set and frees the buffers.
  request("<sns:ClearRTPDest><CallID>" + B + "</CallID></sns:ClearRTPDest>");
  EXPECT_TRUE(port(b).linked_ports.empty());
  for (auto const& buffer : port(c).outgoing) EXPECT_NE(buffer.key, b);

  // ChangeRTPDest: adds and subs one by one; an unknown leg is skipped.
  request("<sns:ChangeRTPDest><CallID>" + B + "</CallID><Add>" + C + "</Add><Add>x@h</Add>"
          "<Add>" + C + "</Add></sns:ChangeRTPDest>");
  EXPECT_EQ(port(b).linked_ports, std::set<int>{c});
  request("<sns:ChangeRTPDest><CallID>" + B + "</CallID><Sub>" + C + "</Sub></sns:ChangeRTPDest>");
  EXPECT_TRUE(port(b).linked_ports.empty());

  // SetListener: non-numbers are skipped, never read as leg 0.
  int const zero = 0;
  request("<sns:SetListener><CallID>" + B + "</CallID><Add>abc</Add><Add></Add><Add>" + C +
          "</Add></sns:SetListener>");
  EXPECT_EQ(port(b).listeners, std::set<int>{c});
  EXPECT_EQ(port(c).find_buffer(b, 1) != nullptr, true);
  EXPECT_EQ(port(zero).find_buffer(b, 1), nullptr);
  request("<sns:SetListener><CallID>" + B + "</CallID><Sub>zz</Sub><Sub>" + C +
          "</Sub></sns:SetListener>");
  EXPECT_TRUE(port(b).listeners.empty());
  EXPECT_EQ(port(c).find_buffer(b, 1), nullptr);
}

TEST_F(call_readers, exact_flags) {
  int const i = leg("f@h");
  std::string const I = std::to_string(i);
  struct {
    char const* body;
    int call_port::*member;
    int value;
  } const cases[] = {
      {"<sns:CallMute><CallID>%</CallID><Mute>true</Mute></sns:CallMute>", &call_port::muted, 1},
      {"<sns:CallMute><CallID>%</CallID><Mute>TRUE</Mute></sns:CallMute>", &call_port::muted, 0},
      {"<sns:FaxDetection><CallID>%</CallID><Fax>true</Fax></sns:FaxDetection>",
       &call_port::fax_detection, 1},
      {"<sns:FaxDetection><CallID>%</CallID><Fax>True</Fax></sns:FaxDetection>",
       &call_port::fax_detection, 0},
      {"<sns:SetMuteRecording><CallID>%</CallID><Mute>TRUE</Mute></sns:SetMuteRecording>",
       &call_port::mute_recording, 1},
  };
  for (auto const& c : cases) {
    std::string body = c.body;
    body.replace(body.find('%'), 1, I);
    request(body);
    EXPECT_EQ(port(i).*c.member, c.value) << c.body;
  }
  confmix* conference = conference_join(800, i);
  ASSERT_NE(conference, nullptr);
  request("<sns:ConfMute><Conference>800</Conference><Mute>true</Mute></sns:ConfMute>");
  EXPECT_TRUE(conference->muted());
  request("<sns:ConfMute><Conference>800</Conference><Mute>TRUE</Mute></sns:ConfMute>");
  EXPECT_FALSE(conference->muted());
  request("<sns:ConfMute><Conference>801</Conference><Mute>true</Mute></sns:ConfMute>");
  EXPECT_EQ(conferences.count(801), 0u);
  conference_leave(800, i);
}

TEST_F(call_readers, in_dialog_requests) {
  int const i = leg("n@h");
  std::string const I = std::to_string(i);
  post_send_notify_dialog(str(I.c_str()), "refer", "message/sipfrag", "SIP/2.0 200 OK", "");
  post_send_notify_dialog(str(I.c_str()), "refer", "message/sipfrag", "SIP/2.0 100 Trying",
                          "active;expires=60");
  post_send_notify_talk(str(I.c_str()), "talk");
  post_send_aoc(str(I.c_str()), "<aoc/>");
  deliver();
  auto const sent = sent_by(i);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(header_lines(sent[0]), (std::vector<std::string>{
                                       "Subscription-State: terminated;reason=noresource",
                                       "Event: refer"}));
  EXPECT_EQ(s(sent[0].content_type), "message/sipfrag");
  ASSERT_EQ(sent[0].bodies.size(), 1u);
  EXPECT_EQ(s(sent[0].bodies[0]), "SIP/2.0 200 OK");
  EXPECT_EQ(header_lines(sent[1]), (std::vector<std::string>{
                                       "Subscription-State: active;expires=60", "Event: refer"}));
  EXPECT_EQ(s(sent[2].method), "NOTIFY");
  EXPECT_EQ(header_lines(sent[2]), std::vector<std::string>{"Event: talk"});
  EXPECT_EQ(s(sent[3].method), "INFO");
  EXPECT_EQ(s(sent[3].content_type), "application/vnd.etsi.aoc+xml");
  for (auto const& m : sent) EXPECT_EQ(s(m.uri.serialize()), "sip:200@127.0.0.1:5999");

  // SendNotify goes to the registrar's bindings.
  post_send_notify("nobody@h", "message-summary", "text/plain", "x");
  deliver();
  EXPECT_TRUE(logged("Did not find call-id nobody@h"));
  EXPECT_EQ(s(notify_subscription_state(1, 42)), "active;expires=42");
  EXPECT_EQ(s(notify_subscription_state(1, 0)), "terminated;reason=noresource");
  EXPECT_EQ(s(notify_subscription_state(0, 42)), "terminated;reason=noresource");
  EXPECT_EQ(notify_needs_mime_version("Multipart/Mixed ; boundary=x"), 1);
  EXPECT_EQ(notify_needs_mime_version("application/pidf+xml"), 0);
}

// SendReinvite goes on only for a port linked to exactly one other, both
// connected; then the ports' re-INVITE decision picks the sender.
TEST_F(call_readers, send_reinvite) {
  int const a = leg("ra@h", "4"), b = leg("rb@h", "5"), c = leg("rc@h");
  std::string const A = std::to_string(a);
  std::string const reinvite = "<sns:SendReinvite><CallID>" + A + "</CallID></sns:SendReinvite>";
  port(a).linked_ports = {b};
  port(b).linked_ports = {a};
  ctrl_write_setting(setting::trunk_reinvite, "false");
  request(reinvite);
  EXPECT_TRUE(logged("Cannot perform Re-INVITE"));
  EXPECT_EQ(port(a).codec_hint, b);
  ctrl_write_setting(setting::trunk_reinvite, "true");
  request(reinvite);
  EXPECT_TRUE(logged("Performing Re-INVITE"));

  struct {
    std::set<int> linked;
    int other_code;
  } const refused[] = {{{b, c}, 200}, {{b}, 180}, {{}, 200}};
  for (auto const& r : refused) {
    testing_config::start_log_capture();
    port(a).linked_ports = r.linked;
    port(b).state_code = r.other_code;
    port(a).codec_hint = 77;
    request(reinvite);
    EXPECT_FALSE(logged("Re-INVITE"));
    EXPECT_EQ(port(a).codec_hint, 77);  // not even the hint changes
  }
}

TEST_F(call_readers, move_ivr) {
  int const from = leg("mf@h"), to = leg("mt@h"), other = leg("mo@h");
  port(from).play_list = "audio_en/menu.wav";
  set_conference(port(from), 800);
  port(from).play_alert = 1;
  port(to).linked_ports = {other};
  static_cast<void>(port(other).bind_outgoing_buffer(to, 0));
  post_set_dialog_timeout(str(from, 0), "5000", "menu", "x");
  deliver();
  post_move_ivr(str(from, 0), str(to, 0));
  deliver();
  call_port& t = port(to);
  EXPECT_EQ(s(t.play_list), "audio_en/menu.wav");
  EXPECT_EQ(t.conference, 800);
  EXPECT_NE(conferences.at(800).find_part(to), nullptr);
  EXPECT_EQ(t.play_alert, 1);
  EXPECT_TRUE(t.linked_ports.empty());
  EXPECT_EQ(port(other).find_buffer(to, 0), nullptr);
  ASSERT_EQ(t.dialog_timers.count(str("menu")), 1u);
  EXPECT_EQ(port(from).dialog_timers.count(str("menu")), 1u);  // the source keeps its own
  (void)events();
  lock.reset();
  run_timers_for(5001);
  lock = std::make_unique<mutex_guard>(srv_run_mutex, "test", __LINE__);
  std::vector<std::string> const reports = events();
  EXPECT_EQ(count_containing(reports, "<Call-ID>" + std::to_string(to) + "</Call-ID>" +
                                          gen_of(to) + "<Arg1>menu</Arg1><Arg2>x</Arg2>"),
            1);
  EXPECT_EQ(count_containing(reports, "<Call-ID>" + std::to_string(from) + "</Call-ID>" +
                                          gen_of(from) + "<Arg1>menu</Arg1>"),
            1);

  // A missing or non-numeric side is skipped, never read as leg 0.
  port(0).play_list = "zero.wav";
  for (char const* body : {"<sns:MoveIVR><To>", "<sns:MoveIVR><From>abc</From><To>"})
    request(std::string(body) + std::to_string(to) + "</To></sns:MoveIVR>");
  EXPECT_EQ(s(port(to).play_list), "audio_en/menu.wav");
}

TEST_F(call_readers, playback_and_recording) {
  int const a = leg("pa@h"), b = leg("pb@h");
  port(a).linked_ports = {b};
  std::string const A = std::to_string(a);
  request("<sns:SetPlayfile><CallID>" + A + "</CallID><PlayFile>x.wav</PlayFile>"
          "<PlayLoop>TRUE</PlayLoop><Speed>2</Speed></sns:SetPlayfile>");
  EXPECT_EQ(s(port(a).play_list), "x.wav");
  EXPECT_EQ(port(a).play_loop, 1);
  EXPECT_EQ(port(a).playback_speed, 2);
  request("<sns:SetPlayfile><CallID>" + A + "</CallID><PlayFile></PlayFile></sns:SetPlayfile>");
  EXPECT_EQ(s(port(a).play_list), "");
  EXPECT_EQ(port(a).play_loop, 0);

  // Files: two ids at once; an empty file ends only its own; a duration of
  // 0 counts as absent.
  request("<sns:SetRecording><CallID>" + A + "</CallID><ID>tape</ID><RecordFile>r/t.wav"
          "</RecordFile><Duration>0</Duration></sns:SetRecording>");
  request("<sns:SetRecording><CallID>" + A + "</CallID><ID>record</ID><RecordFile>r/r.wav"
          "</RecordFile><RecordCompress>true</RecordCompress><Append>TRUE</Append>"
          "<PlayFile>audio_en/bi.wav</PlayFile></sns:SetRecording>");
  auto const& recs = port(a).recordings;
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs.at(str("tape")).duration, 600);
  EXPECT_EQ(recs.at(str("tape")).compress, 0);
  EXPECT_EQ(recs.at(str("record")).compress, 1);
  EXPECT_EQ(recs.at(str("record")).append, 1);
  EXPECT_EQ(s(port(b).play_list), "audio_en/bi.wav");  // both parties hear it
  request("<sns:SetRecording><CallID>" + A + "</CallID><ID>tape</ID><RecordFile></RecordFile>"
          "</sns:SetRecording>");
  EXPECT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs.count(str("record")), 1u);

  // ChangeRecordFilename renames a known id only.
  post_change_record_filename(str(A.c_str()), "record", "r/renamed.wav");
  post_change_record_filename(str(A.c_str()), "nothing", "r/other.wav");
  deliver();
  EXPECT_EQ(s(recs.at(str("record")).file_name), "r/renamed.wav");

  // SIP recorders: a new port that sends an INVITE and listens.
  for (char const* target : {"sip:rec@127.0.0.1:5998", "SIPS:rec@127.0.0.1:5998"}) {
    request("<sns:SetRecording><CallID>" + A + "</CallID><ID>r</ID><RecordFile>" + target +
            "</RecordFile></sns:SetRecording>");
  }
  ASSERT_EQ(port(a).listeners.size(), 2u);
  for (int r : port(a).listeners) {
    call_port& rec = port(r);
    EXPECT_EQ(s(rec.alert_info), "intercom");
    EXPECT_NE(rec.find_buffer(a, 1), nullptr);
    EXPECT_EQ(s(rec.local_party.addr_spec().serialize()), "sip:200@127.0.0.1");
    EXPECT_EQ(s(rec.remote_party.format()), "<sip:100@127.0.0.1>");
    auto const sent = sent_by(r);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(s(sent[0].method), "INVITE");
  }

  // A free leg: the log line.
  request("<sns:SetRecording><CallID>300</CallID><ID>r</ID><RecordFile>x.wav</RecordFile>"
          "</sns:SetRecording>");
  EXPECT_TRUE(logged("Call port is empty for call_id 300"));
}

TEST_F(call_readers, music_on_hold_volumes) {
  int const i = leg("moh@h");
  std::string const I = std::to_string(i);
  struct {
    char const* elements;
    int volume, delta, target;
  } const cases[] = {
      {"<MOHFile>audio_moh/x.wav</MOHFile><MOHDestination>65536</MOHDestination>"
       "<MOHDelta>4</MOHDelta>", 7, 4, 65536},
      {"<MOHFile></MOHFile><MOHDestination>0</MOHDestination><MOHDelta>-512</MOHDelta>", 0, -512,
       0},
      {"<MOHFile></MOHFile><MOHVolume>100</MOHVolume>", 100, -512, 0},
      {"<MOHDelta>3</MOHDelta>", 100, 3, 0},
  };
  port(i).moh_vol_val = 7;
  for (auto const& c : cases) {
    request("<sns:SetMohFile><CallID>" + I + "</CallID>" + c.elements + "</sns:SetMohFile>");
    EXPECT_EQ(port(i).moh_vol_val, c.volume) << c.elements;
    EXPECT_EQ(port(i).moh_vol_delta, c.delta) << c.elements;
    EXPECT_EQ(port(i).moh_vol_dst, c.target) << c.elements;
  }
}

TEST_F(call_readers, conference_announcements_and_deleted_files) {
  int const i = leg("conf@h");
  conference_join(800, i);
  post_play_conference_annoucement(str(i, 0), "800", "a.wav b.wav");
  post_play_conference_annoucement(str(i, 0), "801", "c.wav");  // no mixer: nothing
  deliver();
  EXPECT_NE(s(conferences.at(800).pending_announcements()).find("b.wav"), std::string::npos);
  EXPECT_EQ(conferences.count(801), 0u);
  conference_leave(800, i);

  // DeleteFile: only an exact "true" keeps the file on disk.
  struct {
    char const* cache;
    bool kept;
  } const cases[] = {{"true", true}, {"TRUE", false}, {"", false}};
  for (auto const& c : cases) {
    std::ofstream("del.wav") << "RIFF";
    request(std::string("<sns:DeleteFile><Name>del.wav</Name><Cache>") + c.cache +
            "</Cache></sns:DeleteFile>");
    while (run_audio_requests() > 0) {
    }
    EXPECT_EQ(std::ifstream("del.wav").good(), c.kept) << c.cache;
  }
}

}  // namespace
}  // namespace vantrel
