// Caller numbers and caller names over small fixture tables.
#include "sip/registrar/control/caller_identity.h"

#include "apps/attendant/cell_phones.h"
#include "sip/registrar/control/neighbours.h"

#include "tests/sip/registrar/control/registrar_fixture.h"

namespace vantrel {
namespace {

using testing_registrar::decimal;
using testing_registrar::s;

class caller_identity : public testing_registrar::registrar_test {
 protected:
  int make_trunk(char const* name, char const* use_epid = "", char const* remote = "") {
    int const id = tables::trunks.create_row(false);
    tables::trunks.set(id, "name", name);
    tables::trunks.set(id, "use_epid", use_epid);
    tables::trunks.set(id, "remote_party", remote);
    return id;
  }
  int adrbook_row(char const* number, int user, int domain, char const* first, char const* name,
                  char const* cmc) {
    int const id = tables::adrbook.create_row(false);
    tables::adrbook.set(id, "number", number);
    tables::adrbook.set(id, "user", user ? decimal(user) : str());
    tables::adrbook.set(id, "domain", domain ? decimal(domain) : str());
    tables::adrbook.set(id, "first", first);
    tables::adrbook.set(id, "name", name);
    tables::adrbook.set(id, "cmc", cmc);
    return id;
  }
};

TEST_F(caller_identity, ani_lists_with_trunk_entries) {
  int const d = make_domain("pbx.example");
  int const account = make_account(d, "100");
  int const sip1 = make_trunk("SIP1");
  int const sip2 = make_trunk("sip2", "", "030/555-0199");
  int const other = make_account(d, "101");
  struct {
    char const* list;
    int trunk;
    char const* presented;
    char const* ani;
  } const cases[] = {
      // Entries are cleaned: - ( ) blanks / and '.' go.
      {"sip1:100 200", 0, "", "200"},
      {"sip1:100 200", sip1, "", "100"},  // the trunk's name compared without case
      {"sip1:100 200", sip2, "", "200"},
      {"200 300 400", sip2, "3-0-0", "300"},  // the presented number among the plain entries
      {"200 300 400", sip2, "500", "200"},
      {"sip1:1/00", sip2, "", ""},   // only other trunks' entries
      {"", sip2, "", "0305550199"},  // neither account nor domain: the trunk's list
      {"", sip1, "", ""},
  };
  for (auto const& c : cases) {
    tables::users.set(account, "ani", c.list);
    EXPECT_EQ(s(get_trunk_ani(account, c.trunk, 0, c.presented)), c.ani)
        << c.list << " trunk " << c.trunk << " presented " << c.presented;
  }
  tables::users.set(account, "ani", "sip1:100 200");
  EXPECT_EQ(s(get_user_ani(account)), "200");
  // The domain's list stands in for an account without one, in both.
  tables::domains.set(d, "ani", "sip2:9 (0)8");
  EXPECT_EQ(s(get_user_ani(other)), "08");
  EXPECT_EQ(s(get_trunk_ani(other, sip2, 0, "")), "9");
  tables::domains.set(d, "ani", "");
  EXPECT_EQ(s(get_user_ani(other)), "");  // no trunk list for the general number
  EXPECT_EQ(s(get_trunk_ani(other, sip2, 0, "")), "0305550199");
}

TEST_F(caller_identity, epid_made_once_and_logged) {
  int const d = make_domain("pbx.example");
  int const account = make_account(d, "100");
  int const epid_trunk = make_trunk("ms", "true");
  tables::users.set(account, "ani", "200");
  set_ext(account, "eani", "911-1");
  str const first = get_trunk_ani(account, epid_trunk, 1, "");
  ASSERT_EQ(first.length(), 10);
  for (int i = 0; i < 10; i++) EXPECT_TRUE(first[i] >= '0' && first[i] <= '9');
  EXPECT_EQ(s(tables::users.get(account, "epid")), s(first));
  read_table(tables::users, "users", 0, 0);  // stored at once
  EXPECT_EQ(s(tables::users.get(account, "epid")), s(first));
  std::string const line = "Generated EPID " + s(first) + " for user 100";
  auto const made = testing_config::logged_messages();
  EXPECT_EQ(std::count(made.begin(), made.end(), line), 1);
  EXPECT_EQ(s(get_trunk_ani(account, epid_trunk, 1, "")), s(first));
  auto const messages = testing_config::logged_messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1) << "logged only when made";
  // Without the identity flag the trunk's EPID rule does not apply.
  EXPECT_EQ(s(get_trunk_ani(account, epid_trunk, 0, "")), "200");
  // A fresh EPID never repeats one in use.
  for (int i = 0; i < 50; i++) EXPECT_NE(s(new_epid()), s(first));
}

TEST_F(caller_identity, eani_only_with_identity) {
  int const d = make_domain("pbx.example");
  int const account = make_account(d, "100");
  int const trunk = make_trunk("carrier");
  tables::users.set(account, "ani", "200");
  set_ext(account, "eani", "(555) 911");
  EXPECT_EQ(s(get_trunk_ani(account, trunk, 1, "")), "555911");
  EXPECT_EQ(s(get_trunk_ani(account, trunk, 0, "")), "200");
  set_ext(account, "eani", "");
  EXPECT_EQ(s(get_trunk_ani(account, trunk, 1, "")), "200");
}

TEST_F(caller_identity, caller_names) {
  int const d = make_domain("pbx.example");
  int const called = make_account(d, "100");
  int const owner = make_account(d, "105");
  set_ext(owner, "first_name", "Carl");
  set_ext(owner, "display_name", "Cell");
  // A cell phone stored by its last seven digits, found by them where the
  // domain asks for it.
  tables::domains.set(d, "seven_digits", "true", true);
  tables::cells.set(tables::cells.create_row(false), "number", "5550777");
  tables::cells.set(tables::cells.last_id(), "user", decimal(owner));
  registrar_attendant_hook.install({.find_cell_phone_owner = find_cell_phone_owner});
  adrbook_row("+15550001", called, 0, "Pat", "Personal", "p-cmc");
  adrbook_row("+15550001", 0, d, "Dom", "Wide", "d-cmc");
  adrbook_row("+15550002", 0, d, "Dora", "", "d2-cmc");
  adrbook_row("+15550003", called, 0, "", "", "empty-cmc");
  adrbook_row("+15550003", 0, d, "Not", "Reached", "x");
  adrbook_row("+15550004", called, 0, "Lee,", "Ann", "c4");
  struct {
    char const* from;
    char const* result;
    char const* cmc;
  } const cases[] = {
      {"<sip:+15550001@pbx.example>;tag=a1", "\"Pat Personal\" <sip:+15550001@pbx.example>",
       "p-cmc"},
      {"\"Old\" <sip:+15550002@PBX.Example>;tag=a2", "\"Dora\" <sip:+15550002@pbx.example>",
       "d2-cmc"},
      // An empty personal name keeps the caller's text but hands back its cmc.
      {"\"Caller\" <sip:+15550003@pbx.example>;tag=x", "\"Caller\" <sip:+15550003@pbx.example>",
       "empty-cmc"},
      // The last seven digits find the cell phone's owner.
      {"<sip:+15550777@pbx.example>", "\"Carl Cell\" <sip:+15550777@pbx.example>", "untouched"},
      {"<sip:+15559999@pbx.example>", "<sip:+15559999@pbx.example>", "untouched"},
      // Other parameters stay; a name with a comma is quoted.
      {"<sip:+15550004@pbx.example>;tag=q;x=1", "\"Lee, Ann\" <sip:+15550004@pbx.example>;x=1",
       "c4"},
  };
  int const unrelated = tables::cells.create_row(false);
  for (auto const& c : cases) {
    str cmc = "untouched";
    str const named = find_caller_name(c.from, 0, called, cmc);
    EXPECT_EQ(s(named), c.result) << c.from;
    EXPECT_EQ(s(cmc), c.cmc) << c.from;
    // A named From names itself, whether given back from the last naming
    // or looked up again after a table changed.
    for (int fresh = 0; fresh < 2; fresh++) {
      if (fresh) tables::cells.set(unrelated, "number", str(c.from));
      str again = "untouched";
      EXPECT_EQ(s(find_caller_name(named, 0, called, again)), c.result) << c.from << fresh;
      EXPECT_EQ(s(again), c.cmc) << c.from << fresh;
    }
  }
  auto const logged = testing_config::logged_messages();
  auto has = [&](std::string const& m) {
    return std::find(logged.begin(), logged.end(), m) != logged.end();
  };
  EXPECT_TRUE(has("Found +15550001 in address book of user 100@pbx.example"));
  EXPECT_FALSE(has("Found +15550003 in address book of user 100@pbx.example"))
      << "an empty name is not logged";
  EXPECT_TRUE(has("Found +15550002 in address book of domain pbx.example"));
  EXPECT_TRUE(
      has("From number +15550777 is configured as cell phone for extension "
          "105@pbx.example, display name Carl Cell"));
}

// The named From of a call is given back when it is named again, until the
// address book or an account is changed (from the web): the next naming
// then shows the change. Each step names the last step's result, as a
// call's direct dial names the From its set-up named.
TEST_F(caller_identity, a_named_caller_follows_changed_rows) {
  int const d = make_domain("pbx.example");
  int const called = make_account(d, "100");
  int const other = make_account(d, "101");
  int const entry = adrbook_row("+15550001", called, 0, "Pat", "Personal", "p-cmc");
  adrbook_row("+15550001", other, 0, "Olga", "", "o-cmc");
  str cmc;
  str named = find_caller_name("<sip:+15550001@pbx.example>;tag=1", 0, called, cmc);
  ASSERT_EQ(s(named), "\"Pat Personal\" <sip:+15550001@pbx.example>");
  struct step {
    char const* what;
    std::function<void()> change;
    int account;
    char const* expected;
    char const* cmc;
  } const steps[] = {
      {"nothing changed", [] {}, called, "\"Pat Personal\" <sip:+15550001@pbx.example>",
       "p-cmc"},
      {"the book entry renamed", [&] { tables::adrbook.set(entry, "first", "Pia", true); },
       called, "\"Pia Personal\" <sip:+15550001@pbx.example>", "p-cmc"},
      {"the cmc changed", [&] { tables::adrbook.set(entry, "cmc", "new-cmc", true); }, called,
       "\"Pia Personal\" <sip:+15550001@pbx.example>", "new-cmc"},
      {"another called account", [] {}, other, "\"Olga\" <sip:+15550001@pbx.example>", "o-cmc"},
  };
  for (step const& st : steps) {
    SCOPED_TRACE(st.what);
    st.change();
    str got = "untouched";
    named = find_caller_name(named, 0, st.account, got);
    EXPECT_EQ(s(named), st.expected);
    EXPECT_EQ(s(got), st.cmc);
  }
}

TEST_F(caller_identity, caller_names_canon_false_and_user_phone) {
  int const d = make_domain("pbx.example");
  int const called = make_account(d, "100");
  adrbook_row("+15550001", 0, d, "Dom", "Wide", "d-cmc");
  // With user=phone the fallback domain decides, whatever the host.
  str cmc = "untouched";
  EXPECT_EQ(s(find_caller_name("<sip:+15550001@10.0.0.9;user=phone>;tag=z", d, called, cmc)),
            "\"Dom Wide\" <sip:+15550001@pbx.example;user=phone>");
  EXPECT_EQ(s(cmc), "d-cmc");
  tables::domains.set(d, "canon", "false");
  cmc = "untouched";
  registrar_standin_calls.clear();
  EXPECT_EQ(s(find_caller_name("\"X\" <sip:+15550001@PBX.example>;tag=1", 0, called, cmc)),
            "\"X\" <sip:+15550001@pbx.example>");
  EXPECT_EQ(s(cmc), "untouched");
  EXPECT_TRUE(take_calls().empty()) << "no number handling once canon is false";
}

}  // namespace
}  // namespace vantrel
