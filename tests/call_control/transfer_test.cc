// Transfers by REFER (park, blind, attended with Replaces), the web phone's
// transfers and moving a leg into another call.

#include "call_control/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "call_control/hangup.h"
#include "call_control/responses.h"
#include "sip/message/from_to_spec.h"
#include "tests/call_control/dispatch_fixture.h"

namespace vantrel::testing_calls {
namespace {

bool has(std::vector<std::string> const& lines, std::string const& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class transfer_test : public dispatch_test {
 protected:
  void SetUp() override {
    dispatch_test::SetUp();
    ext203 = make_account(a, "203");
    // The target rings on a phone, so that a transfer places a new call.
    make_registration(ext203, "<sip:203@192.0.2.9>", "reg-203");
  }
  // A talking call: primary "10" (ext201, the transferee) and "11" (ext202,
  // the transferor).
  void make_talking_call() {
    make_typed_call("attendant");
    tables::legs.set(primary, "state", "connected");
    tables::legs.set(other, "state", "connected", true);
  }
  void refer(char const* dialog, char const* refer_to) {
    handle_dialog_refer({.call_id = dialog, .refer_to = refer_to});
  }
  std::string state(int leg) const { return s(tables::legs.get(leg, "state")); }
  static bool logged(std::string const& line) {
    return has(testing_config::logged_messages(), line);
  }
  std::string num(int n) const { return std::to_string(n); }

  int ext203 = 0;
};

TEST_F(transfer_test, blind_transfer_routes_the_other_party) {
  for (char const* target :
       {"<sip:203@a.example>", "sip:203@a.example", "\"Bob\" <sip:203@a.example;user=phone>"}) {
    SCOPED_TRACE(target);
    make_talking_call();
    refer("11", target);
    EXPECT_EQ(state(other), "terminated");
    // The transferor's dialog waits for the new call's final status.
    EXPECT_FALSE(has(calls("SetDialogState"), "SetDialogState|11|486|Busy Here||0|0|0|||0"));
    EXPECT_EQ(awaiting_transferor(call), other);
    EXPECT_EQ(tables::cobjs.get(call, "leg").to_int(), primary);
    // The target's INVITE names the target in To, not the transferor.
    EXPECT_EQ(s(from_to_spec(tables::cobjs.get(call, "to")).addr_spec().get_user()), "203");
    EXPECT_EQ(calls("attendant_new_call"),
              std::vector<std::string>{expand("attendant_new_call|{C}|") + num(ext203) + "|0"});
    // The call is an attendant call again: the attendant hears of the
    // transfer by the extension.
    EXPECT_TRUE(has(handled(), expand("attendant_on_refer|{C}|") + num(ext202)));
    EXPECT_TRUE(logged("Redirecting call to 203"));
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }
}

TEST_F(transfer_test, the_transferor_hears_the_new_calls_final_status_before_its_dialog_ends) {
  // A blind transfer once ended the transferor at once, with no NOTIFY:
  // phones showed "transfer failed". The final NOTIFY carries the new
  // call's status, then the transferor's dialog ends; a failure that ends
  // the call ends it too, a 2xx leaves the new call to go on.
  struct row {
    int code;
    char const* explanation;
    char const* body;
    bool call_ends;
  };
  for (row const r : {row{200, "", "SIP/2.0 200 OK\r\n", false},
                      row{486, "Busy Here", "SIP/2.0 486 Busy Here\r\n", true},
                      row{404, "Not Found", "SIP/2.0 404 Not Found\r\n", true}}) {
    SCOPED_TRACE(r.body);
    make_talking_call();
    refer("11", "<sip:203@a.example>");
    // The leg that rings the target, named by the engine.
    int const target = tables::legs.find("ext", decimal(ext203));
    ASSERT_NE(target, 0);
    tables::legs.set(target, "id", "12");
    tables::legs.set(target, "state", "alerting", true);
    // An application that leaves answers and failures to call control.
    tables::cobjs.set(call, "type", "ivrnode", true);
    take_posted();
    clear_call_standin_calls();
    handle_dialog_response({.call_id = "12", .code = r.code, .explanation = r.explanation});
    auto const posted = take_posted();
    auto const notify = std::find_if(posted.begin(), posted.end(),
                                     [](posted_request const& p) { return p.name == "SendNotifyDialog"; });
    ASSERT_NE(notify, posted.end());
    EXPECT_EQ(notify->text("CallID"), "11");
    EXPECT_EQ(notify->text("Event"), "refer");
    EXPECT_EQ(notify->text("Type"), "message/sipfrag");
    EXPECT_EQ(notify->text("Body"), r.body);
    EXPECT_TRUE(has(calls("SetDialogState"), "SetDialogState|11|486|Busy Here||0|0|0|||0"));
    EXPECT_EQ(awaiting_transferor(call), 0);
    EXPECT_EQ(state(primary) == "terminated", r.call_ends);
    tables::legs.clear();
    tables::cobjs.clear();
    clear_call_standin_calls();
  }

  // The transferee hangs up first: the transferor hears that, and ends.
  make_talking_call();
  refer("11", "<sip:203@a.example>");
  take_posted();
  clear_call_standin_calls();
  hangup_call(call, 487, "Request Terminated");
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].text("Body"), "SIP/2.0 487 Request Terminated\r\n");
  EXPECT_TRUE(has(calls("SetDialogState"), "SetDialogState|11|486|Busy Here||0|0|0|||0"));
}

TEST_F(transfer_test, parking_by_refer) {
  set_star_codes(a);
  int const orbit = make_account(a, "park1", "orbits");
  (void)orbit;
  make_talking_call();
  take_posted();
  // The park code with an orbit name; the stand-in parks nothing.
  refer("11", "<sip:*851@a.example>");
  EXPECT_EQ(calls("park_call"), std::vector<std::string>{"park_call|" + num(ext202) + "|0|1"});
  EXPECT_TRUE(logged("Failed to park the call on 1"));
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SendNotifyDialog");
  EXPECT_EQ(posted[0].text("CallID"), "11");
  EXPECT_EQ(posted[0].text("Event"), "refer");
  EXPECT_EQ(posted[0].text("Type"), "message/sipfrag");
  EXPECT_EQ(posted[0].text("Body"), "SIP/2.0 486 Busy Here\r\n");
  // Nothing else changed.
  EXPECT_EQ(state(other), "connected");
  EXPECT_TRUE(calls("attendant_new_call").empty());

  // An orbit account's own name parks there; a park that works sends no
  // NOTIFY.
  clear_call_standin_calls();
  call_group_hook.install({.park_call = [](int account, int, str const& name) {
    call_standin_calls.push_back("parked|" + std::to_string(account) + "|" + s(name));
    return 1;
  }});
  refer("11", "<sip:park1@a.example>");
  EXPECT_EQ(calls("parked"), std::vector<std::string>{"parked|" + num(ext202) + "|park1"});
  EXPECT_TRUE(take_posted().empty());
  EXPECT_EQ(state(other), "connected");
}

TEST_F(transfer_test, refer_without_other_party_or_from_a_trunk) {
  make_talking_call();
  tables::legs.set(primary, "state", "terminated", true);
  refer("11", "<sip:203@a.example>");
  EXPECT_TRUE(logged("REFER without existing call"));
  EXPECT_EQ(state(other), "connected");
  refer("99", "<sip:203@a.example>");
  EXPECT_TRUE(logged("Refer: Call 99 not found"));
  tables::legs.clear();
  tables::cobjs.clear();

  // A trunk leg without `redirect`: the transferor ends, the transferee
  // stays in the call without a new destination.
  make_talking_call();
  tables::legs.set(other, "ext", "");
  tables::legs.set(other, "trunk", decimal(trunk), true);
  refer("11", "<sip:203@a.example>");
  EXPECT_EQ(state(other), "terminated");
  EXPECT_EQ(state(primary), "connected");
  EXPECT_EQ(tables::cobjs.get(call, "leg").to_int(), primary);
  EXPECT_TRUE(calls("attendant_new_call").empty());
  EXPECT_TRUE(logged("REFER without a valid extension is not accepted on trunk " + num(trunk) +
                     " 0"));
  tables::legs.clear();
  tables::cobjs.clear();

  // With `redirect` the account that pays the call routes it.
  tables::trunks.set(trunk, "redirect", "true", true);
  make_talking_call();
  tables::legs.set(other, "ext", "");
  tables::legs.set(other, "trunk", decimal(trunk), true);
  tables::legs.set(primary, "cu", decimal(ext201), true);
  refer("11", "<sip:203@a.example>");
  EXPECT_EQ(calls("attendant_new_call"),
            std::vector<std::string>{expand("attendant_new_call|{C}|") + num(ext203) + "|0"});
}

// Attended transfer: A (10 transferee, 11 transferor) and B (20 replaced,
// 21 target).
class attended_transfer_test : public transfer_test {
 protected:
  void make_calls(char const* target_state, int b_domain = 0) {
    make_talking_call();
    tables::cobjs.set(call, "from", "<sip:201@a.example>", true);
    b_call = make_call(b_domain ? b_domain : a, "b1@host");
    tables::cobjs.set(b_call, "type", "hunt");
    tables::cobjs.set(b_call, "to", "<sip:203@a.example>", true);
    replaced = add_leg(b_call, "20", "sip-r@host", ext202);
    target = add_leg(b_call, "21", "sip-t@host", ext203);
    tables::legs.set(replaced, "state", "connected");
    tables::legs.set(target, "state", target_state, true);
    take_posted();
    clear_call_standin_calls();
  }
  void refer_replacing(char const* call_id) {
    std::string const refer_to =
        std::string("<sip:203@a.example?Replaces=") + call_id + "%3Bto-tag%3Dt1%3Bfrom-tag%3Df1>";
    refer("11", refer_to.c_str());
  }
  int b_call = 0, replaced = 0, target = 0;
};

TEST_F(attended_transfer_test, a_held_target_joins_the_transferee_in_a_new_call) {
  make_calls("onhold");
  refer_replacing("sip-r%40host");
  int const joined = tables::legs.get(target, "ref").to_int();
  ASSERT_NE(joined, b_call);
  ASSERT_NE(joined, call);
  EXPECT_EQ(tables::legs.get(primary, "ref").to_int(), joined);
  EXPECT_EQ(tables::cobjs.get(joined, "leg").to_int(), target);
  EXPECT_EQ(tables::cobjs.get(joined, "type"), "hunt");
  EXPECT_EQ(tables::cobjs.get(joined, "to"), "<sip:203@a.example>");
  EXPECT_EQ(tables::cobjs.get(b_call, "leg"), "");
  EXPECT_EQ(tables::cobjs.get(b_call, "cdrid"), "sip-r@host");
  EXPECT_EQ(tables::cobjs.get(call, "cdrid"), "sip-r@host");
  EXPECT_EQ(state(replaced), "terminated");
  EXPECT_EQ(state(other), "terminated");
  EXPECT_EQ(state(target), "connected");
  EXPECT_EQ(state(primary), "connected");

  std::vector<std::string> engine;
  for (auto const& c : call_standin_calls) {
    if (c.rfind("SetDialogState", 0) == 0 || c.rfind("SetMohFile", 0) == 0 ||
        c.rfind("ConnectCalls", 0) == 0) {
      engine.push_back(c);
    }
  }
  EXPECT_EQ(engine, (std::vector<std::string>{
                        "SetDialogState|20|486|Busy Here||0|0|0|||0",
                        "SetDialogState|11|486|Busy Here||0|0|0|||0",
                        "SetMohFile|21||0|-512",
                        "ConnectCalls|21|10",
                    }));
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].name, "MoveIVR");
  EXPECT_EQ(posted[0].text("From"), "20");
  EXPECT_EQ(posted[0].text("To"), "10");
  // The transferor hears that the transfer worked before its dialog ends.
  EXPECT_EQ(posted[1].name, "SendNotifyDialog");
  EXPECT_EQ(posted[1].text("CallID"), "11");
  EXPECT_EQ(posted[1].text("Body"), "SIP/2.0 200 OK\r\n");
  EXPECT_EQ(posted[2].name, "SetDialogCID");
  EXPECT_EQ(posted[2].text("CallID"), "21");
  EXPECT_EQ(posted[2].text("From"), "<sip:201@a.example>");
  EXPECT_EQ(posted[2].text("To"), "<sip:203@a.example>");
  EXPECT_EQ(posted[2].text("Only"), "true");
  EXPECT_EQ(posted[3].name, "SendReinvite");
  EXPECT_EQ(posted[3].text("CallID"), "21");
}

TEST_F(attended_transfer_test, a_ringing_target_only_gets_the_transferee_into_its_call) {
  make_calls("alerting");
  refer_replacing("sip-r%40host");
  EXPECT_EQ(tables::legs.get(primary, "ref").to_int(), b_call);
  // The replaced leg was B's primary leg: the transferee takes its place.
  EXPECT_EQ(tables::cobjs.get(b_call, "leg").to_int(), primary);
  EXPECT_EQ(tables::legs.get(target, "ref").to_int(), b_call);
  EXPECT_EQ(tables::cobjs.size(), 2);
  EXPECT_TRUE(calls("ConnectCalls").empty());
  std::vector<std::string> names;
  for (auto const& p : take_posted()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"MoveIVR", "SendNotifyDialog", "SendReinvite"}));
  EXPECT_EQ(state(primary), "connected");
}

TEST_F(attended_transfer_test, a_replaces_outside_the_domain_ends_the_transferors_call) {
  for (int domain : {0, 1}) {
    SCOPED_TRACE(domain);
    make_calls("connected", domain ? b : 0);
    refer_replacing(domain ? "sip-r%40host" : "nobody%40host");
    EXPECT_TRUE(logged(domain ? "Replaces: Call-ID sip-r@host not found"
                              : "Replaces: Call-ID nobody@host not found"));
    EXPECT_EQ(state(primary), "terminated");
    EXPECT_EQ(state(other), "terminated");
    EXPECT_EQ(state(replaced), "connected");
    EXPECT_EQ(state(target), "connected");
    tables::legs.clear();
    tables::cobjs.clear();
  }
}

TEST_F(transfer_test, the_web_phone_transfers_the_far_party) {
  // The account as the only party: nothing happens.
  int const solo = make_call(a, "solo@host");
  int const alone = add_leg(solo, "30", "solo@host", ext201);
  transfer_call_to(decimal(ext201), "solo@host", "", "203");
  EXPECT_EQ(state(alone), "");
  EXPECT_TRUE(call_standin_calls.empty());

  make_talking_call();
  int const second = add_leg(call, "12", "sip-c@host", ext202);
  for (char const* account : {"", "0"}) transfer_call_to(account, "sip-b@host", "", "203");
  transfer_call_to(decimal(ext202), "sip-b@host", "", "");
  EXPECT_TRUE(call_standin_calls.empty());

  transfer_call_to(decimal(ext202), "sip-b@host", "", "203");
  EXPECT_EQ(tables::cobjs.get(call, "leg").to_int(), primary);
  // The call names its new party, and the browsers hear of it at once.
  EXPECT_NE(tables::cobjs.get(call, "to").find("sip:203@"), -1) << s(tables::cobjs.get(call, "to"));
  EXPECT_EQ(calls("websocket_push_call_state").size(), 1u);
  EXPECT_EQ(state(other), "terminated");
  EXPECT_EQ(state(second), "terminated");
  EXPECT_FALSE(has(calls("SetDialogState"), "SetDialogState|10|486|Busy Here||0|0|0|||0"));
  EXPECT_EQ(calls("attendant_new_call"),
            std::vector<std::string>{expand("attendant_new_call|{C}|") + num(ext203) + "|0"});

  // With Replaces through the account's own leg.
  tables::legs.clear();
  tables::cobjs.clear();
  make_talking_call();
  take_posted();
  transfer_with_replaces(decimal(ext202), "nobody@host;to-tag=1", "", "sip:203@a.example",
                         primary);
  EXPECT_TRUE(logged("Replaces: Call-ID nobody@host not found"));
  EXPECT_EQ(state(other), "terminated");
}

TEST_F(transfer_test, a_leg_moves_into_another_call) {
  // T: anchor "30" (primary) and a ringing "31"; O: the moving leg "40" and
  // "41".
  int const t = make_call(a, "t@host");
  tables::cobjs.set(t, "type", "mailbox");
  tables::cobjs.set(t, "from", "<sip:201@a.example>", true);
  int const anchor = add_leg(t, "30", "t1@host", ext201);
  int const ringing = add_leg(t, "31", "t2@host", ext203);
  int const o = make_call(a, "o@host");
  tables::cobjs.set(o, "from", "<sip:202@a.example>", true);
  int const moved = add_leg(o, "40", "o1@host", ext202);
  int const left = add_leg(o, "41", "o2@host");
  tables::legs.set(moved, "source", "udp:10.0.0.9:5062", true);
  take_posted();

  bridge_leg_into_call(t, moved, anchor);
  EXPECT_EQ(tables::legs.get(moved, "ref").to_int(), t);
  EXPECT_EQ(calls("make_attendant_call"),
            std::vector<std::string>{"make_attendant_call|" + num(t) + "|" + num(anchor)});
  EXPECT_EQ(tables::cobjs.get(t, "type"), "attendant");
  EXPECT_EQ(state(ringing), "terminated");
  EXPECT_EQ(state(left), "terminated");
  EXPECT_EQ(state(anchor), "connected");
  EXPECT_EQ(tables::legs.get(moved, "source"), "udp:10.0.0.9:5062");
  // The moved leg reaches the call's answer steps.
  EXPECT_TRUE(has(handled(), "attendant_on_answer|" + num(t) + "|resp(40,200)|0"));
  auto const connects = calls("ConnectCalls");
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects.front(), "ConnectCalls|40|30");
  auto const posted = take_posted();
  ASSERT_GE(posted.size(), 3u);
  EXPECT_EQ(posted.front().name, "ClearDialogTimeout");
  EXPECT_EQ(posted.front().text("CallID"), "30");
  auto const& to_moved = posted[posted.size() - 2];
  auto const& to_anchor = posted.back();
  EXPECT_EQ(to_moved.name, "SetDialogCID");
  EXPECT_EQ(to_moved.text("CallID"), "40");
  EXPECT_EQ(to_moved.text("From"), "<sip:202@a.example>");
  EXPECT_EQ(to_moved.text("To"), "<sip:201@a.example>");
  EXPECT_EQ(to_moved.text("Only"), "false");
  EXPECT_EQ(to_anchor.text("CallID"), "30");
  EXPECT_EQ(to_anchor.text("From"), "<sip:201@a.example>");
  EXPECT_EQ(to_anchor.text("To"), "<sip:202@a.example>");

  // Into a queue call: no attendant call is made.
  clear_call_standin_calls();
  int const q = make_call(a, "q@host");
  tables::cobjs.set(q, "type", "acd", true);
  int const agent = add_leg(q, "50", "q1@host", ext201);
  int const o2 = make_call(a, "o2@host");
  int const caller = add_leg(o2, "60", "o3@host", ext202);
  bridge_leg_into_call(q, caller, agent);
  EXPECT_TRUE(calls("make_attendant_call").empty());
  EXPECT_EQ(tables::cobjs.get(q, "type"), "acd");
  EXPECT_TRUE(has(handled(), "acd_on_answer|" + num(q) + "|resp(60,200)|0"));
}

}  // namespace
}  // namespace vantrel::testing_calls
