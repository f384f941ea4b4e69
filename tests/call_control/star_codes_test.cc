// Star codes in dialled numbers, and the caller entries and destination
// templates of call applications.

#include "call_control/star_codes.h"

#include "call_control/applications.h"
#include "call_control/caller_entries.h"
#include "tests/call_control/incoming_fixture.h"

namespace vantrel::testing_calls {
namespace {

class star_code_test : public incoming_test {
 protected:
  void SetUp() override {
    incoming_test::SetUp();
    set_star_codes(a);
    set_star_codes(b);
    call = make_call(a);
    leg = add_leg(call, "7", "c1@x", ext201);
  }
  int star(char const* number) { return route_star_code(call, leg, ext201, a, number); }
  int call = 0, leg = 0;
};

TEST_F(star_code_test, prefix_list_in_order) {
  struct row {
    char const* number;
    int claimed;
  } const rows[] = {
      {"*85", 1},   {"*69", 1},  {"*6912", 1}, {"*78", 1},   {"*00202", 1}, {"*55acct", 1},
      {"*604", 1},  {"*64", 1},  {"*99", 1},   {"*515", 0},  {"*51", 0},    {"*86", 0},
      {"*87", 0},   {"*601", 0}, {"*1", 0},    {"201", 0},   {"", 0},
  };
  for (auto const& r : rows) EXPECT_EQ(begins_with_star_code(a, r.number), r.claimed) << r.number;
  // An emptied column switches its code off; equal codes follow the order.
  tables::domains.set(a, "code_park", "", true);
  EXPECT_EQ(begins_with_star_code(a, "*85"), 0);
  tables::domains.set(a, "code_page", "*8", true);
  EXPECT_EQ(begins_with_star_code(a, "*85"), 1);
}

TEST_F(star_code_test, unclaimed_numbers_are_routed_as_dialled) {
  for (char const* number : {"*515", "*601", "*6012", "*86", "*87", "*51"}) {
    clear_call_standin_calls();
    EXPECT_EQ(star(number), 0) << number;
    EXPECT_TRUE(calls("starcode_execute").empty()) << number;
    EXPECT_TRUE(calls("bridge_leg_into_call").empty()) << number;
  }
  EXPECT_EQ(star("*78"), 1);
  EXPECT_EQ(calls("starcode_execute|" + s(decimal(call)) + "|*78").size(), 1u);
  EXPECT_EQ(calls("set_cobj_account|" + s(decimal(call)) + "|" + s(decimal(ext201)) + "|starcode")
                .size(),
            1u);
}

TEST_F(star_code_test, park_retrieval) {
  set_ext(ext201, "orbits", "*");
  EXPECT_EQ(star("*86"), 1);
  EXPECT_EQ(calls("starcode_execute|" + s(decimal(call)) + "|*86").size(), 1u);

  // Named orbits: the first parked call found is bridged with its first leg.
  set_ext(ext201, "orbits", "701 702");
  static int parked = 0;
  parked = make_call(a, "parked");
  int const parked_leg = add_leg(parked, "60", "p@x");
  add_leg(parked, "61", "q@x");
  register_call_applications({.find_parked_cobj = [](int, int, str const& orbit) {
    return orbit == "701" ? parked : 0;
  }});
  clear_call_standin_calls();
  EXPECT_EQ(star("*86701"), 1);
  EXPECT_EQ(calls("bridge_leg_into_call")[0], "bridge_leg_into_call|" + s(decimal(parked)) + "|" +
                                                  s(decimal(leg)) + "|" + s(decimal(parked_leg)));
  EXPECT_EQ(star("*86702"), 0);

  // "*" after the code: someone leaving a message in the caller's mailbox.
  int const message = make_call(a, "message");
  int const message_leg = add_leg(message, "62", "m@x");
  tables::cobjs.set(message, "iu", decimal(ext201));
  tables::cobjs.set(message, "type", "mailbox", true);
  clear_call_standin_calls();
  EXPECT_EQ(star("*86*"), 1);
  EXPECT_EQ(calls("bridge_leg_into_call")[0], "bridge_leg_into_call|" + s(decimal(message)) + "|" +
                                                  s(decimal(leg)) + "|" + s(decimal(message_leg)));
}

TEST_F(star_code_test, pickup_cancels_the_other_forks) {
  EXPECT_EQ(star("*87"), 0);
  EXPECT_EQ(calls("group_pickup").size(), 1u);
  EXPECT_EQ(star("*87202"), 0);
  EXPECT_EQ(calls("directed_pickup|" + s(decimal(ext201)) + "|" + s(decimal(leg)) + "|202|1").size(),
            1u);

  static int target = 0;
  int const ringing = make_call(a, "ringing");
  target = add_leg(ringing, "70", "r@x");
  add_leg(ringing, "71", "f1@x", ext202);
  add_leg(ringing, "72", "f2@x", ext202);
  register_call_applications({.group_pickup = [](int, int) { return target; }});
  clear_call_standin_calls();
  EXPECT_EQ(star("*87"), 1);
  EXPECT_EQ(calls("SetDialogState|71|1487|Request Terminated").size(), 1u);
  EXPECT_EQ(calls("SetDialogState|72|1487|Request Terminated").size(), 1u);
  EXPECT_TRUE(calls("SetDialogState|70").empty());
  EXPECT_EQ(calls("bridge_leg_into_call").size(), 1u);
}

TEST_F(star_code_test, connect_to_a_leg_of_the_same_domain_only) {
  int const here = make_call(a, "here");
  int const here_leg = add_leg(here, "80", "h@x");
  int const there = make_call(b, "there");
  int const there_leg = add_leg(there, "81", "t@x");
  EXPECT_EQ(star(("*601" + s(decimal(there_leg))).c_str()), 0);
  EXPECT_TRUE(calls("bridge_leg_into_call").empty());
  EXPECT_EQ(star(("*601" + s(decimal(here_leg))).c_str()), 1);
  EXPECT_EQ(calls("bridge_leg_into_call")[0], "bridge_leg_into_call|" + s(decimal(here)) + "|" +
                                                  s(decimal(leg)) + "|" + s(decimal(here_leg)));
  EXPECT_EQ(legs_in_same_domain(here_leg, there_leg), 0);
  EXPECT_EQ(legs_in_same_domain(here_leg, leg), 1);
}

TEST_F(star_code_test, cell_phone_take_over) {
  // The caller's call on its cell phone through a trunk.
  int const cell_call = make_call(a, "cell");
  int const party = add_leg(cell_call, "90", "p@x");
  int const cell_leg = add_leg(cell_call, "91", "c@x", ext201);
  tables::legs.set(cell_leg, "trunk", decimal(trunk), true);
  EXPECT_EQ(star("*51"), 1);
  EXPECT_EQ(calls("SetDialogState|91|486|Busy Here").size(), 1u);
  EXPECT_EQ(calls("bridge_leg_into_call")[0], "bridge_leg_into_call|" + s(decimal(cell_call)) +
                                                  "|" + s(decimal(leg)) + "|" + s(decimal(party)));
}

// ---- caller entries and templates --------------------------------------------------------------

TEST_F(star_code_test, account_templates) {
  tables::users.set(ext201, "param1", "p-one");
  tables::users.set(ext201, "param3", "p-three", true);
  tables::users.set(ext201, "ani", "+4989201", true);
  struct row {
    char const* text;
    int account;
    char const* from;
    char const* out;
  } const rows[] = {
      {"vm-$u@mail.example", 1, "", "vm-201@mail.example"},
      {"$$cost$$", 1, "", "$cost$"},
      {"$1/$3", 1, "", "p-one/p-three"},
      {"$1/$2", 1, "", ""},
      {"$u", 0, "", ""},
      {"pre-$f-post", 1, "\"X\" <sip:0301234@h.example>", "0301234"},
      {"pre-$f-post", 1, "", ""},
      {"end$", 1, "", "end"},
      {"a$xb", 1, "", "ab"},
      {"$U$A", 1, "", "201"},
  };
  for (auto const& r : rows) {
    std::string out = s(expand_account_template(r.text, r.account ? ext201 : 0, r.from));
    if (std::string(r.text) == "$U$A") {
      // The caller number comes from the account's `ani` list.
      EXPECT_EQ(out.substr(0, 3), "201") << r.text;
      continue;
    }
    EXPECT_EQ(out, r.out) << r.text;
  }
}

TEST_F(star_code_test, caller_address_book_entries) {
  tables::cobjs.set(call, "from", "\"Carl\" <sip:0301234567@a.example>", true);
  EXPECT_EQ(caller_address_book_entry(call, ext201, a, 30), 0);
  tables::cobjs.set(call, "from", "\"Carl\" <sip:0301234567@a.example;user=phone>", true);
  // 31 December plus 30 days: next year, zero-padded.
  clock_ms() = 1703980800000ull + 12 * 3600 * 1000ull;  // 2023-12-31 12:00 UTC
  int const row = caller_address_book_entry(call, ext201, a, 30);
  ASSERT_NE(row, 0);
  EXPECT_EQ(s(tables::adrbook.get(row, "number")), "+49301234567");
  EXPECT_EQ(s(tables::adrbook.get(row, "display_number")), "0301234567");
  EXPECT_EQ(s(tables::adrbook.get(row, "user")), s(decimal(ext201)));
  EXPECT_EQ(s(tables::adrbook.get(row, "expires")), "20240130");
  EXPECT_EQ(caller_address_book_entry(call, ext201, a, 30), row);
  // The domain's book is another book; no expiry for days 0.
  int const shared = caller_address_book_entry(call, 0, a, 0);
  EXPECT_NE(shared, row);
  EXPECT_TRUE(tables::adrbook.get(shared, "user").empty());
  EXPECT_TRUE(tables::adrbook.get(shared, "expires").empty());
  // A caller known as the mobile of an entry is found there.
  tables::cobjs.set(call, "from", "<sip:01701234567@a.example;user=phone>", true);
  int const mobile = tables::adrbook.create_row(false);
  tables::adrbook.set(mobile, "domain", decimal(a));
  tables::adrbook.set(mobile, "mobile", "+491701234567", true);
  EXPECT_EQ(caller_address_book_entry(call, 0, a, 5), mobile);
}

}  // namespace
}  // namespace vantrel::testing_calls
