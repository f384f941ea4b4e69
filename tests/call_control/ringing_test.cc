// Ringing an extension on every registration, free lines, the ringback
// chain, account flags and the dial plan of an account.

#include "call_control/ringing.h"

#include <fstream>

#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {
namespace {

class ringing_test : public incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    call = make_call(a);
    calling = add_leg(call, "7", "c1@x", ext201);
    set_ext(ext202, "codecs", "g722 pcmu");
  }
  int call = 0, calling = 0;
};

TEST_F(ringing_test, every_registration_gets_its_own_leg_and_start_dialog) {
  tables::domains.set(a, "extn_pai", "true", true);
  tables::cobjs.set(call, "diversion", "<sip:200@a.example>;reason=unconditional", true);
  int const r1 = make_registration(ext202, "sip:202@127.0.0.1:5070", "reg-call-1");
  int const r2 = make_registration(ext202, "sip:202@127.0.0.1:5071", "reg-call-2");
  std::set<int> const legs =
      call_registrations({r1, r2}, call, calling, "\"Carl\" <sip:+49891234567@a.example>",
                         "<sip:202@a.example>", ext202, 0, "ring3", "http://pic");
  ASSERT_EQ(legs.size(), 2u);
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  std::set<std::string> call_ids;
  int i = 0;
  for (int leg : legs) {
    auto const& p = posted[i++];
    EXPECT_EQ(p.name, "StartDialog");
    EXPECT_EQ(p.text("CallID"), s(tables::legs.get(leg, "cid")));
    call_ids.insert(p.text("CallID"));
    EXPECT_EQ(p.text("Registration"), s(tables::legs.get(leg, "reg")));
    EXPECT_EQ(p.text("URI"), i == 1 ? "sip:202@127.0.0.1:5070" : "sip:202@127.0.0.1:5071");
    // The caller's global number in the domain's dialling form.
    EXPECT_EQ(p.text("From"), "\"Carl\" <sip:1234567@a.example>");
    EXPECT_EQ(p.text("To"), "<sip:202@a.example>");
    EXPECT_EQ(p.text("OtherSide"), "7");
    EXPECT_EQ(p.text("Username"), "202");
    EXPECT_EQ(p.text("Password"), "pw202");
    EXPECT_NE(p.text("PAI").find("sip:201@a.example"), std::string::npos);
    EXPECT_EQ(p.text("AlertInfo"), "ring3");
    EXPECT_EQ(p.text("Picture"), "http://pic");
    EXPECT_EQ(p.text("Diversion"), "<sip:200@a.example>;reason=unconditional");
    EXPECT_EQ(p.text("Codec"), "g722 pcmu");
    EXPECT_EQ(p.text("CodecLock"), "true");
    EXPECT_FALSE(p.has("Trunk"));
    EXPECT_EQ(s(tables::legs.get(leg, "ext")), s(decimal(ext202)));
    EXPECT_EQ(s(tables::legs.get(leg, "pic")), "http://pic");
    EXPECT_EQ(s(tables::legs.get(leg, "inbound")), "false");
    EXPECT_TRUE(tables::legs.get(leg, "id").empty());
  }
  EXPECT_EQ(call_ids.size(), 2u);
  // One watcher notice, after the last registration.
  EXPECT_EQ(calls("notify_account_watchers|" + s(decimal(ext202))).size(), 1u);

  // No PAI without extn_pai, nor for a calling leg without extension.
  tables::domains.set(a, "extn_pai", "", true);
  call_registrations({r1}, call, calling, "<sip:201@a.example>", "<sip:202@a.example>", ext202, 0,
                     "", "");
  EXPECT_FALSE(take_posted()[0].has("PAI"));
  tables::domains.set(a, "extn_pai", "true", true);
  int const from_trunk = add_leg(call, "8", "c2@x");
  call_registrations({r1}, call, from_trunk, "<sip:201@a.example>", "<sip:202@a.example>", ext202,
                     0, "", "");
  EXPECT_FALSE(take_posted()[0].has("PAI"));
  EXPECT_TRUE(call_registrations({}, call, calling, "", "", ext202, 0, "", "").empty());
  EXPECT_TRUE(take_posted().empty());
}

TEST_F(ringing_test, free_lines_count_distinct_calls) {
  struct row {
    char const* name;
    char const* cw;
    char const* lines;
    int legs_in_call1;
    int legs_in_call2;
    int call_waiting;
    int any_leg_busy;
    int free;
  } const rows[] = {
      {"idle", "", "", 0, 0, 1, 0, 1},
      {"cw off, idle", "false", "", 0, 0, 1, 0, 1},
      {"cw off, one leg", "false", "", 1, 0, 1, 0, 0},
      {"cw off, not asked", "false", "", 1, 0, 0, 0, 1},
      {"lines 2, two legs of one call", "", "2", 2, 0, 1, 0, 1},
      {"lines 2, legs in two calls", "", "2", 1, 1, 1, 0, 0},
      {"lines 0", "", "0", 0, 0, 1, 0, 0},
      {"lines not a number", "", "two", 0, 0, 1, 0, 0},
      {"any leg busy, no lines", "", "", 1, 0, 1, 1, 1},
      {"any leg busy, lines 5, one leg", "", "5", 1, 0, 1, 1, 0},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    tables::legs.clear();
    set_ext(ext202, "cw", r.cw);
    set_ext(ext202, "lines", r.lines);
    int const c1 = make_call(a);
    int const c2 = make_call(a);
    for (int i = 0; i < r.legs_in_call1; ++i) add_leg(c1, "", "x", ext202);
    for (int i = 0; i < r.legs_in_call2; ++i) add_leg(c2, "", "y", ext202);
    EXPECT_EQ(account_has_free_line(ext202, r.call_waiting, r.any_leg_busy), r.free);
  }
  EXPECT_EQ(account_has_free_line(0, 1, 1), 1);
}

TEST_F(ringing_test, ringback_file_chain) {
  auto file = [this](char const* name) {
    std::string const path = dir.path + "/" + name;
    std::ofstream(path) << "RIFF";
    return path;
  };
  std::string const own = file("own.wav");
  std::string const busy_domain = file("busy-domain.wav");
  std::string const domain_rb = file("domain.wav");
  int const audio = tables::audiofiles.create_row(false);
  tables::audiofiles.set(audio, "name", domain_rb.c_str(), true);
  EXPECT_EQ(s(ringback_file(ext202)), "$t/ringback.wav");
  tables::domains.set(a, "rb", decimal(audio), true);
  EXPECT_EQ(s(ringback_file(ext202)), domain_rb);
  tables::users.set(ext202, "rf", own.c_str(), true);
  EXPECT_EQ(s(ringback_file(ext202)), own);
  // Talking already: the busy ringback; a missing own file falls back to
  // the domain's.
  int const talking = add_leg(make_call(a), "50", "t@x", ext202);
  tables::legs.set(talking, "state", "connected", true);
  tables::users.set(ext202, "rb", (dir.path + "/missing.wav").c_str(), true);
  EXPECT_EQ(s(ringback_file(ext202)), own);
  tables::domains.set(a, "rbb", busy_domain.c_str(), true);
  EXPECT_EQ(s(ringback_file(ext202)), busy_domain);
}

TEST_F(ringing_test, account_flags_and_dial_plans) {
  tables::domains.set(a, "rec_internal", "true", true);
  EXPECT_EQ(account_call_flag(ext202, "rec_internal", a, "rec_internal"), 1);
  set_ext(ext202, "rec_internal", "false");
  EXPECT_EQ(account_call_flag(ext202, "rec_internal", a, "rec_internal"), 0);
  EXPECT_EQ(account_call_flag(att, "rec_internal", a, "rec_internal"), 1);
  EXPECT_EQ(account_call_flag(0, "rec_internal", b, "rec_internal"), 0);

  int const plan = tables::dial_plan.create_row(true);
  tables::domains.set(a, "default_dialplan", "77", true);
  EXPECT_EQ(dial_plan_of_account(ext202), 77);
  tables::users.set(ext202, "dial_plan", decimal(plan), true);
  EXPECT_EQ(dial_plan_of_account(ext202), plan);
  tables::users.set(ext202, "dial_plan", "9999", true);
  EXPECT_EQ(dial_plan_of_account(ext202), 77);
  // An agent dialling with its queue's plan: the queue has none, so the
  // domain's default.
  static int queue = 0;
  queue = make_account(a, "800", "acds");
  set_ext(ext202, "use_acd_dp", "true");
  call_acd_hook.install({.find_agent_acd = [](int) { return queue; }});
  EXPECT_EQ(dial_plan_of_account(ext202), 77);
  call_acd_hook.reset();
}

}  // namespace
}  // namespace vantrel::testing_calls
