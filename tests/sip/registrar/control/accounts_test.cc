// Account lookups and addresses over small fixture tables.
#include "sip/registrar/control/accounts.h"

#include "tests/sip/registrar/control/registrar_fixture.h"

namespace vantrel {
namespace {

using testing_registrar::decimal;
using testing_registrar::s;

class accounts : public testing_registrar::registrar_test {};

TEST_F(accounts, domain_repair_reaches_the_disk) {
  make_domain("a.example");
  int const seven = make_domain("seven.example");
  int const account = make_account(seven, "100");
  tables::users.set(account, "domain", "", true);  // lost, the alias still knows
  EXPECT_EQ(get_user_domain(account), seven);
  // The row file itself holds the repair: read the table back from disk.
  read_table(tables::users, "users", 0, 0);
  EXPECT_EQ(s(tables::users.get(account, "domain")), s(decimal(seven)));
  EXPECT_EQ(get_user_domain(0), 0);
  EXPECT_EQ(get_user_domain(4711), 0);
  EXPECT_FALSE(tables::users.has_row(4711));  // no row made for a missing account
}

TEST_F(accounts, names_addresses_and_uris) {
  int const d = make_domain("pbx.example");
  int const other = make_domain("other.example");
  int const account = make_account(d, "100");
  // A second alias in another domain: the URI of an alias uses its own domain.
  int const alias = tables::user_alias.create_row(false);
  tables::user_alias.set(alias, "user", decimal(account));
  tables::user_alias.set(alias, "domain", decimal(other));
  tables::user_alias.set(alias, "name", "alice");
  EXPECT_EQ(s(get_user_name(account)), "100");
  EXPECT_EQ(s(get_user_name(999)), "");
  EXPECT_EQ(s(get_user_address(account)), "100@pbx.example");
  EXPECT_EQ(s(get_user_address(999)), "@");
  EXPECT_EQ(s(get_user_uri(account, 0)), "sip:100@pbx.example");
  EXPECT_EQ(s(get_user_uri(account, alias)), "sip:alice@other.example");
  EXPECT_EQ(s(get_domain_name(other)), "other.example");
}

TEST_F(accounts, from_header_and_canon) {
  int const d = make_domain("pbx.example");
  int const ann = make_account(d, "100");
  set_ext(ann, "first_name", "Ann");
  set_ext(ann, "display_name", "Lee");
  int const bare = make_account(d, "101");
  int const hunt = make_account(d, "800", "hunts");
  tables::hunts.set(tables::users.get(hunt, "id").to_int(), "display", "Sales");
  EXPECT_EQ(s(get_user_from_header(ann, "")), "\"Ann Lee\" <sip:100@pbx.example>");
  EXPECT_EQ(s(get_user_from_header(ann, "<sip:x@y>;tag=1")), "\"Ann Lee\" <sip:100@pbx.example>");
  EXPECT_EQ(s(get_user_from_header(bare, "")), "<sip:101@pbx.example>");
  EXPECT_EQ(s(get_user_from_header(hunt, "")), "<sip:800@pbx.example>");  // no display for others
  tables::domains.set(d, "canon", "false");
  str const given = "\"Someone\"  <sip:555@carrier>;tag=9";
  EXPECT_EQ(s(get_user_from_header(ann, given)), s(given));
  EXPECT_EQ(s(get_user_from_header(ann, "")), "\"Ann Lee\" <sip:100@pbx.example>");
}

TEST_F(accounts, display_formats) {
  int const d = make_domain("pbx.example");
  int const account = make_account(d, "100");
  struct {
    char const* format;
    char const* first;
    char const* last;
    char const* shown;
  } const cases[] = {
      {"", "Ann", "Lee", "Ann Lee"},
      {"l_space_f", "Ann", "Lee", "Lee Ann"},
      {"f_comma_l", "Ann", "Lee", "Ann, Lee"},
      {"l_comma_f", "Ann", "Lee", "Lee, Ann"},
      {"something", "Ann", "Lee", "Ann Lee"},
      {"f_comma_l", "", "Smith", "Smith"},
      {"l_comma_f", "Ann", "", "Ann"},
      {"l_space_f", "", "", "100"},  // no names: the account name
  };
  for (auto const& c : cases) {
    tables::domains.set(d, "display_format", c.format);
    set_ext(account, "first_name", c.first);
    set_ext(account, "display_name", c.last);
    EXPECT_EQ(s(get_display_name(account)), c.shown) << c.format << "/" << c.first << "/" << c.last;
  }
}

TEST_F(accounts, display_names_of_other_types) {
  int const d = make_domain("pbx.example");
  int const conference = make_account(d, "700", "conferences");
  tables::conferences.set(tables::users.get(conference, "id").to_int(), "name", "Board room");
  int const acd = make_account(d, "710", "acds");
  tables::acds.set(tables::users.get(acd, "id").to_int(), "display", "Support");
  int const trunk = tables::trunks.create_row(false);
  tables::trunks.set(trunk, "name", "Carrier One");
  int const line = make_account(d, "720", "colines");
  tables::colines.set(tables::users.get(line, "id").to_int(), "trunk", decimal(trunk));
  int const odd = make_account(d, "730", "callingcards");
  EXPECT_EQ(s(get_display_name(conference)), "Board room");
  EXPECT_EQ(s(get_display_name(acd)), "Support");
  EXPECT_EQ(s(get_display_name(line)), "Carrier One");
  EXPECT_EQ(s(get_display_name(odd)), "");
  EXPECT_EQ(s(get_display_name(0)), "");
}

TEST_F(accounts, alias_display_order) {
  int const d = make_domain("pbx.example");
  // The account's primary alias is made last, so it has the highest row id.
  int const account = make_account(d, "100");
  int const primary = tables::users.get(account, "alias").to_int();
  tables::user_alias.delete_row(primary);
  auto add_alias = [&](char const* name, char const* display) {
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(account));
    tables::user_alias.set(alias, "domain", decimal(d));
    tables::user_alias.set(alias, "name", name);
    tables::user_alias.set(alias, "display", display);
    return alias;
  };
  add_alias("alice", "Alice");
  add_alias("al", "");
  int const main = add_alias("100", "Ann Lee");
  tables::users.set(account, "alias", decimal(main));
  EXPECT_EQ(s(get_alias_display(account, 1)), "Ann Lee");
  EXPECT_EQ(s(get_alias_display(account, 0)),
            "Ann Lee Alice ");  // the empty display keeps its blank
  EXPECT_EQ(s(get_alias_display(999, 1)), "");
}

TEST_F(accounts, cfr_lookups) {
  int const d = make_domain("pbx.example");
  int const other = make_domain("other.example");
  int const ann = make_account(d, "100");
  int const bob = make_account(d, "101");
  int const far = make_account(other, "200");
  int const attendant = make_account(d, "800", "attendants");
  set_ext(ann, "cfr", "101");
  set_ext(bob, "cfr", "+15551234567");
  set_ext(far, "cfr", "777");
  EXPECT_EQ(get_cfr_account(ann), bob);
  EXPECT_EQ(get_cfr_account(bob), bob);  // an outside number: itself
  EXPECT_EQ(get_cfr_account(attendant), attendant);
  tables::users.set(bob, "disabled", "true");
  EXPECT_EQ(get_cfr_account(ann), ann);  // a disabled target is not found
  EXPECT_EQ(find_extension_by_cfr(d, "101"), ann);
  EXPECT_EQ(find_extension_by_cfr(d, "777"), 0);  // only another domain's extension holds it
  EXPECT_EQ(find_extension_by_cfr(other, "777"), far);
  EXPECT_EQ(find_extension_by_cfr(d, "10"), 0);  // exact text only
}

}  // namespace
}  // namespace vantrel
