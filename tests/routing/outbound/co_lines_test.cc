// CO lines of trunks: choosing a line, seizures and their expiry, the busy
// notice, and keeping the lines in step with the trunk's list.
#include "routing/outbound/co_lines.h"

#include "foundation/timestamp.h"
#include "routing/outbound/install.h"
#include "server/hooks.h"
#include "tests/routing/outbound/outbound_fixture.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

class co_lines : public outbound_test {
 protected:
  void SetUp() override {
    outbound_test::SetUp();
    d = make_domain("pbx.example");
    caller = make_account(d, "201");
    trunk = make_trunk(d, "carrier1");
  }
  static str seconds_ago(int seconds) {
    return rtimestamp(rtimestamp::now().ns() - sec_to_ns(seconds)).to_hex();
  }
  static void seize(int line, int account, str const& stamp) {
    tables::colines.set(line, "user", decimal(account));
    tables::colines.set(line, "ts", stamp);
  }
  int allocate(int excluded_type_inbound, int account = 0, str const& request_uri = str(),
               str const& to = str()) {
    int line = -1;
    int const ok =
        allocate_co_line(trunk, excluded_type_inbound ? "o" : "i", account, request_uri, to, line);
    return ok ? line : -1;
  }
  int d = 0, caller = 0, trunk = 0;
};

TEST_F(co_lines, choosing_a_line) {
  EXPECT_EQ(allocate(0, caller), 0);  // no lines: any number of calls, no line
  int const l1 = make_co_line(trunk, "line1", "i");
  int const l2 = make_co_line(trunk, "line2");
  int const l3 = make_co_line(trunk, "line3", "o");
  EXPECT_EQ(allocate(0, caller), l2);  // outbound skips the inbound-only line
  EXPECT_EQ(allocate(1), l1);          // inbound skips the outbound-only line

  // An inbound selector on the third line (Request-URI, or To with "to").
  tables::colines.set(l3, "type", "");
  tables::colines.set(l3, "in", "line");
  tables::colines.set(l3, "iv", "3");
  EXPECT_EQ(allocate(1, 0, "sip:+4930123@pbx.example;LINE=3"), l3);
  EXPECT_EQ(allocate(1, 0, "sip:+4930123@pbx.example;line=03"), l1);
  EXPECT_EQ(allocate(1, 0, "sip:+4930123@pbx.example", "<sip:x@pbx.example;line=3>"), l1);
  tables::colines.set(l3, "ih", "to");
  EXPECT_EQ(allocate(1, 0, "sip:+4930123@pbx.example;line=3", "<sip:x@pbx.example;line=3>"), l3);

  // A line holding a leg is not free ("0" is no leg).
  tables::colines.set(l2, "leg", "12");
  tables::colines.set(l3, "in", "");
  EXPECT_EQ(allocate(0, caller), l3);
  tables::colines.set(l2, "leg", "0");
  EXPECT_EQ(allocate(0, caller), l2);
}

TEST_F(co_lines, seizures) {
  ctrl_write_setting(setting::seize_timeout, "60");
  int const l1 = make_co_line(trunk, "line1");
  make_co_line(trunk, "line2");
  int const l3 = make_co_line(trunk, "line3");
  int const other_trunk = make_trunk(d, "carrier2");
  int const elsewhere = make_co_line(other_trunk, "line9");

  // The caller's own seizure 30 s ago is used, though lower lines are free.
  seize(l3, caller, seconds_ago(30));
  EXPECT_EQ(allocate(0, caller), l3);
  // 61 s ago: released (watchers told), and the lowest free line is taken.
  seize(l3, caller, seconds_ago(61));
  EXPECT_EQ(allocate(0, caller), l1);
  EXPECT_EQ(s(tables::colines.get(l3, "user")), "");
  EXPECT_EQ(s(tables::colines.get(l3, "ts")), "");
  EXPECT_EQ(outbound_standin_record.watcher_notices, std::vector<int>{co_line_account(l3)});
  // A seizure of another trunk's line is used for a call on this trunk.
  seize(elsewhere, caller, seconds_ago(5));
  EXPECT_EQ(allocate(0, caller), elsewhere);
  // Another account's fresh seizure keeps the line from others.
  int const other = make_account(d, "202");
  seize(l1, other, seconds_ago(5));
  tables::colines.set(elsewhere, "user", "");
  EXPECT_NE(allocate(0, caller), l1);

  // Expiry: exactly the timeout has not expired; a malformed or missing
  // stamp counts as time 0; a stamp in the future (a stamp from before a
  // restart of the host) counts as expired.
  struct row {
    str stamp;
    int expired;
  };
  row const cases[] = {
      {seconds_ago(59), 0}, {seconds_ago(60), 0},       {seconds_ago(61), 1},    {str(), 1},
      {str("zz"), 1},       {str("00000000000000"), 1}, {seconds_ago(-3600), 1},
  };
  for (auto const& c : cases) {
    seize(l1, other, c.stamp);
    EXPECT_EQ(coline_expired(l1), c.expired) << c.stamp.c_str();
    EXPECT_EQ(tables::colines.get(l1, "user").empty(), c.expired != 0);
  }
  // The keep-alive job releases exactly the expired seizures.
  seize(l1, other, seconds_ago(120));
  seize(l3, caller, seconds_ago(10));
  seize(elsewhere, other, seconds_ago(-600));
  expire_co_lines();
  EXPECT_EQ(s(tables::colines.get(l1, "user")), "");
  EXPECT_EQ(s(tables::colines.get(l3, "user")), decimal(caller).c_str());
  EXPECT_EQ(s(tables::colines.get(elsewhere, "user")), "");
  // The same job on the keep-alive tick of the server core.
  install_routing_outbound_hooks();
  ASSERT_TRUE(hook_present(routing_hook, &routing_hooks::check_free_colines));
  seize(l1, other, seconds_ago(120));
  call_hook(routing_hook, &routing_hooks::check_free_colines);
  EXPECT_EQ(s(tables::colines.get(l1, "user")), "");
}

TEST_F(co_lines, all_lines_busy) {
  make_co_line(trunk, "a");
  int const b = make_co_line(trunk, "b", "i");
  int const c = make_co_line(trunk, "c");
  for (int line = tables::colines.first_id(); line != 0; line = tables::colines.next_id(line)) {
    tables::colines.set(line, "leg", "5");
  }
  tables::colines.set(b, "leg", "");  // free, but inbound only
  EXPECT_EQ(allocate(0, caller), -1);
  EXPECT_TRUE(notices().empty());  // send_email is not "true"
  tables::trunks.set(trunk, "send_email", "true");
  EXPECT_EQ(allocate(0, caller), -1);
  EXPECT_EQ(allocate(0, caller), -1);
  ASSERT_EQ(notices().size(), 2u);  // one per failed allocation
  EXPECT_EQ(notices()[0].domain, d);
  EXPECT_EQ(notices()[0].event, 39);
  EXPECT_EQ(notices()[0].subject, "CO-line allocation failed on trunk carrier1");
  EXPECT_EQ(notices()[0].body,
            "All lines a b:i c are busy. This is a notification email. Do not reply.\r\n");
  tables::colines.set(c, "leg", "");
  EXPECT_EQ(allocate(0, caller), c);
}

TEST_F(co_lines, list_and_management) {
  int const a = make_co_line(trunk, "a", "i");
  int const c = make_co_line(trunk, "c");
  int const a_account = co_line_account(a);
  int const c_account = co_line_account(c);
  tables::users.set(c_account, "dialog_subscribe", "2*");
  str list, permission;
  co_line_list(trunk, list, permission);
  EXPECT_EQ(s(list), "a:i c");
  EXPECT_EQ(s(permission), "2*");

  std::string const deleting =
      "Deleting coline c (user = " + std::to_string(c_account) + ") from the system";
  testing_config::start_log_capture();
  manage_co_lines(trunk, "a b:o", "20*", nullptr);
  EXPECT_EQ(co_line_account(a), a_account);  // a keeps its account and takes type ""
  EXPECT_EQ(s(tables::colines.get(a, "type")), "");
  EXPECT_FALSE(tables::users.has_row(c_account));
  EXPECT_FALSE(tables::colines.has_row(c));
  co_line_list(trunk, list, permission);
  EXPECT_EQ(s(list), "a b:o");
  EXPECT_EQ(s(permission), "20*");
  for (char const* m : {"coline a already existis", "Erasing coline a from the list",
                        deleting.c_str(), "coline b is being created, size = 1"}) {
    EXPECT_TRUE(testing_config::logged(m)) << m;
  }
  // The same list again changes nothing but logs at trunk level 7.
  EXPECT_TRUE(logged_as("coline b already existis", log_trunk, 7,
                        [&] { manage_co_lines(trunk, "a b:o", "20*", nullptr); }));

  // A name that cannot be created stops the creation of the rest.
  make_account(d, "x");
  EXPECT_TRUE(logged_as("Could not create CO line x", log_trunk, 4,
                        [&] { manage_co_lines(trunk, "a b:o x y", "20*", nullptr); }));
  co_line_list(trunk, list, permission);
  EXPECT_EQ(s(list), "a b:o");

  // An empty list deletes every line.
  manage_co_lines(trunk, "", "", nullptr);
  co_line_list(trunk, list, permission);
  EXPECT_EQ(s(list), "");
  EXPECT_EQ(tables::colines.count("trunk", decimal(trunk)), 0);
}

}  // namespace
}  // namespace vantrel
