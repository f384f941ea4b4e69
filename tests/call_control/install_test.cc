// The installed hooks carry the engine's events of a new dialog to call
// control and call control's requests back to the engine: event texts as
// the engine writes them go through the control-side dispatcher.

#include "call_control/install.h"

#include "engine_control/dialog_events.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dispatch.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {
namespace {

class install_test : public incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    install_call_control_hooks();
  }
  void TearDown() override {
    dialog_control_hook.reset();
    incoming_test::TearDown();
  }
  // Hands every event the engine side posted to the control dispatcher.
  static void deliver_events() {
    for (str text = take_event_text(); !text.empty(); text = take_event_text()) {
      handle_soap_event(text);
    }
  }
};

TEST_F(install_test, a_new_dialog_reaches_call_control_and_is_answered) {
  out_get_dialog_policy(12, "udp:127.0.0.1:5062", "<sip:201@a.example>;tag=1",
                        "<sip:202@a.example>", "");
  deliver_events();
  auto posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetDialogPolicy");
  EXPECT_EQ(posted[0].text("CallID"), "12");
  EXPECT_EQ(posted[0].text("Username"), "201");

  out_get_dialog_state(12, "sip-id-1@phone", "<sip:201@a.example>;tag=1", "<sip:202@a.example>",
                       "sip:202@a.example", "", "", 0, "", "", 0, "udp:127.0.0.1:5062", "");
  deliver_events();
  ASSERT_EQ(tables::cobjs.size(), 1);
  int const leg = tables::cobjs.get(tables::cobjs.first_id(), "leg").to_int();
  EXPECT_EQ(s(tables::legs.get(leg, "id")), "12");
  EXPECT_EQ(s(tables::legs.get(leg, "cid")), "sip-id-1@phone");
  // Codecs, music off by routing, then (no registration of 202) the
  // engine writer's 480.
  posted = take_posted();
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].name, "SetCodecs");
  EXPECT_EQ(posted[1].name, "SetMohFile");
  EXPECT_EQ(posted[2].name, "SetDialogState");
  EXPECT_EQ(posted[2].text("StateCode"), "480");
  EXPECT_EQ(s(tables::legs.get(leg, "state")), "terminated");
}

TEST_F(install_test, events_on_existing_legs_reach_call_control) {
  // A conference call rings a second leg, which answers; the caller hangs up.
  int const call = make_call(a);
  tables::cobjs.set(call, "type", "conference");
  int const caller = add_leg(call, "12", "sip-a@phone");
  int const callee = add_leg(call, "13", "sip-b@phone");
  out_dialog_response(13, 180, "Ringing", 1, "INVITE", "sendrecv", "", false);
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "state")), "alerting");
  out_dialog_response(13, 200, "OK", 1, "INVITE", "sendrecv", "<sip:202@127.0.0.1:5064>", true);
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "source")), "udp:127.0.0.1:5064");
  auto posted = take_posted();
  EXPECT_EQ(posted.back().name, "ConnectCalls");

  out_rtp_send_codec(13, "PCMA");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "codec")), "PCMA");

  // Keys, a recording switched from the phone, hold and retrieve.
  tables::legs.set(callee, "ext", decimal(ext202), true);
  take_posted();
  out_dialog_dtmf(13, '5');
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "last")), "5");
  out_dialog_rec(13, "on");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "rm")), "adhoc");
  posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetRecording");
  out_dialog_hold(13, "sendonly");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "state")), "holding");
  out_dialog_hold(13, "sendrecv");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "state")), "connected");

  // A blind transfer by the callee: it ends, the caller is routed on.
  tables::legs.set(caller, "ext", decimal(ext201), true);
  out_dialog_refer(13, "<sip:201@a.example>", "<sip:202@a.example>", "phone");
  deliver_events();
  EXPECT_EQ(s(tables::legs.get(callee, "state")), "terminated");
  EXPECT_EQ(tables::cobjs.get(call, "leg").to_int(), caller);

  out_dialog_hangup(12, "bye", "");
  deliver_events();
  EXPECT_FALSE(tables::legs.has_row(caller));
  EXPECT_EQ(s(tables::legs.get(callee, "state")), "terminated");
  out_dialog_hangup(13, "bye", "");
  deliver_events();
  EXPECT_EQ(tables::legs.size(), 0);
  EXPECT_EQ(tables::cobjs.size(), 0);
}

}  // namespace
}  // namespace vantrel::testing_calls
