// Key profiles: which profile a phone gets, the body of the whole profile,
// the single key updates and who receives them, and the profile copies.

#include <gtest/gtest.h>

#include "apps/features/button_profiles.h"
#include "tests/apps/features/button_fixture.h"

namespace vantrel {
namespace {

using testing_features::button_test;
using testing_features::sent_messages;
using testing_rows::decimal;
using testing_rows::set_ext;
using testing_calls::s;

class button_profiles : public button_test {
 protected:
  void SetUp() override {
    button_test::SetUp();
    ext = make_account(a, "101");
  }
  int ext = 0;
};

TEST_F(button_profiles, the_whole_profile_goes_to_the_registering_phone_in_row_order) {
  key(profile, "1", "speed", "100");
  key(profile, "2", "record");
  int const r = phone(ext, profile, "reg");
  phone(ext, profile, "other phone");
  send_button_states(r);
  ASSERT_EQ(sent_messages().size(), 1u);
  auto const& m = sent_messages()[0];
  EXPECT_EQ(m.body, "k=1\r\nn=100\r\na=invite\r\nl=100\r\n\r\nk=2\r\n\r\n");
  EXPECT_EQ(m.type, "application/x-buttons");
  EXPECT_EQ(m.subject, "buttons");
  EXPECT_EQ(m.from, ext);
  EXPECT_EQ(m.to, ext);
  EXPECT_EQ(m.registration, r) << "this phone only";

  // Row order, not key order; unknown types and "none" add nothing.
  int const second = make_profile(a, "P2");
  key(second, "9", "speed", "109");
  key(second, "3", "none");
  key(second, "4", "unknown");
  key(second, "1", "private");
  tables::registrations.set(r, "buttons", decimal(second), true);
  sent_messages().clear();
  send_button_states(r);
  ASSERT_EQ(sent_messages().size(), 1u);
  EXPECT_EQ(sent_messages()[0].body, "k=9\r\nn=109\r\na=invite\r\nl=109\r\n\r\nk=1\r\n\r\n");

  // A profile whose keys give nothing sends nothing.
  int const empty = make_profile(a, "P3");
  key(empty, "1", "none");
  tables::registrations.set(r, "buttons", decimal(empty), true);
  sent_messages().clear();
  send_button_states(r);
  EXPECT_TRUE(sent_messages().empty());
}

TEST_F(button_profiles, line_ends_in_values_never_add_lines) {
  int const label = key(profile, "1", "speed", "100", 0, "Front\r\nk=9\r\nDesk");
  EXPECT_EQ(s(button_state_lines(label, ext)),
            "k=1\r\nn=100\r\na=invite\r\nl=Frontk=9Desk\r\n\r\n");
  int const number = key(profile, "2\n", "extension", "", ext, "A\rB");
  EXPECT_EQ(s(button_state_lines(number, ext)), "k=2\r\nx=ext\r\nl=AB\r\n\r\n");
}

TEST_F(button_profiles, a_personal_profile_wins_over_the_setting_and_the_name) {
  int const chosen = make_profile(a, "chosen");
  make_profile(b, "P9");
  EXPECT_EQ(find_button_profile(ext, str("P1")), profile);
  EXPECT_EQ(find_button_profile(ext, str("P9")), 0) << "another domain's";
  EXPECT_EQ(find_button_profile(ext, str("")), 0);
  set_ext(ext, "profile", decimal(chosen).c_str());
  tables::extensions.write_row(tables::users.get(ext, "id").to_int(), false);
  EXPECT_EQ(find_button_profile(ext, str("P1")), chosen);
  int const personal = make_profile(a, "mine");
  tables::button_lists.set(personal, "user", decimal(ext), true);
  EXPECT_EQ(find_button_profile(ext, str("P1")), personal);
}

// The registrar lower-cases the phone's "buttons-<name>" item, so a profile
// named with capitals was never chosen at registration.
TEST_F(button_profiles, a_name_differing_only_in_case_finds_the_profile) {
  int const upper = make_profile(a, "Desk");
  int const lower = make_profile(a, "desk");
  make_profile(b, "Front");
  struct {
    char const* name;
    int expected;
  } const cases[] = {
      {"p1", profile},  {"P1", profile}, {"desk", lower}, {"Desk", upper},
      {"DESK", upper},  {"front", 0},    {"p", 0},        {"p1 ", 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_button_profile(ext, str(c.name)), c.expected);
  }
}

TEST_F(button_profiles, state_keys_reach_every_phone_and_lamps_only_allowed_ones) {
  int const watched = make_account(a, "103");
  int const allowed = make_account(a, "104");
  int const refused = make_account(a, "105");
  tables::users.set(watched, "dialog_subscribe", "104", true);
  tables::users.set(refused, "dialog_subscribe", "nobody", true);
  phone(allowed, profile, "r104");
  phone(refused, profile, "r105");
  int const dnd = key(profile, "1", "dnd");
  int const blf = key(profile, "2", "blf", "103", watched);

  send_button_update(dnd, 0);
  std::vector<int> to;
  for (auto const& m : sent_messages()) to.push_back(m.to);
  EXPECT_EQ(to, (std::vector<int>{allowed, refused}));
  for (auto const& m : sent_messages()) EXPECT_EQ(m.registration, 0) << "all its phones";

  sent_messages().clear();
  send_button_update(blf, 0);
  ASSERT_EQ(sent_messages().size(), 1u);
  EXPECT_EQ(sent_messages()[0].to, allowed);
  EXPECT_EQ(sent_messages()[0].body, "k=2\r\nx=ext\r\nn=103\r\na=invite\r\nl=103\r\n\r\n");

  // Keys without state leave only when forced.
  int const speed = key(profile, "3", "speed", "100");
  sent_messages().clear();
  send_button_update(speed, 0);
  EXPECT_TRUE(sent_messages().empty());
  send_button_update(speed, 1);
  EXPECT_EQ(sent_messages().size(), 2u);
}

TEST_F(button_profiles, copies_and_deletion_of_profiles) {
  int const watched = make_account(a, "103");
  key(profile, "1", "blf", "103", watched, "Desk");
  int const k2 = key(profile, "2", "speed", "100");
  tables::buttons.set(k2, "line", "2", true);
  copy_button_profile(profile, str("copy"));
  int const copy = find_button_profile(ext, str("copy"));
  ASSERT_NE(copy, 0);
  EXPECT_EQ(tables::button_lists.get(copy, "domain"), decimal(a));
  std::vector<std::string> rows;
  for (int row : tables::buttons.search("profile", decimal(copy), table_max_row_id, 0, false)) {
    std::string r;
    for (char const* c : {"number", "type", "parameter", "label", "user", "line"}) {
      r += s(tables::buttons.get(row, c)) + "|";
    }
    rows.push_back(r);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1|blf|103|Desk|" + std::to_string(watched) + "||",
                                            "2|speed|100||0|2|"}));
  copy_button_profile(0, str("nothing"));
  EXPECT_EQ(find_button_profile(ext, str("nothing")), 0);

  int const other = make_account(a, "106");
  set_ext(ext, "profile", decimal(copy).c_str());
  set_ext(other, "profile", decimal(copy).c_str());
  tables::extensions.write_row(tables::users.get(ext, "id").to_int(), false);
  tables::extensions.write_row(tables::users.get(other, "id").to_int(), false);
  delete_button_profile(copy);
  EXPECT_FALSE(tables::button_lists.has_row(copy));
  EXPECT_EQ(tables::buttons.count(str("profile"), decimal(copy)), 0);
  EXPECT_EQ(tables::buttons.count(str("profile"), decimal(profile)), 2) << "the source stays";
  EXPECT_TRUE(tables::extensions.get(tables::users.get(ext, "id").to_int(), "profile").empty());
  EXPECT_TRUE(tables::extensions.get(tables::users.get(other, "id").to_int(), "profile").empty());

  create_button_profile(0, str("no domain"));
  create_button_profile(a, str("new"));
  EXPECT_NE(find_button_profile(ext, str("new")), 0);

  int const r1 = phone(ext, 0, "r1");
  int const r2 = phone(ext, 0, "r2");
  set_registration_buttons(ext, profile);
  EXPECT_EQ(tables::registrations.get(r1, "buttons"), decimal(profile));
  EXPECT_EQ(tables::registrations.get(r2, "buttons"), decimal(profile));
  set_registration_buttons(ext, 0);
  EXPECT_TRUE(tables::registrations.get(r1, "buttons").empty());
}

}  // namespace
}  // namespace vantrel
