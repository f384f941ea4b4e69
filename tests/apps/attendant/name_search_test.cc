// Dial by name: the keypad digits of names, the match after each digit, and
// the keys of the three name states.

#include "apps/attendant/name_search.h"

#include <map>
#include <string>
#include <vector>

#include "apps/attendant/keypad.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::s;
using testing_rows::decimal;

TEST(keypad_digits_of_name, maps_every_byte) {
  struct row {
    char const* name;
    char const* digits;
  } const rows[] = {
      {"abc def ghi", "22213331444"},
      {"JKLmnoPQRS", "5556667777"},
      {"tuvwxyz", "8889999"},
      {"0123456789", "0123456789"},
      // The hyphen and each byte of a non-ASCII letter stand for the key 1.
      {"jo-ann", "561266"},
      {"j\xc3\xb6rg", "51174"},
      {"", ""},
  };
  for (row const& r : rows) EXPECT_EQ(s(keypad_digits_of_name(str(r.name))), r.digits) << r.name;
}

// An extension of the name search: account name, first and display name,
// and a `users` column set to a value ("" for none).
struct person {
  char const* account;
  char const* first;
  char const* display;
  char const* column;
  char const* value;
};

class name_search : public ringing_test {
 protected:
  void SetUp() override {
    tables::user_alias.clear();
    ringing_test::SetUp();
    tables::cobjs.set(call, "iu", decimal(aa), true);
    aa_set("hangup", "60");
  }
  void people(std::vector<person> const& list) {
    for (person const& p : list) {
      int const account = testing_rows::make_account(domain, p.account);
      testing_rows::set_ext(account, "first_name", p.first);
      testing_rows::set_ext(account, "display_name", p.display);
      if (*p.column) tables::users.set(account, p.column, p.value, true);
      ids[p.account] = account;
    }
  }
  // Account ids by name and back, for texts of several names.
  std::string ids_of(std::string const& names) {
    std::string out;
    size_t pos = 0;
    while (pos < names.size()) {
      size_t const end = std::min(names.find(' ', pos), names.size());
      if (!out.empty()) out += ' ';
      out += std::to_string(ids[names.substr(pos, end - pos)]);
      pos = end + 1;
    }
    return out;
  }
  std::string name_of(int account) {
    for (auto const& [name, id] : ids) {
      if (id == account) return name;
    }
    return account == 0 ? "" : "#" + std::to_string(account);
  }
  std::map<std::string, int> ids;
};

struct match_case {
  char const* title;
  std::vector<std::pair<char const*, char const*>> columns;  // of the attendant
  std::vector<person> people;
  char const* keys;
  char const* results;     // one letter per key, "-" = wait
  char const* target;      // account name of target_account, "" = 0
  char const* candidates;  // account names
};

TEST_F(name_search, match_after_each_digit) {
  std::vector<person> const bakers = {{"baker7", "", "Baker", "", ""},
                                      {"baker12", "", "Baker", "", ""}};
  std::vector<person> const baker_baxter = {{"baker", "", "Baker", "", ""},
                                            {"baxter", "", "Baxter", "", ""}};
  match_case const cases[] = {
      {"fewer digits than min_digits wait", {{"min_digits", "3"}},
       {{"baker", "", "Baker", "", ""}}, "225", "--c", "baker", ""},
      // Equal digit texts cannot be told apart by more digits: choose.
      {"two Bakers", {{"min_digits", "4"}}, bakers, "2253", "---s", "", "baker7 baker12"},
      {"Baker and Baxter differ", {}, baker_baxter, "22", "--", "", ""},
      {"then one is left", {}, baker_baxter, "225", "--c", "baker", ""},
      {"a single match is confirmed", {{"name_confirm", "true"}},
       {{"baker", "", "Baker", "", ""}}, "2", "s", "", "baker"},
      {"the hyphen is key 1", {},
       {{"joann", "Jo-Ann", "Smith", "", ""}, {"jon", "Jon", "Jones", "", ""}}, "561", "--c",
       "joann", ""},
      {"nothing matches", {}, baker_baxter, "9", "c", "", ""},
      {"excluded by account name", {{"excluded", "x baker y"}}, baker_baxter, "2", "c", "baxter",
       ""},
      {"hidden", {}, {{"baker", "", "Baker", "visible", "false"}, {"baxter", "", "Baxter", "", ""}},
       "2", "c", "baxter", ""},
      {"disabled", {},
       {{"baker", "", "Baker", "disabled", "true"}, {"baxter", "", "Baxter", "", ""}}, "2", "c",
       "baxter", ""},
      // With the name search first, the input table applies to the digits.
      {"input table in start mode", {{"name_trigger", "START"}, {"input_0", "0"}, {"code_0", "300"}},
       bakers, "0", "r", "", ""},
  };
  for (match_case const& c : cases) {
    SCOPED_TRACE(c.title);
    tables::attendants.clear();
    aa_row = tables::attendants.create_row(true);
    tables::users.set(aa, "id", decimal(aa_row), true);
    for (auto const& [column, value] : c.columns) aa_set(column, value);
    people(c.people);
    attendant a(call, leg);
    std::string results;
    for (char const* k = c.keys; *k != 0; ++k) {
      a.key_text = str_format("%s%c", str::arg_str(a.key_text), str::arg_char(*k));
      str const r = attendant_match_name(a, str(std::string(1, *k)));
      results += r.empty() ? "-" : s(r);
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(name_of(a.target_account), c.target);
    EXPECT_EQ(s(a.candidates), ids_of(c.candidates));
    a.cobj = 0;
    for (auto const& [name, id] : ids) tables::users.set(id, "disabled", "true", true);
    ids.clear();
  }
}

// The keys of the name states as the caller presses them.
class name_keys : public name_search {
 protected:
  void press(char const* keys) {
    for (char const* k = keys; *k != 0; ++k) {
      attendant a(call, leg);
      attendant_on_dtmf(a, str(std::string(1, *k)));
    }
  }
  std::string state() { return s(tables::cobjs.get(call, "is")); }
  int target() { return attendant_word(tables::cobjs.get(call, "i1"), 0).to_int(); }
  std::string key_text() { return s(tables::cobjs.get(call, "i4")); }
  std::string candidates() { return s(tables::cobjs.get(call, "i6")); }
};

TEST_F(name_keys, keys_by_name_state) {
  struct row {
    char const* trigger;
    char const* min_digits;
    char const* state;  // at the start
    char const* keys;
    char const* next_state;
    char const* target;  // account name, "" = 0
    char const* key_text;
    char const* candidates;
  } const rows[] = {
      // "#" lists what the digits match so far; a key picks by position.
      {"", "", "search_name", "22#", "select_name", "", "22", "baker7 baker12 baxter"},
      {"", "", "search_name", "22#3", "say_name", "baxter", "22", "baker7 baker12 baxter"},
      // The two Bakers cannot be told apart: the choice comes by itself.
      {"", "", "search_name", "2251", "say_name", "baker7", "225", "baker7 baker12"},
      {"", "", "search_name", "2259", "select_name", "", "225", "baker7 baker12"},
      // Nothing matches: the name is typed anew.
      {"", "", "search_name", "9", "name_not_existing", "", "", ""},
      // In name_not_existing every digit starts a new name.
      {"", "", "search_name", "922", "name_not_existing", "", "2", ""},
      {"", "", "name_not_existing", "2252", "name_not_existing", "", "2", ""},
      // "#" does not wait for min_digits; an empty list takes no choice.
      {"", "3", "search_name", "99#1", "select_name", "", "99", ""},
      {"", "3", "search_name", "99#10", "search_name", "", "", ""},
      // "*": back to number entry, or (with digits, or in start mode) a new
      // name.
      {"", "", "search_name", "*", "ask_extension", "", "", ""},
      {"", "", "search_name", "22*", "search_name", "", "", ""},
      {"Start", "", "search_name", "*", "search_name", "", "", ""},
      {"", "", "select_name", "*", "ask_extension", "", "", ""},
      {"start", "", "select_name", "*", "search_name", "", "", ""},
      {"", "", "search_name", "22#0", "search_name", "", "", ""},
      {"", "", "search_name", "#", "search_name", "", "", ""},
  };
  people({{"baker7", "", "Baker", "", ""},
          {"baker12", "", "Baker", "", ""},
          {"baxter", "", "Baxter", "", ""}});
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.keys + " " + r.trigger);
    aa_set("name_trigger", r.trigger);
    aa_set("min_digits", r.min_digits);
    tables::cobjs.set(call, "is", r.state);
    tables::cobjs.set(call, "i1", "0 ");
    tables::cobjs.set(call, "i4", "");
    tables::cobjs.set(call, "i6", "", true);
    press(r.keys);
    EXPECT_EQ(state(), r.next_state);
    EXPECT_EQ(name_of(target()), r.target);
    EXPECT_EQ(key_text(), r.key_text);
    EXPECT_EQ(candidates(), ids_of(r.candidates));
  }
}

TEST_F(name_keys, a_pause_lists_the_matches_as_pound_does) {
  people({{"baker", "", "Baker", "", ""}, {"baxter", "", "Baxter", "", ""}});
  tables::cobjs.set(call, "is", "search_name", true);
  requests();
  press("22");
  std::string press_timer;
  for (auto const& r : requests_of(requests(), "SetDialogTimeout")) {
    if (element(r, "Arg1") == "press" && element(r, "Expires") != "<none>") {
      press_timer = element(r, "Expires") + " " + element(r, "Arg2");
    }
  }
  EXPECT_EQ(press_timer, "3000 #");
  EXPECT_EQ(state(), "search_name");
  // The timer's "#" comes back as a key.
  press("#");
  EXPECT_EQ(state(), "select_name");
  EXPECT_EQ(candidates(), ids_of("baker baxter"));
}

TEST_F(name_keys, the_trigger_starts_the_name_search) {
  people({{"baker", "", "Baker", "", ""}});
  aa_set("name_trigger", "9");
  tables::cobjs.set(call, "is", "ask_extension", true);
  press("9");
  EXPECT_EQ(state(), "search_name");
  press("2");
  EXPECT_EQ(state(), "say_name");
  EXPECT_EQ(name_of(target()), "baker");
}

}  // namespace
}  // namespace vantrel
