// Outgoing dialogs, in-dialog requests, media paths, playback and recording:
// byte-exact writers, the decoding rules the engine relies on, and the
// control-side readers of RtpSendCodec, CMC, FileWritten and DialogRec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/recording.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "engine_control/queues.h"
#include "engine_control/start_dialog.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

std::vector<std::string> handled;

struct control_scope {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  control_scope() {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
    handled.clear();
    testing_config::start_log_capture();
    // Call control's table services, as the program installs them.
    dialog_control_hook.install({.handle_rtp_send_codec = handle_rtp_send_codec,
                                 .set_call_cmc = set_call_cmc,
                                 .call_domain = call_domain,
                                 .call_language = call_language});
  }
  ~control_scope() {
    dialog_control_hook.reset();
    file_handler_hook.reset();
    clear_soap_queues();
  }
};

std::string body_of(str const& text) {
  std::string const t = s(text);
  size_t const a = t.find("<env:Body>");
  size_t const b = t.rfind("</env:Body>");
  if (a == std::string::npos || b == std::string::npos) return "no body in: " + t;
  return t.substr(a + 10, b - a - 10);
}

void deliver_events() {
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) handle_soap_event(t);
}

int make_leg(std::vector<std::pair<char const*, std::string>> const& columns) {
  int const row = tables::legs.create_row(false);
  for (auto const& [name, value] : columns) tables::legs.set(row, name, str(value));
  return row;
}

TEST(engine_control_call_requests, writers_are_byte_exact_and_well_formed) {
  control_scope scope;
  ctrl_write_setting(setting::max_rec_duration, "");
  ctrl_write_setting(setting::max_call_duration, "7200");
  int const call = tables::cobjs.create_row(false);
  tables::cobjs.set(call, "lang", "de");
  make_leg({{"id", "5"}, {"ref", std::to_string(call)}});
  struct written {
    void (*write)();
    bool event;
    char const* body;
  };
  written const cases[] = {
      {[] {
         post_start_dialog({.call_id = "ab12@pbx",
                            .domain = 3,
                            .registration = "reg@h",
                            .other_side = "7",
                            .secure = 1,
                            .username = "100",
                            .password = "pw",
                            .uri = "sip:200@192.0.2.1",
                            .from = "\"A\" <sip:100@h>",
                            .to = "<sip:200@h>",
                            .pai = "<sip:100@h>",
                            .alert_info = "intercom",
                            .picture = "http://p/a.png",
                            .diversion = "<sip:300@h>;reason=unconditional",
                            .codec = "PCMU PCMA",
                            .codec_lock = 1,
                            .relay_ringing = 1});
       },
       false,
       "<sns:StartDialog><CallID>ab12@pbx</CallID><Domain>3</Domain><Registration>reg@h"
       "</Registration><OtherSide>7</OtherSide><Secure>true</Secure><Username>100</Username>"
       "<Password>pw</Password><URI>sip:200@192.0.2.1</URI><From>&quot;A&quot; &lt;sip:100@h"
       "&gt;</From><To>&lt;sip:200@h&gt;</To><OutboundProxy></OutboundProxy><PAI>&lt;sip:100@h"
       "&gt;</PAI><AlertInfo>intercom</AlertInfo><Picture>http://p/a.png</Picture><Diversion>"
       "&lt;sip:300@h&gt;;reason=unconditional</Diversion><Codec>PCMU PCMA</Codec><CodecLock>"
       "true</CodecLock><RelayRinging>true</RelayRinging></sns:StartDialog>"},
      {[] {
         post_start_dialog({.call_id = "c@pbx",
                            .trunk = "4",
                            .other_side = "9",
                            .uri = "<sip:0301@t>",
                            .from = "<sip:1@h>",
                            .to = "<sip:0301@t>",
                            .outbound_proxy = "sip:proxy",
                            .ppi = "<sip:p@h>",
                            .rpi = "<sip:r@h>",
                            .privacy = "id",
                            .pcv = "icid=1",
                            .accept_redirect = 1,
                            .disa = 1,
                            .dtmf_mode = "rfc2833",
                            .user_header = "X-Acct: 7"});
       },
       false,
       "<sns:StartDialog><CallID>c@pbx</CallID><Domain>0</Domain><Trunk>4</Trunk><OtherSide>9"
       "</OtherSide><URI>&lt;sip:0301@t&gt;</URI><From>&lt;sip:1@h&gt;</From><To>&lt;sip:0301@t"
       "&gt;</To><OutboundProxy>sip:proxy</OutboundProxy><PPI>&lt;sip:p@h&gt;</PPI><RPI>&lt;"
       "sip:r@h&gt;</RPI><Privacy>id</Privacy><PCV>icid=1</PCV><AcceptRedirect>true"
       "</AcceptRedirect><Disa>true</Disa><CodecLock>false</CodecLock><DtmfMode>rfc2833"
       "</DtmfMode><UserHdr>X-Acct: 7</UserHdr></sns:StartDialog>"},
      {[] { post_start_media_dialog(2, "m@pbx", "ip:239.0.1.10:5004:0", "PA", ""); },
       false,
       "<sns:StartDialog><CallID>m@pbx</CallID><MediaDestination>ip:239.0.1.10:5004:0"
       "</MediaDestination><To>PA</To><Domain>2</Domain></sns:StartDialog>"},
      {[] { post_start_media_dialog(2, "m@pbx", "ip:[ff02::1]:5004:8", "Floor & 2", "PCMA"); },
       false,
       "<sns:StartDialog><CallID>m@pbx</CallID><MediaDestination>ip:[ff02::1]:5004:8"
       "</MediaDestination><To>Floor &amp; 2</To><Codec>PCMA</Codec><Domain>2</Domain>"
       "</sns:StartDialog>"},
      {[] { post_send_reinvite("5"); },
       false, "<sns:SendReinvite><CallID>5</CallID></sns:SendReinvite>"},
      {[] { post_send_notify("r@h", "message-summary", "application/simple-message-summary",
                             "Messages-Waiting: yes\r\n"); },
       false,
       "<sns:SendNotify><CallID>r@h</CallID><Event>message-summary</Event><Type>"
       "application/simple-message-summary</Type><Body>Messages-Waiting: yes\r\n</Body>"
       "</sns:SendNotify>"},
      {[] { post_send_notify_talk("5", "talk"); },
       false, "<sns:SendNotifyTalk><CallID>5</CallID><Event>talk</Event></sns:SendNotifyTalk>"},
      {[] { post_send_notify_dialog("5", "refer", "message/sipfrag", "SIP/2.0 200 OK", ""); },
       false,
       "<sns:SendNotifyDialog><CallID>5</CallID><Event>refer</Event><Type>message/sipfrag"
       "</Type><Body>SIP/2.0 200 OK</Body><Subscription></Subscription></sns:SendNotifyDialog>"},
      {[] { post_send_aoc("5", "<aoc><charge>1</charge></aoc>"); },
       false,
       "<sns:SendAOC><CallID>5</CallID><AOC>&lt;aoc&gt;&lt;charge&gt;1&lt;/charge&gt;&lt;/aoc"
       "&gt;</AOC></sns:SendAOC>"},
      {[] { post_move_ivr("5", "9"); },
       false, "<sns:MoveIVR><From>5</From><To>9</To></sns:MoveIVR>"},
      {[] { post_set_codecs("5", "", true, ""); },
       false, "<sns:SetCodecs><CallID>5</CallID><CodecLock>true</CodecLock></sns:SetCodecs>"},
      {[] { post_set_codecs("5", "PCMU g729a 8", false, "<inband>"); },
       false,
       "<sns:SetCodecs><CallID>5</CallID><Codec>PCMU g729a 8</Codec><CodecLock>false"
       "</CodecLock><DtmfMode>&lt;inband&gt;</DtmfMode></sns:SetCodecs>"},
      {[] { post_change_rtp_dest("5", "6"); },
       false, "<sns:ChangeRTPDest><CallID>5</CallID><Add>6</Add></sns:ChangeRTPDest>"},
      {[] { post_clear_rtp_dest("5"); },
       false, "<sns:ClearRTPDest><CallID>5</CallID></sns:ClearRTPDest>"},
      {[] { post_connect_calls("5", "6"); },
       false, "<sns:ConnectCalls><CallID>5</CallID><CallID>6</CallID></sns:ConnectCalls>"},
      {[] { post_set_listener("5", "", "7"); },
       false, "<sns:SetListener><CallID>5</CallID><Sub>7</Sub></sns:SetListener>"},
      {[] { post_set_listener("5", "7", ""); },
       false, "<sns:SetListener><CallID>5</CallID><Add>7</Add></sns:SetListener>"},
      {[] { post_call_mute("5", true); },
       false, "<sns:CallMute><CallID>5</CallID><Mute>true</Mute></sns:CallMute>"},
      {[] { post_conf_mute("800", false); },
       false, "<sns:ConfMute><Conference>800</Conference><Mute>false</Mute></sns:ConfMute>"},
      {[] { post_fax_detection("5", true); },
       false, "<sns:FaxDetection><CallID>5</CallID><Fax>true</Fax></sns:FaxDetection>"},
      {[] { post_start_t38("5", "recordings/fax-1.pdf"); },
       false,
       "<sns:StartT38><CallID>5</CallID><RecordFile>recordings/fax-1.pdf</RecordFile>"
       "</sns:StartT38>"},
      {[] { out_rtp_send_codec(5, "PCMU/8000"); },
       true, "<sns:RtpSendCodec><Call-ID>5</Call-ID><Codec>PCMU/8000</Codec></sns:RtpSendCodec>"},
      {[] { out_cmc(5, "42#"); }, true, "<sns:CMC><Call-ID>5</Call-ID><Cmc>42#</Cmc></sns:CMC>"},
      {[] { post_set_playfile("5", "$a/hello.wav space5", true, false, ""); },
       false,
       "<sns:SetPlayfile><CallID>5</CallID><PlayLoop>false</PlayLoop><Cache>true</Cache>"
       "<PlayFile>audio_de/hello.wav space5</PlayFile><PlayAlert>true</PlayAlert>"
       "</sns:SetPlayfile>"},
      {[] { post_set_playfile("5", "", false, true, "-2"); },
       false,
       "<sns:SetPlayfile><CallID>5</CallID><PlayLoop>true</PlayLoop><Cache>false</Cache>"
       "<PlayFile></PlayFile><Speed>-2</Speed><PlayAlert>true</PlayAlert></sns:SetPlayfile>"},
      {[] { post_set_playfile_list({"5", "6"}, "$m/a.wav", false, true, false); },
       false,
       "<sns:SetPlayfile><CallID>5</CallID><CallID>6</CallID><PlayLoop>true</PlayLoop>"
       "<PlayFile>audio_moh/a.wav</PlayFile><PlayAlert>false</PlayAlert><Cache>false</Cache>"
       "</sns:SetPlayfile>"},
      {[] { post_set_moh_file("5", "file:x.wav", 65536, 4); },
       false,
       "<sns:SetMohFile><CallID>5</CallID><MOHFile>audio_moh/x.wav</MOHFile><MOHDestination>"
       "65536</MOHDestination><MOHDelta>4</MOHDelta></sns:SetMohFile>"},
      {[] { post_set_moh_file("5", "file:$a/hold.wav", 8192, -4); },
       false,
       "<sns:SetMohFile><CallID>5</CallID><MOHFile>audio_de/hold.wav</MOHFile><MOHDestination>"
       "8192</MOHDestination><MOHDelta>-4</MOHDelta></sns:SetMohFile>"},
      {[] { post_set_moh_file("5", "rtp:4000", 65536, 4); },
       false,
       "<sns:SetMohFile><CallID>5</CallID><MOHFile>rtp:4000</MOHFile><MOHDestination>65536"
       "</MOHDestination><MOHDelta>4</MOHDelta></sns:SetMohFile>"},
      {[] { post_set_moh_file("5", "", 0, -512); },
       false,
       "<sns:SetMohFile><CallID>5</CallID><MOHFile></MOHFile><MOHDestination>0</MOHDestination>"
       "<MOHDelta>-512</MOHDelta></sns:SetMohFile>"},
      {[] { post_set_playback_speed("5", 3); },
       false, "<sns:SetPlaybackSpeed><CallID>5</CallID><Speed>3</Speed></sns:SetPlaybackSpeed>"},
      {[] { post_play_conference_annoucement("5", "800", "$m/dingdong.wav recordings/n.wav"); },
       false,
       "<sns:PlayConferenceAnnoucement><Conference>800</Conference><Name>audio_moh/dingdong.wav"
       " recordings/n.wav</Name></sns:PlayConferenceAnnoucement>"},
      {[] { post_set_recording("5", "record", "recordings/r.wav", true, false,
                               "$a/bi_recording.wav"); },
       false,
       "<sns:SetRecording><CallID>5</CallID><ID>record</ID><RecordCompress>true</RecordCompress>"
       "<RecordFile>recordings/r.wav</RecordFile><Duration>7200</Duration><Append>false"
       "</Append><PlayFile>audio_de/bi_recording.wav</PlayFile></sns:SetRecording>"},
      {[] { post_set_recording("5", "record", "", true, false, ""); },
       false,
       "<sns:SetRecording><CallID>5</CallID><ID>record</ID><RecordCompress>true</RecordCompress>"
       "<RecordFile></RecordFile><Append>false</Append></sns:SetRecording>"},
      {[] { post_set_mute_recording("5", true); },
       false,
       "<sns:SetMuteRecording><CallID>5</CallID><Mute>true</Mute></sns:SetMuteRecording>"},
      {[] { post_change_record_filename("5", "tape", "recordings/42-a.wav"); },
       false,
       "<sns:ChangeRecordFilename><CallID>5</CallID><ID>tape</ID><RecordFile>"
       "recordings/42-a.wav</RecordFile></sns:ChangeRecordFilename>"},
      {[] { post_delete_file("recordings/p.wav", true); },
       false,
       "<sns:DeleteFile><Name>recordings/p.wav</Name><Cache>true</Cache></sns:DeleteFile>"},
      {[] { out_file_written("3", "recordings/fax.pdf"); },
       true,
       "<sns:FileWritten><Message>3</Message><File>recordings/fax.pdf</File></sns:FileWritten>"},
      {[] { out_dialog_rec(5, "on"); },
       true, "<sns:DialogRec><Call-ID>5</Call-ID><State>on</State></sns:DialogRec>"},
  };
  std::vector<str> texts;
  for (auto const& c : cases) {
    c.write();
    str const text = c.event ? take_event_text() : take_request_text();
    texts.push_back(text);
    EXPECT_EQ(body_of(text), c.body);
  }
  EXPECT_EQ(testing_soap::xmllint_errors(texts), "");
  EXPECT_TRUE(testing_config::logged("Play audio_de/hello.wav space5, caching true"));
}

TEST(engine_control_call_requests, start_dialog_decoding) {
  struct {
    char const* content;
    int other_side;
    int disa;
    int accept_redirect;
  } const cases[] = {
      {"<OtherSide>7</OtherSide><Disa>TRUE</Disa><AcceptRedirect>True</AcceptRedirect>", 7, 1, 1},
      {"<OtherSide> 511 </OtherSide><Disa>yes</Disa>", 511, 0, 0},
      {"<OtherSide>512</OtherSide>", -1, 0, 0},
      {"<OtherSide>abc</OtherSide>", -1, 0, 0},  // never leg 0
      {"<OtherSide></OtherSide>", -1, 0, 0},
      {"<OtherSide>-1</OtherSide>", -1, 0, 0},
      {"<OtherSide>0</OtherSide>", 0, 0, 0},
      {"", -1, 0, 0},
  };
  for (auto const& c : cases) {
    start_dialog_input const in = read_start_dialog(c.content);
    EXPECT_EQ(in.other_side, c.other_side) << c.content;
    EXPECT_EQ(in.values.disa, c.disa) << c.content;
    EXPECT_EQ(in.values.accept_redirect, c.accept_redirect) << c.content;
    EXPECT_EQ(in.values.relay_ringing, 0) << c.content;
  }
  start_dialog_input const in = read_start_dialog(
      "<CallID>a&amp;b</CallID><Domain>x</Domain><CodecLock>TRUE</CodecLock><UserHdr>X-A: 1"
      "</UserHdr><MediaDestination>ip:1.2.3.4:5:0</MediaDestination><Secure>true</Secure>"
      "<RelayRinging>True</RelayRinging>");
  EXPECT_EQ(s(in.values.call_id), "a&b");
  EXPECT_EQ(in.values.domain, 0);
  EXPECT_EQ(in.values.codec_lock, 1);
  EXPECT_EQ(in.values.secure, 1);
  EXPECT_EQ(s(in.values.user_header), "X-A: 1");
  EXPECT_EQ(s(in.media_destination), "ip:1.2.3.4:5:0");
  EXPECT_EQ(in.values.relay_ringing, 1);

  struct {
    char const* text;
    int ok;
    char const* host;
    int port;
    int codec;
  } const destinations[] = {
      {"ip:239.0.1.10:5004:0", 1, "239.0.1.10", 5004, 0},
      {"ip:239.0.1.10:5004", 1, "239.0.1.10", 5004, 0},  // no codec: 0
      {"ip:239.0.1.10", 1, "239.0.1.10", 0, 0},          // no port: 0
      {"ip:[ff02::1]:5004:8", 1, "ff02::1", 5004, 8},
      {"rtp:239.0.1.10:5004:0", 0, "", 0, 0},
      {"ipx:1.2.3.4:5:0", 0, "", 0, 0},
      {"", 0, "", 0, 0},
  };
  for (auto const& d : destinations) {
    media_destination m;
    EXPECT_EQ(parse_media_destination(d.text, m), d.ok) << d.text;
    EXPECT_EQ(s(m.host), d.host) << d.text;
    EXPECT_EQ(m.port, d.port) << d.text;
    EXPECT_EQ(m.codec, d.codec) << d.text;
  }
}

// A duration that reads 0 or less counts as absent, so a recording is never
// cut to nothing; the flags ignore letter case.
TEST(engine_control_call_requests, set_recording_decoding) {
  struct {
    char const* content;
    int duration;
    int compress;
    int append;
  } const cases[] = {
      {"<Duration>30</Duration><RecordCompress>TRUE</RecordCompress>", 30, 1, 0},
      {"<Duration></Duration><Append>true</Append>", 600, 0, 1},
      {"<Duration>0</Duration>", 600, 0, 0},
      {"<Duration>-5</Duration>", 600, 0, 0},
      {"", 600, 0, 0},
  };
  for (auto const& c : cases) {
    set_recording_input const in = read_set_recording(c.content);
    EXPECT_EQ(in.duration, c.duration) << c.content;
    EXPECT_EQ(in.compress, c.compress) << c.content;
    EXPECT_EQ(in.append, c.append) << c.content;
  }
}

// RtpSendCodec fills the leg row's codec; CMC reaches set_call_cmc only with
// an acceptable code, which renames the "%cmc%" recordings of the call.
TEST(engine_control_call_requests, codec_and_client_matter_code_events) {
  control_scope scope;
  int const call = tables::cobjs.create_row(false);
  int const leg = make_leg({{"id", "5"}, {"ref", std::to_string(call)},
                            {"rec", "recordings/%cmc%-a.wav recordings/b.wav"}});
  make_leg({{"id", "6"}, {"ref", "0"}});
  out_rtp_send_codec(5, "PCMU/8000");
  out_rtp_send_codec(77, "PCMA/8000");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(leg, "codec")), "PCMU/8000");
  EXPECT_TRUE(testing_config::logged("set codec: codec PCMU/8000 is set to call-leg 5"));
  EXPECT_TRUE(testing_config::logged("set codec: Call 77 not found"));

  struct {
    char const* code;
    bool accepted;
  } const codes[] = {
      {"1234", true},
      {"A-b_9*#", true},
      {"12345678901234567890123456789012", true},
      {"123456789012345678901234567890123", false},  // 33 characters
      {"", false},
      {"../x", false},
      {"a b", false},
      {"a/b", false},
      {"%cmc%", false},
      {"x\r\ny", false},
  };
  for (auto const& c : codes) {
    tables::cobjs.set(call, "cmc", "");
    clear_soap_queues();
    out_cmc(5, c.code);
    deliver_events();
    EXPECT_EQ(s(tables::cobjs.get(call, "cmc")), c.accepted ? c.code : "") << c.code;
  }
  // The accepted codes renamed the first recording once (later codes find no
  // "%cmc%" left) and posted one ChangeRecordFilename for it.
  EXPECT_EQ(s(tables::legs.get(leg, "rec")), "recordings/1234-a.wav recordings/b.wav");

  // No row, or a row without a call object: nothing.
  out_cmc(6, "1");
  out_cmc(9, "1");
  deliver_events();
}

TEST(engine_control_call_requests, cmc_renames_recordings) {
  control_scope scope;
  int const call = tables::cobjs.create_row(false);
  str const ref(call, 0);
  int const a = make_leg({{"id", "5"}, {"ref", std::string(ref.view())},
                          {"rec", "recordings/%cmc%-a.wav recordings/b.wav"}});
  int const b = make_leg({{"id", "6"}, {"ref", std::string(ref.view())},
                          {"rec", "x/%cmc%.wav"}});
  out_cmc(5, "77");
  deliver_events();
  EXPECT_EQ(s(tables::cobjs.get(call, "cmc")), "77");
  EXPECT_EQ(s(tables::legs.get(a, "rec")), "recordings/77-a.wav recordings/b.wav");
  EXPECT_EQ(s(tables::legs.get(b, "rec")), "x/77.wav");
  std::vector<std::string> renames;
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
    renames.push_back(body_of(t));
  }
  EXPECT_EQ(renames, (std::vector<std::string>{
                         "<sns:ChangeRecordFilename><CallID>5</CallID><ID>tape</ID><RecordFile>"
                         "recordings/77-a.wav</RecordFile></sns:ChangeRecordFilename>",
                         "<sns:ChangeRecordFilename><CallID>6</CallID><ID>tape</ID><RecordFile>"
                         "x/77.wav</RecordFile></sns:ChangeRecordFilename>"}));
}

TEST(engine_control_call_requests, file_written_and_recording_switch) {
  control_scope scope;
  file_handler_hook.install({[](str const& message, str const& file) {
    handled.push_back("written|" + s(message) + "|" + s(file));
  }});
  dialog_control_hooks h;
  h.handle_dialog_rec = [](str const& leg, str const& state) {
    handled.push_back("rec|" + s(leg) + "|" + s(state));
  };
  dialog_control_hook.install(h);
  out_file_written("", "recordings/a&b.wav");
  out_file_written("3", "recordings/fax.pdf");
  out_dialog_rec(5, "on");
  deliver_events();
  EXPECT_EQ(handled, (std::vector<std::string>{"written||recordings/a&b.wav",
                                               "written|3|recordings/fax.pdf", "rec|5|on"}));
  EXPECT_TRUE(testing_config::logged("Turn recording on"));
}

}  // namespace
}  // namespace vantrel
