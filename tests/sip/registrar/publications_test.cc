// Publications: completion on SendPassword (Digest, then 200 with SIP-ETag
// and Expires), the request already vouched for, a wrong password, an
// unknown index, and the expiry on a fake clock.
#include "sip/registrar/publications.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "crypto/digest.h"
#include "tests/sip/transport/transaction_test_util.h"

namespace vantrel {
namespace {

using namespace testing_transactions;
using testing_config::s;

str authorization(char const* password) {
  str const ha1 = md5_hex(str("bob:pbx.example.test:") + str(password));
  str const ha2 = md5_hex(str("PUBLISH:sip:bob@pbx.example.test"));
  return str("Digest username=\"bob\",nonce=\"n1\",uri=\"sip:bob@pbx.example.test\",response=\"") +
         md5_hex(ha1 + ":n1:" + ha2) + "\"";
}

publisher& held(char const* index, char const* password, char const* expires, int vouched = 0) {
  publisher& p = publishers()[str(index)];
  p.index = index;
  p.entity_tag = "etag-1";
  p.nonces.insert(str("n1"));
  p.request = received_request("PUBLISH", index, 1);
  p.request.uri = sip_uri(str("sip:bob@pbx.example.test"));
  p.request.expires = str(expires);
  p.request.authenticated = vouched;
  if (password) p.request.add_other_header(str("Authorization"), authorization(password));
  return p;
}

TEST(publications, send_password_answers_and_expires) {
  transaction_scope scope;
  set_setting_defaults();
  publishers().clear();
  held("p1", "right", "60");
  publisher_send_password(str("p1"), str("bob"), str("right"));
  ASSERT_EQ(trecord().sent.size(), 1u);
  sip_message const ok = trecord().sent.back().sent;
  EXPECT_EQ(ok.code, 200);
  EXPECT_EQ(s(ok.get_other_header(str("SIP-ETag"), str())), "etag-1");
  EXPECT_EQ(s(ok.expires), "60");

  // Wrong password: no 200, the publication stays.
  held("p2", "wrong", "60");
  publisher_send_password(str("p2"), str("bob"), str("right"));
  EXPECT_EQ(trecord().sent.back().sent.code, 401);
  EXPECT_EQ(publisher_count(), 2);
  // Vouched for: answered without a check; no Expires keeps the timer idle.
  held("p3", nullptr, "", 1);
  publisher_send_password(str("p3"), str("bob"), str("right"));
  EXPECT_EQ(trecord().sent.back().sent.code, 200);
  EXPECT_EQ(s(trecord().sent.back().sent.expires), "0");
  // Unknown index: nothing.
  size_t const before = trecord().sent.size();
  publisher_send_password(str("none"), str("bob"), str("x"));
  EXPECT_EQ(trecord().sent.size(), before);

  int64_t const start = elapsed_ms();
  run_timers_until(start + 59000);
  EXPECT_EQ(publishers().count(str("p1")), 1u);
  run_timers_until(start + 61000);
  EXPECT_EQ(publishers().count(str("p1")), 0u);
  publishers().clear();
  EXPECT_EQ(publisher_count(), 0);
}

}  // namespace
}  // namespace vantrel
