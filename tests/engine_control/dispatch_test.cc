// The two dispatchers: every message name reaches its reader once, the walk
// through envelopes of any prefix, and forged values that stay inside their
// element for every writer and text field.
#include "engine_control/dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/outside_services.h"
#include "engine_control/registration.h"
#include "engine_control/security.h"
#include "foundation/xml.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using testing_soap::recording_readers;
using testing_soap::s;

std::vector<std::string> names(recording_readers const& r) {
  std::vector<std::string> out;
  for (auto const& m : r.log) out.push_back(m.name);
  return out;
}

str message(char const* name, str const& content) {
  return str("<sns:") + name + ">" + content + "</sns:" + name + ">";
}

TEST(engine_control_dispatch, every_name_reaches_its_reader_once) {
  recording_readers r;
  EXPECT_EQ(soap_request_count, 45);
  EXPECT_EQ(soap_event_count, 25);
  EXPECT_STREQ(soap_request_name(request_send_password), "SendPassword");
  EXPECT_STREQ(soap_request_name(request_send_refer), "SendRefer");
  for (int i = 0; i < soap_request_count; ++i) {
    r.log.clear();
    int const started = handle_soap_request(soap_envelope(message(soap_request_name(i), "<A>1</A>")));
    ASSERT_EQ(r.log.size(), 1u) << soap_request_name(i);
    EXPECT_EQ(r.log[0].name, soap_request_name(i));
    // RefreshTrunkRegistration's reader is not given the content.
    EXPECT_EQ(s(r.log[0].content), i == request_refresh_trunk_registration ? "" : "<A>1</A>");
    EXPECT_EQ(started, i == request_start_dialog ? 1 : 0) << soap_request_name(i);
  }
  for (int i = 0; i < soap_event_count; ++i) {
    r.log.clear();
    handle_soap_event(soap_event_envelope(message(soap_event_name(i), "<A>1</A>")));
    ASSERT_EQ(r.log.size(), 1u) << soap_event_name(i);
    EXPECT_EQ(r.log[0].name, soap_event_name(i));
    EXPECT_EQ(s(r.log[0].content), "<A>1</A>");
  }
  // A request name is no event and the other way round.
  r.log.clear();
  handle_soap_event(soap_event_envelope(message("StartDialog", "")));
  EXPECT_EQ(handle_soap_request(soap_envelope(message("DialogEND", ""))), 0);
  EXPECT_TRUE(r.log.empty());
}

TEST(engine_control_dispatch, walking_envelopes) {
  recording_readers r;
  log_capture log;
  struct {
    char const* what;
    std::string text;
    std::vector<std::string> seen;
    int started;
  } const cases[] = {
      {"declaration first",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<env:Envelope><env:Body><sns:Reset/>"
       "</env:Body></env:Envelope>",
       {"Reset"}, 0},
      {"other prefixes",
       "<soap:Envelope xmlns:soap=\"x\"><soap:Body><m:SendAOC>1</m:SendAOC></soap:Body></soap:Envelope>",
       {"SendAOC"}, 0},
      {"no prefixes", "<Envelope><Body><ConnectCalls/></Body></Envelope>", {"ConnectCalls"}, 0},
      {"a Header before the Body",
       "<env:Envelope><env:Header><sns:Reset/></env:Header><env:Body><sns:SendAOC/></env:Body>"
       "</env:Envelope>",
       {"SendAOC"}, 0},
      {"two messages, StartDialog second",
       "<env:Envelope><env:Body><sns:SendAOC/><sns:StartDialog><CallID>a</CallID></sns:StartDialog>"
       "</env:Body></env:Envelope>",
       {"SendAOC", "StartDialog"}, 1},
      {"two Bodies",
       "<env:Envelope><env:Body><sns:Reset/></env:Body>\r\n<env:Body><sns:StartDialog/></env:Body>"
       "</env:Envelope>",
       {"Reset", "StartDialog"}, 1},
      {"unknown names are passed over",
       "<env:Envelope><env:Body><sns:Restart/><sns:StartDialogs/><sns:Reset/></env:Body></env:Envelope>",
       {"Reset"}, 0},
      {"an Envelope without Body", "<env:Envelope><env:Header/></env:Envelope>", {}, 0},
      {"a Body without message", "<env:Envelope><env:Body/></env:Envelope>", {}, 0},
      {"empty text", "", {}, 0},
  };
  for (auto const& c : cases) {
    r.log.clear();
    EXPECT_EQ(handle_soap_request(str(c.text)), c.started) << c.what;
    EXPECT_EQ(names(r), c.seen) << c.what;
  }
  EXPECT_TRUE(log.messages().empty());

  // A root that is no Envelope: one line on each side, nothing read.
  r.log.clear();
  EXPECT_EQ(handle_soap_request("<sns:StartDialog><CallID>1</CallID></sns:StartDialog>"), 0);
  handle_soap_event("<sns:DialogEND><Call-ID>1</Call-ID></sns:DialogEND>");
  handle_soap_event("");
  EXPECT_TRUE(r.log.empty());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "SOAP: Unrecognized type, expect envelope",
                                "SOAP: Unrecognized type sns:DialogEND, expect envelope",
                                "SOAP: Unrecognized type , expect envelope"}));
}

TEST(engine_control_dispatch, passwords_are_masked_in_the_log) {
  log_capture log;
  str const text =
      "<sns:SetRegisterPolicy><CallID>c</CallID><Password>secret1</Password>"
      "<x:Password a=\"1\">secret2</x:Password><Password/><Passwords>keep</Passwords>"
      "</sns:SetRegisterPolicy>";
  EXPECT_EQ(handle_soap_request(text), 0);
  mutex_guard guard(log_mutex, "test", __LINE__);
  auto const& entries = get_global_log().entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(s(entries.back().extra),
            "<sns:SetRegisterPolicy><CallID>c</CallID><Password>***</Password>"
            "<x:Password a=\"1\">***</x:Password><Password/><Passwords>keep</Passwords>"
            "</sns:SetRegisterPolicy>");
  EXPECT_EQ(s(mask_passwords("no secrets")), "no secrets");
  EXPECT_EQ(s(mask_passwords("<Password>open")), "<Password>***");
}

// ---- forgery ------------------------------------------------------------------------

// One text field of one writer: the message it posts and the text it makes
// with the value in that field.
struct field_case {
  char const* message;
  char const* field;  // "" for a message whose content is the text itself
  bool request;
  std::function<str(str const&)> text_with;
};

str event_of(std::function<void()> write) {
  clear_soap_queues();
  write();
  return take_event_text();
}

str request_of(std::function<void()> write) {
  clear_soap_queues();
  write();
  return take_request_text();
}

str const x = "x";

std::vector<field_case> field_cases() {
  std::vector<field_case> out;
  auto ev = [&out](char const* m, char const* f, std::function<void(str const&)> w) {
    out.push_back({m, f, false, [w](str const& v) { return event_of([&] { w(v); }); }});
  };
  auto rq = [&out](char const* m, char const* f, std::function<void(str const&)> w) {
    out.push_back({m, f, true, [w](str const& v) { return request_of([&] { w(v); }); }});
  };
  ev("GetRegisterPolicy", "Call-ID", [](str const& v) { out_get_register_policy(v, x, x, x); });
  ev("GetRegisterPolicy", "Transport", [](str const& v) { out_get_register_policy(x, v, x, x); });
  ev("GetRegisterPolicy", "From", [](str const& v) { out_get_register_policy(x, x, v, x); });
  ev("GetRegisterPolicy", "To", [](str const& v) { out_get_register_policy(x, x, x, v); });
  // RegisterRequest: each of its fourteen text arguments in turn.
  char const* const rr_fields[] = {"Transport", "From",     "To",       "Call-ID",   "Expires",
                                   "Contact",   "Event",    "Parameters", "Instance", "WWW",
                                   "UserAgent", "Supported", "ProxyRequire", "Body"};
  for (int k = 0; k < 14; ++k) {
    ev("RegisterRequest", rr_fields[k], [k](str const& v) {
      str a[14];
      for (int i = 0; i < 14; ++i) a[i] = i == k ? v : x;
      out_register_request(a[0], a[1], a[2], a[3], 5, a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                           a[11], a[12], a[13]);
    });
  }
  ev("RRU", "Call-ID", [](str const& v) { out_rru(v, 1, x, x); });
  ev("RRU", "Expires", [](str const& v) { out_rru(x, 1, v, x); });
  ev("RRU", "Body", [](str const& v) { out_rru(x, 1, x, v); });
  ev("RegisterExpires", "Call-ID", [](str const& v) { out_register_expires(v); });
  ev("BlackListAdr", "Adr", [](str const& v) { out_black_list_adr(v, 1, x, x); });
  ev("BlackListAdr", "Reason", [](str const& v) { out_black_list_adr(x, 1, v, x); });
  ev("BlackListAdr", "Body", [](str const& v) { out_black_list_adr(x, 1, x, v); });
  ev("AdminEmail", "Type", [](str const& v) { out_admin_email(0, v, x, x, x); });
  ev("AdminEmail", "Subject", [](str const& v) { out_admin_email(0, x, v, x, x); });
  ev("AdminEmail", "Body", [](str const& v) { out_admin_email(0, x, x, v, x); });
  ev("AdminEmail", "Attachment", [](str const& v) { out_admin_email(0, x, x, x, v); });
  ev("ReportRejectedCertificate", "Subject",
     [](str const& v) { out_report_rejected_certificate(v, x, x); });
  ev("ReportRejectedCertificate", "Type",
     [](str const& v) { out_report_rejected_certificate(x, v, x); });
  ev("SipResponse", "", [](str const& v) { post_soap_event(soap_writer("SipResponse").content(v).finish()); });
  char const* const policy_fields[] = {"CallID", "Trusted", "Realm", "Username", "Password"};
  for (int k = 0; k < 5; ++k) {
    rq("SetRegisterPolicy", policy_fields[k], [k](str const& v) {
      get_register_policy_input in;
      in.call_id = k == 0 ? v : x;
      str a[5];
      for (int i = 1; i < 5; ++i) a[i] = i == k ? v : x;
      post_set_register_policy(1, 1, in, a[1], a[2], a[3], a[4]);
    });
  }
  rq("RegisterResponse", "CallID", [](str const& v) { post_register_response(v, 1, 200, x, 60); });
  rq("RegisterResponse", "Explanation", [](str const& v) { post_register_response(x, 1, 200, v, 60); });
  rq("SetPassword", "ID", [](str const& v) { post_set_password(v, x); });
  rq("SetPassword", "Password", [](str const& v) { post_set_password(x, v); });
  rq("Invite", "", [](str const& v) { post_soap_request(soap_writer("Invite").content(v).finish()); });
  return out;
}

// The outside texts are read by their services: the one message of the Body.
struct outside_case {
  char const* field;
  std::function<str(str const&)> text_with;
};

std::vector<outside_case> outside_cases() {
  std::vector<outside_case> out;
  char const* const ivr[] = {"CallID", "Output", "From", "To", "IpAdr"};
  for (int k = 0; k < 5; ++k) {
    out.push_back({ivr[k], [k](str const& v) {
                     str a[5];
                     for (int i = 0; i < 5; ++i) a[i] = i == k ? v : x;
                     return build_ivr_input(a[0], a[1], a[2], a[3], a[4]);
                   }});
  }
  char const* const acd[] = {"Queue", "CallID", "From", "To", "State", "Extension", "Agent", "Reason"};
  for (int k = 0; k < 8; ++k) {
    out.push_back({acd[k], [k](str const& v) {
                     str a[8];
                     for (int i = 0; i < 8; ++i) a[i] = i == k ? v : x;
                     acd_welcome_element e{a[1], a[2], a[3], a[4], a[5], 3, a[6], a[7]};
                     return build_acd_welcome(a[0], e);
                   }});
  }
  return out;
}

std::vector<str> forged_values() {
  return {
      "</Call-ID></sns:RRU><sns:Reset></sns:Reset><sns:RRU><Call-ID>",
      "</Transport></sns:GetRegisterPolicy><sns:BlackListAdr><Adr>10.0.0.1</Adr><State>true</State>"
      "</sns:BlackListAdr><sns:GetRegisterPolicy><Transport>",
      "]]><!-- x --><![CDATA[ <?pi?> />",
      "a & b &amp; &lt; &aquot; \"quoted\" 'single'",
      "line 1\r\nline 2\r\n",
      str("nul\0inside", 11),
  };
}

// The content of the last child called `name` of an element's content.
str child_content(str const& content, char const* name) {
  str rest = content, found;
  while (!rest.empty()) {
    xml_tree const child(xml_cut_element(rest), false);
    if (soap_local_name(child.name) == name) found = child.content;
  }
  return found;
}

TEST(engine_control_dispatch, forged_values_stay_in_their_field) {
  recording_readers r;
  for (field_case const& c : field_cases()) {
    for (str const& v : forged_values()) {
      str const text = c.text_with(v);
      r.log.clear();
      if (c.request) {
        EXPECT_EQ(handle_soap_request(text), 0);
      } else {
        handle_soap_event(text);
      }
      ASSERT_EQ(r.log.size(), 1u) << c.message << " " << c.field << ": " << s(text);
      EXPECT_EQ(r.log[0].name, c.message);
      str const got = *c.field ? soap_fields(r.log[0].content).text(c.field)
                               : soap_content_text(r.log[0].content);
      EXPECT_EQ(s(got), s(v)) << c.message << " " << c.field;
    }
  }
  // IVRInput and ACDWelcome: one message in the Body, the value in place.
  for (outside_case const& c : outside_cases()) {
    for (str const& v : forged_values()) {
      xml_tree const root(c.text_with(v), true);
      str messages = child_content(root.content, "Body");
      xml_tree const m(xml_cut_element(messages), false);
      EXPECT_TRUE(messages.empty()) << c.field << ": one message only";
      soap_fields const f(m.content);
      str const value = f.has(c.field) ? f.text(c.field)
                                       : soap_fields(child_content(m.content, "Element")).text(c.field);
      EXPECT_EQ(s(value), s(v)) << s(m.name) << " " << c.field;
    }
  }
}

}  // namespace
}  // namespace vantrel
