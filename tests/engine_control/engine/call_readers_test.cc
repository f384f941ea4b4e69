// The engine's readers of outgoing dialogs, in-dialog requests, media paths
// and playback on the stand-in legs.
#include "engine_control/engine/call_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/engine/dialog_readers.h"
#include "engine_control/engine/outgoing_invite.h"
#include "engine_control/engine/port_standin.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "engine_control/start_dialog.h"
#include "media/codecs/codec_numbers.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;
using actions = std::vector<std::string>;

struct engine_scope {
  testing_config::temp_workdir dir;
  engine_scope() {
    set_setting_defaults();
    srv_run_mutex.lock("test", __LINE__);
    static bool codecs = false;
    if (!codecs) {
      init_codec_table();
      codecs = true;
    }
    standin_reset_ports();
    clear_soap_queues();
    install_dialog_readers();
    install_call_readers();
    testing_config::start_log_capture();
  }
  ~engine_scope() {
    standin_reset_ports();
    clear_soap_queues();
    engine_binding_hook.reset();
    srv_run_mutex.unlock("test", __LINE__);
  }
};

void request(std::string const& body) { handle_soap_request(soap_envelope(str(body))); }

std::vector<std::string> events() {
  std::vector<std::string> out;
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) {
    std::string const x = s(t);
    size_t const a = x.find("<env:Body>") + 10;
    out.push_back(x.substr(a, x.find("</env:Body>") - a));
  }
  return out;
}

// A leg in use, with a SIP Call-ID and optionally a trunk and state code.
int leg(char const* call_id, char const* trunk = "", int code = 200) {
  int const i = standin_allocate_port(call_id, "t");
  standin_port(i).trunk = trunk;
  standin_port(i).state_code = code;
  return i;
}

std::vector<std::string> header_lines(port_standin const& p) {
  std::vector<std::string> out;
  for (namepair const& h : outgoing_invite_headers(standin_invite_values(p))) {
    out.push_back(s(h.name) + ": " + s(h.value));
  }
  return out;
}

bool has_header(port_standin const& p, std::string const& name) {
  for (auto const& line : header_lines(p)) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) return true;
  }
  return false;
}

TEST(engine_control_call_readers, start_dialog_sip_leg) {
  engine_scope scope;
  int const caller = leg("caller@h", "4");
  post_start_dialog(2, "new@pbx", "", "", str(caller, 0), 0, "u", "p", "<sip:200@192.0.2.1>",
                    "\"A\" <sip:100@h>;tag=x", "<sip:200@h>;tag=y", "", "", "", "", "", "", "",
                    "http://p/a.png", "<sip:300@h>", 0, "PCMU", 1, "", "X-Acct: 7", 0);
  str const text = take_request_text();
  EXPECT_EQ(handle_soap_request(text), 1);
  int const i = lookup_index("new@pbx");
  ASSERT_GE(i, 0);
  EXPECT_EQ(events(), std::vector<std::string>{"<sns:UpdateCID><Old>new@pbx</Old><New>" +
                                               std::to_string(i) + "</New></sns:UpdateCID>"});
  port_standin const& p = standin_port(i);
  EXPECT_EQ(p.actions, (actions{"INVITE", "start_rtp"}));
  EXPECT_EQ(p.state_code, 100);
  EXPECT_EQ(p.codec_hint, caller);
  EXPECT_EQ(p.domain, 2);
  EXPECT_EQ(s(p.username), "u");
  EXPECT_EQ(s(p.to), "<sip:200@h>");  // no tag
  EXPECT_NE(s(p.from).find("tag="), std::string::npos);
  EXPECT_EQ(s(p.from).find("tag=x"), std::string::npos);  // the engine's own tag
  EXPECT_EQ(header_lines(p),
            (std::vector<std::string>{
                "Supported: 100rel, replaces, norefersub", "Allow-Events: refer",
                "Allow: INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE",
                "Accept: application/sdp", "Diversion: <sip:300@h>",
                "Call-Info: <http://p/a.png>;purpose=icon", "X-Acct: 7"}));
}

// In-Reply-To only with Trunk and OtherSide on a trunk leg and without Disa;
// Diversion without Trunk, or with AcceptRedirect.
TEST(engine_control_call_readers, related_call_and_diversion) {
  engine_scope scope;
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
    post_start_dialog(0, str(id), c.trunk, "", c.other < 0 ? str() : str(c.other, 0), 0, "", "",
                      "<sip:1@t>", "<sip:2@h>", "<sip:1@t>", "", "", "", "", "", "", "", "",
                      "<sip:9@h>", c.redirect, "", 0, "", "", c.disa);
    handle_soap_request(take_request_text());
    port_standin const& p = standin_port(lookup_index(str(id)));
    EXPECT_EQ(has_header(p, "In-Reply-To"), c.in_reply_to) << id;
    EXPECT_EQ(has_header(p, "Diversion"), c.diversion) << id;
    if (c.in_reply_to) {
      EXPECT_EQ(s(p.related), "tc@h");
    }
  }
  (void)events();
}

TEST(engine_control_call_readers, start_dialog_failures_and_media_legs) {
  engine_scope scope;
  // An empty URI releases the leg after UpdateCID.
  post_start_dialog(0, "empty@pbx", "", "", "", 0, "", "", "", "<sip:1@h>", "<sip:2@h>", "", "",
                    "", "", "", "", "", "", "", 0, "", 0, "", "", 0);
  handle_soap_request(take_request_text());
  std::vector<std::string> ev = events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_NE(ev[0].find("<sns:UpdateCID><Old>empty@pbx</Old>"), std::string::npos);
  EXPECT_NE(ev[1].find("<Reason></Reason><Report></Report></sns:DialogHangup>"),
            std::string::npos);
  EXPECT_NE(ev[2].find("<sns:DialogEND>"), std::string::npos);
  EXPECT_EQ(lookup_index("empty@pbx"), -1);

  // Media legs.
  ctrl_write_setting(setting::timeout_conference, "5");
  post_start_media_dialog(0, "mc@pbx", "ip:239.0.1.10:5004:0", "PA", "");
  handle_soap_request(take_request_text());
  int const m = lookup_index("mc@pbx");
  ASSERT_GE(m, 0);
  EXPECT_EQ(s(standin_port(m).sdp_dest), "239.0.1.10:5004");
  EXPECT_EQ(standin_port(m).rtp_timeout, 10);
  EXPECT_EQ(standin_port(m).is_sip, 0);
  EXPECT_EQ(standin_port(m).mc_ports, 1);
  EXPECT_EQ(s(standin_port(m).sdes), "PA");
  EXPECT_EQ(standin_port(m).actions, actions{"start_rtp"});  // and no INVITE
  post_start_media_dialog(0, "mc2@pbx", "ip:239.0.1.10", "PA", "");
  handle_soap_request(take_request_text());
  EXPECT_EQ(s(standin_port(lookup_index("mc2@pbx")).sdp_dest), "239.0.1.10:0");
  post_start_media_dialog(0, "bad@pbx", "rtp:239.0.1.10:5004:0", "PA", "");
  handle_soap_request(take_request_text());
  EXPECT_EQ(lookup_index("bad@pbx"), -1);  // released
  (void)events();

  // No free leg: the log line and no event.
  for (int n = 0; n < call_port_count; ++n) (void)standin_allocate_port("fill@h", "t");
  post_start_dialog(0, "full@pbx", "", "", "", 0, "", "", "<sip:1@h>", "<sip:2@h>", "<sip:1@h>",
                    "", "", "", "", "", "", "", "", "", 0, "", 0, "", "", 0);
  handle_soap_request(take_request_text());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(testing_config::logged("Cannot allocate Call-ID full@pbx"));
}

TEST(engine_control_call_readers, set_codecs) {
  engine_scope scope;
  int const i = leg("c@h");
  struct {
    char const* list;
    std::vector<int> codecs;
  } const cases[] = {
      {"PCMU g729a 8", {codec_pcmu, codec_g729, codec_pcma, codec_telephone_event}},
      {"PCMU 77", {codec_pcmu, codec_telephone_event}},
      {"pcmu nonsense", {codec_pcmu, codec_telephone_event}},
      {"", default_codec_list()},
  };
  for (auto const& c : cases) {
    request("<sns:SetCodecs><CallID>" + std::to_string(i) + "</CallID><Codec>" + c.list +
            "</Codec><CodecLock>TRUE</CodecLock></sns:SetCodecs>");
    EXPECT_EQ(standin_port(i).codecs, c.codecs) << c.list;
    EXPECT_EQ(standin_port(i).codec_lock, 1);
  }
}

// The destinations of each leg and the sources in each leg's two slots.
std::string paths(std::vector<int> const& legs) {
  std::string out;
  for (int l : legs) {
    port_standin const& p = standin_port(l);
    out += std::to_string(l) + ">";
    for (int d : p.destinations) out += std::to_string(d) + ",";
    out += " slots ";
    for (auto const& sl : p.slots) out += std::to_string(sl.source) + "/" + std::to_string(sl.stream) + " ";
    out += "| ";
  }
  return out;
}

TEST(engine_control_call_readers, connect_calls_and_paths) {
  engine_scope scope;
  int const a = leg("a@h"), b = leg("b@h"), c = leg("c@h"), d = leg("d@h");
  std::string const A = std::to_string(a), B = std::to_string(b), C = std::to_string(c),
                    D = std::to_string(d);
  auto connect = [](std::vector<std::string> const& ids) {
    std::string body = "<sns:ConnectCalls>";
    for (auto const& id : ids) body += "<CallID>" + id + "</CallID>";
    request(body + "</sns:ConnectCalls>");
  };
  connect({A, "b@h"});  // by index and by SIP Call-ID
  EXPECT_EQ(paths({a, b}), A + ">" + B + ", slots " + B + "/0 -1/0 | " + B + ">" + A +
                               ", slots " + A + "/0 -1/0 | ");
  connect({A, B, C, D});  // four legs: each receives only from two others
  EXPECT_EQ(standin_port(d).slots[0].source, a);
  EXPECT_EQ(standin_port(d).slots[1].source, b);
  EXPECT_EQ(standin_port(a).slots[0].source, b);
  EXPECT_EQ(standin_port(a).slots[1].source, c);
  connect({A, A});  // the same leg twice: no destinations
  EXPECT_TRUE(standin_port(a).destinations.empty());

  // A free leg aborts the whole request.
  standin_erase_port(d);
  (void)events();
  std::string const before = paths({b, c});
  connect({B, C, D});
  EXPECT_EQ(paths({b, c}), before);
  EXPECT_TRUE(testing_config::logged("Connect calls: Call " + D + " already disconnected"));

  // ClearRTPDest empties the set and frees the slots.
  request("<sns:ClearRTPDest><CallID>" + B + "</CallID></sns:ClearRTPDest>");
  EXPECT_TRUE(standin_port(b).destinations.empty());
  for (auto const& sl : standin_port(c).slots) EXPECT_NE(sl.source, b);

  // ChangeRTPDest: adds and subs one by one; an unknown leg is skipped.
  request("<sns:ChangeRTPDest><CallID>" + B + "</CallID><Add>" + C + "</Add><Add>x@h</Add>"
          "<Add>" + C + "</Add></sns:ChangeRTPDest>");
  EXPECT_EQ(standin_port(b).destinations, std::set<int>{c});
  request("<sns:ChangeRTPDest><CallID>" + B + "</CallID><Sub>" + C + "</Sub></sns:ChangeRTPDest>");
  EXPECT_TRUE(standin_port(b).destinations.empty());

  // SetListener: non-numbers are skipped, never read as leg 0.
  request("<sns:SetListener><CallID>" + B + "</CallID><Add>abc</Add><Add></Add><Add>" + C +
          "</Add></sns:SetListener>");
  EXPECT_EQ(standin_port(b).listeners, std::set<int>{c});
  request("<sns:SetListener><CallID>" + B + "</CallID><Sub>zz</Sub><Sub>" + C +
          "</Sub></sns:SetListener>");
  EXPECT_TRUE(standin_port(b).listeners.empty());
}

TEST(engine_control_call_readers, exact_flags) {
  engine_scope scope;
  int const i = leg("f@h");
  std::string const I = std::to_string(i);
  struct {
    char const* body;
    int port_standin::*member;
    int value;
  } const cases[] = {
      {"<sns:CallMute><CallID>%</CallID><Mute>true</Mute></sns:CallMute>", &port_standin::mute, 1},
      {"<sns:CallMute><CallID>%</CallID><Mute>TRUE</Mute></sns:CallMute>", &port_standin::mute, 0},
      {"<sns:FaxDetection><CallID>%</CallID><Fax>true</Fax></sns:FaxDetection>",
       &port_standin::fax_detection, 1},
      {"<sns:FaxDetection><CallID>%</CallID><Fax>True</Fax></sns:FaxDetection>",
       &port_standin::fax_detection, 0},
      {"<sns:SetMuteRecording><CallID>%</CallID><Mute>TRUE</Mute></sns:SetMuteRecording>",
       &port_standin::mute_recording, 1},
  };
  for (auto const& c : cases) {
    std::string body = c.body;
    body.replace(body.find('%'), 1, I);
    request(body);
    EXPECT_EQ(standin_port(i).*c.member, c.value) << c.body;
  }
  standin_conference_mutes()[800] = 0;
  request("<sns:ConfMute><Conference>800</Conference><Mute>true</Mute></sns:ConfMute>");
  EXPECT_EQ(standin_conference_mutes()[800], 1);
  request("<sns:ConfMute><Conference>800</Conference><Mute>TRUE</Mute></sns:ConfMute>");
  EXPECT_EQ(standin_conference_mutes()[800], 0);
  request("<sns:ConfMute><Conference>801</Conference><Mute>true</Mute></sns:ConfMute>");
  EXPECT_EQ(standin_conference_mutes().count(801), 0u);
}

TEST(engine_control_call_readers, in_dialog_requests) {
  engine_scope scope;
  int const i = leg("n@h");
  std::string const I = std::to_string(i);
  post_send_notify_dialog(str(I), "refer", "message/sipfrag", "SIP/2.0 200 OK", "");
  post_send_notify_dialog(str(I), "refer", "message/sipfrag", "SIP/2.0 100 Trying",
                          "active;expires=60");
  post_send_notify_talk(str(I), "talk");
  post_send_aoc(str(I), "<aoc/>");
  str t;
  while (!(t = take_request_text()).empty()) handle_soap_request(t);
  EXPECT_EQ(standin_port(i).actions,
            (actions{"NOTIFY Subscription-State: terminated;reason=noresource | Event: refer | "
                     "Content-Type: message/sipfrag | SIP/2.0 200 OK",
                     "NOTIFY Subscription-State: active;expires=60 | Event: refer | "
                     "Content-Type: message/sipfrag | SIP/2.0 100 Trying",
                     "NOTIFY Event: talk",
                     "INFO Content-Type: application/vnd.etsi.aoc+xml | <aoc/>"}));

  // SendNotify goes to the registrar's bindings.
  post_send_notify("nobody@h", "message-summary", "text/plain", "x");
  handle_soap_request(take_request_text());
  EXPECT_TRUE(testing_config::logged("Did not find call-id nobody@h"));
  EXPECT_EQ(s(notify_subscription_state(1, 42)), "active;expires=42");
  EXPECT_EQ(s(notify_subscription_state(1, 0)), "terminated;reason=noresource");
  EXPECT_EQ(s(notify_subscription_state(0, 42)), "terminated;reason=noresource");
  EXPECT_EQ(notify_needs_mime_version("Multipart/Mixed ; boundary=x"), 1);
  EXPECT_EQ(notify_needs_mime_version("application/pidf+xml"), 0);
}

TEST(engine_control_call_readers, reinvite_chooser) {
  engine_scope scope;
  struct {
    reinvite_facts f;
    int chosen;  // 0 the leg, 1 the other, -1 none
  } const cases[] = {
      {{0, 0, 1, 0, 0}, 1}, {{0, 0, 0, 1, 0}, 0}, {{0, 0, 0, 0, 0}, -1}, {{0, 1, 0, 0, 0}, 0},
      {{1, 0, 0, 0, 0}, 1}, {{1, 1, 1, 1, 0}, -1}, {{1, 1, 1, 1, 1}, 0},
  };
  for (auto const& c : cases) {
    int const r = choose_reinvite_leg(c.f, 10, 20);
    EXPECT_EQ(r, c.chosen < 0 ? -1 : c.chosen == 0 ? 10 : 20);
  }

  // Through the reader: two answered trunk legs re-offer only with the
  // setting; three legs do nothing; an outstanding offer without UPDATE is
  // refused.
  int const a = leg("ra@h", "4"), b = leg("rb@h", "5"), c = leg("rc@h");
  standin_add_rtp_dest(a, b);
  std::string const A = std::to_string(a);
  ctrl_write_setting(setting::trunk_reinvite, "false");
  request("<sns:SendReinvite><CallID>" + A + "</CallID></sns:SendReinvite>");
  EXPECT_TRUE(testing_config::logged("Cannot perform Re-INVITE"));
  ctrl_write_setting(setting::trunk_reinvite, "true");
  request("<sns:SendReinvite><CallID>" + A + "</CallID></sns:SendReinvite>");
  EXPECT_EQ(standin_port(a).actions, actions{"re-INVITE with a new offer"});
  standin_port(a).offer_outstanding = 1;
  request("<sns:SendReinvite><CallID>" + A + "</CallID></sns:SendReinvite>");
  EXPECT_TRUE(testing_config::logged(
      "Cannot send Re-INVITE (offer has already been sent and UA does not support UPDATE)"));
  standin_add_rtp_dest(a, c);
  standin_port(a).actions.clear();
  request("<sns:SendReinvite><CallID>" + A + "</CallID></sns:SendReinvite>");
  EXPECT_TRUE(standin_port(a).actions.empty());
}

TEST(engine_control_call_readers, move_ivr) {
  engine_scope scope;
  int const from = leg("mf@h"), to = leg("mt@h"), other = leg("mo@h");
  standin_port(from).play_files = "audio_en/menu.wav";
  standin_port(from).play_alert = 1;
  standin_port(from).conference = 800;
  standin_add_rtp_dest(to, other);
  post_set_dialog_timeout(str(from, 0), "5000", "menu", "x");
  handle_soap_request(take_request_text());
  post_move_ivr(str(from, 0), str(to, 0));
  handle_soap_request(take_request_text());
  port_standin const& t = standin_port(to);
  EXPECT_EQ(s(t.play_files), "audio_en/menu.wav");
  EXPECT_EQ(t.play_alert, 1);
  EXPECT_EQ(t.conference, 800);
  EXPECT_TRUE(t.destinations.empty());
  ASSERT_EQ(t.timers.count(str("menu")), 1u);
  EXPECT_EQ(t.timers.at(str("menu")).due.ns(), standin_port(from).timers.at(str("menu")).due.ns());
  EXPECT_EQ(standin_port(from).timers.size(), 1u);  // the source keeps its own

  // A missing or non-numeric side is skipped, never read as leg 0.
  int const zero = 0;
  standin_port(zero).play_files = "";
  for (char const* body : {"<sns:MoveIVR><To>" , "<sns:MoveIVR><From>abc</From><To>"}) {
    request(std::string(body) + std::to_string(to) + "</To></sns:MoveIVR>");
  }
  EXPECT_EQ(s(standin_port(to).play_files), "audio_en/menu.wav");
}

TEST(engine_control_call_readers, playback_and_recording) {
  engine_scope scope;
  int const a = leg("pa@h"), b = leg("pb@h");
  standin_add_rtp_dest(a, b);
  std::string const A = std::to_string(a);
  std::string const play = "<sns:SetPlayfile><CallID>" + A + "</CallID><PlayFile>x.wav</PlayFile>"
                           "<PlayLoop>TRUE</PlayLoop></sns:SetPlayfile>";
  request(play);
  request(play);  // the same list does not restart
  request("<sns:SetPlayfile><CallID>" + A + "</CallID><PlayFile></PlayFile></sns:SetPlayfile>");
  EXPECT_EQ(standin_port(a).actions, (actions{"play x.wav", "stop playback"}));
  EXPECT_EQ(standin_port(a).play_loop, 0);
  standin_port(a).actions.clear();

  // Files: two ids at once; an empty file stops only its own.
  request("<sns:SetRecording><CallID>" + A + "</CallID><ID>tape</ID><RecordFile>r/t.wav"
          "</RecordFile><Duration>0</Duration></sns:SetRecording>");
  request("<sns:SetRecording><CallID>" + A + "</CallID><ID>record</ID><RecordFile>r/r.wav"
          "</RecordFile><RecordCompress>true</RecordCompress><Append>TRUE</Append>"
          "<PlayFile>audio_en/bi.wav</PlayFile></sns:SetRecording>");
  request("<sns:SetRecording><CallID>" + A + "</CallID><ID>tape</ID><RecordFile></RecordFile>"
          "</sns:SetRecording>");
  EXPECT_EQ(standin_port(a).actions,
            (actions{"record tape to r/t.wav tag 7 limit 60000 fresh", "update_pass_through",
                     "play audio_en/bi.wav", "record record to r/r.wav tag 49 limit 60000 append",
                     "update_pass_through", "close recording tape", "update_pass_through"}));
  EXPECT_EQ(standin_port(b).actions, actions{"play audio_en/bi.wav"});  // both parties hear it
  EXPECT_EQ(standin_port(a).recordings.size(), 1u);

  // SIP recorders: a new leg that sends an INVITE and listens.
  for (char const* target : {"sip:rec@192.0.2.5", "SIPS:rec@192.0.2.5"}) {
    request("<sns:SetRecording><CallID>" + A + "</CallID><ID>r</ID><RecordFile>" + target +
            "</RecordFile></sns:SetRecording>");
  }
  EXPECT_EQ(standin_port(a).listeners.size(), 2u);
  for (int r : standin_port(a).listeners) {
    EXPECT_EQ(standin_port(r).actions, (actions{"INVITE", "start_rtp"}));
    EXPECT_EQ(s(standin_port(r).alert_info), "intercom");
  }

  // A free leg: the log line.
  request("<sns:SetRecording><CallID>300</CallID><ID>r</ID><RecordFile>x.wav</RecordFile>"
          "</sns:SetRecording>");
  EXPECT_TRUE(testing_config::logged("Call port is empty for call_id 300"));
}

}  // namespace
}  // namespace vantrel
