// The caller's keys in the external-call dialog: one table of state and
// key, the end of a dialled number, the dial step with speed-dial codes,
// the callback, and the PIN typed during a call.
#include "routing/extcall/keys.h"

#include <functional>

#include "call_control/call_records.h"
#include "tests/routing/extcall/extcall_fixture.h"

namespace vantrel {
namespace {

using namespace testing_extcall_app;

class extcall_keys : public extcall_test {
 protected:
  void SetUp() override {
    extcall_test::SetUp();
    ext4 = testing_rows::make_account(domain, "4");
    testing_rows::set_ext(ext4, "mb_pin", "4444");
    testing_rows::make_account(domain, "41");
    call_set("state", "connected");
    tables::legs.set(leg, "state", "connected", true);
  }
  void key(char const* text) {
    extcall e(call, 0);
    extcall_on_dtmf(e, text);
  }
  int ext4 = 0;
};

TEST_F(extcall_keys, each_state_and_key) {
  auto pin = [this] { call_set("i2", expected_code_digest("1234")); };
  auto no_pin = [this] { call_set("i2", ""); };
  auto as_extension = [this, pin] {
    pin();
    call_set("iu", decimal(ext100));
  };
  auto callback_card = [this, pin] {
    pin();
    card_set("callback", "true");
  };
  auto cmc_mode = [this](char const* mode) {
    return [this, mode] { tables::domains.set(domain, "cmcmode", mode, true); };
  };
  auto autodial = [this](char const* mode) {
    return [this, mode] { card_set("autodial", mode); };
  };
  auto on_cell_trunk = [this] {
    tables::legs.set(leg, "trunk", decimal(t1));
    tables::legs.set(leg, "ext", decimal(ext100), true);
  };
  auto book = [this] {
    for (auto [user, code] : std::vector<std::pair<std::string, char const*>>{
             {std::to_string(ext100), "77"}, {"", "79"}}) {
      int const row = tables::adrbook.create_row(false);
      tables::adrbook.set(row, "user", user.c_str());
      tables::adrbook.set(row, "domain", decimal(domain));
      tables::adrbook.set(row, "cmc", code, true);
    }
  };
  struct row {
    char const* state;
    char const* before;
    char const* key;
    std::function<void()> setup;
    char const* after;
    char const* next;
    bool stopped;  // the first posted request stops the prompt
  } const rows[] = {
      {"notallowed", "", "5", nullptr, "5", "enter_extension", true},
      {"notallowed", "", "#", nullptr, "", "notallowed", false},
      // 4 and 41 are both extensions: 4 is taken at once.
      {"enter_extension", "", "4", nullptr, "", "enter_pin", true},
      {"enter_extension", "", "9", nullptr, "9", "enter_extension", true},
      {"enter_extension", "9", "*", nullptr, "", "enter_extension", false},
      {"enter_pin", "12", "3", pin, "123", "enter_pin", false},
      {"enter_pin", "123", "4", pin, "", "numw", false},
      {"enter_pin", "123", "5", pin, "", "wrong_pin", false},
      {"enter_pin", "1234", "5", pin, "12345", "enter_pin", false},
      {"enter_pin", "12", "#", pin, "", "wrong_pin", false},
      {"enter_pin", "12", "*", pin, "", "enter_pin", false},
      {"enter_pin", "12", "A", pin, "12", "enter_pin", false},
      {"wrong_pin", "", "1", pin, "1", "wrong_pin", true},
      {"enter_pin", "123", "4", no_pin, "1234", "enter_pin", false},
      {"enter_pin", "123", "4", callback_card, "", "cb1", false},
      {"enter_pin", "123", "4", as_extension, "", "numw", false},
      {"ap", "123", "4", pin, "1234", "wait", false},
      {"ap", "123", "5", pin, "", "wap", false},
      {"wap", "", "1", pin, "1", "ap", true},
      {"ap", "1", "#", pin, "", "wap", false},
      {"ap", "1", "*", pin, "", "ap", false},
      {"ap", "1", "A", pin, "1", "ap", false},
      {"ac", "123", "4", cmc_mode("4"), "1234", "wait", false},
      {"ac", "12", "3", cmc_mode("4"), "123", "ac", false},
      {"ac", "123", "#", cmc_mode("4"), "", "wac", false},
      {"wac", "", "5", cmc_mode("#"), "5", "ac", true},
      {"ac", "12", "#", cmc_mode("#"), "12", "wait", false},
      {"ac", "77", "#", book, "77", "wait", false},
      {"ac", "79", "#", book, "79", "wait", false},
      {"ac", "78", "#", book, "", "wac", false},
      {"ac", "1", "*", nullptr, "", "ac", false},
      {"numw", "", "5", autodial("row"), "5", "numw", true},
      {"num", "089123456", "7", autodial("nanpa"), "0891234567", "noise", false},
      {"num", "0891234", "5", autodial("nanpa"), "08912345", "num", false},
      {"num", "0891234567", "#", nullptr, "0891234567", "noise", false},
      {"num", "", "#", nullptr, "", "num", true},
      {"num", "", "*", nullptr, "*", "num", true},
      {"num", "12", "A", nullptr, "", "num", false},
      {"id_not_exist", "", "7", nullptr, "7", "enter_extension", true},
      {"id_not_exist", "3", "#", nullptr, "", "enter_extension", false},
      {"busy", "", "5", on_cell_trunk, "5", "num", false},
      {"error", "", "#", on_cell_trunk, "#", "num", false},
      {"busy", "", "5", nullptr, "", "busy", false},
      {"cb1", "", "2", nullptr, "", "cb2", false},
      {"cb1", "", "3", nullptr, "", "cb1", false},
      {"cb2", "", "5", nullptr, "5", "cb2", true},
      {"cb2", "", "#", nullptr, "", "cb2", true},
      {"cb2", "12", "*", nullptr, "", "cb2", false},
      {"connected", "12", "3", pin, "123", "connected", false},
      {"ringing1", "9", "1", pin, "91", "ringing1", false},
      {"connected", "", "5", no_pin, "5", "connected", false},
      {"wait", "", "5", nullptr, "", "wait", false},
      {"noise", "", "5", nullptr, "", "noise", false},
      {"wait_server", "", "5", nullptr, "", "wait_server", false},
      {"permission", "", "5", nullptr, "", "permission", false},
      {"empty", "", "5", nullptr, "", "empty", false},
      {"disconnected", "", "5", nullptr, "", "disconnected", false},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " [" + r.before + "] + " + r.key);
    call_set("iu", decimal(card));
    call_set("i2", "");
    card_set("callback", "");
    card_set("autodial", "");
    tables::domains.set(domain, "cmcmode", "", true);
    tables::legs.set(leg, "trunk", "");
    tables::legs.set(leg, "ext", "", true);
    tables::adrbook.clear();
    call_set("is", r.state);
    call_set("i6", r.before);
    call_set("cmc", "");
    if (r.setup) r.setup();
    requests();
    key(r.key);
    EXPECT_EQ(col("i6"), r.after);
    EXPECT_EQ(col("is"), r.next);
    auto const posted = requests();
    bool const stopped = !posted.empty() && posted[0] == "SetDialogState|d1||000|200";
    EXPECT_EQ(stopped, r.stopped) << ::testing::PrintToString(posted);
    if (std::string(r.state) == "ac" && std::string(r.next) == "wait") {
      EXPECT_EQ(col("cmc"), r.after);
    }
  }
}

TEST_F(extcall_keys, pin_of_an_extension_marks_the_callers_leg) {
  for (int account : {card, ext100}) {
    tables::legs.set(leg, "ext", "", true);
    call_set("iu", decimal(account));
    call_set("i2", expected_code_digest("1234"));
    call_set("is", "enter_pin");
    call_set("i6", "123");
    key("4");
    EXPECT_EQ(col("is"), "numw");
    EXPECT_EQ(leg_col(leg, "ext"), account == card ? "" : std::to_string(ext100));
  }
}

TEST_F(extcall_keys, extension_typed_sets_user_and_its_pin) {
  call_set("is", "enter_extension");
  key("4");
  EXPECT_EQ(col("i1"), "4");
  EXPECT_TRUE(expected_code_matches(tables::cobjs.get(call, "i2"), "4444"));
  EXPECT_TRUE(holds_digest(col("i2"), 4));
  for (char const* k : {"4", "4", "4"}) key(k);
  EXPECT_EQ(col("is"), "enter_pin");
  key("4");
  EXPECT_EQ(col("is"), "numw");
}

TEST_F(extcall_keys, number_entry_time_out_and_its_renewal) {
  card_set("autodial", "row");
  call_set("is", "num");
  key("0");
  key("8");
  auto const timeouts = requests_named(requests(), "SetDialogTimeout");
  std::vector<std::string> const expected(2, "SetDialogTimeout|d1|send-input|#|5000");
  EXPECT_EQ(timeouts, expected);
  key("#");
  EXPECT_EQ(requests_named(requests(), "ClearDialogTimeout"),
            std::vector<std::string>{"ClearDialogTimeout|d1"});
}

TEST_F(extcall_keys, unknown_key_text) {
  call_set("is", "num");
  EXPECT_TRUE(logged_at("Received unknown DTMF 12", log_app, 0, [&] { key("12"); }));
  EXPECT_EQ(col("i6"), "");
  EXPECT_TRUE(requests().empty());
}

TEST_F(extcall_keys, autodial_rows_in_order) {
  struct row {
    char const* digits;
    char const* mode;
    char result;
  } const rows[] = {
      {"011", "nanpa", 'T'},          {"01149301234", "nanpa", 'T'},
      {"15551234", "nanpa", '#'},     {"1555123", "nanpa", ' '},
      {"12125551234", "nanpa", '#'},  {"1212555123", "nanpa", ' '},
      {"2125551234", "nanpa", '#'},   {"212555123", "nanpa", ' '},
      {"911", "nanpa", '#'},          {"411", "nanpa", '#'},
      {"111", "nanpa", ' '},          {"011", "row", 'T'},
      {"5551234", "nanpa", ' '},      {"5551234", "row", 'T'},
      {"5551234", "", ' '},           {"2125551234", "NANPA", ' '},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(autodial_check(r.digits, r.mode), r.result) << r.digits << " " << r.mode;
  }
}

TEST_F(extcall_keys, dial_step_with_star_and_speed_dial_codes) {
  auto speed = [this](char const* user, char const* code, char const* number) {
    int const row = tables::adrbook.create_row(false);
    tables::adrbook.set(row, "user", user);
    tables::adrbook.set(row, "domain", decimal(domain));
    tables::adrbook.set(row, "speed", code);
    tables::adrbook.set(row, "number", number, true);
  };
  speed("", "*12", "0302222222");
  speed(std::to_string(ext100).c_str(), "*12", "0891111111");
  speed("", "*13", "0303333333");
  struct row {
    char const* account;
    char const* typed;
    char const* dialled;  // "" for error
  } const rows[] = {
      {"ext", "*0891234567", "0891234567"},
      {"ext", "*12", "0891111111"},
      {"card", "*12", "0302222222"},
      {"ext", "*13", "0303333333"},
      {"ext", "*14", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.typed);
    clear_outbound_standin_records();
    call_set("iu", std::string(r.account) == "ext" ? decimal(ext100) : decimal(card));
    call_set("is", "num");
    call_set("i6", r.typed);
    key("#");
    if (*r.dialled) {
      EXPECT_EQ(col("is"), "noise");
      EXPECT_EQ(col("i3"), r.dialled);
      ASSERT_EQ(outbound_standin_record.start_dialogs.size(), 1u);
    } else {
      EXPECT_EQ(col("is"), "error");
      EXPECT_TRUE(outbound_standin_record.start_dialogs.empty());
    }
    requests();
  }
}

TEST_F(extcall_keys, callback_schedules_a_call_and_ends_this_one) {
  struct row {
    char const* state;
    char const* before;
    char const* key;
    char const* number;
  } const rows[] = {{"cb1", "", "1", "0301234567"}, {"cb2", "0309876", "#", "0309876"}};
  for (auto const& r : rows) {
    SCOPED_TRACE(r.state);
    extcall_standin_wakeups.clear();
    tables::legs.set(leg, "state", "connected", true);
    call_set("from", "\"Ann\" <sip:0301234567@cc.example>;tag=1");
    call_set("i1", "100");
    call_set("is", r.state);
    call_set("i6", r.before);
    key(r.key);
    ASSERT_EQ(extcall_standin_wakeups.size(), 1u);
    EXPECT_EQ(extcall_standin_wakeups[0], std::to_string(ext100) + "|callback|1700000010|" +
                                              r.number + "|" + std::to_string(card));
    EXPECT_EQ(leg_col(leg, "state"), "terminated");
  }
}

TEST_F(extcall_keys, pin_during_a_call_starts_dialling_anew) {
  for (auto const& [state, next] :
       std::vector<std::pair<char const*, char const*>>{{"connected", "numw"},
                                                        {"ringing2", "num"}}) {
    SCOPED_TRACE(state);
    tables::legs.set(leg, "state", "connected");
    tables::legs.set(leg, "cc", "0.40", true);
    int const far = create_leg(0, "d2", "c2@host", "", "", call, 0, 0);
    tables::legs.set(far, "state", "connected", true);
    call_set("i2", expected_code_digest("1234"));
    call_set("is", state);
    call_set("i6", "");
    for (char const* column : {"dw", "dr", "dh"}) call_set(column, "1000");
    call_set("st", "dt");
    call_set("ss", "");
    for (char const* k : {"1", "2", "3"}) key(k);
    EXPECT_EQ(col("is"), state);
    requests();
    key("4");
    EXPECT_EQ(col("is"), next);
    EXPECT_EQ(col("i6"), "");
    EXPECT_EQ(leg_col(far, "state"), "terminated");
    EXPECT_NE(leg_col(leg, "state"), "terminated");
    EXPECT_EQ(leg_col(leg, "cc"), "");
    for (char const* column : {"dw", "dr", "dt", "dh"}) EXPECT_EQ(col(column), "") << column;
    EXPECT_EQ(col("st"), "dw");
    auto const posted = requests();
    EXPECT_EQ(requests_named(posted, "ClearDialogTimeout"),
              std::vector<std::string>{"ClearDialogTimeout|d1"});
  }
  // Another key first: the comparison fails for the rest of the state.
  call_set("is", "connected");
  call_set("i6", "");
  for (char const* k : {"9", "1", "2", "3", "4"}) key(k);
  EXPECT_EQ(col("is"), "connected");
  EXPECT_EQ(col("i6"), "91234");
}

}  // namespace
}  // namespace vantrel
