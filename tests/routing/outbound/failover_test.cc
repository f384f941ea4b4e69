// The failover policy of trunks and the notice sent for each failover.
#include "routing/outbound/failover.h"

#include "foundation/wrap.h"
#include "tests/routing/outbound/outbound_fixture.h"

namespace vantrel {
namespace {

using namespace testing_outbound;

class failover : public outbound_test {};

TEST_F(failover, policy_table_and_one_notice_per_failover) {
  int const d = make_domain("pbx.example");
  int const statuses[] = {404, 408, 480, 486, 500, 503};
  struct row {
    char const* policy;
    int expected[6];
  };
  row const cases[] = {
      {"always", {1, 1, 1, 1, 1, 1}},      {"only_5xx", {0, 1, 0, 0, 1, 1}},
      {"except_busy", {1, 1, 1, 0, 1, 1}}, {"", {0, 0, 0, 0, 0, 0}},
      {"Always", {0, 0, 0, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    int const trunk = make_trunk(d, "carrier1");
    tables::trunks.set(trunk, "failover", c.policy);
    for (int i = 0; i < 6; ++i) {
      notices().clear();
      EXPECT_EQ(failover_applies(trunk, statuses[i], "+4930123456"), c.expected[i])
          << c.policy << " " << statuses[i];
      ASSERT_EQ(notices().size(), static_cast<size_t>(c.expected[i]));
      if (c.expected[i]) {
        EXPECT_EQ(notices()[0].domain, d);
        EXPECT_EQ(notices()[0].event, setting::email_trunk_failover);
        EXPECT_EQ(notices()[0].subject,
                  "Trunk carrier1@pbx.example failed with status " + std::to_string(statuses[i]));
      }
    }
  }
  // A trunk row that does not exist: no failover, no notice.
  notices().clear();
  EXPECT_EQ(failover_applies(999, 503, "x"), 0);
  EXPECT_TRUE(notices().empty());
}

TEST_F(failover, notice_texts) {
  int const d = make_domain("pbx.example");
  int const trunk = make_trunk(d, "carrier1");
  str const destination = "sip:+4930123456789@a-rather-long-destination-host.pbx.example";
  send_trunk_failure_notice(trunk, 503, destination);
  ASSERT_EQ(notices().size(), 1u);
  std::string const& body = notices()[0].body;
  EXPECT_EQ(body, s(break_lines(str("The call to ") + destination +
                                    " was moved to the next trunk of the dial plan.",
                                72)));
  EXPECT_NE(body.find("\r\n"), std::string::npos);
  size_t from = 0;
  while (from < body.size()) {
    size_t end = body.find("\r\n", from);
    if (end == std::string::npos) end = body.size();
    EXPECT_LE(end - from, 72u);
    from = end + 2;
  }
  // A missing dictionary item leaves its place empty.
  outbound_web_hooks web;
  web.translate = [](str const&, str const& item, str const&) {
    return item == "trunk_fail_subj2" ? str() : str("X");
  };
  outbound_web_hook.install(web);
  notices().clear();
  send_trunk_failure_notice(trunk, 486, "201");
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].subject, "X carrier1@pbx.example  486");
}

}  // namespace
}  // namespace vantrel
