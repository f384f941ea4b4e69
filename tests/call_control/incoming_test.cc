// The dialog policy of a new incoming dialog and the identification of
// caller, numbers, destination and domain of an incoming call.

#include "call_control/incoming.h"

#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {
namespace {

using testing_config::logged;

// ---- dialog policy ---------------------------------------------------------------------------

struct policy_row {
  char const* name;
  char const* from;
  char const* trunk;  // "lo", "plain", "trusted", "closed" or ""
  char const* found;
  char const* trunk_flag;  // expected Trunk ("" when not found)
  char const* domain;      // "a", "b", "0" or ""
  char const* username;
  char const* password;
  char const* log;
};

class dialog_policy_test : public incoming_test {};

TEST_F(dialog_policy_test, every_caller_kind_gets_its_answer) {
  set_ext(ext201, "auth_adr", "127.0.0.0/8");
  set_ext(ext202, "euse", "mailbox");
  int const plain = trunk;
  int const trusted = make_trunk(b, "pbx-b");
  tables::trunks.set(trusted, "aadr", "10.0.0.1");
  tables::trunks.set(trusted, "redirect", "true", true);
  int const closed = make_trunk(b, "closed");
  tables::trunks.set(closed, "aadr", "10.0.0.2", true);
  policy_row const rows[] = {
      {"loopback", "<sip:201@a.example>", "lo", "true", "true", "0", "", "",
       "No authentication of user because call comes from loopback trunk"},
      {"extension", "<sip:201@a.example>", "", "true", "false", "a", "201", "pw201", ""},
      {"extension on a trunk without aadr", "<sip:201@a.example>", "plain", "true", "false", "a",
       "201", "pw201", ""},
      {"mailbox-only extension", "<sip:202@a.example>", "", "false", "", "", "", "",
       "User 202 is not allowed to place an outbound call"},
      {"trusted trunk", "<sip:201@a.example>", "trusted", "true", "true", "b", "", "",
       "No authentication of user because call comes from trusted trunk"},
      {"trunk with aadr, no redirect", "<sip:201@a.example>", "closed", "false", "", "", "", "",
       ""},
      {"attendant", "<sip:700@a.example>", "", "false", "", "", "", "", ""},
      {"unknown caller on a trunk", "<sip:4930123@b.example>", "plain", "true", "true", "b", "", "",
       ""},
      {"unknown caller, no trunk", "<sip:999@nowhere.example>", "", "false", "", "", "", "", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    testing_config::start_log_capture();
    get_dialog_policy_input in;
    in.call_id = "12";
    in.from = r.from;
    std::string const t = r.trunk;
    in.trunk = t == "lo"        ? str("lo")
               : t == "plain"   ? decimal(plain)
               : t == "trusted" ? decimal(trusted)
               : t == "closed"  ? decimal(closed)
                                : str();
    handle_dialog_policy(in);
    auto const posted = take_posted();
    ASSERT_EQ(posted.size(), 1u);
    auto const& p = posted[0];
    EXPECT_EQ(p.name, "SetDialogPolicy");
    EXPECT_EQ(p.text("CallID"), "12");
    EXPECT_EQ(p.text("Found"), r.found);
    if (std::string(r.found) == "false") {
      EXPECT_FALSE(p.has("Password"));
      EXPECT_FALSE(p.has("Trunk"));
    } else {
      std::string const d = r.domain;
      EXPECT_EQ(p.text("Trunk"), r.trunk_flag);
      EXPECT_EQ(p.text("Domain"), d == "a" ? s(decimal(a)) : d == "b" ? s(decimal(b)) : d);
      EXPECT_EQ(p.text("Username"), r.username);
      EXPECT_EQ(p.text("Password"), r.password);
      EXPECT_FALSE(p.has("ChallengeCancel"));
    }
    if (*r.log) {
      EXPECT_TRUE(logged(r.log));
    }
  }
}

TEST_F(dialog_policy_test, extension_answer_carries_realm_and_authorised_addresses) {
  set_ext(ext201, "auth_adr", "127.0.0.1 192.168.1.0/24");
  get_dialog_policy_input in;
  in.call_id = "3";
  in.from = "\"Ann\" <sip:201@a.example;transport=udp>;tag=x";
  handle_dialog_policy(in);
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].text("Realm"), "a.example");
  EXPECT_EQ(posted[0].text("Trusted"), "127.0.0.1 192.168.1.0/24");
  for (char const* use : {"none", "noreg", "mailbox"}) {
    set_ext(ext201, "euse", use);
    handle_dialog_policy(in);
    auto const refused = take_posted();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].text("Found"), "false") << use;
  }
}

// ---- number rule -----------------------------------------------------------------------------

TEST_F(incoming_test, number_rule_brings_users_into_global_form) {
  struct row {
    char const* cc;
    char const* ac;
    char const* in;
    char const* out;
  } const rows[] = {
      {"1", "", "01149301234567", "+49301234567"},
      {"1", "", "14155550123", "+14155550123"},
      {"1", "", "4155550123", "+14155550123"},
      {"1", "", "5550123", "+15550123"},
      {"1", "415", "2345678", "+14152345678"},
      {"1", "", "2345678", "2345678"},
      {"49", "089", "0301234567", "+49301234567"},
      {"49", "089", "00441632960000", "+441632960000"},
      {"49", "089", "1234567", "+49891234567"},
      {"49", "-", "1234567", "+491234567"},
      {"49", "089", "123", "123"},
      {"49", "089", "12345", "12345"},
      {"49", "089", "+49301234567", "+49301234567"},
      {"49", "089", "alice1234", "alice1234"},
      {"", "089", "0301234567", "0301234567"},
      {"x", "089", "0301234567", "0301234567"},
  };
  for (auto const& r : rows) {
    std::string const header = std::string("\"Bob\" <sip:") + r.in + "@h.example>;tag=t1";
    std::string const want = std::string(r.out) == r.in
                                 ? header
                                 : std::string("\"Bob\" <sip:") + r.out + "@h.example>;tag=t1";
    EXPECT_EQ(s(global_form_header(header.c_str(), r.cc, r.ac, 0, 0)), want)
        << r.cc << " " << r.ac << " " << r.in;
  }
  // user=phone is added only where no user parameter is present.
  EXPECT_EQ(s(global_form_uri("sip:0301234567@h.example", "49", "089", 1)),
            "sip:+49301234567@h.example;user=phone");
  EXPECT_EQ(s(global_form_uri("sip:0301234567@h.example;user=ip", "49", "089", 1)),
            "sip:+49301234567@h.example;user=ip");
  EXPECT_EQ(s(global_form_header("<sip:4930123456@h.example>", "49", "089", 0, 1)),
            "<sip:+4930123456@h.example>");
}

// ---- caller, destination and domain -------------------------------------------------------------

TEST_F(incoming_test, trunk_formats_numbers_by_its_number_format) {
  struct row {
    char const* glob;
    char const* tel;
    char const* from;
    char const* from_out;
  } const rows[] = {
      {"", "", "<sip:0301234567@carrier.example>", "<sip:+49301234567@carrier.example;user=phone>"},
      {"noplus", "", "<sip:4930123456@carrier.example>",
       "<sip:+4930123456@carrier.example;user=phone>"},
      {"nanpa", "", "<sip:4155550123@carrier.example>",
       "<sip:+14155550123@carrier.example;user=phone>"},
      {"nanpa2", "", "<sip:2345678@carrier.example>", "<sip:2345678@carrier.example;user=phone>"},
      {"", "false", "<sip:0301234567@carrier.example>", "<sip:+49301234567@carrier.example>"},
  };
  tables::trunks.set(trunk, "dial_extension", "202", true);
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.glob) + "/" + r.tel);
    tables::trunks.set(trunk, "glob", r.glob);
    tables::trunks.set(trunk, "tel", r.tel, true);
    incoming_call c;
    ASSERT_EQ(identify_incoming_call(event(r.from, "<sip:089111222@carrier.example>",
                                           "sip:089111222@carrier.example", "1"),
                                     c),
              1);
    EXPECT_EQ(c.trunk, trunk);
    EXPECT_EQ(c.caller, 0);
    EXPECT_EQ(s(c.caller_number), s(from_to_spec(c.from).addr_spec().get_user()));
    // The Request-URI gains user=phone whatever `tel` says, and the trunk
    // domain's name as host.
    EXPECT_NE(s(c.request_uri).find("user=phone"), std::string::npos);
    EXPECT_NE(s(c.request_uri).find("@a.example"), std::string::npos);
    // Names and tags are kept; only the number part changes.
    from_to_spec const want(r.from_out);
    EXPECT_EQ(s(from_to_spec(c.from).addr_spec().get_user()), s(want.addr_spec().get_user()));
    EXPECT_EQ(s(from_to_spec(c.from).addr_spec().get_parameter("user")),
              s(want.addr_spec().get_parameter("user")));
    // The trunk's credentials for challenges within the dialog.
    auto const posted = take_posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "SetDialogCredentials");
    EXPECT_EQ(posted[0].text("Username"), "acct");
    EXPECT_EQ(posted[0].text("Password"), "secret");
  }
}

TEST_F(incoming_test, trunk_from_user_and_cell_phones_identify_the_caller) {
  tables::trunks.set(trunk, "dial_extension", "202", true);
  int const cell = tables::cells.create_row(false);
  tables::cells.set(cell, "number", "+491701234567");
  tables::cells.set(cell, "user", decimal(ext201), true);
  auto const in = event("<sip:01701234567@carrier.example>", "<sip:+4989202@carrier.example>",
                        "sip:+4989202@carrier.example", "1");
  incoming_call c;
  // trust_callerid off: the cell phone does not identify the caller.
  ASSERT_EQ(identify_incoming_call(in, c), 1);
  EXPECT_EQ(c.caller, 0);
  EXPECT_EQ(c.cell_phone, 0);
  tables::domains.set(a, "trust_callerid", "true", true);
  ASSERT_EQ(identify_incoming_call(in, c), 1);
  EXPECT_EQ(c.caller, ext201);
  EXPECT_EQ(c.cell_phone, 1);
  EXPECT_EQ(s(c.diversion_reason), "unconditional");
  EXPECT_TRUE(logged("Trunk: Cell phone +491701234567 associated with user 201"));
  // A cell-phone call keeps its trunk and takes the trunk's destination.
  EXPECT_EQ(c.trunk, trunk);
  EXPECT_EQ(c.destination_account, ext202);
  // from_user names the caller instead.
  tables::trunks.set(trunk, "from_user", "202", true);
  ASSERT_EQ(identify_incoming_call(in, c), 1);
  EXPECT_EQ(c.caller, ext202);
  EXPECT_EQ(c.cell_phone, 0);
  EXPECT_EQ(s(c.diversion_reason), "unconditional");
  EXPECT_TRUE(logged("Trunk: Changing the user to 202"));
}

TEST_F(incoming_test, hot_desking_except_emergency_numbers_and_the_desk_code) {
  int const desk = make_account(a, "250");
  set_ext(desk, "cfr", "201");
  tables::domains.set(a, "e911", "112 110");
  tables::domains.set(a, "code_cfr", "*70", true);
  struct row {
    char const* to;
    int desk;
  } const rows[] = {{"202", 1}, {"112", 0}, {"110", 0}, {"*70", 0}, {"*71", 1}};
  for (auto const& r : rows) {
    std::string const to = std::string("<sip:") + r.to + "@a.example>";
    incoming_call c;
    ASSERT_EQ(identify_incoming_call(event("<sip:201@a.example>", to.c_str(),
                                           ("sip:" + std::string(r.to) + "@a.example").c_str()),
                                     c),
              1);
    EXPECT_EQ(c.caller, r.desk ? desk : ext201) << r.to;
  }
}

TEST_F(incoming_test, dial_extension_words_and_flags) {
  int const sales = make_account(a, "sales");
  int const night = make_account(a, "night");
  struct row {
    char const* words;
    char const* to;    // event To user
    char const* from;  // event From user
    int expect;        // 0 none, 1 ext201, 2 ext202, 3 sales, 4 night
    int secure;
  } const rows[] = {
      {"", "08920100", "0301", 0, 0},
      {"missing 202", "1", "2", 2, 0},
      {"201 202", "1", "2", 1, 0},
      {"missing other", "1", "2", 0, 0},
      {"!^\\+4989(...)$!\\1!!", "089201", "0301", 1, 0},
      {"!^\\+4989(...)$!\\1!t!", "089202", "0301", 2, 0},
      {"!^\\+4930(...)$!\\1!f!", "089201", "030202", 2, 0},
      {"!^\\+4930(...)$!\\1!tf!", "030202", "030201", 2, 0},
      {"!^\\+4989(...)$!\\1!s!", "089201", "0301", 1, 1},
      {"!^0$!sales!c!", "1", "2", 3, 0},
      {"!^\\+4989(9..)$!\\1!!night", "089999", "0301", 4, 0},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.words);
    tables::trunks.set(trunk, "dial_extension", r.words, true);
    std::string const to = std::string("<sip:") + r.to + "@carrier.example>";
    std::string const from = std::string("\"Carl\" <sip:") + r.from + "@carrier.example>";
    std::string const uri = std::string("sip:") + r.to + "@carrier.example";
    incoming_call c;
    ASSERT_EQ(identify_incoming_call(event(from.c_str(), to.c_str(), uri.c_str(), "1"), c), 1);
    int const want[] = {0, ext201, ext202, sales, night};
    EXPECT_EQ(c.destination_account, want[r.expect]);
    if (r.expect == 0) {
      EXPECT_TRUE(c.destination.empty());
    } else {
      EXPECT_EQ(s(sip_uri(c.destination).get_scheme()), r.secure ? "sips" : "sip");
      EXPECT_EQ(c.domain, a);
    }
  }
  EXPECT_TRUE(logged("User missing not found in domain a.example"));
}

TEST_F(incoming_test, the_call_domain_follows_the_first_rule_that_applies) {
  tables::trunks.set(trunk, "dial_extension", "301", true);
  tables::trunks.set(trunk, "global", "true", true);
  int const lonely = make_trunk(b, "lonely");
  tables::trunks.set(lonely, "dial_extension", "nobody", true);
  struct row {
    char const* name;
    get_dialog_state_input in;
    int domain;
    char const* log;
  } const rows[] = {
      {"caller account", event("<sip:301@b.example>", "<sip:201@a.example>", "sip:201@a.example"),
       b, "Set the To domain based on From user 301@b.example"},
      {"loopback", event("<sip:x@elsewhere>", "<sip:201@a.example>", "sip:201@a.example", "lo"), a,
       "Loopback: Set the To domain to a.example"},
      {"trunk with destination",
       event("<sip:0301@carrier.example>", "<sip:1@carrier.example>", "sip:1@carrier.example", "1"),
       b, "Set the To domain based on To user 301@b.example"},
      {"trunk without destination",
       event("<sip:0301@carrier.example>", "<sip:1@carrier.example>", "sip:1@carrier.example", "2"),
       b, "Set the To domain based on trunk lonely"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    testing_config::start_log_capture();
    incoming_call c;
    ASSERT_EQ(identify_incoming_call(r.in, c), 1);
    EXPECT_EQ(c.domain, r.domain);
    EXPECT_TRUE(logged(r.log));
  }
  // No trunk and no account: refused at once.
  incoming_call c;
  EXPECT_EQ(identify_incoming_call(
                event("<sip:stranger@x.example>", "<sip:201@a.example>", "sip:201@a.example"), c),
            0);
  auto const refused = calls("SetDialogState");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].substr(0, 23), "SetDialogState|7|404|No");
  EXPECT_TRUE(
      logged("Received incoming call without trunk information and user has not been found"));
}

TEST_F(incoming_test, inter_office_trunk_keeps_numbers_and_brings_its_plan) {
  int const plan = tables::dial_plan.create_row(true);
  tables::trunks.set(trunk, "interoffice", "true");
  tables::trunks.set(trunk, "dialplan", decimal(plan), true);
  incoming_call c;
  ASSERT_EQ(
      identify_incoming_call(event("<sip:0301234567@office2.example>", "<sip:089555666@a.example>",
                                   "sip:089555666@a.example", "1"),
                             c),
      1);
  EXPECT_EQ(c.inter_office, 1);
  EXPECT_EQ(c.dial_plan, plan);
  EXPECT_EQ(c.caller_domain, a);
  EXPECT_EQ(s(from_to_spec(c.from).addr_spec().get_user()), "0301234567");
  // Only the destination is brought into the domain's global form.
  EXPECT_EQ(s(sip_uri(c.destination).get_user()), "+4989555666");
  EXPECT_TRUE(take_posted().empty());
  // A plan that does not exist: the domain's default.
  tables::trunks.set(trunk, "dialplan", "999", true);
  tables::domains.set(a, "default_dialplan", "5", true);
  ASSERT_EQ(
      identify_incoming_call(
          event("<sip:0301@office2.example>", "<sip:201@a.example>", "sip:201@a.example", "1"), c),
      1);
  EXPECT_EQ(c.dial_plan, 5);
}

TEST_F(incoming_test, an_account_never_shadows_an_emergency_number) {
  int const shadow = make_account(a, "112");
  tables::domains.set(a, "e911", "112", true);
  incoming_call c;
  ASSERT_EQ(identify_incoming_call(
                event("<sip:201@a.example>", "<sip:112@a.example>", "sip:112@a.example"), c),
            1);
  EXPECT_NE(shadow, 0);
  EXPECT_EQ(c.destination_account, 0);
  EXPECT_EQ(s(sip_uri(c.destination).get_user()), "112");
  EXPECT_TRUE(logged("Calling user 112 conflicts with emergency number"));
  EXPECT_EQ(is_emergency_call(a, "911"), 1);
  EXPECT_EQ(is_emergency_call(a, "112"), 1);
  EXPECT_EQ(is_emergency_number(a, "911"), 0);
  EXPECT_EQ(is_emergency_number(b, "112"), 0);
}

TEST_F(incoming_test, extension_caller_gets_its_canonical_from_and_dial_plan) {
  int const plan = tables::dial_plan.create_row(true);
  tables::users.set(ext201, "dial_plan", decimal(plan), true);
  auto in = event("<sip:201@a.example>;tag=1", "<sip:202@a.example>", "sip:202@a.example");
  incoming_call c;
  ASSERT_EQ(identify_incoming_call(in, c), 1);
  EXPECT_EQ(c.caller, ext201);
  EXPECT_EQ(c.dial_plan, plan);
  EXPECT_EQ(c.destination_account, ext202);
  EXPECT_NE(s(c.from).find("Ann"), std::string::npos);
  // The P-Preferred-Identity names the caller, not the From.
  in.from = "<sip:someone@x.example>";
  in.identity = "<sip:202@a.example>";
  in.to = "<sip:201@a.example>";
  ASSERT_EQ(identify_incoming_call(in, c), 1);
  EXPECT_EQ(c.caller, ext202);
  // The loopback trunk ignores an account that matches the From.
  auto lo =
      event("<sip:201@a.example>", "<sip:0301234567@a.example>", "sip:0301234567@a.example", "lo");
  ASSERT_EQ(identify_incoming_call(lo, c), 1);
  EXPECT_EQ(c.caller, 0);
  EXPECT_EQ(c.loopback, 1);
  EXPECT_EQ(s(sip_uri(c.request_uri).get_user()), "+49301234567");
  EXPECT_TRUE(calls("SetDialogState").empty());
}

}  // namespace
}  // namespace vantrel::testing_calls
