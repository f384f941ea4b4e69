// Password and security notices: the address block from the counter to the
// accesslist row, administrator notices, rejected certificates.
#include "engine_control/security.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/install.h"
#include "engine_control/queues.h"
#include "foundation/address.h"
#include "foundation/file.h"
#include "net/address_list.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

struct notice {
  int domain;
  int event;
  std::string subject, body, attachment;
};
std::vector<notice> notices;

void record_notice(int domain, int event, str const& subject, str const& body,
                   str const& attachment) {
  notices.push_back({domain, event, s(subject), s(body), s(attachment)});
}

// A fresh working folder with the tables, the control lock, a notice
// recorder and an empty address list.
struct control_scope {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  control_scope() {
    set_setting_defaults();
    declare_tables();
    notices.clear();
    notice_hook.install({record_notice});
    install_engine_control_hooks();
    bw_clear();
    clear_soap_queues();
    testing_config::start_log_capture();
  }
  ~control_scope() {
    notice_hook.reset();
    address_list_hook.reset();
    bw_clear();
    clear_soap_queues();
  }
};

void deliver_events() {
  for (str t = take_event_text(); !t.empty(); t = take_event_text()) handle_soap_event(t);
}

int access_row(char const* adr, char const* mask, char const* reason) {
  return tables::accesslist.find3("adr", adr, "mask", mask, "reason", reason);
}

TEST(engine_control_security, failed_attempts_block_an_address) {
  control_scope scope;
  // Ten failures of one address in quick succession: the tenth blocks it
  // (the default limits), and BlackListAdr reaches the control half.
  rtimestamp const now = rtimestamp::now();
  str const guesser = parse_ip_adr("127.0.0.2");
  for (int i = 0; i < 10; ++i) {
    authentication_result(now, guesser, false, bw_family_sip, "sip", "REGISTER sip:h SIP/2.0");
  }
  deliver_events();
  int const row = access_row("127.0.0.2", "32", "sip");
  ASSERT_NE(row, 0);
  EXPECT_EQ(s(tables::accesslist.get(row, "type")), "false");
  EXPECT_FALSE(tables::accesslist.get(row, "expires").empty());
  EXPECT_TRUE(file_exists(str("accesslist/") + str(row, 0) + ".xml"));
  EXPECT_EQ(bw_valid_source(guesser, bw_family_sip), 0);
  EXPECT_EQ(bw_valid_source(guesser, bw_family_web), 1);
  std::string const statement =
      "The IP address 127.0.0.2 has been blacklisted for 60 minutes because there were 10 "
      "unsuccessful authentication attempts (sip).";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].domain, 0);
  EXPECT_EQ(notices[0].event, setting::email_blacklist_ip);
  EXPECT_EQ(notices[0].subject, "Address 127.0.0.2 has been blacklisted");
  EXPECT_EQ(notices[0].body,
            statement +
                "\nPlease click on https://whatismyipaddress.com/ip/127.0.0.2#Geolocation-Information"
                " if you wish to know the details about this IP address.");
  EXPECT_EQ(notices[0].attachment, "REGISTER sip:h SIP/2.0");
  EXPECT_TRUE(testing_config::logged(statement + "\nREGISTER sip:h SIP/2.0"));

  // A success of an address with failures on record reports "false", which
  // changes nothing on the control side.
  str const other = parse_ip_adr("127.0.0.3");
  authentication_result(now, other, false, bw_family_sip, "sip", "");
  authentication_result(now, other, true, bw_family_sip, "sip", "");
  EXPECT_GE(take_event_text().find("<State>false</State>"), 0);
  handle_soap_event(soap_event_envelope(
      "<sns:BlackListAdr><Adr>127.0.0.3</Adr><State>false</State></sns:BlackListAdr>"));
  EXPECT_EQ(tables::accesslist.size(), 1);
  EXPECT_EQ(notices.size(), 1u);
}

TEST(engine_control_security, block_reports) {
  control_scope scope;
  // Minutes rounded to the nearest from blacklist_expires.
  struct {
    char const* expires;
    char const* minutes;
  } const rounding[] = {{"3600", "60"}, {"89", "1"}, {"90", "2"}, {"", "0"}};
  for (auto const& c : rounding) {
    notices.clear();
    ctrl_write_setting(setting::blacklist_expires, c.expires);
    out_black_list_adr("192.0.2.1", 1, "http", "");
    deliver_events();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].body.find(std::string("blacklisted for ") + c.minutes + " minutes"),
              std::string::npos)
        << c.expires;
  }
  // One row per address and reason, its expiry moved by a second block.
  EXPECT_EQ(tables::accesslist.size(), 1);
  int const row = access_row("192.0.2.1", "32", "http");
  tables::accesslist.set(row, "expires", "1.0");
  out_black_list_adr("192.0.2.1", 1, "http", "");
  deliver_events();
  EXPECT_EQ(tables::accesslist.size(), 1);
  EXPECT_NE(s(tables::accesslist.get(row, "expires")), "1.0");
  EXPECT_EQ(bw_lookup(parse_ip_adr("192.0.2.1"), bw_family_web), -1);
  EXPECT_EQ(bw_lookup(parse_ip_adr("192.0.2.1"), bw_family_sip), 0);

  // IPv6 keeps its brackets in the row, with mask 128; State in any case.
  handle_soap_event(soap_event_envelope(
      "<sns:BlackListAdr><Adr>[2001:db8::7]</Adr><State>TRUE</State><Reason>sip</Reason>"
      "</sns:BlackListAdr>"));
  EXPECT_NE(access_row("[2001:db8::7]", "128", "sip"), 0);
  EXPECT_EQ(bw_lookup(parse_ip_adr("2001:db8::7"), bw_family_sip), -1);
  // No State, or anything but "true": ignored.
  handle_soap_event(soap_event_envelope(
      "<sns:BlackListAdr><Adr>192.0.2.99</Adr><State>yes</State></sns:BlackListAdr>"));
  handle_soap_event(soap_event_envelope("<sns:BlackListAdr><Adr>192.0.2.98</Adr></sns:BlackListAdr>"));
  EXPECT_EQ(tables::accesslist.size(), 2);
}

TEST(engine_control_security, administrator_notices) {
  control_scope scope;
  int const rtp = rtp_timeout_count;
  int const call = call_timeout_count;
  ctrl_write_setting(setting::email_call_timeout, "false");
  out_admin_email(3, "EMAIL_RTP_TIMEOUT", "RTP Timeout", "b", "att");
  out_admin_email(0, "email_call_timeout", "Call Timeout", "", "");
  out_admin_email(0, "email_call_timeout", "", "b", "");   // no subject: ignored
  out_admin_email(0, "no_such_setting", "S", "b", "");     // no setting: ignored
  deliver_events();
  handle_soap_event(soap_event_envelope(
      "<sns:AdminEmail><Type>email_cpu_limit</Type><Subject>CPU Limit</Subject></sns:AdminEmail>"));
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].domain, 3);
  EXPECT_EQ(notices[0].event, setting::email_rtp_timeout);
  EXPECT_EQ(notices[0].subject, "RTP Timeout");
  EXPECT_EQ(notices[0].body, "b");
  EXPECT_EQ(notices[0].attachment, "att");
  // The notice service decides by the setting; the counter grows anyway.
  EXPECT_EQ(notices[1].event, setting::email_call_timeout);
  EXPECT_EQ(notices[2].event, setting::email_cpu_limit);
  EXPECT_EQ(notices[2].domain, 0);  // Domain missing
  EXPECT_EQ(rtp_timeout_count - rtp, 1);
  EXPECT_EQ(call_timeout_count - call, 1);
}

TEST(engine_control_security, rejected_certificates) {
  control_scope scope;
  str const der("\x30\x82\x01\x0a", 4);
  for (int i = 0; i < 3; ++i) out_report_rejected_certificate("pbx.example", "rc", der);
  out_report_rejected_certificate("peer.example", "rs", der);
  deliver_events();
  EXPECT_EQ(tables::certificates.size(), 2);
  int const row = tables::certificates.find2("subject", "pbx.example", "type", "rc");
  ASSERT_NE(row, 0);
  EXPECT_EQ(s(tables::certificates.get(row, "public")),
            "---BEGIN CERTIFICATE---\r\nMIIBCg==\r\n---END CERTIFICATE---\r\n");
  EXPECT_EQ(s(tables::certificates.get(row, "private")), "");
  EXPECT_EQ(testing_config::logged_messages(),
            (std::vector<std::string>{
                "Adding rejected certificate for pbx.example to the certificate list for manual "
                "approval",
                "Adding rejected certificate for peer.example to the certificate list for manual "
                "approval"}));
}

}  // namespace
}  // namespace vantrel
