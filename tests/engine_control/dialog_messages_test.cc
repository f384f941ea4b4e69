// Dialog admission, state, event, timer and caller-id messages: byte-exact
// writers, decoding on the control side, the DialogEND and UpdateCID rules
// on the `legs` table, the row updates of SetDialogState and the prompt-name
// expansion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_control/calls.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dialog_events.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/lookup_index.h"
#include "engine_control/prompt_names.h"
#include "engine_control/queues.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

// What the call-control handlers were given, one line per call.
std::vector<std::string> handled;

void record(std::string const& line) { handled.push_back(line); }

// A fresh working folder with the tables, the control lock and handlers that
// record their records field by field.
struct control_scope {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  control_scope() {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
    handled.clear();
    testing_config::start_log_capture();
    dialog_control_hooks h;
    h.handle_dialog_policy = [](get_dialog_policy_input const& in) {
      record("policy|" + s(in.call_id) + "|" + s(in.from) + "|" + s(in.to) + "|" +
             s(in.transport) + "|" + s(in.trunk));
    };
    h.handle_dialog_state = [](get_dialog_state_input const& in) {
      record("state|" + s(in.call_id) + "|" + s(in.sip_id) + "|" + s(in.uri) + "|" + s(in.from) +
             "|" + s(in.to) + "|" + s(in.trunk) + "|" + s(in.replaces) + "|" + s(in.codec) + "|" +
             s(in.identity) + "|" + s(in.id) + "|" + s(in.transport) + "|" +
             std::to_string(in.privacy) + "|" + s(in.alert_info));
    };
    h.handle_dialog_response = [](dialog_response_input const& in) {
      record("response|" + s(in.call_id) + "|" + std::to_string(in.code) + "|" +
             s(in.explanation) + "|" + std::to_string(in.cseq) + "|" + s(in.method) + "|" +
             s(in.state) + "|" + s(in.redirect) + "|" + std::to_string(in.has_sdp) + "|" +
             std::to_string(in.synthetic));
    };
    h.handle_dialog_hangup = [](dialog_hangup_input const& in) {
      record("hangup|" + s(in.call_id) + "|" + s(in.reason) + "|" + s(in.report));
    };
    h.handle_dialog_eof = [](dialog_eof_input const& in) {
      record("eof|" + s(in.call_id) + "|" + s(in.file));
    };
    h.handle_dialog_dtmf = [](dialog_dtmf_input const& in) {
      record("dtmf|" + s(in.call_id) + "|" + s(in.dtmf));
    };
    h.handle_dialog_timeout = [](dialog_timeout_input const& in) {
      record("timeout|" + s(in.call_id) + "|" + s(in.timer_name) + "|" + s(in.timer_arg));
    };
    h.handle_dialog_hold = [](dialog_hold_input const& in) {
      record("hold|" + s(in.call_id) + "|" + s(in.state));
    };
    h.handle_dialog_refer = [](dialog_refer_input const& in) {
      record("refer|" + s(in.call_id) + "|" + s(in.refer_to) + "|" + s(in.referred_by) + "|" +
             s(in.user_agent));
    };
    h.hangup_call = [](int call, int code, str const& reason) {
      record("hangup_call|" + std::to_string(call) + "|" + std::to_string(code) + "|" +
             s(reason));
    };
    dialog_control_hook.install(h);
  }
  ~control_scope() {
    dialog_control_hook.reset();
    clear_soap_queues();
  }
};

// The body of the next text of a queue, without its envelope.
std::string body_of(str const& text, bool event) {
  std::string const t = s(text);
  std::string const open = "<env:Body>";
  size_t const a = t.find(open);
  size_t const b = t.rfind("</env:Body>");
  if (a == std::string::npos || b == std::string::npos) return "no body in: " + t;
  (void)event;
  return t.substr(a + open.size(), b - a - open.size());
}

void deliver_events() {
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) handle_soap_event(t);
}

// A row of `legs` with the given columns.
int make_leg(std::vector<std::pair<char const*, char const*>> const& columns) {
  int const row = tables::legs.create_row(false);
  for (auto const& [name, value] : columns) tables::legs.set(row, name, value);
  return row;
}

TEST(engine_control_dialog, writers_are_byte_exact_and_well_formed) {
  control_scope scope;
  std::vector<str> texts;
  struct written {
    void (*write)();
    bool event;
    char const* body;
  };
  written const cases[] = {
      {[] { out_get_dialog_policy(7, "udp:192.0.2.10:5060", "\"A\" <sip:100@h>;tag=1",
                                  "<sip:200@h>", "3"); },
       true,
       "<sns:GetDialogPolicy><Call-ID>7</Call-ID><From>&quot;A&quot; &lt;sip:100@h&gt;;tag=1"
       "</From><To>&lt;sip:200@h&gt;</To><Transport>udp:192.0.2.10:5060</Transport>"
       "<Trunk>3</Trunk></sns:GetDialogPolicy>"},
      {[] { out_get_dialog_state(7, "abc@h", "<sip:100@h>", "<sip:200@h>", "sip:200@h", "", "", -1,
                                 "", "", 0, "tcp:[::1]:5062", ""); },
       true,
       "<sns:GetDialogState><Call-ID>7</Call-ID><SIP-ID>abc@h</SIP-ID><From>&lt;sip:100@h&gt;"
       "</From><To>&lt;sip:200@h&gt;</To><URI>sip:200@h</URI><Transport>tcp:[::1]:5062"
       "</Transport><Codec>-1</Codec></sns:GetDialogState>"},
      {[] { out_get_dialog_state(8, "x", "f", "t", "u", "lo", "r;to-tag=1", 0, "<sip:p@h>", "reg1",
                                 1, "udp:1.2.3.4:5", "true"); },
       true,
       "<sns:GetDialogState><Call-ID>8</Call-ID><SIP-ID>x</SIP-ID><From>f</From><To>t</To>"
       "<URI>u</URI><Transport>udp:1.2.3.4:5</Transport><Codec>0</Codec><Trunk>lo</Trunk>"
       "<Replaces>r;to-tag=1</Replaces><Identity>&lt;sip:p@h&gt;</Identity><Id>reg1</Id>"
       "<Privacy>true</Privacy><Alert-Info>true</Alert-Info></sns:GetDialogState>"},
      {[] { post_set_dialog_policy(1, 0, 4, "7", "10.0.0.0/8", "h", "100", "p<w"); },
       false,
       "<sns:SetDialogPolicy><CallID>7</CallID><Found>true</Found><Trusted>10.0.0.0/8</Trusted>"
       "<Realm>h</Realm><Username>100</Username><Password>p&lt;w</Password><Trunk>false</Trunk>"
       "<Domain>4</Domain></sns:SetDialogPolicy>"},
      {[] { post_set_dialog_policy(0, 1, 4, "7", "x", "h", "u", "p"); },
       false, "<sns:SetDialogPolicy><CallID>7</CallID><Found>false</Found></sns:SetDialogPolicy>"},
      {[] { post_set_dialog_credentials("7", "u&", "p"); },
       false,
       "<sns:SetDialogCredentials><CallID>7</CallID><Username>u&amp;</Username><Password>p"
       "</Password></sns:SetDialogCredentials>"},
      {[] { post_set_dialog_state(0, "7", "", 0, 1, 0, "", 180, "Ringing", "", 0); },
       false,
       "<sns:SetDialogState><CallID>7</CallID><PlayFile></PlayFile><PlayLoop>false</PlayLoop>"
       "<PlayAlert>true</PlayAlert><ConfDest></ConfDest><Cache>false</Cache><StateCode>180"
       "</StateCode><Ring180>true</Ring180><StateReason>Ringing</StateReason><Moderator>false"
       "</Moderator></sns:SetDialogState>"},
      {[] { post_set_dialog_state(0, "7", "$m/x.wav", 1, 0, 1, "12", 183, "Progress", "http://p",
                                  1); },
       false,
       "<sns:SetDialogState><CallID>7</CallID><PlayFile>audio_moh/x.wav</PlayFile><PlayLoop>true"
       "</PlayLoop><PlayAlert>false</PlayAlert><ConfDest>12</ConfDest><Cache>true</Cache>"
       "<StateCode>183</StateCode><Ring180>false</Ring180><StateReason>Progress</StateReason>"
       "<Picture>http://p</Picture><Moderator>true</Moderator></sns:SetDialogState>"},
      {[] { post_set_dialog_state(0, "7", "", 0, 0, 0, "", 200, "Ok", "", 0); },
       false,
       "<sns:SetDialogState><CallID>7</CallID><PlayFile></PlayFile><PlayLoop>false</PlayLoop>"
       "<PlayAlert>false</PlayAlert><ConfDest></ConfDest><Cache>false</Cache><StateCode>200"
       "</StateCode><StateReason>Ok</StateReason><Moderator>false</Moderator>"
       "</sns:SetDialogState>"},
      {[] { out_dialog_response(3, 302, "Moved", 4294967295u, "INVITE", "sendrecv",
                                "<sip:x@h>;q=1", 1); },
       true,
       "<sns:DialogResponse><Call-ID>3</Call-ID><CSeq>4294967295</CSeq><Code>302</Code>"
       "<Method>INVITE</Method><State>sendrecv</State><Redirect>&lt;sip:x@h&gt;;q=1</Redirect>"
       "<Explanation>Moved</Explanation><HasSdp>true</HasSdp></sns:DialogResponse>"},
      {[] { out_dialog_hangup(3, "bye", "VQSessionReport: CallTerm\r\nLocalID: \"a\" <x>"); },
       true,
       "<sns:DialogHangup><Call-ID>3</Call-ID><Reason>bye</Reason><Report>VQSessionReport: "
       "CallTerm\r\nLocalID: &quot;a&quot; &lt;x&gt;</Report></sns:DialogHangup>"},
      {[] { out_dialog_end(511); }, true, "<sns:DialogEND><Call-ID>511</Call-ID></sns:DialogEND>"},
      {[] { out_dialog_eof(0, "audio_en/a.wav space5"); },
       true,
       "<sns:DialogEOF><Call-ID>0</Call-ID><File>audio_en/a.wav space5</File></sns:DialogEOF>"},
      {[] { out_dialog_dtmf(4, '#'); },
       true, "<sns:DialogDTMF><Call-ID>4</Call-ID><DTMF>#</DTMF></sns:DialogDTMF>"},
      {[] { out_dialog_timout_report(4, "ring", "a<b"); },
       true,
       "<sns:DialogTimoutReport><Call-ID>4</Call-ID><Arg1>ring</Arg1><Arg2>a&lt;b</Arg2>"
       "</sns:DialogTimoutReport>"},
      {[] { out_dialog_hold(4, "sendonly"); },
       true, "<sns:DialogHold><Call-ID>4</Call-ID><State>sendonly</State></sns:DialogHold>"},
      {[] { out_dialog_refer(4, "<sip:300@h?Replaces=a%3Bto-tag%3D1>", "", "Phone/1.0"); },
       true,
       "<sns:DialogRefer><Call-ID>4</Call-ID><ReferTo>&lt;sip:300@h?Replaces=a%3Bto-tag%3D1&gt;"
       "</ReferTo><ReferredBy></ReferredBy><UserAgent>Phone/1.0</UserAgent></sns:DialogRefer>"},
      {[] { out_update_cid("ab12cd34@pbx", "17"); },
       true, "<sns:UpdateCID><Old>ab12cd34@pbx</Old><New>17</New></sns:UpdateCID>"},
      // The delay is the second argument and the last element.
      {[] { post_set_dialog_timeout("7", "5000", "ring", "x&y"); },
       false,
       "<sns:SetDialogTimeout><CallID>7</CallID><Arg1>ring</Arg1><Arg2>x&amp;y</Arg2>"
       "<Expires>5000</Expires></sns:SetDialogTimeout>"},
      {[] { post_set_dialog_timeout("7", "", "ring", ""); },
       false,
       "<sns:SetDialogTimeout><CallID>7</CallID><Arg1>ring</Arg1><Arg2></Arg2>"
       "</sns:SetDialogTimeout>"},
      {[] { post_clear_dialog_timeout("7"); },
       false, "<sns:ClearDialogTimeout><CallID>7</CallID></sns:ClearDialogTimeout>"},
      {[] { post_set_dialog_cid("7", "\"B\" <sip:200@h>", "<sip:100@h>", 1); },
       false,
       "<sns:SetDialogCID><CallID>7</CallID><From>&quot;B&quot; &lt;sip:200@h&gt;</From><To>"
       "&lt;sip:100@h&gt;</To><Only>true</Only></sns:SetDialogCID>"},
      {[] { post_delete_call_port(3); },
       false, "<sns:DeleteCallPort><Index>3</Index></sns:DeleteCallPort>"},
  };
  for (auto const& c : cases) {
    c.write();
    str const text = c.event ? take_event_text() : take_request_text();
    texts.push_back(text);
    EXPECT_EQ(body_of(text, c.event), c.body);
    EXPECT_EQ(s(text), s(c.event ? soap_event_envelope(c.body) : soap_envelope(c.body)));
  }
  EXPECT_EQ(testing_soap::xmllint_errors(texts), "");
}

// Values that the protocol once carried unescaped (SIP tokens, Call-IDs,
// transports, trunk names) arrive unchanged and cannot add elements.
TEST(engine_control_dialog, forged_values_arrive_unchanged) {
  control_scope scope;
  str const forged = "x</Trunk><Trunk>1</Trunk>&amp;\"'";
  out_get_dialog_policy(1, forged, "f", "t", forged);
  out_get_dialog_state(2, forged, "f", "t", "u", forged, "", 0, "", "", 0, forged, "");
  out_dialog_response(3, 200, "Ok", 1, forged, forged, "", 0);
  out_dialog_hangup(4, "bye", "LocalID: \"a\" <sip:x>\r\nRemoteID: &lt;");
  deliver_events();
  std::string const f = s(forged);
  ASSERT_EQ(handled.size(), 4u);
  EXPECT_EQ(handled[3], "hangup|4|bye|LocalID: \"a\" <sip:x>\r\nRemoteID: &lt;");
  EXPECT_EQ(handled[0], "policy|1|f|t|" + f + "|" + f);
  EXPECT_EQ(handled[1], "state|2|" + f + "|u|f|t|" + f + "||0|||" + f + "|0|");
  EXPECT_EQ(handled[2], "response|3|200|Ok|1|" + f + "|" + f + "||0|0");

  int const row = make_leg({{"cid", "c1"}});
  out_update_cid("c1", forged);
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(row, "id")), f);
}

// The readers' conversions, and a dispatcher call for every event even with
// elements missing.
TEST(engine_control_dialog, readers_decode_their_records) {
  control_scope scope;
  struct {
    char const* text;
    char const* record;
  } const cases[] = {
      {"<sns:DialogResponse><Call-ID>3</Call-ID><CSeq>4294967295</CSeq><Code>180</Code>"
       "<HasSdp>true</HasSdp><Explanation>Ringing</Explanation></sns:DialogResponse>",
       "response|3|180|Ringing|4294967295||||1|0"},
      {"<sns:DialogResponse><Code>abc</Code><HasSdp>TRUE</HasSdp></sns:DialogResponse>",
       "response||0||0||||0|0"},
      {"<sns:DialogResponse><HasSdp>1</HasSdp><CSeq>x</CSeq><Code>-5</Code></sns:DialogResponse>",
       "response||-5||0||||0|0"},
      {"<sns:GetDialogState><Privacy>true</Privacy></sns:GetDialogState>",
       "state||||||||||||1|"},
      {"<sns:GetDialogState><Privacy>True</Privacy><Codec>8</Codec></sns:GetDialogState>",
       "state||||||||8||||0|"},
      {"<sns:DialogHangup><Call-ID>9</Call-ID><Reason>cancel</Reason></sns:DialogHangup>",
       "hangup|9|cancel|"},
      {"<sns:DialogEOF><x:File>a b</x:File><Call-ID>1</Call-ID></sns:DialogEOF>", "eof|1|a b"},
      {"<sns:DialogDTMF><Call-ID>1</Call-ID><DTMF>5</DTMF><DTMF>6</DTMF></sns:DialogDTMF>",
       "dtmf|1|6"},
      {"<sns:DialogTimoutReport><Arg2>e</Arg2><Arg1>n</Arg1></sns:DialogTimoutReport>",
       "timeout||n|e"},
      {"<sns:DialogHold><Call-ID>2</Call-ID></sns:DialogHold>", "hold|2|"},
      {"<sns:DialogRefer><ReferTo>&lt;sip:a&gt;</ReferTo><Unknown>z</Unknown>"
       "</sns:DialogRefer>",
       "refer||<sip:a>||"},
  };
  for (auto const& c : cases) {
    handled.clear();
    handle_soap_event(soap_event_envelope(c.text));
    ASSERT_EQ(handled.size(), 1u) << c.text;
    EXPECT_EQ(handled[0], c.record) << c.text;
  }
}

// Without call control's handler an event is dropped with one log line.
TEST(engine_control_dialog, events_without_a_handler) {
  control_scope scope;
  dialog_control_hook.reset();
  out_dialog_hangup(1, "bye", "");
  out_dialog_dtmf(1, '1');
  deliver_events();
  EXPECT_TRUE(testing_config::logged("SOAP: No handler for DialogHangup"));
  EXPECT_TRUE(testing_config::logged("SOAP: No handler for DialogDTMF"));
}

TEST(engine_control_dialog, dialog_end_and_update_cid_rules) {
  control_scope scope;
  int const call = tables::cobjs.create_row(false);
  str const ref(call, 0);
  int const live = make_leg({{"id", "10"}, {"state", "connected"}, {"ref", ref.c_str()}});
  int const ended = make_leg({{"id", "11"}, {"state", "terminated"}, {"ref", ref.c_str()}});
  int const orphan = make_leg({{"id", "12"}, {"state", "connected"}, {"ref", "0"}});
  (void)ended;
  (void)orphan;
  struct {
    char const* leg;
    char const* handled;  // "" for nothing
  } const cases[] = {
      {"10", "hangup_call|CALL|486|Busy Here"},
      // Regression: a terminated row whose dialog end never came stayed
      // for good; its release ends it as a hang-up would.
      {"11", "hangup|11|end|"},
      {"12", ""},  // no call object
      {"13", ""},  // no row
      {"", ""},
  };
  for (auto const& c : cases) {
    handled.clear();
    testing_config::start_log_capture();
    handle_soap_event(soap_event_envelope(str("<sns:DialogEND><Call-ID>") + c.leg +
                                          "</Call-ID></sns:DialogEND>"));
    std::string expected = c.handled;
    size_t const at = expected.find("CALL");
    if (at != std::string::npos) expected.replace(at, 4, std::to_string(call));
    if (!expected.empty()) {
      ASSERT_EQ(handled.size(), 1u) << c.leg;
      EXPECT_EQ(handled[0], expected);
    } else {
      EXPECT_TRUE(handled.empty()) << c.leg;
    }
    EXPECT_EQ(testing_config::logged(std::string("Terminating call ") + c.leg),
              expected.rfind("hangup_call", 0) == 0)
        << c.leg;
  }

  // UpdateCID: the row with that cid gets the index, written at once; an
  // unknown Call-ID changes nothing and makes no row.
  int const row = make_leg({{"cid", "ab@pbx"}});
  int const rows = tables::legs.size();
  out_update_cid("ab@pbx", "42");
  out_update_cid("none@pbx", "43");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(row, "id")), "42");
  EXPECT_EQ(tables::legs.size(), rows);
  EXPECT_EQ(tables::legs.find("id", "43"), 0);
  (void)live;
}

// A port taken again: the row call control still keeps of the earlier call
// ends before the later call's first event is handled, and what its end
// posts still names the earlier call (so the engine drops it); an event of
// the earlier call read after the later one is dropped.
TEST(engine_control_dialog, a_later_call_on_a_port_ends_what_is_left_of_the_earlier_one) {
  control_scope scope;
  forget_control_port_generations();
  dialog_control_hooks h = dialog_control_hook.installed();
  h.handle_dialog_hangup = [](dialog_hangup_input const& in) {
    record("hangup|" + s(in.call_id) + "|" + s(in.reason));
    post_set_dialog_state(0, in.call_id, "", 0, 0, 0, "", 486, "Busy Here", "", 0);
    int const row = tables::legs.find("id", in.call_id);
    if (row != 0) tables::legs.delete_row(row);
  };
  dialog_control_hook.install(h);
  auto const event = [](char const* body) {
    handle_soap_event(soap_event_envelope(str(body)));
  };
  event("<sns:DialogDTMF><Call-ID>17</Call-ID><Gen>17:5</Gen><DTMF>1</DTMF></sns:DialogDTMF>");
  // The earlier call's row outlived the end of its port.
  int const earlier = make_leg({{"id", "17"}, {"state", "terminated"}});
  handled.clear();
  clear_soap_queues();
  event("<sns:GetDialogState><Call-ID>17</Call-ID><Gen>17:9</Gen><From>f</From>"
        "</sns:GetDialogState>");
  EXPECT_FALSE(tables::legs.has_row(earlier));
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_EQ(handled[0], "hangup|17|end");
  EXPECT_EQ(handled[1].rfind("state|17|", 0), 0u) << handled[1];
  EXPECT_NE(s(take_request_text()).find("<CallID>17</CallID><Gen>17:5</Gen>"), std::string::npos);
  EXPECT_TRUE(testing_config::logged(
      "Call port 17 taken by a later call: ending the rows of its earlier call"));

  handled.clear();
  event("<sns:DialogDTMF><Call-ID>17</Call-ID><Gen>17:5</Gen><DTMF>2</DTMF></sns:DialogDTMF>");
  event("<sns:DialogDTMF><Call-ID>17</Call-ID><Gen>17:9</Gen><DTMF>3</DTMF></sns:DialogDTMF>");
  EXPECT_EQ(handled, (std::vector<std::string>{"dtmf|17|3"}));
  EXPECT_TRUE(testing_config::logged(
      "DialogDTMF for call port 17 dropped: a later call holds the port (generation 5, read 9)"));
  forget_control_port_generations();
}

// post_set_dialog_state keeps the first connect time and moves the row's
// state; a row id of 0 touches no row.
TEST(engine_control_dialog, set_dialog_state_updates_the_leg_row) {
  control_scope scope;
  dialog_control_hook.install({.set_leg_state = set_leg_state});  // call control's own
  int const in = make_leg({{"id", "1"}, {"inbound", "true"}});
  int const out = make_leg({{"id", "2"}, {"inbound", "false"}});
  struct {
    int row;
    int code;
    char const* state;
  } const steps[] = {
      {in, 100, ""}, {in, 180, "ringback"}, {out, 183, "alerting"}, {in, 200, "connected"},
      {out, 486, "alerting"},  // a failure code leaves the state to the hang-up
  };
  for (auto const& st : steps) {
    post_set_dialog_state(st.row, tables::legs.get(st.row, "id"), "", 0, 0, 0, "", st.code, "",
                          "", 0);
    EXPECT_EQ(s(tables::legs.get(st.row, "state")), st.state) << st.code;
  }
  str const first = tables::legs.get(in, "connect");
  EXPECT_FALSE(first.empty());
  tables::legs.set(in, "connect", "1.5");
  tables::legs.set(in, "state", "terminated");
  post_set_dialog_state(in, "1", "", 0, 0, 0, "", 200, "Ok", "", 0);
  EXPECT_EQ(s(tables::legs.get(in, "connect")), "1.5");
  EXPECT_EQ(s(tables::legs.get(in, "state")), "terminated");
  EXPECT_TRUE(tables::legs.get(out, "connect").empty());
  int const rows = tables::legs.size();
  post_set_dialog_state(0, "99", "", 0, 0, 0, "", 200, "Ok", "", 0);
  EXPECT_EQ(tables::legs.size(), rows);
}

TEST(engine_control_dialog, prompt_names_expand_by_call_and_domain) {
  control_scope scope;
  dialog_control_hook.install({.call_domain = call_domain, .call_language = call_language});
  int const domain = tables::domains.create_row(false);
  tables::domains.set(domain, "lang_audio", "fr");
  tables::domains.set(domain, "lang_tones", "");
  int const german = tables::cobjs.create_row(false);
  int const plain = tables::cobjs.create_row(false);
  tables::cobjs.set(german, "domain", str(domain, 0));
  tables::cobjs.set(german, "lang", "de");
  tables::cobjs.set(plain, "domain", str(domain, 0));
  str const german_ref(german, 0), plain_ref(plain, 0);
  make_leg({{"id", "1"}, {"ref", german_ref.c_str()}});
  make_leg({{"id", "2"}, {"ref", plain_ref.c_str()}});
  ctrl_write_setting(setting::language_tones, "");
  ctrl_write_setting(setting::language_audio, "it");
  struct {
    char const* leg;
    char const* list;
    char const* expanded;
  } const cases[] = {
      {"1", "$a/bi_recording.wav $m/dingdong.wav $x/keep.wav",
       "audio_de/bi_recording.wav audio_moh/dingdong.wav $x/keep.wav"},
      {"2", "$a/x.wav", "audio_fr/x.wav"},  // the domain's audio language
      {"", "$a/x.wav", "audio_it/x.wav"},   // no row: the setting
      {"1", "a.wav  b.wav   space5", "a.wav b.wav space5"},
      {"1", "$t/busy.wav", "audio_en/busy.wav"},  // no tone language anywhere
      {"1", "$ $a", "$ audio_de"},
      {"1", "", ""},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(s(expand_audio_files(c.leg, c.list)), c.expanded) << c.list;
  }
  ctrl_write_setting(setting::language_tones, "nl");
  EXPECT_EQ(s(expand_audio_files("1", "$t/busy.wav")), "audio_nl/busy.wav");
  tables::domains.set(domain, "lang_tones", "sv");
  EXPECT_EQ(s(expand_audio_files("1", "$t/busy.wav")), "audio_sv/busy.wav");
}

}  // namespace
}  // namespace vantrel
