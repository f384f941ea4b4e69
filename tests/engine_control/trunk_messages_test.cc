// The trunk messages' texts: element order, escaping (the flags too) and
// the omitted empty elements; TrunkStatus read back.
#include "engine_control/trunk_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_control/queues.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_soap::s;

TEST(trunk_messages, setup_trunk_order_and_escaping) {
  clear_soap_queues();
  setup_trunk_values v;
  v.domain = 2;
  v.name = "1";
  v.trunk_name = "A&B <main>";
  v.rfc_rtp = "tr<ue";
  v.uuid = "u&u";
  v.cid_update = "";
  v.direction = "i";
  post_setup_trunk(v);
  std::string const text = s(take_request_text());
  char const* const order[] = {"Domain>2<", "Name>1<", "TrunkName>A&amp;B &lt;main&gt;<", "DisplayName",
                               "Type", "Account", "Registrar", "Username", "Password",
                               "OutboundProxy", "Expires", "Fraction", "Minimum", "Keepalive",
                               "RfcRtp>tr&lt;ue<", "AnalogTrunk", "SupportPrack", "DTMF", "UseUUID",
                               "UUID>u&amp;u<", "Direction>i<", "Domains", "DID", "AreaCode",
                               "CountryCode", "RtpBegin", "RtpEnd", "RtcpXr"};
  size_t at = 0;
  for (char const* element : order) {
    size_t const next = text.find(element, at);
    ASSERT_NE(next, std::string::npos) << element;
    at = next;
  }
  for (char const* omitted : {"Disabled", "ProxyRequire", "Address", "CidUpdate"})
    EXPECT_EQ(text.find(omitted), std::string::npos) << omitted;
  EXPECT_EQ(testing_soap::xmllint_errors({str(text.c_str())}), "");
}

TEST(trunk_messages, status_and_short_requests) {
  clear_soap_queues();
  out_trunk_status("3", "200 OK", "1800 s", "");
  std::string const event = s(take_event_text());
  EXPECT_NE(event.find("<Minor>1800 s</Minor>"), std::string::npos);
  EXPECT_EQ(event.find("Report"), std::string::npos);
  post_refresh_trunk_registration();
  EXPECT_NE(s(take_request_text()).find("RefreshTrunkRegistration></sns:RefreshTrunkRegistration>"),
            std::string::npos);
  post_delete_trunk("a<b");
  EXPECT_NE(s(take_request_text()).find("<Name>a&lt;b</Name>"), std::string::npos);

  trunk_status_input const in = read_trunk_status(str("<Trunk>3</Trunk><Message>403 F&amp;x</Message>"));
  EXPECT_EQ(in.trunk, str("3"));
  EXPECT_EQ(in.message, str("403 F&x"));
  EXPECT_TRUE(in.minor.empty() && in.report.empty());
}

}  // namespace
}  // namespace vantrel
