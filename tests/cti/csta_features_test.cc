// CSTA feature requests over a connection and over SOAP: forwarding, do
// not disturb and message waiting against an extension's row, the devices
// a session may read or change (its own, a watched one, another tenant's,
// a hunt group), and the SOAP envelopes byte for byte.
#include "cti/csta_features.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/schema.h"
#include "cti/csta_names.h"
#include "cti/csta_soap.h"
#include "cti/soap_admin.h"
#include "tests/cti/csta_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace features_test {

using namespace testing_csta;
using testing_rows::decimal;

std::string const ed3 = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";

std::string set_forwarding(std::string const& device, std::string const& type,
                           std::string const& activate, std::string const& dn,
                           std::string const& rings = "") {
  return "<device>" + device + "</device><forwardingType>" + type +
         "</forwardingType><activateForward>" + activate + "</activateForward><forwardDN>" + dn +
         "</forwardDN>" + (rings.empty() ? "" : "<ringCount>" + rings + "</ringCount>");
}

std::string forwarding_answer(std::string const& items) {
  return decl + "<GetForwardingResponse xmlns=\"" + ed3 + "\"><forwardingList>" + items +
         "</forwardingList></GetForwardingResponse>";
}
std::string item(std::string const& type, std::string const& dn, std::string const& rings = "") {
  return "<forwardListItem><forwardingType>" + type +
         "</forwardingType><forwardStatus>true</forwardStatus><forwardDN>" + dn + "</forwardDN>" +
         (rings.empty() ? "" : "<ringCount>" + rings + "</ringCount>") + "</forwardListItem>";
}
std::string const none = "<forwardListItem><forwardStatus>false</forwardStatus></forwardListItem>";

std::string empty_answer(std::string const& name) {
  return decl + "<" + name + " xmlns=\"" + ed4 + "\"/>";
}

std::string columns(int account) {
  std::string out;
  for (char const* c : {"cfa", "cfb", "cfn", "cfn_timeout", "dnd", "vm_indicator"}) {
    out += std::string(out.empty() ? "" : " ") + c + "=" +
           text(tables::extensions.get(tables::users.get(account, "id").to_int(), c));
  }
  return out;
}

void clear_features(int account) {
  for (char const* c : {"cfa", "cfb", "cfn", "cfn_timeout", "cfr", "dnd", "vm_indicator"}) {
    testing_rows::set_ext(account, c, "");
  }
}

TEST(cti_csta_features, forwarding_over_a_connection) {
  csta_env e;
  request r = e.login("100", "pw100");
  ASSERT_FALSE(r.session_id.empty());
  std::string const get = "<device>100@localhost</device>";
  struct row {
    char const* name;
    std::map<char const*, char const*> stored;
    std::string set;     // empty: no SetForwarding
    std::string answer;  // of SetForwarding
    std::string after;   // the columns then
    std::string listed;  // GetForwarding's items
  } const rows[] = {
      {"no answer after 3 rings reads back as 4",
       {},
       set_forwarding("100@localhost", "forwardNoAns", "true", "300", "3"),
       empty_answer("SetForwardingResponse"),
       "cfa= cfb= cfn=300 cfn_timeout=18 dnd= vm_indicator=",
       item("forwardNoAns", "300", "4")},
      {"no answer without a ring count",
       {{"cfn_timeout", "25"}},
       set_forwarding("100@localhost", "forwardNoAns", "true", "300"),
       empty_answer("SetForwardingResponse"),
       "cfa= cfb= cfn=300 cfn_timeout=0 dnd= vm_indicator=",
       item("forwardNoAns", "300", "1")},
      {"no answer switched off keeps its time",
       {{"cfn", "300"}, {"cfn_timeout", "18"}},
       set_forwarding("100@localhost", "forwardNoAns", "false", "301", "9"),
       empty_answer("SetForwardingResponse"),
       "cfa= cfb= cfn= cfn_timeout=18 dnd= vm_indicator=",
       none},
      {"TRUE in capitals switches off",
       {{"cfa", "200"}},
       set_forwarding("100@localhost", "forwardImmediate", "TRUE", "300"),
       empty_answer("SetForwardingResponse"),
       "cfa= cfb= cfn= cfn_timeout= dnd= vm_indicator=",
       none},
      {"busy, by another name of the account, prefixed parameters",
       {},
       "<csta:DEVICE>4100@localhost</csta:DEVICE><csta:forwardingtype>forwardBusy"
       "</csta:forwardingtype><ACTIVATEFORWARD>true</ACTIVATEFORWARD><forwardDN>0301 &amp; 2"
       "</forwardDN>",
       empty_answer("SetForwardingResponse"),
       "cfa= cfb=0301 & 2 cfn= cfn_timeout= dnd= vm_indicator=",
       item("forwardBusy", "0301 &amp; 2")},
      {"an unknown type writes nothing",
       {{"cfa", "200"}},
       set_forwarding("100@localhost", "forwardAll", "true", "300"),
       decl + "<CSTAErrorCode xmlns=\"" + ed4 +
           "\"><operation>invalidForwardingType</operation></CSTAErrorCode>",
       "cfa=200 cfb= cfn= cfn_timeout= dnd= vm_indicator=",
       item("forwardImmediate", "200")},
      {"all calls hide busy and no answer",
       {{"cfa", "200"}, {"cfb", "300"}, {"cfn", "400"}},
       "",
       "",
       "",
       item("forwardImmediate", "200")},
      {"a redirection wins over all calls",
       {{"cfa", "200"}, {"cfr", "4101"}},
       "",
       "",
       "",
       item("forwardImmediate", "4101")},
      {"busy and no answer",
       {{"cfb", "1"}, {"cfn", "2"}, {"cfn_timeout", "25"}},
       "",
       "",
       "",
       item("forwardBusy", "1") + item("forwardNoAns", "2", "5")},
      {"nothing set", {}, "", "", "", none},
  };
  for (auto const& row : rows) {
    clear_features(e.e100);
    for (auto const& [column, value] : row.stored) testing_rows::set_ext(e.e100, column, value);
    if (!row.set.empty()) {
      EXPECT_EQ(r(csta_set_forwarding, row.set), row.answer) << row.name;
      EXPECT_EQ(columns(e.e100), row.after) << row.name;
    }
    EXPECT_EQ(r(csta_get_forwarding, get), forwarding_answer(row.listed)) << row.name;
  }
}

TEST(cti_csta_features, do_not_disturb_and_message_waiting) {
  csta_env e;
  request r = e.login("100", "pw100");
  std::string const device = "<device>100@localhost</device>";
  auto const flag = [](char const* root, char const* element, char const* value) {
    return decl + "<" + root + " xmlns=\"" + ed3 + "\"><" + element + ">" + value + "</" + element +
           "></" + root + ">";
  };
  struct dnd_row {
    char const* sent;
    char const* stored;
    char const* read;
  } const dnd_rows[] = {{"true", "true", "true"},
                        {"maybe", "maybe", "false"},
                        {"false", "false", "false"},
                        {"TRUE", "TRUE", "false"}};
  for (auto const& row : dnd_rows) {
    EXPECT_EQ(r(csta_set_dnd, device + "<doNotDisturbOn>" + row.sent + "</doNotDisturbOn>"),
              empty_answer("SetDoNotDisturbResponse"))
        << row.sent;
    EXPECT_EQ(text(tables::extensions.get(tables::users.get(e.e100, "id").to_int(), "dnd")),
              row.stored);
    EXPECT_EQ(r(csta_get_dnd, device), flag("GetDoNotDisturbResponse", "doNotDisturbOn", row.read))
        << row.sent;
  }
  // Setting only clears; any other text leaves the lamp as voice mail set it.
  struct mwi_row {
    char const* stored;
    char const* sent;  // empty: no SetMessageWaitingIndicator
    char const* after;
    char const* read;
  } const mwi_rows[] = {
      {"", "", "", "false"},
      {"0/3 (0/0)", "", "0/3 (0/0)", "false"},
      {"2/0 (0/0)", "", "2/0 (0/0)", "true"},
      {"", "true", "", "false"},
      {"2/0 (0/0)", "true", "2/0 (0/0)", "true"},
      {"2/0 (0/0)", "False", "2/0 (0/0)", "true"},
      {"2/0 (0/0)", "false", "", "false"},
  };
  for (auto const& row : mwi_rows) {
    testing_rows::set_ext(e.e100, "vm_indicator", row.stored);
    if (*row.sent) {
      EXPECT_EQ(r(csta_set_mwi, device + "<messageWaitingOn>" + row.sent + "</messageWaitingOn>"),
                empty_answer("SetMessageWaitingIndicatorResponse"));
    }
    EXPECT_EQ(
        text(tables::extensions.get(tables::users.get(e.e100, "id").to_int(), "vm_indicator")),
        row.after)
        << row.stored << " " << row.sent;
    EXPECT_EQ(r(csta_get_mwi, device),
              flag("GetMessageWaitingIndicatorResponse", "messageWaitingOn", row.read))
        << row.stored << " " << row.sent;
  }
}

// Whose features a CTI user may read and change: its own, read those the
// device's dialog subscription list lets it watch, nothing of another
// tenant, and only extensions.
TEST(cti_csta_features, devices_a_session_may_use) {
  csta_env e;
  tables::users.set(e.e101, "dialog_subscribe", "102");
  testing_rows::set_ext(e.e200, "cfa", "77");
  request r = e.login("100", "pw100");
  struct row {
    char const* name;
    void (*handler)(csta_call&);
    std::string body;
    std::string error;  // empty: answered positively
  } const rows[] = {
      {"own forwarding", csta_set_forwarding,
       set_forwarding("100@localhost", "forwardImmediate", "true", "5"), ""},
      {"another tenant's forwarding", csta_set_forwarding,
       set_forwarding("200@b.example", "forwardImmediate", "true", "5"), "privilegeViolation"},
      {"another tenant's forwarding read", csta_get_forwarding, "<device>200@b.example</device>",
       "privilegeViolation"},
      {"read of one whose list names another", csta_get_dnd, "<device>101@localhost</device>",
       "privilegeViolation"},
      {"set of one whose list names another", csta_set_dnd,
       "<device>101@localhost</device><doNotDisturbOn>true</doNotDisturbOn>", "privilegeViolation"},
      {"read of one whose list is empty", csta_get_dnd, "<device>102@localhost</device>", ""},
      {"set of one whose list is empty", csta_set_dnd,
       "<device>102@localhost</device><doNotDisturbOn>true</doNotDisturbOn>", "privilegeViolation"},
      {"message waiting of another", csta_set_mwi,
       "<device>102@localhost</device><messageWaitingOn>false</messageWaitingOn>",
       "privilegeViolation"},
      {"a hunt group", csta_set_forwarding,
       set_forwarding("500@localhost", "forwardImmediate", "true", "5"), "invalidDeviceID"},
      {"a hunt group read", csta_get_mwi, "<device>500@localhost</device>", "invalidDeviceID"},
      {"an unknown device", csta_set_dnd,
       "<device>999@localhost</device><doNotDisturbOn>true</doNotDisturbOn>", "invalidDeviceID"},
      {"no domain over a connection", csta_get_forwarding, "<device>100</device>",
       "invalidDeviceID"},
      {"no device", csta_set_mwi, "<messageWaitingOn>false</messageWaitingOn>", "invalidDeviceID"},
  };
  for (auto const& row : rows) {
    testing_config::start_log_capture();
    std::string const answer = r(row.handler, row.body);
    EXPECT_EQ(error_of(answer), row.error) << row.name << "\n" << answer;
    if (row.error == "privilegeViolation") {
      EXPECT_TRUE(testing_config::logged("does not have permission")) << row.name;
    }
  }
  EXPECT_EQ(columns(e.e200), "cfa=77 cfb= cfn= cfn_timeout= dnd= vm_indicator=");
  EXPECT_EQ(columns(e.e101), "cfa= cfb= cfn= cfn_timeout= dnd= vm_indicator=");
  testing_config::start_log_capture();
  r(csta_set_dnd, "<device>999@localhost</device><doNotDisturbOn>true</doNotDisturbOn>");
  EXPECT_TRUE(testing_config::logged("csta_set_dnd: invalid device id 999@localhost"));
  r(csta_set_mwi, "<device>x@localhost</device>");
  EXPECT_TRUE(testing_config::logged("csta_set_mwi: invalid device id x@localhost"));
}

std::string const envelope_start =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:csta=\"http://www.ecma-international.org/standards/ecma-323/csta/ed4\">"
    "<SOAP-ENV:Body>";
std::string const envelope_end = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";

std::string fault(std::string const& error) {
  return envelope_start +
         "<SOAP-ENV:Fault><SOAP-ENV:faultcode>Client</SOAP-ENV:faultcode><SOAP-ENV:faultstring>"
         "CSTA Error</SOAP-ENV:faultstring><SOAP-ENV:detail><csta:CSTAErrorCode "
         "xmlns:csta=\"http://www.ecma-international.org/standards/ecma-323/csta/ed4\">"
         "<csta:operation>" +
         error + "</csta:operation></csta:CSTAErrorCode></SOAP-ENV:detail></SOAP-ENV:Fault>" +
         envelope_end;
}

TEST(cti_csta_soap, envelopes) {
  testing_config::temp_workdir dir;
  struct row {
    char const* name;
    str got;
    std::string body;  // between the Body tags
  } const rows[] = {
      {"MakeCall", soap_csta_make_call_response(str("c-1@h"), str("100@localhost")),
       "<csta:MakeCallResponse><csta:callingDevice><csta:callID>c-1@h</csta:callID>"
       "<csta:deviceID>100@localhost</csta:deviceID></csta:callingDevice>"
       "</csta:MakeCallResponse>"},
      {"MakeCall, an empty call id", soap_csta_make_call_response(str(), str("a<b")),
       "<csta:MakeCallResponse><csta:callingDevice><csta:callID></csta:callID>"
       "<csta:deviceID>a&lt;b</csta:deviceID></csta:callingDevice></csta:MakeCallResponse>"},
      {"ClearCall", soap_csta_clear_call_response(),
       "<csta:ClearCallResponse></csta:ClearCallResponse>"},
      {"DirectedPickup", soap_csta_directed_pickup_response(),
       "<csta:DirectedPickupCallResponse></csta:DirectedPickupCallResponse>"},
      {"TransferCall", soap_csta_transfer_call_response(str("x&y@h")),
       "<csta:TransferCallResponse><csta:transferredCall>x&amp;y@h</csta:transferredCall>"
       "</csta:TransferCallResponse>"},
      {"SetForwarding", soap_csta_empty_response("SetForwardingResponse"),
       "<csta:SetForwardingResponse></csta:SetForwardingResponse>"},
      {"SetDoNotDisturb", soap_csta_empty_response("SetDoNotDisturbResponse"),
       "<csta:SetDoNotDisturbResponse></csta:SetDoNotDisturbResponse>"},
      {"GetDoNotDisturb", soap_csta_dnd_response(true),
       "<csta:GetDoNotDisturbResponse><csta:doNotDisturbOn>true</csta:doNotDisturbOn>"
       "</csta:GetDoNotDisturbResponse>"},
      {"GetForwarding, none", soap_csta_forwarding_response({}),
       "<csta:GetForwardingResponse><csta:forwardingList><csta:forwardListItem>"
       "<csta:forwardStatus>false</csta:forwardStatus></csta:forwardListItem>"
       "</csta:forwardingList></csta:GetForwardingResponse>"},
      {"GetForwarding, two",
       soap_csta_forwarding_response(
           {{str("forwardBusy"), str("1"), 0}, {str("forwardNoAns"), str("2"), 4}}),
       "<csta:GetForwardingResponse><csta:forwardingList><csta:forwardListItem>"
       "<csta:forwardingType>forwardBusy</csta:forwardingType><csta:forwardStatus>true"
       "</csta:forwardStatus><csta:forwardDN>1</csta:forwardDN></csta:forwardListItem>"
       "<csta:forwardListItem><csta:forwardingType>forwardNoAns</csta:forwardingType>"
       "<csta:forwardStatus>true</csta:forwardStatus><csta:forwardDN>2</csta:forwardDN>"
       "<csta:ringCount>4</csta:ringCount></csta:forwardListItem></csta:forwardingList>"
       "</csta:GetForwardingResponse>"},
  };
  for (auto const& r : rows) {
    std::string const want = envelope_start + r.body + envelope_end;
    EXPECT_EQ(text(r.got), want) << r.name;
    EXPECT_EQ(xmllint(want, dir.path), "") << r.name;
  }
  EXPECT_EQ(text(soap_csta_fault(str("invalidDeviceID"))), fault("invalidDeviceID"));
  EXPECT_EQ(xmllint(fault("invalidDeviceID"), dir.path), "");
  for (auto const& [given, completed] :
       std::vector<std::pair<std::string, std::string>>{{"201", "201@localhost"},
                                                        {"201@", "201@@localhost"},
                                                        {"", "@localhost"},
                                                        {"201@b.example", "201@b.example"}}) {
    EXPECT_EQ(text(soap_csta_device(str(given))), completed) << given;
  }
}

// The four SOAP twins through the dispatcher, from an administrator and
// from the user session of 100.
TEST(cti_csta_soap, features_through_the_dispatcher) {
  csta_env e;
  session admin = soap_session(0, 0);
  session user = soap_session(e.e100, e.a);
  auto const post = [](session& s, std::string const& element, std::string const& content) {
    soap_answer const got = soap_post(s, element, content);
    return got.status + " | " + got.reply;
  };
  std::string const ok = "200 Ok | " + envelope_start;
  struct row {
    char const* name;
    session* s;
    char const* element;
    std::string content;
    std::string answer;
  } const rows[] = {
      {"set forwarding of a bare name", &admin, "setforwarding",
       set_forwarding("100", "forwardImmediate", "true", "0301"),
       ok + "<csta:SetForwardingResponse></csta:SetForwardingResponse>" + envelope_end},
      {"read it back", &user, "GETFORWARDING", "<csta:device>100</csta:device>",
       ok +
           "<csta:GetForwardingResponse><csta:forwardingList><csta:forwardListItem>"
           "<csta:forwardingType>forwardImmediate</csta:forwardingType><csta:forwardStatus>"
           "true</csta:forwardStatus><csta:forwardDN>0301</csta:forwardDN>"
           "</csta:forwardListItem></csta:forwardingList></csta:GetForwardingResponse>" +
           envelope_end},
      {"an unknown type", &admin, "setforwarding", set_forwarding("100", "forwardAll", "true", "1"),
       "500 invalidForwardingType | " + fault("invalidForwardingType")},
      {"do not disturb", &user, "setDoNotDisturb",
       "<device>100@localhost</device><doNotDisturbOn>true</doNotDisturbOn>",
       ok + "<csta:SetDoNotDisturbResponse></csta:SetDoNotDisturbResponse>" + envelope_end},
      {"read it back", &user, "getdonotdisturb", "<device>100@</device>",
       ok +
           "<csta:GetDoNotDisturbResponse><csta:doNotDisturbOn>true</csta:doNotDisturbOn>"
           "</csta:GetDoNotDisturbResponse>" +
           envelope_end},
      {"an unknown device", &admin, "getdonotdisturb", "<device>999</device>",
       "500 invalidDeviceID | " + fault("invalidDeviceID")},
      {"a hunt group", &admin, "getdonotdisturb", "<device>500</device>",
       "500 invalidDeviceID | " + fault("invalidDeviceID")},
      {"another tenant's forwarding", &user, "setforwarding",
       set_forwarding("200@b.example", "forwardImmediate", "true", "0900"),
       "500 privilegeViolation | " + fault("privilegeViolation")},
      {"another's do not disturb", &user, "setdonotdisturb",
       "<device>101</device><doNotDisturbOn>true</doNotDisturbOn>",
       "500 privilegeViolation | " + fault("privilegeViolation")},
  };
  for (auto const& row : rows) {
    EXPECT_EQ(post(*row.s, row.element, row.content), row.answer) << row.name;
  }
  EXPECT_EQ(columns(e.e100), "cfa=0301 cfb= cfn= cfn_timeout= dnd=true vm_indicator=");
  EXPECT_EQ(columns(e.e200), "cfa= cfb= cfn= cfn_timeout= dnd= vm_indicator=");
  EXPECT_EQ(columns(e.e101), "cfa= cfb= cfn= cfn_timeout= dnd= vm_indicator=");
}

}  // namespace features_test
}  // namespace vantrel
