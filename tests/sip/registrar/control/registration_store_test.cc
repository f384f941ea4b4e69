// The registrations rows: live rule, queries and maintenance.
#include "sip/registrar/control/registration_store.h"

#include "foundation/timestamp.h"
#include "tests/sip/registrar/control/registrar_fixture.h"

namespace vantrel {
namespace {

using testing_registrar::decimal;
using testing_registrar::s;

class registration_store : public testing_registrar::registrar_test {
 protected:
  // A row of the account; `offset_ms` from now as its date (no date when
  // `dated` is 0).
  static int add_row(int account, char const* event, int64_t offset_ms, int dated = 1,
                     char const* callid = "") {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "callid", callid);
    if (dated) {
      tables::registrations.set(row, "date", (rtimestamp::now() + offset_ms * 1000000).to_hex());
    }
    return row;
  }
  static void add_index(int user, int row, char const* event) {
    int const id = tables::regidx.create_row(false);
    tables::regidx.set(id, "user", decimal(user));
    tables::regidx.set(id, "reg", decimal(row));
    tables::regidx.set(id, "event", event);
  }
};

TEST_F(registration_store, live_rule) {
  int const d = make_domain("pbx.example");
  int const a = make_account(d, "100");
  // The boundary against one fixed time, so a slow machine cannot move it.
  rtimestamp const base = rtimestamp::now();
  auto dated_at = [&](int64_t offset_ms) {
    int const row = add_row(a, "", 0, 0);
    tables::registrations.set(row, "date", (base + offset_ms * 1000000).to_hex());
    return row;
  };
  int const live_late = dated_at(-1400);
  int const gone = dated_at(-2000);
  EXPECT_EQ(registration_alive(live_late, base), 1);
  EXPECT_TRUE(tables::registrations.has_row(live_late));
  EXPECT_EQ(registration_alive(gone, base), 0);
  EXPECT_FALSE(tables::registrations.has_row(gone));
  tables::registrations.delete_row(live_late);

  // The query: margins wide enough for any delay between setting up and asking.
  int const lapsed = add_row(a, "", -60000);
  int const undated = add_row(a, "", 0, 0);
  int const ahead = add_row(a, "", 60000);
  int const garbage = add_row(a, "", 0, 0);
  tables::registrations.set(garbage, "date", "not a time");
  int const other_event = add_row(a, "dialog", 60000);
  std::set<int> const expected{undated, ahead};
  EXPECT_EQ(get_user_registrations(a, ""), expected);
  EXPECT_FALSE(tables::registrations.has_row(lapsed));
  EXPECT_FALSE(tables::registrations.has_row(garbage));
  EXPECT_TRUE(tables::registrations.has_row(other_event));
  EXPECT_EQ(get_user_registrations(a, "dialog"), std::set<int>{other_event});
  EXPECT_EQ(get_user_registrations(a, "Dialog"), std::set<int>{});  // exact event text
}

TEST_F(registration_store, list_subscriptions_through_regidx) {
  int const d = make_domain("pbx.example");
  int const watcher = make_account(d, "105");
  int const member = make_account(d, "109");
  int const list = add_row(watcher, "presence", 60000);
  int const lapsed = add_row(watcher, "presence", -5000);
  add_index(member, list, "presence");
  add_index(member, lapsed, "presence");
  add_index(member, 4242, "presence");  // a subscription that is gone
  add_index(member, list, "dialog");
  int const own = add_row(member, "presence", 0, 0);
  EXPECT_EQ(get_user_registrations(member, "presence"), (std::set<int>{list, own}));
  // The lapsed subscription is deleted with its index rows.
  EXPECT_FALSE(tables::registrations.has_row(lapsed));
  EXPECT_EQ(tables::regidx.find("reg", decimal(lapsed)), 0);
  EXPECT_EQ(get_user_registrations(member, "dialog"), std::set<int>{list});
}

TEST_F(registration_store, check_sync_only_to_register_rows) {
  int const d = make_domain("pbx.example");
  int const a = make_account(d, "100");
  int const b = make_account(d, "101");
  int const live = add_row(a, "", 60000);
  int const expired = add_row(a, "", -60000);
  add_row(a, "message-summary", 60000);
  add_row(b, "", 60000);
  send_check_sync(a, 1);
  send_check_sync(a, 0);
  std::vector<std::string> const expected{
      "send_account_notify(" + s(decimal(a)) + "," + s(decimal(live)) +
          ",check-sync;reboot=true,,)",
      "send_account_notify(" + s(decimal(a)) + "," + s(decimal(expired)) +
          ",check-sync;reboot=true,,)",
      "send_account_notify(" + s(decimal(a)) + "," + s(decimal(live)) +
          ",check-sync;reboot=false,,)",
      "send_account_notify(" + s(decimal(a)) + "," + s(decimal(expired)) +
          ",check-sync;reboot=false,,)",
  };
  EXPECT_EQ(take_calls(), expected);
  EXPECT_TRUE(tables::registrations.has_row(expired)) << "the notice deletes nothing";
}

TEST_F(registration_store, one_set_password_per_live_row) {
  int const d = make_domain("pbx.example");
  int const a = make_account(d, "100");
  set_ext(a, "password", "n&w<pass");
  add_row(a, "", 60000, 1, "reg-1@phone");
  add_row(a, "dialog", 60000, 1, "sub-1@phone");
  int const expired = add_row(a, "", -60000, 1, "old@phone");
  add_row(make_account(d, "101"), "", 60000, 1, "other@phone");
  update_registration_passwords(a);
  auto const posted = take_posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "SetPassword");
  EXPECT_EQ(posted[0].text("ID"), "reg-1@phone");
  EXPECT_EQ(posted[0].text("Password"), "n&w<pass");
  EXPECT_EQ(posted[1].text("ID"), "sub-1@phone");
  EXPECT_FALSE(tables::registrations.has_row(expired));
}

TEST_F(registration_store, delete_user_registrations_any_event) {
  int const d = make_domain("pbx.example");
  int const a = make_account(d, "100");
  int const b = make_account(d, "101");
  int const r1 = add_row(a, "", 60000);
  int const r2 = add_row(a, "dialog", 60000);
  int const kept = add_row(b, "", 60000);
  add_index(b, r2, "dialog");
  delete_user_registrations(a);
  EXPECT_FALSE(tables::registrations.has_row(r1));
  EXPECT_FALSE(tables::registrations.has_row(r2));
  EXPECT_TRUE(tables::registrations.has_row(kept));
  EXPECT_EQ(tables::regidx.size(), 0);
}

}  // namespace
}  // namespace vantrel
