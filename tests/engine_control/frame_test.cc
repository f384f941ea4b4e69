// The frame and every writer of the registration, security and outside
// service messages, byte for byte, and the texts' well-formedness.
#include "engine_control/frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_control/outside_services.h"
#include "engine_control/queues.h"
#include "engine_control/registration.h"
#include "engine_control/security.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_soap::s;

std::string const head =
    "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:sns=\"urn:vantrel:engine-control\">";
std::string const tail = "</env:Envelope>\r\n";

std::string env(std::string const& body) { return head + "<env:Body>" + body + "</env:Body>" + tail; }

TEST(engine_control_frame, envelopes) {
  EXPECT_EQ(s(soap_envelope("")), head + "<env:Body></env:Body>" + tail);
  EXPECT_EQ(s(soap_event_envelope("")), head + "<env:Body/>" + tail);
  EXPECT_EQ(s(soap_event_envelope("<sns:X/>")), env("<sns:X/>"));
  clear_soap_queues();
  post_soap_event("");
  post_soap_request("");
  EXPECT_EQ(s(take_event_text()), head + "<env:Body/>" + tail);
  EXPECT_EQ(s(take_request_text()), head + "<env:Body></env:Body>" + tail);
  clear_soap_queues();
}

TEST(engine_control_frame, local_names_and_values) {
  struct {
    char const* name;
    char const* local;
  } const cases[] = {
      {"sns:StartDialog", "StartDialog"}, {"Envelope", "Envelope"}, {"a:b:c", "b"},
      {":Body", ":Body"},                 {"a::b", "b"},            {"soap:Body\r\nx", "Body"},
      {"", ""},                           {"a:", "a:"},
  };
  for (auto const& c : cases) EXPECT_EQ(s(soap_local_name(c.name)), c.local) << c.name;
  EXPECT_EQ(s(soap_bool(0)), "false");
  EXPECT_EQ(s(soap_bool(-7)), "true");
  EXPECT_EQ(s(soap_int(0)), "0");
  EXPECT_EQ(s(soap_int(-42)), "-42");
  EXPECT_EQ(s(soap_int(2147483647)), "2147483647");
}

// One writer call and the body it must post.
struct writer_case {
  char const* what;
  std::function<void()> write;
  bool request;  // posted to the engine queue
  std::string body;
};

std::string const der_62(62, '\x01');

std::vector<writer_case> writer_cases() {
  get_register_policy_input policy;
  policy.call_id = "r1@h&<";
  return {
      {"GetRegisterPolicy",
       [] { out_get_register_policy("a@h", "udp:192.0.2.1:5060", "<sip:100@h>;tag=1", "<sip:100@h>"); },
       false,
       "<sns:GetRegisterPolicy><Call-ID>a@h</Call-ID><From>&lt;sip:100@h&gt;;tag=1</From>"
       "<To>&lt;sip:100@h&gt;</To><Transport>udp:192.0.2.1:5060</Transport></sns:GetRegisterPolicy>"},
      {"RegisterRequest, every element",
       [] {
         out_register_request("tls:[2001:db8::1]:5061", "\"A\" <sip:1@h>;tag=9", "<sip:1@h>", "c@h", 7,
                              "3600", "<sip:1@192.0.2.5>", "message-summary", "id=1",
                              "<urn:uuid:1>", "http://p/", "Phone/1.0", "path, outbound", "x",
                              "a<b");
       },
       false,
       "<sns:RegisterRequest><Transport>tls:[2001:db8::1]:5061</Transport>"
       "<Event>message-summary</Event><From>&quot;A&quot; &lt;sip:1@h&gt;;tag=9</From>"
       "<To>&lt;sip:1@h&gt;</To><Call-ID>c@h</Call-ID><Parameters>id=1</Parameters><CSeq>7</CSeq>"
       "<Expires>3600</Expires><Contact>&lt;sip:1@192.0.2.5&gt;</Contact>"
       "<Instance>&lt;urn:uuid:1&gt;</Instance><WWW>http://p/</WWW><UserAgent>Phone/1.0</UserAgent>"
       "<Supported>path, outbound</Supported><ProxyRequire>x</ProxyRequire>"
       "<env:Body>a&lt;b</env:Body></sns:RegisterRequest>"},
      {"RegisterRequest of a REGISTER",
       [] {
         out_register_request("udp:192.0.2.1:5060", "<sip:1@h>", "<sip:1@h>;tag=5", "c@h", 4294967295u,
                              "60", "<sip:1@192.0.2.1>", "", "", "", "", "", "", "", "");
       },
       false,
       "<sns:RegisterRequest><Transport>udp:192.0.2.1:5060</Transport><Event></Event>"
       "<From>&lt;sip:1@h&gt;</From><To>&lt;sip:1@h&gt;;tag=5</To><Call-ID>c@h</Call-ID>"
       "<CSeq>4294967295</CSeq><Expires>60</Expires><Contact>&lt;sip:1@192.0.2.1&gt;</Contact>"
       "</sns:RegisterRequest>"},
      {"RRU without body", [] { out_rru("c&h", 8, "120", ""); }, false,
       "<sns:RRU><Call-ID>c&amp;h</Call-ID><CSeq>8</CSeq><Expires>120</Expires></sns:RRU>"},
      {"RRU with body", [] { out_rru("c", 9, "1'2", "<x/>"); }, false,
       "<sns:RRU><Call-ID>c</Call-ID><CSeq>9</CSeq><Expires>1&apos;2</Expires>"
       "<Body>&lt;x/&gt;</Body></sns:RRU>"},
      {"RegisterExpires", [] { out_register_expires("c>"); }, false,
       "<sns:RegisterExpires><Call-ID>c&gt;</Call-ID></sns:RegisterExpires>"},
      {"SetRegisterPolicy found",
       [policy] { post_set_register_policy(1, 3, policy, "10.0.0.0/8", "h", "100", "p\"w"); }, true,
       "<sns:SetRegisterPolicy><CallID>r1@h&amp;&lt;</CallID><Found>true</Found>"
       "<Trusted>10.0.0.0/8</Trusted><Realm>h</Realm><Username>100</Username>"
       "<Password>p&quot;w</Password><Domain>3</Domain></sns:SetRegisterPolicy>"},
      {"SetRegisterPolicy found, empty credentials",
       [policy] { post_set_register_policy(1, 0, policy, "", "", "", ""); }, true,
       "<sns:SetRegisterPolicy><CallID>r1@h&amp;&lt;</CallID><Found>true</Found><Trusted></Trusted>"
       "<Realm></Realm><Username></Username><Password></Password><Domain>0</Domain>"
       "</sns:SetRegisterPolicy>"},
      {"SetRegisterPolicy not found",
       [policy] { post_set_register_policy(0, 3, policy, "t", "r", "u", "p"); }, true,
       "<sns:SetRegisterPolicy><CallID>r1@h&amp;&lt;</CallID><Found>false</Found>"
       "</sns:SetRegisterPolicy>"},
      {"RegisterResponse", [] { post_register_response("c", 12, 486, "Busy Here", -1); }, true,
       "<sns:RegisterResponse><CallID>c</CallID><CSeq>12</CSeq><Code>486</Code>"
       "<Explanation>Busy Here</Explanation><Expires>-1</Expires></sns:RegisterResponse>"},
      {"SetPassword", [] { post_set_password("c@h", "a&b"); }, true,
       "<sns:SetPassword><ID>c@h</ID><Password>a&amp;b</Password></sns:SetPassword>"},
      {"SetPassword empty", [] { post_set_password("", ""); }, true,
       "<sns:SetPassword><ID></ID><Password></Password></sns:SetPassword>"},
      {"BlackListAdr block", [] { out_black_list_adr("[2001:db8::7]", 1, "sip", "REGISTER <x>"); },
       false,
       "<sns:BlackListAdr><Adr>[2001:db8::7]</Adr><State>true</State><Reason>sip</Reason>"
       "<Body>REGISTER &lt;x&gt;</Body></sns:BlackListAdr>"},
      {"BlackListAdr cleared", [] { out_black_list_adr("192.0.2.9", 0, "", ""); }, false,
       "<sns:BlackListAdr><Adr>192.0.2.9</Adr><State>false</State></sns:BlackListAdr>"},
      {"AdminEmail full", [] { out_admin_email(0, "email_cpu_limit", "CPU Limit", "b&", "<a>"); },
       false,
       "<sns:AdminEmail><Type>email_cpu_limit</Type><Domain>0</Domain><Subject>CPU Limit</Subject>"
       "<Body>b&amp;</Body><Attachment>&lt;a&gt;</Attachment></sns:AdminEmail>"},
      {"AdminEmail subject only", [] { out_admin_email(-2, "email_bye_no_media", "", "", ""); },
       false,
       "<sns:AdminEmail><Type>email_bye_no_media</Type><Domain>-2</Domain><Subject></Subject>"
       "</sns:AdminEmail>"},
      {"ReportRejectedCertificate", [] { out_report_rejected_certificate("a&b.example", "rc", str(der_62.data(), 62)); },
       false,
       "<sns:ReportRejectedCertificate><Subject>a&amp;b.example</Subject><Type>rc</Type>"
       "<Certificate>---BEGIN CERTIFICATE---\r\n"
       "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB\r\n"
       "AQEBAQEBAQE=\r\n---END CERTIFICATE---\r\n</Certificate></sns:ReportRejectedCertificate>"},
  };
}

TEST(engine_control_frame, writers_byte_for_byte) {
  clear_soap_queues();
  std::vector<str> texts;
  for (writer_case const& c : writer_cases()) {
    c.write();
    str const text = c.request ? take_request_text() : take_event_text();
    EXPECT_EQ(s(text), c.request ? head + "<env:Body>" + c.body + "</env:Body>" + tail : env(c.body))
        << c.what;
    EXPECT_EQ(s(take_request_text()) + s(take_event_text()), "") << c.what << ": one text only";
    texts.push_back(text);
  }
  EXPECT_EQ(testing_soap::xmllint_errors(texts), "");
  clear_soap_queues();
}

TEST(engine_control_frame, outside_service_bodies) {
  std::vector<str> texts;
  texts.push_back(build_ivr_input("c&1", "", "<sip:1@h>", "\"B\" <sip:2@h>", "192.0.2.1"));
  EXPECT_EQ(s(texts.back()),
            env("<sns:IVRInput><CallID>c&amp;1</CallID><Output></Output><From>&lt;sip:1@h&gt;</From>"
                "<To>&quot;B&quot; &lt;sip:2@h&gt;</To><IpAdr>192.0.2.1</IpAdr></sns:IVRInput>"));
  acd_welcome_element e;
  e.call_id = "17";
  e.from = "a<b";
  e.to = "c";
  e.state = "queued";
  texts.push_back(build_acd_welcome("sip:q@h", e));
  EXPECT_EQ(s(texts.back()),
            env("<sns:ACDWelcome><Queue>sip:q@h</Queue><Element><CallID>17</CallID><From>a&lt;b</From>"
                "<To>c</To><Duration>0</Duration><State>queued</State></Element></sns:ACDWelcome>"));
  // State, Extension, Agent and Reason are escaped like every other value.
  e.duration = 75;
  e.state = "<ringing>";
  e.extension = "sip:40@h";
  e.agent = "Al & Bo";
  e.reason = "\"timeout\"";
  texts.push_back(build_acd_welcome("sip:q@h", e));
  EXPECT_EQ(s(texts.back()),
            env("<sns:ACDWelcome><Queue>sip:q@h</Queue><Element><CallID>17</CallID><From>a&lt;b</From>"
                "<To>c</To><Duration>75</Duration><State>&lt;ringing&gt;</State>"
                "<Extension>sip:40@h</Extension><Agent>Al &amp; Bo</Agent>"
                "<Reason>&quot;timeout&quot;</Reason></Element></sns:ACDWelcome>"));
  EXPECT_EQ(testing_soap::xmllint_errors(texts), "");
}

}  // namespace
}  // namespace vantrel
