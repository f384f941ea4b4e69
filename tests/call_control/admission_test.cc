// Admission of an incoming call: refusals, limits, the call object and its
// first leg, the codecs told to the engine, and the hand-over.

#include "call_control/admission.h"

#include "call_control/applications.h"
#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {
namespace {

using testing_config::logged;

class admission_test : public incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    set_star_codes(a);
    set_ext(ext201, "codecs", "pcmu pcma");
  }
  // The refusal posted for the dialog ("code reason"), empty when none.
  static std::string refusal() {
    for (auto const& c : calls("SetDialogState|7|")) {
      std::string const rest = c.substr(17);
      std::string const code = rest.substr(0, rest.find('|'));
      std::string const after = rest.substr(code.size() + 1);
      return code + " " + after.substr(0, after.find('|'));
    }
    return "";
  }
  static get_dialog_state_input ext_call(char const* to_user = "202") {
    std::string const to = std::string("<sip:") + to_user + "@a.example>";
    std::string const uri = std::string("sip:") + to_user + "@a.example";
    return event("<sip:201@a.example>;tag=f1", to.c_str(), uri.c_str());
  }
  static get_dialog_state_input trunk_call() {
    return event("<sip:0301234567@carrier.example>", "<sip:089202@carrier.example>",
                 "sip:089202@carrier.example", "1");
  }
};

TEST_F(admission_test, refusals_leave_no_rows) {
  struct row {
    char const* name;
    void (*setup)(admission_test&);
    bool from_trunk;
    char const* answer;
  } const rows[] = {
      {"destination not identified",
       [](admission_test& t) { tables::trunks.set(t.trunk, "dial_extension", "nobody", true); },
       true, "404 Not Found"},
      {"CO lines busy, cobusy 486",
       [](admission_test& t) {
         tables::colines.set(make_co_line(t.trunk, "line1"), "leg", "99", true);
         tables::trunks.set(t.trunk, "cobusy", "486 Busy Here", true);
       },
       true, "486 Busy Here"},
      {"CO lines busy, no cobusy",
       [](admission_test& t) { tables::colines.set(make_co_line(t.trunk, "line1"), "leg", "99", true); },
       true, "500 Line Unavailable"},
      {"CO lines busy, cobusy out of range",
       [](admission_test& t) {
         tables::colines.set(make_co_line(t.trunk, "line1"), "leg", "99", true);
         tables::trunks.set(t.trunk, "cobusy", "399 Try Later", true);
       },
       true, "500 Try Later"},
      {"system limit",
       [](admission_test& t) {
         ctrl_write_setting(setting::max_calls, "3");
         for (int i = 0; i < 3; ++i) make_call(t.b);
       },
       false, "503 Service Unavailable"},
      {"domain limit 0", [](admission_test& t) { tables::domains.set(t.a, "max_calls", "0", true); },
       false, "503 Service Unavailable"},
      {"domain limit not a number",
       [](admission_test& t) { tables::domains.set(t.a, "max_calls", "many", true); }, false,
       "503 Service Unavailable"},
      {"domain limit 3 reached",
       [](admission_test& t) {
         tables::domains.set(t.a, "max_calls", "3", true);
         for (int i = 0; i < 3; ++i) make_call(t.a);
       },
       false, "503 Service Unavailable"},
      {"caller's lines in use",
       [](admission_test& t) {
         set_ext(t.ext201, "lines", "1");
         add_leg(make_call(t.a), "20", "busy@x", t.ext201);
       },
       false, "503 Service Unavailable"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    tables::cobjs.clear();
    tables::legs.clear();
    tables::colines.clear();
    tables::domains.set(a, "max_calls", "", true);
    ctrl_write_setting(setting::max_calls, "");
    tables::trunks.set(trunk, "dial_extension", "202");
    tables::trunks.set(trunk, "cobusy", "", true);
    set_ext(ext201, "lines", "");
    r.setup(*this);
    int const cobjs_before = tables::cobjs.size();
    int const legs_before = tables::legs.size();
    clear_call_standin_calls();
    handle_dialog_state(r.from_trunk ? trunk_call() : ext_call());
    EXPECT_EQ(refusal(), r.answer);
    EXPECT_EQ(tables::cobjs.size(), cobjs_before);
    EXPECT_EQ(tables::legs.size(), legs_before);
    take_posted();
  }
  EXPECT_TRUE(logged("System has already 3 calls, rejecting additional 1 calls because of maximum 3"));
  EXPECT_TRUE(logged("Call Reject: Too many calls for extension 201"));
}

TEST_F(admission_test, limits_admit_up_to_the_maximum) {
  tables::domains.set(a, "max_calls", "3", true);
  make_call(a);
  make_call(a);
  EXPECT_EQ(check_call_limits(a, 1), 1);
  EXPECT_EQ(check_call_limits(a, 2), 0);
  tables::domains.set(a, "max_calls", "", true);
  EXPECT_EQ(check_call_limits(a, 100), 1);
  ctrl_write_setting(setting::max_calls, "2");
  EXPECT_EQ(check_call_limits(a, 1), 0);
  ctrl_write_setting(setting::max_calls, "");
}

TEST_F(admission_test, extension_call_becomes_a_call_object_and_is_routed) {
  auto in = ext_call();
  in.privacy = 1;
  in.id = "reg-9";
  handle_dialog_state(in);
  ASSERT_EQ(tables::cobjs.size(), 1);
  int const call = tables::cobjs.first_id();
  int const leg = tables::cobjs.get(call, "leg").to_int();
  EXPECT_EQ(s(tables::cobjs.get(call, "id")), "sip-call-1@host");
  EXPECT_EQ(s(tables::cobjs.get(call, "domain")), s(decimal(a)));
  EXPECT_EQ(s(tables::cobjs.get(call, "state")), "idle");
  EXPECT_EQ(s(tables::cobjs.get(call, "clip")), "true");
  EXPECT_EQ(s(tables::legs.get(leg, "id")), "7");
  EXPECT_EQ(s(tables::legs.get(leg, "inbound")), "true");
  EXPECT_EQ(s(tables::legs.get(leg, "ext")), s(decimal(ext201)));
  EXPECT_EQ(s(tables::legs.get(leg, "cu")), s(decimal(ext201)));
  EXPECT_EQ(s(tables::legs.get(leg, "reg")), "reg-9");
  EXPECT_EQ(s(tables::legs.get(leg, "source")), "udp:127.0.0.1:5062");
  EXPECT_TRUE(tables::legs.get(leg, "trunk").empty());
  auto const posted = take_posted();
  ASSERT_GE(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetCodecs");
  EXPECT_EQ(posted[0].text("Codec"), "pcmu pcma");
  EXPECT_EQ(posted[0].text("CodecLock"), "true");
  EXPECT_FALSE(posted[0].has("DtmfMode"));
  // Routed to the extension: the attendant rings it; without a registration
  // the stand-in ends the call with 480.
  auto const rung = calls("attendant_new_call");
  ASSERT_EQ(rung.size(), 1u);
  EXPECT_EQ(rung[0], "attendant_new_call|" + s(decimal(call)) + "|" + s(decimal(ext202)) + "|0");
  EXPECT_EQ(refusal(), "480 Temporarily Unavailable");
}

TEST_F(admission_test, trunk_and_loopback_calls_tell_their_codecs) {
  tables::trunks.set(trunk, "dial_extension", "202");
  tables::trunks.set(trunk, "codecs", "g722");
  tables::trunks.set(trunk, "codec_lock", "false");
  tables::trunks.set(trunk, "dtmf_mode", "rfc2833", true);
  handle_dialog_state(trunk_call());
  int const leg = tables::cobjs.get(tables::cobjs.first_id(), "leg").to_int();
  EXPECT_EQ(s(tables::legs.get(leg, "trunk")), s(decimal(trunk)));
  EXPECT_EQ(s(tables::legs.get(leg, "cr")), "+49301234567");
  auto posted = take_posted();
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "SetDialogCredentials");
  EXPECT_EQ(posted[1].name, "SetCodecs");
  EXPECT_EQ(posted[1].text("Codec"), "g722");
  EXPECT_EQ(posted[1].text("CodecLock"), "false");
  EXPECT_EQ(posted[1].text("DtmfMode"), "rfc2833");

  tables::cobjs.clear();
  tables::legs.clear();
  handle_dialog_state(event("<sip:0301234567@a.example>", "<sip:202@a.example>",
                            "sip:202@a.example", "lo", "8"));
  int const lo_leg = tables::cobjs.get(tables::cobjs.first_id(), "leg").to_int();
  EXPECT_EQ(s(tables::legs.get(lo_leg, "trunk")), "lo");
  posted = take_posted();
  ASSERT_GE(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetCodecs");
  EXPECT_FALSE(posted[0].has("Codec"));
  EXPECT_EQ(posted[0].text("CodecLock"), "true");
}

TEST_F(admission_test, all_lines_busy_with_codest_reroutes) {
  tables::colines.set(make_co_line(trunk, "line1"), "leg", "99", true);
  tables::trunks.set(trunk, "dial_extension", "201");
  tables::trunks.set(trunk, "codest", "202", true);
  handle_dialog_state(trunk_call());
  EXPECT_EQ(tables::cobjs.size(), 1);
  auto const rung = calls("attendant_new_call");
  ASSERT_EQ(rung.size(), 1u);
  EXPECT_NE(rung[0].find("|" + s(decimal(ext202)) + "|"), std::string::npos);
}

TEST_F(admission_test, a_free_co_line_is_seized_for_the_call) {
  int const line = make_co_line(trunk, "line1");
  tables::trunks.set(trunk, "dial_extension", "202", true);
  handle_dialog_state(trunk_call());
  int const leg = tables::cobjs.get(tables::cobjs.first_id(), "leg").to_int();
  EXPECT_EQ(s(tables::colines.get(line, "leg")), s(decimal(leg)));
  EXPECT_FALSE(calls("notify_account_watchers").empty());
}

TEST_F(admission_test, answer_mode_auto_between_extensions_is_intercom) {
  auto in = ext_call();
  in.alert_info = "true";
  handle_dialog_state(in);
  int const call = tables::cobjs.first_id();
  EXPECT_TRUE(logged("Call " + s(decimal(call)) + ": Changing the destination to *90202"));
  // Intercom needs the picom right (none by default): the code goes to the
  // star-code application.
  EXPECT_FALSE(calls("has_permission|" + s(decimal(ext201)) + "|" + s(decimal(ext202)) + "|picom").empty());
  EXPECT_EQ(calls("starcode_execute").size(), 1u);

  // From a trunk the mark is ignored; without the code the call goes on.
  tables::cobjs.clear();
  tables::legs.clear();
  tables::domains.set(a, "code_intercom", "", true);
  clear_call_standin_calls();
  handle_dialog_state(in);
  EXPECT_TRUE(logged("intercom star code is not set on domain a.example or dialing a non-extension destination"));
  EXPECT_EQ(calls("attendant_new_call").size(), 1u);
}

TEST_F(admission_test, a_cell_phone_calling_its_own_extension_gets_the_menu) {
  tables::domains.set(a, "trust_callerid", "true", true);
  int const cell = tables::cells.create_row(false);
  tables::cells.set(cell, "number", "+491701234567");
  tables::cells.set(cell, "user", decimal(ext201), true);
  tables::trunks.set(trunk, "dial_extension", "201", true);
  auto const own = event("<sip:01701234567@carrier.example>", "<sip:+4989201@carrier.example>",
                         "sip:+4989201@carrier.example", "1");
  handle_dialog_state(own);
  int const call = tables::cobjs.first_id();
  int const leg = tables::cobjs.get(call, "leg").to_int();
  EXPECT_EQ(s(tables::legs.get(leg, "cell_leg")), "confirmed");
  EXPECT_EQ(s(tables::cobjs.get(call, "diversion")),
            "<tel:201>;reason=unconditional;screen=no;privacy=off");
  EXPECT_EQ(calls("set_cobj_account|" + s(decimal(call)) + "|" + s(decimal(ext201)) + "|starcode")
                .size(),
            1u);
  EXPECT_EQ(calls("starcode_execute|" + s(decimal(call)) + "|*54").size(), 1u);
  EXPECT_TRUE(logged("Received call from cell phone of extension 201@a.example, play cell phone options"));

  // With no_vpa the call is routed as a call of the extension.
  tables::cobjs.clear();
  tables::legs.clear();
  clear_call_standin_calls();
  set_ext(ext201, "no_vpa", "true");
  handle_dialog_state(own);
  EXPECT_TRUE(calls("starcode_execute").empty());
  EXPECT_EQ(calls("attendant_new_call").size(), 1u);
}

class replaces_test : public admission_test {
 protected:
  void SetUp() override {
    admission_test::SetUp();
    held = make_call(a, "held-call");
    mine = add_leg(held, "30", "held-1", ext201);
    theirs = add_leg(held, "31", "held-2");
  }
  int held = 0, mine = 0, theirs = 0;
};

TEST_F(replaces_test, the_callers_own_held_call_is_taken) {
  tables::legs.set(mine, "state", "onhold");
  tables::legs.set(theirs, "state", "holding", true);
  std::vector<std::string> answered;
  static std::vector<std::string>* seen = nullptr;
  seen = &answered;
  dialog_control_hook.install({.handle_dialog_response = [](dialog_response_input const& in) {
    seen->push_back(s(in.call_id) + " " + std::to_string(in.code) + " " + s(in.explanation));
  }});
  auto in = ext_call("999");
  in.replaces = "held-1;to-tag=a;from-tag=b";
  handle_dialog_state(in);
  // The other party of the held call is joined with the new leg; the
  // replaced leg ends.
  EXPECT_EQ(calls("SetDialogState|30|486|Busy Here").size(), 1u);
  EXPECT_EQ(calls("ConnectCalls").size(), 1u);
  EXPECT_EQ(calls("ConnectCalls")[0], "ConnectCalls|7|31");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0], "7 200 Ok");
  EXPECT_TRUE(calls("attendant_new_call").empty());
  dialog_control_hook.reset();
}

TEST_F(replaces_test, queue_calls_other_domains_and_trunk_callers) {
  // A queue call goes to the directed pickup with its check; none found.
  tables::cobjs.set(held, "type", "acd");
  int const queue = make_account(a, "800", "acds");
  tables::cobjs.set(held, "iu", decimal(queue), true);
  auto in = ext_call("999");
  in.replaces = "held-1";
  handle_dialog_state(in);
  ASSERT_EQ(calls("directed_pickup").size(), 1u);
  EXPECT_NE(calls("directed_pickup")[0].find("|800|1"), std::string::npos);
  EXPECT_EQ(refusal(), "404 Not Available");

  // A Call-ID of another domain is no replacement.
  tables::cobjs.set(held, "type", "");
  tables::cobjs.set(held, "domain", decimal(b), true);
  clear_call_standin_calls();
  in.call_id = "8";
  handle_dialog_state(in);
  EXPECT_EQ(calls("SetDialogState|8|404|Not Available").size(), 1u);

  // Without a caller account the call is routed as usual.
  clear_call_standin_calls();
  tables::trunks.set(trunk, "dial_extension", "202", true);
  auto from_trunk = trunk_call();
  from_trunk.replaces = "held-1";
  from_trunk.call_id = "9";
  handle_dialog_state(from_trunk);
  EXPECT_TRUE(calls("SetDialogState|9|404").empty());
  EXPECT_EQ(calls("attendant_new_call").size(), 1u);
}

}  // namespace
}  // namespace vantrel::testing_calls
