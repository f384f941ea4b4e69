// The attendant call object (load and write-back of the call object's row)
// and the account call settings.

#include "apps/attendant/attendant_call.h"

#include "apps/attendant/call_settings.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "tests/apps/attendant/attendant_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::attendant_test;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::set_ext;

using call_object = attendant_test;

TEST_F(call_object, write_back_only_what_changed) {
  struct row {
    char const* name;
    char const* is;
    char const* i1;
    char const* i7;
    char const* want_is;  // after an event that only reads
    char const* want_i1;
    long writes;
  };
  row const rows[] = {
      {"state with a second word", "ringing x", "5 bob", "2", "ringing", "5 bob", 1},
      {"empty target", "welcome", "", "0", "welcome", "0 ", 1},
      {"written forms", "welcome", "5 bob", "3", "welcome", "5 bob", 0},
      {"several target words", "noise", "7 bob smith", "0", "noise", "7 bob", 1},
      {"loop with leading zero", "noise", "0 ", "03", "noise", "0 ", 1},
  };
  for (row const& r : rows) {
    tables::cobjs.set(call, "is", r.is);
    tables::cobjs.set(call, "i1", r.i1);
    tables::cobjs.set(call, "i7", r.i7);
    long const before = attendant_row_writes();
    { attendant a(call, 0); }
    EXPECT_EQ(attendant_row_writes() - before, r.writes) << r.name;
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), r.want_is) << r.name;
    EXPECT_EQ(s(tables::cobjs.get(call, "i1")), r.want_i1) << r.name;
  }
}

TEST_F(call_object, loads_members_and_lets_go) {
  tables::cobjs.set(call, "is", "ask2");
  tables::cobjs.set(call, "i1", "17 anna");
  tables::cobjs.set(call, "i2", "recordings/anonymous4.wav");
  tables::cobjs.set(call, "i6", "3 9");
  tables::cobjs.set(call, "i7", "2");
  {
    attendant a(call, 0);
    EXPECT_EQ(a.leg, leg);
    EXPECT_EQ(s(a.call_id), "d1");
    EXPECT_EQ(a.account, aa);
    EXPECT_EQ(a.attendant_row, aa_row);
    EXPECT_EQ(a.domain, domain);
    EXPECT_EQ(a.target_account, 17);
    EXPECT_EQ(s(a.target_text), "anna");
    EXPECT_EQ(s(a.recorded_name), "recordings/anonymous4.wav");
    EXPECT_EQ(s(a.candidates), "3 9");
    EXPECT_EQ(a.loop_count, 2);
    a.state = "connected";
    a.cobj = 0;  // handed on: nothing written
  }
  EXPECT_EQ(s(tables::cobjs.get(call, "is")), "ask2");
  {
    attendant a(call, 0);
    a.loop_count = 3;
    tables::cobjs.delete_row(call);  // gone meanwhile
  }
  EXPECT_FALSE(tables::cobjs.has_row(call));
}

TEST_F(call_object, make_attendant_call_empties_the_row) {
  tables::cobjs.set(call, "is", "connected");
  tables::cobjs.set(call, "i1", "5 bob");
  tables::cobjs.set(call, "i7", "4");
  int const other = create_leg(0, "d2", "c2@host", "<sip:800@a.example>", "<sip:100@a.example>",
                               call, 0, 0);
  requests();
  make_attendant_call(call, other);
  EXPECT_EQ(s(tables::cobjs.get(call, "type")), "attendant");
  EXPECT_EQ(s(tables::cobjs.get(call, "iu")), "");
  EXPECT_EQ(tables::cobjs.get(call, "leg").to_int(), other);
  auto const moh = requests_of(requests(), "SetMohFile");
  ASSERT_EQ(moh.size(), 1u);
  EXPECT_EQ(element(moh[0], "CallID"), "d2");
  EXPECT_NE(moh[0].find("-512"), std::string::npos) << moh[0];
  attendant a(call, 0);
  EXPECT_EQ(s(a.state), "");
  EXPECT_EQ(a.target_account, 0);
  EXPECT_EQ(a.loop_count, 0);
  EXPECT_EQ(a.account, 0);
  EXPECT_EQ(a.domain, domain);
  EXPECT_EQ(a.leg, other);
}

using call_settings = attendant_test;

TEST_F(call_settings, mailbox_and_forward_delays) {
  struct row {
    char const* name;
    char const* mb_enable;
    char const* euse;
    char const* own;
    char const* domain_value;
    int want_timeout;
    int want_cfn;
  };
  row const rows[] = {
      {"letters fall back to the domain", "", "", "abc", "30", 30, 30},
      {"both empty", "", "", "", "", 20, 20},
      {"blanks around", "", "", " 15 ", "30", 15, 15},
      {"negative is a number", "", "", "-5", "30", -5, -5},
      {"mailbox off", "false", "", "15", "30", mailbox_never, 15},
      {"fax is no mailbox", "fax", "", "15", "", mailbox_never, 15},
      {"not in use", "true", "none", "15", "", mailbox_never, 15},
  };
  for (row const& r : rows) {
    set_ext(called, "mb_enable", r.mb_enable);
    set_ext(called, "euse", r.euse);
    set_ext(called, "mb_timeout", r.own);
    set_ext(called, "cfn_timeout", r.own);
    tables::domains.set(domain, "mb_timeout", r.domain_value);
    tables::domains.set(domain, "cfn_timeout", r.domain_value);
    EXPECT_EQ(mailbox_timeout(called), r.want_timeout) << r.name;
    EXPECT_EQ(cfn_timeout(called), r.want_cfn) << r.name;
  }
  // An auto attendant has no mailbox and no calls of an extension.
  EXPECT_FALSE(mailbox_enabled(aa));
  EXPECT_EQ(mailbox_timeout(aa), mailbox_never);
  EXPECT_FALSE(extension_has_calls(aa));
  EXPECT_TRUE(extension_has_calls(caller));
  EXPECT_FALSE(extension_has_calls(called));
}

TEST_F(call_settings, do_not_disturb) {
  struct row {
    char const* dnd;
    int caller;
    bool may_disturb;
    int want;
  };
  int const c = caller;
  row const rows[] = {
      {"true", 0, false, 1},   {"TRUE", 0, false, 0}, {"", 0, false, 0},
      {"true", c, false, 1},   {"true", c, true, 0},  {"TRUE", c, false, 0},
  };
  for (row const& r : rows) {
    set_ext(called, "dnd", r.dnd);
    testing_attendant_calls::permitted().clear();
    if (r.may_disturb) testing_attendant_calls::permitted().insert(std::to_string(caller) + "|*|disturb");
    EXPECT_EQ(extension_in_dnd(called, r.caller), r.want) << r.dnd << " " << r.caller;
  }
}

TEST_F(call_settings, mailbox_prefix) {
  tables::domains.set(domain, "mb_prefix", "8");
  int const ext123 = testing_rows::make_account(domain, "123");
  set_ext(ext123, "mb_enable", "fax");  // still a mailbox for the prefix
  struct row {
    char const* dialled;
    int want;
    char const* selection;
  };
  row const rows[] = {
      {"8123*2", ext123, "2"}, {"8123", ext123, "0"}, {"8999", 0, ""},
      {"9123", 0, ""},        {"8800", 0, ""},
  };
  for (row const& r : rows) {
    str number("x");
    EXPECT_EQ(match_mailbox_prefix(domain, r.dialled, number), r.want) << r.dialled;
    EXPECT_EQ(s(number), r.selection) << r.dialled;
  }
  set_ext(ext123, "mb_enable", "false");
  str number;
  EXPECT_EQ(match_mailbox_prefix(domain, "8123", number), 0);
  set_ext(ext123, "mb_enable", "");
  tables::domains.set(domain, "voicemail", "sip:vm@example.net");
  EXPECT_EQ(match_mailbox_prefix(domain, "8123*2", number), 0);
  EXPECT_EQ(s(number), "");
  EXPECT_TRUE(testing_config::logged("Mailbox prefix ignored because external voicemail in use"));
  // Call control reaches it through its table.
  tables::domains.set(domain, "voicemail", "");
  EXPECT_EQ(call_hook(call_voicemail_hook, &call_voicemail_hooks::match_mailbox_prefix, domain,
                      str("8123*2"), number),
            ext123);
}

TEST_F(call_settings, music_on_hold) {
  int const other = testing_rows::make_domain("b.example");
  auto moh = [](char const* owner, char const* source) {
    int const row = tables::mohs.create_row(false);
    tables::mohs.set(row, "domain", owner);
    tables::mohs.set(row, "string", source, true);
    return row;
  };
  int const mine = moh(s(decimal(domain)).c_str(), "file:mine.wav");
  int const everyone = moh("", "file:all.wav");
  int const foreign = moh(s(decimal(other)).c_str(), "file:theirs.wav");
  str const fallback = music_on_hold_source(0, domain);
  EXPECT_FALSE(fallback.empty());
  struct row {
    int choice;
    str want;
  };
  row const rows[] = {{mine, "file:mine.wav"},
                      {everyone, "file:all.wav"},
                      {foreign, fallback},
                      {999, fallback}};
  for (row const& r : rows) {
    set_ext(caller, "moh", s(decimal(r.choice)).c_str());
    EXPECT_EQ(s(music_on_hold_source(leg, domain)), s(r.want)) << r.choice;
  }
  EXPECT_EQ(s(call_hook(call_event_hook, &call_event_hooks::music_on_hold_source, leg, domain)),
            s(fallback));
}

TEST_F(call_settings, code_cm_dialog) {
  int const cell = create_leg(0, "d9", "c9@host", "<sip:100@a.example>", "<sip:555@a.example>",
                              call, 0, 0);
  tables::legs.set(cell, "ext", decimal(caller));
  // Without a code the moved leg is hung up, not left without a dialog.
  start_code_cm_dialog(domain, call, cell);
  int const moved = tables::legs.get(cell, "ref").to_int();
  ASSERT_NE(moved, call);
  ASSERT_TRUE(tables::cobjs.has_row(moved));
  EXPECT_EQ(tables::cobjs.get(moved, "leg").to_int(), cell);
  EXPECT_EQ(s(tables::cobjs.get(moved, "from")), s(tables::cobjs.get(call, "from")));
  EXPECT_TRUE(calls("starcode_execute").empty());
  EXPECT_EQ(s(tables::legs.get(cell, "state")), "terminated");
  EXPECT_TRUE(testing_config::logged("no cell-phone code"));
  // With one it runs trusted on the new call object of the leg's owner.
  int const second = create_leg(0, "d8", "c8@host", "<sip:100@a.example>", "<sip:555@a.example>",
                                call, 0, 0);
  tables::legs.set(second, "ext", decimal(caller));
  tables::domains.set(domain, "code_cm", "*95");
  static int trusted_seen = -1;
  register_call_applications(
      {.starcode_execute = [](int, str const&, int trusted) { trusted_seen = trusted; }});
  call_hook(call_application_hook, &call_application_hooks::start_code_cm_dialog, domain, call,
            second);
  int const moved2 = tables::legs.get(second, "ref").to_int();
  EXPECT_EQ(s(tables::cobjs.get(moved2, "type")), "starcode");
  EXPECT_EQ(tables::cobjs.get(moved2, "iu").to_int(), caller);
  EXPECT_EQ(trusted_seen, 1);
  EXPECT_NE(s(tables::legs.get(second, "state")), "terminated");
}

}  // namespace
}  // namespace vantrel
