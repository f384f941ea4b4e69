// Routing a call to an account: loop limit, forks, feature codes, speed
// dial, emergency numbers, the application of each account type and the
// mailbox prefix.

#include "call_control/routing.h"

#include "apps/voicemail/messages.h"
#include "call_control/applications.h"
#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {
namespace {

using testing_config::logged;

struct notice {
  int domain;
  int event;
  std::string subject;
  std::string body;
};
std::vector<notice> notices;

class routing_test : public incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    set_star_codes(a);
    notices.clear();
    voicemail_hook.install({.send_event_notification = [](int domain, int event, str const& subject,
                                                          str const& body, str const&) {
      notices.push_back({domain, event, s(subject), s(body)});
    }});
    call = make_call(a);
    tables::cobjs.set(call, "from", "\"Ann\" <sip:201@a.example>", true);
    leg = add_leg(call, "7", "c1@x", ext201);
  }
  void TearDown() override {
    voicemail_hook.reset();
    incoming_test::TearDown();
  }
  void route(char const* user, int caller = -1, char const* dialled = "") {
    std::string const uri = std::string("sip:") + user + "@a.example";
    route_call_to_account(caller < 0 ? ext201 : caller, 0, call, uri.c_str(), dialled);
  }
  std::string col(char const* column) const { return s(tables::cobjs.get(call, column)); }

  int call = 0, leg = 0;
};

TEST_F(routing_test, loop_limit_refuses_the_routing_after_max_loop_plus_one) {
  // The called extension keeps ringing between the routings.
  register_call_applications({.attendant_new_call = [](int, int, int) {}});
  for (int routing = 1; routing <= 11; ++routing) {
    route("202");
    EXPECT_TRUE(calls("SetDialogState|7|482").empty()) << routing;
  }
  route("202");
  EXPECT_EQ(calls("SetDialogState|7|482|Loop Detected").size(), 1u);
  EXPECT_TRUE(logged("Too many redirection loops, configured 10, current 11"));
  EXPECT_EQ(col("loop"), "11");

  // max_loop 0: only the first routing passes.
  ctrl_write_setting(setting::max_loop, "0");
  int const other = make_call(a);
  add_leg(other, "9", "c2@x", ext201);
  route_call_to_account(ext201, 0, other, "sip:202@a.example", "");
  EXPECT_TRUE(calls("SetDialogState|9|482").empty());
  route_call_to_account(ext201, 0, other, "sip:202@a.example", "");
  EXPECT_EQ(calls("SetDialogState|9|482").size(), 1u);
  set_setting_defaults();
}

TEST_F(routing_test, earlier_forks_end_and_music_stops) {
  int const fork1 = add_leg(call, "40", "f1@x", ext202);
  int const fork2 = add_leg(call, "41", "f2@x", ext202);
  route("202", ext201, "<sip:202@a.example>");
  EXPECT_EQ(calls("SetDialogState|40|486|Busy Here").size(), 1u);
  EXPECT_EQ(calls("SetDialogState|41|486|Busy Here").size(), 1u);
  EXPECT_EQ(s(tables::legs.get(fork1, "state")), "terminated");
  EXPECT_EQ(s(tables::legs.get(fork2, "state")), "terminated");
  EXPECT_EQ(calls("SetMohFile|7||0|-4").size(), 1u);
  EXPECT_EQ(col("dialplan"), "0");
  // An ordinary number is remembered for redial; inside an event's handler
  // (notices held) only after its requests to the engine.
  int const settings = tables::users.get(ext201, "id").to_int();
  EXPECT_EQ(s(tables::extensions.get(settings, "call_redial")), "<sip:202@a.example>");
  {
    watcher_notices_held const held;
    route("203", ext201, "<sip:203@a.example>");
    EXPECT_EQ(s(tables::extensions.get(settings, "call_redial")), "<sip:202@a.example>");
  }
  EXPECT_EQ(s(tables::extensions.get(settings, "call_redial")), "<sip:203@a.example>");
}

TEST_F(routing_test, call_return_and_redial) {
  set_ext(ext201, "call_return", "\"Bob\" <sip:202@a.example>");
  set_ext(ext201, "call_redial", "<sip:0301234567@a.example>");
  route("*69");
  EXPECT_EQ(col("to"), "\"Bob\" <sip:202@a.example>");
  auto posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, "SetDialogCID");
  EXPECT_EQ(posted[0].text("From"), "\"Bob\" <sip:202@a.example>");
  EXPECT_EQ(posted[0].text("To"), "\"Ann\" <sip:201@a.example>");
  EXPECT_EQ(calls("attendant_new_call").size(), 1u);

  route("*66");
  EXPECT_EQ(col("to"), "<sip:0301234567@a.example>");
  EXPECT_EQ(calls("extcall_route").size(), 1u);

  // Empty stored values: the code goes to the star-code application.
  set_ext(ext201, "call_return", "");
  route("*69");
  EXPECT_EQ(calls("starcode_execute|" + s(decimal(call)) + "|*69").size(), 1u);
  // A trunk call (no caller) dialling *69 is an ordinary destination.
  clear_call_standin_calls();
  route("*69", 0);
  EXPECT_TRUE(calls("starcode_execute").empty());
  EXPECT_EQ(calls("extcall_route").size(), 1u);
}

TEST_F(routing_test, speed_dial_personal_before_shared) {
  auto entry = [this](char const* user, char const* number, char const* mobile) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "domain", decimal(a));
    tables::adrbook.set(row, "user", user);
    tables::adrbook.set(row, "speed", "*11");
    tables::adrbook.set(row, "number", number);
    tables::adrbook.set(row, "mobile", mobile, true);
  };
  entry("", "+4930111", "");
  route("*11");
  EXPECT_EQ(col("to"), "\"+4930111\" <sip:+4930111@a.example>");
  entry(s(decimal(ext201)).c_str(), "", "+49170222");
  route("*11");
  EXPECT_EQ(col("to"), "\"+49170222\" <sip:+49170222@a.example>");
  EXPECT_EQ(calls("extcall_route|" + s(decimal(call)) + "|sip:+49170222@a.example").size(), 1u);
}

TEST_F(routing_test, emergency_numbers) {
  tables::domains.set(a, "e911", "112  110 911", true);
  set_ext(ext201, "edest", "+4989110 +4989112");
  route("110");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].event, setting::email_emergency_call);
  EXPECT_EQ(notices[0].subject, "201 is calling 110!");
  EXPECT_EQ(notices[0].body.find("Account 201@a.example is calling the emergency number 110 at "),
            0u);
  EXPECT_EQ(col("priority"), "911");
  EXPECT_TRUE(logged("Calling emergency number +4989112 from extension 201"));
  // The destination is the edest entry; the call's To stays.
  EXPECT_EQ(calls("extcall_route|" + s(decimal(call)) + "|sip:+4989112@a.example").size(), 1u);
  EXPECT_EQ(col("to"), "<sip:202@pbx.example>");
  // The third number has no entry of its own: the first one.
  route("911");
  EXPECT_EQ(calls("extcall_route|" + s(decimal(call)) + "|sip:+4989110@a.example").size(), 1u);

  // A caller that is not an extension: no notice, no priority.
  notices.clear();
  int const other = make_call(a);
  add_leg(other, "9", "c2@x");
  route_call_to_account(att, 0, other, "sip:112@a.example", "");
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(tables::cobjs.get(other, "priority").empty());
  EXPECT_EQ(calls("extcall_route|" + s(decimal(other)) + "|sip:112@a.example").size(), 1u);
}

TEST_F(routing_test, each_account_type_reaches_its_application) {
  struct row {
    char const* type;
    char const* owner;  // type set on the call
    int own_account;    // the call's iu is the account
    char const* entry;
  } const rows[] = {
      {"extensions", "attendant", 0, "attendant_new_call"},
      {"attendants", "attendant", 1, "attendant_new_call"},
      {"callingcards", "extcall", 1, "extcall_route"},
      {"hunts", "hunt", 1, "hunt_new_call"},
      {"conferences", "conference", 1, "conference_new_call"},
      {"orbits", "orbit", 1, "orbit_new_call"},
      {"hoots", "hoot", 1, "hoot_new_call"},
      {"acds", "acd", 1, "acd_new_call"},
      {"srvflags", "srvflag", 1, "srvflag_new_call"},
      {"ivrnodes", "ivrnode", 1, "ivrnode_new_call"},
      {"colines", "", 0, ""},
  };
  int n = 0;
  for (auto const& r : rows) {
    SCOPED_TRACE(r.type);
    std::string const name = "acct" + std::to_string(++n);
    int const account = make_account(a, name.c_str(), r.type);
    int const c = make_call(a);
    std::string const dialog = std::to_string(100 + n);
    add_leg(c, dialog.c_str(), "x@y");
    clear_call_standin_calls();
    route_call_to_account(0, 0, c, ("sip:" + name + "@a.example").c_str(), "");
    auto const owner = calls("set_cobj_account");
    if (*r.entry) {
      ASSERT_EQ(owner.size(), 1u);
      EXPECT_EQ(owner[0], "set_cobj_account|" + s(decimal(c)) + "|" +
                              (r.own_account ? s(decimal(account)) : "0") + "|" + r.owner);
      EXPECT_EQ(calls(r.entry).size(), 1u);
    } else {
      EXPECT_TRUE(owner.empty());
    }
    // Applications not yet present end the call with 404 "Not Found" (the
    // flag and queue calls, the hunt group, the conference room, the orbit,
    // the paging group and the calling card are present: the fixture
    // records them).
    if (std::string(r.type) != "extensions" && std::string(r.type) != "srvflags" &&
        std::string(r.type) != "acds" && std::string(r.type) != "hunts" &&
        std::string(r.type) != "conferences" && std::string(r.type) != "orbits" &&
        std::string(r.type) != "hoots" && std::string(r.type) != "callingcards") {
      EXPECT_EQ(calls("SetDialogState|" + dialog + "|404|Not Found").size(), 1u);
    }
  }
}

TEST_F(routing_test, mailbox_prefix_and_dial_plan) {
  static int box = 0;
  box = ext202;
  call_voicemail_hook.install({.set_diversion = set_diversion,
                               .match_mailbox_prefix = [](int, str const& user, str& number) {
                                 if (user != "8202") return 0;
                                 number = "202";
                                 return box;
                               }});
  register_call_applications({.mailbox_start = [](int c, int owner, str const& number) {
    call_standin_calls.push_back("mailbox_start|" + std::to_string(c) + "|" +
                                 std::to_string(owner) + "|" + std::string(number.view()));
  }});
  route("8202");
  EXPECT_EQ(calls("set_cobj_account|" + s(decimal(call)) + "|" + s(decimal(ext202)) + "|mailbox").size(),
            1u);
  EXPECT_EQ(s(tables::cobjs.get(call, "diversion")),
            "<tel:202>;reason=unconditional;screen=no;privacy=off");
  EXPECT_EQ(calls("mailbox_start|" + s(decimal(call)) + "|0|202").size(), 1u);
  // No account and no mailbox: out through the caller's dial plan.
  route("0301234567");
  EXPECT_EQ(calls("set_cobj_account|" + s(decimal(call)) + "|" + s(decimal(ext201)) + "|extcall").size(),
            1u);
  EXPECT_EQ(calls("extcall_route|" + s(decimal(call)) + "|sip:0301234567@a.example").size(), 1u);
  call_voicemail_hook.reset();
}

TEST(service_numbers, classification) {
  // Covered with a domain of the default codes in the fixture tests; here
  // the e911 list alone, with runs of blanks and numbers in global form.
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  int const d = testing_rows::make_domain("c.example");
  tables::domains.set(d, "country_code", "49");
  tables::domains.set(d, "area_code", "089");
  tables::domains.set(d, "code_govm", "*97");
  tables::domains.set(d, "code_ob", "*55");
  tables::domains.set(d, "e911", "  112   0891234567", true);
  struct row {
    char const* number;
    int service;
    int index;
  } const rows[] = {{"*", 1, -1},          {"*97", 1, -1},       {"#97", 0, -1},
                    {"*55abc", 1, -1},     {"112", 1, 0},        {"+49891234567", 1, 1},
                    {"0891234567", 0, -1}, {"113", 0, -1},       {"", 0, -1}};
  for (auto const& r : rows) {
    int index = -1;
    EXPECT_EQ(is_service_number(d, r.number, index), r.service) << r.number;
    EXPECT_EQ(index, r.index) << r.number;
  }
}

}  // namespace
}  // namespace vantrel::testing_calls
