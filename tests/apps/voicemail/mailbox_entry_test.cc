// Entering a mailbox: the first state for the owner and for callers (the
// full-mailbox rule, which makes room only among voice messages), external
// voice mail, one message by star code, the escape destination, and the
// engine requests of the normal entry in order.

#include "apps/voicemail/mailbox_entry.h"

#include <functional>

#include "apps/voicemail/mailbox_prompts.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

TEST_F(mailbox_test, first_state_of_the_owner) {
  struct row {
    char const* enter_pin;
    char const* pin;
    char const* name_use;
    bool messages;
    char const* state;
  };
  row const rows[] = {
      {"", "1234", "true", true, "ask_pin"},
      {"true", "1234", "", false, "ask_pin"},
      {"false", "1234", "", true, "name_greet"},
      {"", "", "", true, "name_greet"},
      {"false", "1234", "true", false, "menu"},
      {"", "", "false", true, "read_messages"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.enter_pin) + "/" + r.pin + "/" + r.name_use);
    tables::messages.clear();
    if (r.messages) message(owner, "vmail", "true");
    dom("mb_enter_pin", r.enter_pin);
    ext(owner, "mb_pin", r.pin);
    ext(owner, "name_use", r.name_use);
    mailbox m(call, 0);
    m.digits = "99";
    EXPECT_EQ(s(mailbox_first_state(m, true)), r.state);
    if (std::string(r.state) == "ask_pin") {
      EXPECT_EQ(s(m.digits), "");
    }
    m.cobj = 0;
  }
}

TEST_F(mailbox_test, full_mailbox_rule_for_callers) {
  struct row {
    char const* name;
    char const* own_size;
    char const* domain_size;
    int saved;
    int fresh;
    char const* state;
    int removed;
    int full_mails;
  };
  row const rows[] = {
      {"3 saved of 3", "3", "", 3, 0, "announcement", 1, 0},
      {"3 new of 3", "3", "", 0, 3, "full", 0, 1},
      {"4 saved and 1 new of 2", "2", "", 4, 1, "announcement", 2, 0},
      {"domain limit", "abc", "10", 9, 0, "announcement", 0, 0},
      {"domain limit reached", "abc", "10", 0, 10, "full", 0, 1},
      {"no limit", "", "", 5, 5, "announcement", 0, 0},
      {"zero", "0", "", 0, 0, "full", 0, 0},
      {"negative", "-1", "5", 1, 0, "full", 0, 0},
  };
  ext(owner, "email_address", "owner@a.example");
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    tables::messages.clear();
    testing_config::start_log_capture();
    rendered_pages().clear();
    for (int i = 0; i < r.saved; ++i) message(owner, "vmail", "false");
    for (int i = 0; i < r.fresh; ++i) message(owner, "vmail", "true");
    ext(owner, "mb_size", r.own_size);
    dom("mb_size", r.domain_size);
    mailbox m(call, 0);
    EXPECT_EQ(s(mailbox_first_state(m, false)), r.state);
    EXPECT_EQ(count_rows(owner, "vmail"), r.saved + r.fresh - r.removed);
    EXPECT_EQ(log_count("to make room for new one"), r.removed);
    EXPECT_EQ(rendered("email_mb_full.htm"), r.full_mails);
    m.cobj = 0;
  }
}

// Call recordings and e-mail attachments are no messages of the mailbox:
// they neither fill it nor are deleted to make room.
TEST_F(mailbox_test, full_mailbox_rule_spares_recordings_and_attachments) {
  ext(owner, "mb_size", "2");
  int const rec = message(owner, "rec", "false");
  int const mail = message(owner, "email", "false");
  int const heard = message(owner, "vmail", "false");
  message(owner, "vmail", "true");
  mailbox m(call, 0);
  EXPECT_EQ(s(mailbox_first_state(m, false)), "announcement");
  EXPECT_TRUE(tables::messages.has_row(rec));
  EXPECT_TRUE(tables::messages.has_row(mail));
  EXPECT_FALSE(tables::messages.has_row(heard));
  // With only new messages left it is full, the others untouched.
  message(owner, "vmail", "true");
  EXPECT_EQ(s(mailbox_first_state(m, false)), "full");
  EXPECT_TRUE(tables::messages.has_row(rec));
  EXPECT_TRUE(tables::messages.has_row(mail));
  m.cobj = 0;
}

TEST_F(mailbox_test, external_voice_mail_takes_every_call) {
  struct row {
    char const* pattern;
    int owner_flag;
    char const* destination;
  };
  row const rows[] = {
      {"vm$u", 1, "extcall_route|{C}|sip:vm101@a.example"},
      {"vm$u", 0, "extcall_route|{C}|sip:vm101@a.example"},
      {"$a", 0, "extcall_route|{C}|sip:a.example"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.pattern);
    clear_call_standin_calls();
    dom("voicemail", r.pattern);
    {
      mailbox m(call, 0);
      mailbox_start(m, r.owner_flag != 0, 0);
      EXPECT_EQ(m.cobj, 0);
    }
    std::string want = r.destination;
    want.replace(want.find("{C}"), 3, std::to_string(call));
    bool found = false;
    for (auto const& c : call_standin_calls) found = found || c == want;
    EXPECT_TRUE(found) << want << " " << ::testing::PrintToString(call_standin_calls);
    EXPECT_EQ(column("type"), "extcall");
    std::vector<std::string> const sent = requests();
    // No prompt of the mailbox (the routing stand-in may end the call).
    for (auto const& request : requests_of(sent, "SetDialogState"))
      EXPECT_NE(element(request, "StateCode"), "200");
    EXPECT_TRUE(log_has("Redirecting to external voicemail account 101 destination"));
    tables::cobjs.set(call, "type", "mailbox", true);
  }
}

TEST_F(mailbox_test, start_sends_its_requests_in_order) {
  // A second, ringing leg of the call ends with 486.
  int const other = create_leg(0, "d2", "c2@host", "<sip:100@a.example>", "<sip:101@a.example>", call, 0, 0);
  (void)other;
  dom("rec_extension", "true");
  {
    mailbox m(call, 0);
    mailbox_start(m, false, 0);
    EXPECT_EQ(s(m.state), "announcement");
  }
  std::vector<std::string> const sent = requests();
  std::vector<std::string> const k = kinds(sent);
  std::vector<std::string> const want = {"SetDialogState", "ClearDialogTimeout", "SetDialogTimeout",
                                         "FaxDetection",   "SetRecording",      "SetDialogState"};
  ASSERT_EQ(k.size(), want.size()) << ::testing::PrintToString(k);
  EXPECT_EQ(k, want);
  EXPECT_EQ(element(sent[0], "CallID"), "d2");
  EXPECT_EQ(element(sent[0], "StateCode"), "486");
  EXPECT_EQ(element(sent[2], "Expires"), "300000");
  EXPECT_EQ(element(sent[2], "Arg1"), "inactive");
  EXPECT_EQ(element(sent[5], "StateCode"), "200");
  EXPECT_EQ(element(sent[5], "StateReason"), "Ok");
  EXPECT_NE(element(sent[5], "PlayFile").find("mb_beep.wav"), std::string::npos);
  EXPECT_EQ(s(tables::legs.get(leg, "state")), "connected");
  // The owner calling in is recognised by the leg's extension.
  tables::legs.set(leg, "ext", decimal(owner), true);
  ext(owner, "name_use", "true");
  mailbox m(call, 0);
  mailbox_start(m, false, 0);
  EXPECT_EQ(s(m.state), "menu");
}

TEST_F(mailbox_test, one_message_by_star_code) {
  tables::legs.set(leg, "ext", decimal(owner), true);
  int const mine = message(owner, "vmail", "true");
  int const theirs = message(caller, "vmail", "true");
  struct row {
    int row;
    char const* pin;
    char const* state;
  };
  // Not played at once: the normal entry, which knows the owner by his leg.
  ext(owner, "name_use", "true");
  row const rows[] = {{mine, "", "read_short"}, {mine, "1234", "ask_pin"}, {theirs, "", "read_messages"}};
  for (row const& r : rows) {
    ext(owner, "mb_pin", r.pin);
    mailbox m(call, 0);
    mailbox_play_one_message(m, decimal(r.row));
    EXPECT_EQ(s(m.state), r.state);
    if (std::string(r.state) == "read_short") {
      EXPECT_EQ(m.current_message, mine);
      // An entry without a position: no number prompt, the file itself.
      EXPECT_EQ(s(mailbox_state_prompts(m, 0)), s(tables::messages.get(mine, "filename")));
    }
    m.cobj = 0;
  }
}

TEST_F(mailbox_test, escape_destination) {
  struct row {
    char const* own;
    char const* domain_value;
    char const* result;
  };
  row const rows[] = {{"-", "200", ""}, {"", "200", "200"}, {"300", "200", "300"}, {"", "", ""}};
  for (row const& r : rows) {
    ext(owner, "mailbox_escape", r.own);
    dom("mailbox_escape", r.domain_value);
    EXPECT_EQ(s(mailbox_escape_destination(domain, owner)), r.result) << r.own << "/" << r.domain_value;
  }
}

TEST_F(mailbox_test, recording_dialogues_start_with_their_prompt) {
  struct row {
    mailbox_recording_kind kind;
    char const* state;
  };
  row const rows[] = {{mailbox_recording_kind::message, "rec1"},
                      {mailbox_recording_kind::name, "name_prerec"},
                      {mailbox_recording_kind::greeting, "greet_prerec"}};
  for (row const& r : rows) {
    mailbox m(call, 0);
    mailbox_start_recording(m, r.kind);
    EXPECT_EQ(s(m.state), r.state);
    std::vector<std::string> const sent = requests_of(requests(), "SetDialogState");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(element(sent[0], "PlayFile").find("mb_beep.wav"), std::string::npos);
    m.cobj = 0;
  }
}

}  // namespace
}  // namespace vantrel::testing_mailbox
