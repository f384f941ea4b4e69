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

// Every text comes back into the same field, escaped characters included;
// the flags and the port range are decoded beside the texts.
TEST(trunk_messages, setup_trunk_read_back) {
  clear_soap_queues();
  testing_soap::recording_readers readers;
  struct field {
    str setup_trunk_values::*member;
    char const* text;
  };
  field const fields[] = {
      {&setup_trunk_values::name, "7"},           {&setup_trunk_values::trunk_name, "A&B <x>"},
      {&setup_trunk_values::display_name, "D"},   {&setup_trunk_values::type, "register"},
      {&setup_trunk_values::account, "acc"},      {&setup_trunk_values::registrar, "r.example"},
      {&setup_trunk_values::username, "u"},       {&setup_trunk_values::password, "p<w"},
      {&setup_trunk_values::outbound_proxy, "o"}, {&setup_trunk_values::expires, "60"},
      {&setup_trunk_values::fraction, "50"},      {&setup_trunk_values::minimum, "5"},
      {&setup_trunk_values::keepalive, "25"},     {&setup_trunk_values::rfc_rtp, "TRUE"},
      {&setup_trunk_values::analog, "true"},      {&setup_trunk_values::prack, "True"},
      {&setup_trunk_values::dtmf, "no"},          {&setup_trunk_values::use_uuid, "false"},
      {&setup_trunk_values::uuid, "u&u"},         {&setup_trunk_values::direction, "i"},
      {&setup_trunk_values::disabled, "True"},    {&setup_trunk_values::proxy_require, "pr"},
      {&setup_trunk_values::address, "10.0.0.9"}, {&setup_trunk_values::domains, "a b"},
      {&setup_trunk_values::dids, "+491 +492"},   {&setup_trunk_values::area_code, "30"},
      {&setup_trunk_values::country_code, "49"},  {&setup_trunk_values::cid_update, "c"},
      {&setup_trunk_values::rtp_begin, "4000"},   {&setup_trunk_values::rtp_end, "x"},
      {&setup_trunk_values::rtcp_xr, "tRue"},
  };
  setup_trunk_values v;
  v.domain = 4;
  for (field const& f : fields) v.*f.member = f.text;
  post_setup_trunk(v);
  (void)handle_soap_request(take_request_text());
  ASSERT_EQ(readers.log.size(), 1u);
  setup_trunk_input const in = read_setup_trunk(readers.log[0].content);
  EXPECT_EQ(in.text.domain, 4);
  for (field const& f : fields) EXPECT_EQ(s(in.text.*f.member), f.text);
  EXPECT_EQ(in.rfc_rtp, 1);
  EXPECT_EQ(in.analog, 1);
  EXPECT_EQ(in.prack, 0);  // the provider's support turns it off
  EXPECT_EQ(in.dtmf, 0);
  EXPECT_EQ(in.disabled, 0);  // "true" in small letters only
  EXPECT_EQ(in.rtp_begin, 4000);
  EXPECT_EQ(in.rtp_end, 0);  // present without digits
  EXPECT_EQ(in.rtcp_xr, 1);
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
