// The key tables of the mailbox states: log-in with the PIN and its limit,
// the reading speed, the greeting's keys, the greeting choice, the PIN
// change, moving and copying messages, delete, call back and save.

#include "apps/voicemail/mailbox_keys.h"

#include "apps/voicemail/mailbox_prompts.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

class mailbox_keys_test : public mailbox_test {
 protected:
  // The call object in `state` with `digits`, the engine queue emptied.
  void start(char const* state, char const* digits = "") {
    tables::cobjs.set(call, "is", state);
    tables::cobjs.set(call, "i2", digits, true);
    tables::legs.set(leg, "state", "connected", true);
    requests();
  }
  // One key event per character, each on its own mailbox value as call
  // control makes them; the requests sent on the way.
  std::vector<std::string> press(std::string const& keys) {
    std::vector<std::string> sent;
    for (char k : keys) {
      {
        mailbox m(call, 0);
        mailbox_on_dtmf(m, str(std::string(1, k).c_str()));
      }
      for (auto& r : requests()) sent.push_back(r);
    }
    return sent;
  }
  // The state, digits and PIN failures of the call object.
  std::string state() { return column("is"); }
  std::string digits() { return column("i2"); }
  std::string setting(int account, char const* name) {
    return s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(name)));
  }
  static bool hung_up_486(std::vector<std::string> const& sent) {
    for (auto const& q : requests_of(sent, "SetDialogState")) {
      if (element(q, "StateCode") == "486") return true;
    }
    return false;
  }
  static std::string played(std::vector<std::string> const& sent) {
    std::string all;
    for (auto const& q : requests_of(sent, "SetDialogState")) all += element(q, "PlayFile") + "|";
    for (auto const& q : requests_of(sent, "SetPlayfile")) all += element(q, "PlayFile") + "|";
    return all;
  }
  // The owner reading `row` (the list holds only it).
  void reading(int row, char const* state = "read_short") {
    tables::cobjs.set(call, "i1", (s(decimal(row)) + ":1").c_str());
    tables::cobjs.set(call, "i4", decimal(row));
    start(state);
  }
};

TEST_F(mailbox_keys_test, pin_entry) {
  message(owner, "vmail", "true");
  struct row {
    char const* pin;
    char const* state;
    char const* keys;
    char const* next;
    char const* digits;
  };
  row const rows[] = {
      {"1234", "ask_pin", "1234", "read_messages", "1234"},  // no "#" needed
      {"1234", "ask_pin", "12#", "wrong_pin", ""},
      {"1234", "ask_pin", "12*1234", "read_messages", "1234"},  // "*" restarts
      {"1234", "wait_pin", "1299", "wrong_pin", ""},
      {"1234", "wrong_pin", "7", "wait_pin", "7"},
      {"1234", "wrong_pin", "#", "wait_pin", ""},
      {"", "ask_pin", "#", "wrong_pin", ""},  // an empty PIN never logs in
      {"", "ask_pin", "*", "wrong_pin", ""},
      {"", "ask_pin", "1", "ask_pin", "1"},
      {"1234", "announcement", "5", "wait_pin", "5"},
      {"1234", "announcement", "A", "wait_pin", ""},
      {"5", "announcement", "5", "announcement", ""},  // one-digit PIN: the greeting goes on
      {"5", "announcement", "*", "ask_pin", ""},
      {"1234", "full", "3", "ask_pin", "3"},
      {"1234", "full", "*", "ask_pin", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.pin) + " " + r.state + " " + r.keys);
    ext(owner, "mb_pin", r.pin);
    start(r.state);
    press(r.keys);
    EXPECT_EQ(state(), r.next);
    EXPECT_EQ(digits(), r.digits);
  }
  // Without new messages a log-in goes to the menu.
  tables::messages.clear();
  ext(owner, "mb_pin", "1234");
  start("ask_pin");
  press("1234");
  EXPECT_EQ(state(), "menu");
}

TEST_F(mailbox_keys_test, pin_failure_limit) {
  ext(owner, "mb_pin", "1234");
  for (char const* limit : {"", "0"}) {
    SCOPED_TRACE(std::string("limit '") + limit + "'");
    dom("mb_fail_count", limit);
    tables::cobjs.set(call, "i6", "0");
    start("ask_pin");
    for (int i = 0; i < 5; ++i) {
      EXPECT_FALSE(hung_up_486(press("9999")));
      EXPECT_EQ(state(), "wrong_pin");
      press("#");
    }
  }
  dom("mb_fail_count", "2");
  tables::cobjs.set(call, "i6", "0");
  start("ask_pin");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FALSE(hung_up_486(press("9999")));
    EXPECT_EQ(state(), "wrong_pin");
    EXPECT_EQ(column("i6"), std::to_string(i));
    press("#");
  }
  // A right PIN does not reset the count.
  press("1234");
  EXPECT_EQ(state(), "menu");
  EXPECT_EQ(column("i6"), "2");
  start("ask_pin");
  testing_config::start_log_capture();
  EXPECT_TRUE(hung_up_486(press("9999")));
  EXPECT_TRUE(log_has("User 101@a.example failed 2 times trying to access the mailbox. Hangup cobj " +
                      std::to_string(call)));
}

TEST_F(mailbox_keys_test, reading_speed) {
  struct row {
    char const* current;
    char key;
    int next;
  };
  row const rows[] = {{"1", '3', 2}, {"2", '3', 3}, {"3", '1', -1}, {"-1", '1', -2},
                      {"-1", '2', 1}, {"1", '2', 0}, {"0", '2', 1},  {"", '2', 0},
                      {"0", '3', 2}, {"2", '1', -1}};
  for (row const& r : rows) {
    EXPECT_EQ(mailbox_next_speed(r.current, r.key), r.next) << r.current << " " << r.key;
  }
  // Through the keypad: 3, 3, 1, 2, 2, 2 from normal.
  int const row = message(owner, "vmail", "true");
  reading(row);
  std::vector<std::string> sent;
  std::vector<std::string> speeds;
  for (char k : std::string("331222")) {
    sent = press(std::string(1, k));
    speeds.push_back(column("i5"));
    ASSERT_EQ(requests_of(sent, "SetPlaybackSpeed").size(), 1u);
  }
  EXPECT_EQ(speeds, (std::vector<std::string>{"2", "3", "-1", "1", "0", "1"}));
  EXPECT_EQ(state(), "read_short");
  // No speed keys outside reading a message.
  start("next_message");
  EXPECT_TRUE(requests_of(press("3"), "SetPlaybackSpeed").empty());
}

TEST_F(mailbox_keys_test, greeting_and_menu_keys) {
  ext(owner, "mb_pin", "1234");
  struct row {
    char const* state;
    char const* key;
    char const* next;
    char const* plays;  // part of a played file; "" for none
  };
  row const rows[] = {
      {"announcement", "#", "announcement", "mb_beep.wav"},
      {"announcement3", "#", "announcement3", ""},
      {"thanks", "1", "thanks", ""},
      {"menu", "F", "fax", "bi_ced.wav"},
      {"menu", "1", "read_messages", ""},
      {"menu", "2", "pin_greet", ""},
      {"menu", "3", "name_prerec", ""},
      {"menu", "4", "greet_prerec", ""},
      {"menu", "5", "rec1", ""},
      {"menu", "9", "greet_list", ""},
      {"menu", "*", "starcode", ""},
      {"menu", "7", "menu", ""},
      {"read_messages", "*", "menu", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.key);
    start(r.state);
    std::vector<std::string> const sent = press(r.key);
    EXPECT_EQ(state(), r.next);
    if (*r.plays) {
      EXPECT_NE(played(sent).find(r.plays), std::string::npos) << played(sent);
    } else if (std::string(r.state) == std::string(r.next)) {
      EXPECT_EQ(played(sent), "");
    }
  }
  // The beep of "#" plays once and alerts; its end leads to recording.
  start("announcement");
  std::string const beep = requests_of(press("#"), "SetDialogState").at(0);
  EXPECT_EQ(element(beep, "PlayLoop"), "false");
  EXPECT_EQ(element(beep, "PlayAlert"), "true");
  EXPECT_EQ(element(beep, "StateCode"), "200");
  start("menu");
  press("*");
  EXPECT_EQ(digits(), "*");
}

TEST_F(mailbox_keys_test, greeting_choice) {
  ext(owner, "personal_greetings", "1 3");
  std::string const three = s(personal_greeting_file(owner, "3"));
  struct row {
    char const* key;
    char const* next;
    std::string personal;
    char const* name_use;
  };
  row const rows[] = {{"0", "menu", "", "true"},        {"1", "menu", s(personal_greeting_file(owner, "1")), "-"},
                      {"2", "greet_list", "keep", "-"}, {"3", "menu", three, "-"},
                      {"9", "menu", "", "false"},       {"*", "menu", "keep", "-"},
                      {"7", "greet_list", "keep", "-"}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.key);
    ext(owner, "personal", "keep");
    ext(owner, "name_use", "-");
    start("greet_list");
    press(r.key);
    EXPECT_EQ(state(), r.next);
    EXPECT_EQ(setting(owner, "personal"), r.personal);
    EXPECT_EQ(setting(owner, "name_use"), r.name_use);
  }
}

TEST_F(mailbox_keys_test, pin_change_with_six_digits) {
  ext(owner, "mb_pin", "1234");
  dom("mb_pinsize", "6");
  start("menu");
  press("2");
  EXPECT_EQ(state(), "pin_greet");
  press("12345");
  EXPECT_EQ(state(), "pin_enter");
  press("6");
  EXPECT_EQ(state(), "pin_verify");
  press("1");
  EXPECT_EQ(state(), "menu");
  EXPECT_EQ(setting(owner, "mb_pin"), "123456");
  // "*" while verifying stores nothing; the default size is 4.
  dom("mb_pinsize", "");
  start("pin_greet");
  press("9876");
  EXPECT_EQ(state(), "pin_verify");
  press("*");
  EXPECT_EQ(state(), "menu");
  EXPECT_EQ(setting(owner, "mb_pin"), "123456");
}

TEST_F(mailbox_keys_test, message_to_send_moves_to_a_mailbox) {
  start("rec1");
  {
    mailbox m(call, 0);
    mailbox_set_state(m, "rec2");
  }
  int const draft = tables::cobjs.get(call, "i4").to_int();
  ASSERT_EQ(s(tables::messages.get(draft, "type")), "msg");
  press("#");
  EXPECT_EQ(state(), "move_mb2");
  EXPECT_EQ(column("i1"), s(decimal(draft)) + ":1");
  // "1" then the caller's number and "#": the draft becomes his message.
  press("1");
  EXPECT_EQ(state(), "mm1");
  std::vector<std::string> const sent = press("100#");
  table& m = tables::messages;
  EXPECT_EQ(s(m.get(draft, "type")), "vmail");
  EXPECT_EQ(s(m.get(draft, "user")), s(decimal(caller)));
  EXPECT_EQ(s(m.get(draft, "new")), "true");
  EXPECT_EQ(column("i1"), "");
  EXPECT_EQ(digits(), "");
  EXPECT_NE(played(sent).find("mb_moving.wav"), std::string::npos);
  // Both mailboxes are counted again.
  EXPECT_EQ(setting(caller, "vm_indicator"), "1/0 (0/0)");
  EXPECT_EQ(setting(owner, "vm_indicator"), "0/0 (0/0)");
  // An unknown mailbox goes to mm2.
  start("mm1");
  press("555#");
  EXPECT_EQ(state(), "mm2");
}

TEST_F(mailbox_keys_test, copy_to_two_mailboxes_in_a_row) {
  int const third = testing_rows::make_account(domain, "102");
  int const row = message(owner, "vmail", "true");
  reading(row, "cc1");
  std::vector<std::string> sent = press("100#");
  EXPECT_NE(played(sent).find("mb_copied.wav"), std::string::npos);
  sent = press("102#");
  EXPECT_NE(played(sent).find("mb_copied.wav"), std::string::npos);
  EXPECT_EQ(count_rows(caller, "vmail"), 1);
  EXPECT_EQ(count_rows(third, "vmail"), 1);
  EXPECT_EQ(column("i1"), s(decimal(row)) + ":1");  // the message stays in the list
  // No such mailbox, or a queue without agents; then "#" alone ends the
  // copying.
  testing_rows::make_account(domain, "400", "acds");
  for (char const* keys : {"555#", "400#"}) {
    sent = press(keys);
    EXPECT_NE(played(sent).find("aa_not_existing.wav"), std::string::npos) << keys;
  }
  press("#");
  EXPECT_EQ(state(), "menu");
}

TEST_F(mailbox_keys_test, move_confirmation) {
  struct row {
    char const* key;
    char const* next;
    int owner_rows;
    int caller_rows;
  };
  row const rows[] = {{"1", "move_confirm", 0, 1}, {"2", "move_rec1", 1, 0},
                      {"3", "move_mailbox", 1, 1}, {"*", "next_message", 1, 0}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.key);
    tables::messages.clear();
    int const msg = message(owner, "vmail", "false");
    reading(msg, "move_confirm");
    tables::cobjs.set(call, "i2", "100", true);
    press(r.key);
    if (std::string(r.next) != "next_message") {
      EXPECT_EQ(state(), r.next);
    }
    EXPECT_EQ(count_rows(owner, "vmail"), r.owner_rows);
    EXPECT_EQ(count_rows(caller, "vmail"), r.caller_rows);
    if (std::string(r.key) == "1") {
      EXPECT_EQ(s(tables::messages.get(msg, "new")), "true");
    }
  }
  // Typing an account's digits confirms at once, without "#".
  int const msg = message(owner, "vmail", "false");
  reading(msg, "move_mailbox");
  press("10");
  EXPECT_EQ(state(), "move_mailbox");
  press("0");
  EXPECT_EQ(state(), "move_confirm");
  EXPECT_EQ(digits(), "100");
}

TEST_F(mailbox_keys_test, delete_call_back_and_save) {
  int const third = testing_rows::make_account(domain, "102");
  table& m = tables::messages;
  // "7": the access copy (same Call-ID) goes, the group copy stays.
  int const msg = message(owner, "vmail", "true");
  int const access = copy_message_record(caller, msg, true);
  int const group = copy_message_record(third, msg, false);
  reading(msg);
  press("7");
  EXPECT_EQ(state(), "message_deleted");
  EXPECT_FALSE(m.has_row(msg));
  EXPECT_FALSE(m.has_row(access));
  EXPECT_TRUE(m.has_row(group));
  EXPECT_EQ(setting(caller, "vm_indicator"), "0/0 (0/0)");

  // "8": a caller's number calls back; an anonymous caller does nothing.
  int const from_caller = message(owner, "vmail", "true");
  reading(from_caller);
  press("8");
  EXPECT_EQ(state(), "call_back");
  EXPECT_EQ(digits(), "100");
  EXPECT_EQ(s(m.get(from_caller, "new")), "false");
  int const anonymous = message(owner, "vmail", "true");
  m.set(anonymous, "from", "\"Anonymous\" <sip:anonymous@anonymous.invalid>", true);
  reading(anonymous);
  press("8");
  EXPECT_EQ(state(), "read_short");
  EXPECT_EQ(s(m.get(anonymous, "new")), "true");

  // "7" and "9" on rows without a Call-ID touch no other row.
  int const bare = message(owner, "vmail", "true");
  int const other = message(caller, "vmail", "true");
  int const other2 = message(third, "vmail", "true");
  for (int r : {bare, other, other2}) m.set(r, "callid", "", true);
  reading(bare);
  press("9");
  EXPECT_EQ(s(m.get(bare, "new")), "false");
  EXPECT_EQ(s(m.get(other, "new")), "true");
  EXPECT_EQ(s(m.get(other2, "new")), "true");
  reading(bare);
  press("7");
  EXPECT_FALSE(m.has_row(bare));
  EXPECT_TRUE(m.has_row(other));
  EXPECT_TRUE(m.has_row(other2));
}

}  // namespace
}  // namespace vantrel::testing_mailbox
