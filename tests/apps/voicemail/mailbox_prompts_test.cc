// Entry prompts of the mailbox states as one table, with the summaries,
// reading with and without envelope, the greetings (personal, standard,
// refused, fax), the greeting list's cleaning, playing file by file at a
// speed, and the inactivity time-out.

#include "apps/voicemail/mailbox_prompts.h"

#include <functional>

#include "apps/attendant/prompts.h"
#include "apps/voicemail/messages.h"
#include "server/timezone.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

std::string w(str const& text) { return s(text); }
std::string press(int n) { return s(press_digit_prompt(n)); }
std::string say(int n) { return s(say_number(n)); }

TEST_F(mailbox_test, entry_prompt_of_every_state) {
  int const row = 57;
  tables::messages.set(row, "user", decimal(owner));
  tables::messages.set(row, "type", "vmail");
  tables::messages.set(row, "new", "true");
  tables::messages.set(row, "from", "<sip:100@a.example>");
  tables::messages.set(row, "start", fixture_wall().to_str());
  tables::messages.set(row, "filename", "recordings/msg57.wav", true);
  std::string const envelope =
      "$a/bi_received.wav " +
      s(say_date_time(fixture_wall(), fixture_wall(), str(), get_user_timezone(owner))) +
      " $a/bi_from.wav " + s(say_phone_number("100"));
  std::string const greeting1 = s(personal_greeting_file(owner, "1"));
  ASSERT_TRUE(save_file("RIFF", str(greeting1.c_str())));
  std::string const other_greeting = s(personal_greeting_file(caller, "1"));

  struct row_case {
    char const* name;
    char const* state;
    std::function<void(mailbox&)> set;
    std::string want;
    int greeting = 0;
  };
  auto saved2 = [] { prompt_file_set.insert(str("audio_en/mb_saved2.wav")); };
  auto messages = [this](int fresh, int heard) {
    for (int i = 0; i < fresh; ++i) message(owner, "vmail", "true");
    for (int i = 0; i < heard; ++i) message(owner, "vmail", "false");
  };
  std::vector<row_case> const rows = {
      {"one new", "read_messages", [&](mailbox&) { messages(1, 0); },
       "$a/mb_you_have.wav $a/bi_1f.wav $a/mb_new.wav $a/mb_message.wav"},
      {"no messages", "read_messages", [](mailbox&) {},
       "$a/mb_you_have.wav " + say(0) + " $a/mb_messages.wav space20"},
      {"2 new 3 saved with mb_saved2", "read_messages",
       [&](mailbox&) {
         messages(2, 3);
         saved2();
       },
       "$a/mb_you_have.wav " + say(2) + " $a/mb_new.wav $a/mb_and.wav " + say(3) +
           " $a/mb_saved2.wav $a/mb_messages.wav"},
      {"2 new 3 saved without mb_saved2", "read_messages", [&](mailbox&) { messages(2, 3); },
       "$a/mb_you_have.wav " + say(2) + " $a/mb_new.wav $a/mb_and.wav " + say(3) +
           " $a/mb_saved.wav $a/mb_messages.wav"},
      {"57:3 without envelope", "read_short", [](mailbox& m) { m.message_list = "57:3"; },
       "$a/mb_number.wav " + say(3) + " recordings/msg57.wav"},
      {"57:3 with envelope", "read_short",
       [this](mailbox& m) {
         m.message_list = "57:3";
         dom("play_envelope", "true");
       },
       "$a/mb_number.wav " + say(3) + " " + envelope + " recordings/msg57.wav"},
      {"envelope first, urgent", "read_env",
       [](mailbox& m) {
         m.message_list = "57";
         tables::messages.set(57, "urgent", "urgent");
       },
       envelope + " $a/mb_marked_urgent.wav recordings/msg57.wav"},
      {"empty list", "read_short", [](mailbox&) {}, ""},
      {"fax mailbox", "announcement", [this](mailbox&) { ext(owner, "mb_enable", "fax"); },
       "space50 space50 $a/busy.wav"},
      {"standard, named by digits", "announcement", [](mailbox&) {},
       "$a/mb_this_is_the_mailbox_of.wav " + s(say_digits("101")) +
           " $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
      {"standard, name_use false, escape", "announcement",
       [this](mailbox&) {
         ext(owner, "name_use", "false");
         dom("mailbox_escape", "200");
       },
       "$a/mb_you_have_reached.wav $a/mb_leave_msg_after_tone.wav $a/mb_connect_operator.wav " +
           press(0) + " space20 $m/mb_beep.wav"},
      {"chosen greeting 1", "announcement",
       [this](mailbox&) { ext(owner, "personal_greetings", "1"); },
       greeting1 + " $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav", 1},
      {"personal, record_annoucement false", "announcement",
       [&, this](mailbox&) {
         ext(owner, "personal", greeting1.c_str());
         dom("record_annoucement", "false");
       },
       greeting1 + " $m/mb_beep.wav"},
      {"personal naming another account's file", "announcement",
       [&, this](mailbox&) { ext(owner, "personal", other_greeting.c_str()); },
       "$a/mb_this_is_the_mailbox_of.wav " + s(say_digits("101")) +
           " $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
      {"personal naming a message", "announcement",
       [this](mailbox&) { ext(owner, "personal", "recordings/msg57.wav"); },
       "$a/mb_this_is_the_mailbox_of.wav " + s(say_digits("101")) +
           " $a/mb_leave_msg_after_tone.wav $m/mb_beep.wav"},
      {"menu", "menu", [](mailbox&) {},
       "$a/mb_main_menu.wav $a/mb_main_menu1.wav $a/mb_main_menu2.wav $a/mb_main_menu3.wav "
       "$a/mb_main_menu4.wav $a/mb_main_menu9.wav space50"},
      {"next message with call-back", "next_message", [](mailbox& m) { m.message_list = "57:1"; },
       "$a/mb_end_of_message.wav $a/mb_to_repeat.wav " + press(4) + " space5 $a/mb_to_delete.wav " +
           press(7) + " space5 $a/mb_to_callback.wav " + press(8) + " space5 $a/mb_to_help.wav " +
           press(0) + " space20"},
      {"after recording", "after_recording", [](mailbox&) {},
       "$a/mb_after_recording.wav space10 $a/mb_to_send.wav " + s(say_digits("101")) + " " +
           press(9) + " space20"},
      {"pin verify", "pin_verify", [](mailbox& m) { m.digits = "42"; },
       "$a/mb_pin_verify1.wav " + s(say_digits("42")) + " $a/mb_pin_verify2.wav space20"},
      {"full", "full", [](mailbox&) {}, "$a/mb_full.wav"},
      {"recording state", "record", [](mailbox&) {}, ""},
      {"thanks", "thanks", [](mailbox&) {}, "$a/mb_thank_you_for_message.wav"},
      {"unknown state", "nowhere", [](mailbox&) {}, ""},
  };
  for (row_case const& r : rows) {
    SCOPED_TRACE(r.name);
    tables::messages.clear();
    tables::messages.set(row, "user", decimal(owner));
    tables::messages.set(row, "type", "vmail");
    tables::messages.set(row, "new", "true");
    tables::messages.set(row, "from", "<sip:100@a.example>");
    tables::messages.set(row, "start", fixture_wall().to_str());
    tables::messages.set(row, "filename", "recordings/msg57.wav", true);
    if (std::string(r.state) == "read_messages") tables::messages.delete_row(row);
    prompt_file_set.clear();
    for (char const* c : {"mb_enable", "personal", "personal_greetings", "name_use"}) ext(owner, c, "");
    for (char const* c : {"play_envelope", "mailbox_escape", "record_annoucement"}) dom(c, "");
    mailbox m(call, 0);
    m.state = r.state;
    r.set(m);
    EXPECT_EQ(w(mailbox_state_prompts(m, r.greeting)), r.want);
    m.cobj = 0;
  }
  EXPECT_TRUE(log_has("Mailbox: Illegal state nowhere"));
  EXPECT_TRUE(log_has("Prompt word") || log_has("refused, playing the standard announcement"));
}

TEST_F(mailbox_test, greeting_list_drops_numbers_without_file) {
  std::string const one = s(personal_greeting_file(owner, "1"));
  ASSERT_TRUE(save_file("RIFF", str(one.c_str())));
  ext(owner, "personal_greetings", "1 2 7");
  mailbox m(call, 0);
  m.state = "greet_list";
  EXPECT_EQ(w(mailbox_state_prompts(m, 0)),
            "$a/aa_for.wav " + one + " " + press(1) + " space10 $a/aa_for.wav "
            "$a/mb_this_is_the_mailbox_of.wav " + s(say_digits("101")) + " " + press(0) +
                " space10 $a/aa_for.wav $a/mb_you_have_reached.wav " + press(9) + " space50");
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, owner,
                        str("personal_greetings"))),
            "1");
  m.cobj = 0;
}

TEST_F(mailbox_test, reading_at_a_speed_goes_file_by_file) {
  int const row = message(owner, "vmail", "true");
  struct row_case {
    char const* speed;
    std::vector<std::string> kinds;
  };
  row_case const rows[] = {{"2", {"SetPlayfile"}}, {"1", {"SetPlayfile"}}, {"", {"SetDialogState"}}};
  for (row_case const& r : rows) {
    SCOPED_TRACE(r.speed);
    mailbox m(call, 0);
    m.state = "read_short";
    m.message_list = decimal(row) + ":2";
    m.speed = r.speed;
    m.playlist = mailbox_state_prompts(m, 0);
    ASSERT_FALSE(attendant_word(m.playlist, 2).empty());
    EXPECT_TRUE(mailbox_play_prompts(m));
    std::vector<std::string> const sent = requests();
    EXPECT_EQ(kinds(sent), r.kinds);
    if (std::string(r.speed) == "2") {
      EXPECT_EQ(element(sent[0], "Speed"), "2");
      EXPECT_EQ(element(sent[0], "PlayFile").find("mb_number.wav") != std::string::npos, true);
      EXPECT_EQ(attendant_word(m.playlist, 0), attendant_word(say_number(2), 0));
    }
    if (std::string(r.speed).empty()) {
      EXPECT_TRUE(m.playlist.empty());
    }
    m.cobj = 0;
  }
  mailbox m(call, 0);
  m.playlist = str();
  EXPECT_FALSE(mailbox_play_prompts(m));
  m.cobj = 0;
}

TEST_F(mailbox_test, inactivity_timeout) {
  struct row_case {
    int extra;
    char const* expires;
  };
  row_case const rows[] = {{0, "300000"}, {3300, "3600000"}, {120, "420000"}};
  for (row_case const& r : rows) {
    mailbox m(call, 0);
    mailbox_arm_inactivity_timeout(m, r.extra);
    std::vector<std::string> const sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(element(sent[0], "Expires"), r.expires);
    EXPECT_EQ(element(sent[0], "Arg1"), "inactive");
    EXPECT_EQ(element(sent[0], "CallID"), "d1");
    m.cobj = 0;
  }
}

}  // namespace
}  // namespace vantrel::testing_mailbox
