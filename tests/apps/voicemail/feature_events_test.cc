// Feature-event documents of an extension: the parts per changed setting,
// the ring count from the no-answer time, escaping of user-typed targets,
// and the one-part / multipart NOTIFY to a subscription.

#include "apps/voicemail/feature_events.h"

#include "foundation/timestamp.h"
#include "foundation/xml.h"
#include "tests/apps/voicemail/mailbox_fixture.h"
#include "tests/fixtures/python_run.h"

namespace vantrel::testing_mailbox {
namespace {

std::string const decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
std::string const ns = " xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed3\">\r\n";

class feature_events_test : public mailbox_test {
 protected:
  std::vector<std::string> parts(int dnd, int cfa, int cfb, int cfn) {
    std::vector<std::string> out;
    for (str const& p : feature_event_parts(owner, dnd, cfa, cfb, cfn)) out.push_back(s(p));
    return out;
  }
  int subscription(char const* callid) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(owner));
    tables::registrations.set(row, "fuser", decimal(owner));
    tables::registrations.set(row, "event", "as-feature-event");
    tables::registrations.set(row, "contact", "sip:101@127.0.0.1:5071");
    tables::registrations.set(row, "callid", callid);
    tables::registrations.set(row, "date",
                              (rtimestamp::now() + int64_t{60000} * 1000000).to_hex(), true);
    return row;
  }
};

TEST_F(feature_events_test, each_setting_gives_its_document) {
  ext(owner, "dnd", "true");
  ext(owner, "cfb", "200");
  EXPECT_EQ(parts(1, 0, 0, 0),
            std::vector<std::string>{decl + "<DoNotDisturbEvent" + ns +
                                     "<device>101@a.example</device>\r\n"
                                     "<doNotDisturbOn>true</doNotDisturbOn>\r\n"
                                     "</DoNotDisturbEvent>\r\n"});
  EXPECT_EQ(parts(0, 0, 1, 0),
            std::vector<std::string>{decl + "<ForwardingEvent" + ns +
                                     "<device>101@a.example</device>\r\n"
                                     "<forwardingType>forwardBusy</forwardingType>\r\n"
                                     "<forwardStatus>true</forwardStatus>\r\n"
                                     "<forwardTo>200</forwardTo>\r\n"
                                     "</ForwardingEvent>\r\n"});
  // An empty target reads as off.
  std::vector<std::string> const immediate = parts(0, 1, 0, 0);
  ASSERT_EQ(immediate.size(), 1u);
  EXPECT_NE(immediate[0].find("<forwardingType>forwardImmediate</forwardingType>\r\n"
                              "<forwardStatus>false</forwardStatus>\r\n<forwardTo></forwardTo>\r\n"),
            std::string::npos);
  EXPECT_TRUE(parts(0, 0, 0, 0).empty());
}

TEST_F(feature_events_test, ring_count_from_no_answer_time) {
  struct row {
    char const* own;
    char const* domain_value;
    char const* rings;
  };
  row const rows[] = {{"20", "", "4"}, {"", "30", "6"}, {"", "", "0"}, {"12", "30", "2"},
                      {"abc", "30", "0"}};
  for (row const& r : rows) {
    ext(owner, "cfn_timeout", r.own);
    dom("cfn_timeout", r.domain_value);
    std::vector<std::string> const p = parts(0, 0, 0, 1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(element(p[0], "forwardingType"), "forwardNoAns");
    EXPECT_EQ(element(p[0], "ringCount"), r.rings) << r.own << "/" << r.domain_value;
  }
}

TEST_F(feature_events_test, user_typed_targets_are_escaped) {
  ext(owner, "cfa", "</forwardTo><x a=\"1\">&");
  std::vector<std::string> const p = parts(0, 1, 0, 0);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(element(p[0], "forwardTo"), "&lt;/forwardTo&gt;&lt;x a=&quot;1&quot;&gt;&amp;");
}

TEST_F(feature_events_test, not_an_extension_gets_nothing) {
  int const other = testing_rows::make_account(domain, "300", "hunts");
  EXPECT_TRUE(feature_event_parts(other, 1, 1, 1, 1).empty());
  EXPECT_TRUE(feature_event_parts(0, 1, 1, 1, 1).empty());
}

TEST_F(feature_events_test, notify_one_part_and_four_parts) {
  ext(owner, "cfb", "200");
  int const row = subscription("fe1");
  notify_feature_event(owner, 0, 0, 1, 0, 0);
  std::vector<std::string> sent = requests_of(requests(), "SendNotify");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(element(sent[0], "CallID"), "fe1");
  EXPECT_EQ(element(sent[0], "Event"), "as-feature-event");
  EXPECT_EQ(element(sent[0], "Type"), "application/x-as-feature-event+xml");
  EXPECT_NE(s(xml_unescape(str(element(sent[0], "Body").c_str()))).find("forwardBusy"),
            std::string::npos);

  // No flag: nothing at all.
  notify_feature_event(owner, 0, 0, 0, 0, 0);
  EXPECT_TRUE(requests_of(requests(), "SendNotify").empty());

  // All four to the new subscription: one multipart body, parts in order.
  notify_feature_event(owner, 1, 1, 1, 1, row);
  sent = requests_of(requests(), "SendNotify");
  ASSERT_EQ(sent.size(), 1u);
  std::string const type = s(xml_unescape(str(element(sent[0], "Type").c_str())));
  ASSERT_EQ(type.rfind("multipart/mixed;boundary=\"", 0), 0u) << type;
  std::string const boundary = type.substr(26, type.size() - 27);
  ASSERT_FALSE(boundary.empty());
  std::string const body = s(xml_unescape(str(element(sent[0], "Body").c_str())));
  std::string expected = "This is a multi-part message in MIME format.\r\n\r\n";
  for (std::string const& p : parts(1, 1, 1, 1)) {
    expected += "--" + boundary + "\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\n" +
                p + "\r\n";
  }
  expected += "--" + boundary + "--\r\n";
  EXPECT_EQ(body, expected);
  std::vector<std::string> const order = {"<DoNotDisturbEvent", "forwardImmediate", "forwardBusy",
                                          "forwardNoAns"};
  size_t at = 0;
  for (std::string const& o : order) {
    size_t const next = body.find(o, at);
    ASSERT_NE(next, std::string::npos) << o;
    at = next;
  }
}

// The four-part body as a phone's MIME reader sees it: python3's email
// splits it, each part passes xmllint, and a target full of markup reads
// back unchanged.
TEST_F(feature_events_test, four_parts_split_by_a_mime_reader) {
  ext(owner, "dnd", "true");
  ext(owner, "cfa", "<&>");
  ext(owner, "cfn", "\"200\"");
  int const row = subscription("fe2");
  notify_feature_event(owner, 1, 1, 1, 1, row);
  std::vector<std::string> const sent = requests_of(requests(), "SendNotify");
  ASSERT_EQ(sent.size(), 1u);
  std::string const type = s(xml_unescape(str(element(sent[0], "Type").c_str())));
  std::string const body = s(xml_unescape(str(element(sent[0], "Body").c_str())));
  std::string const reader =
      "import email, subprocess, sys, tempfile\n"
      "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read())\n"
      "print(m.is_multipart(), len(m.get_payload()))\n"
      "for p in m.get_payload():\n"
      "    f = tempfile.NamedTemporaryFile(suffix=\".xml\")\n"
      "    f.write(p.get_payload(decode=True)); f.flush()\n"
      "    r = subprocess.run([\"xmllint\", \"--xpath\", \"concat(local-name(/*), \\\" \\\","
      " string(//*[local-name()=\\\"forwardTo\\\"]))\", f.name], capture_output=True, text=True)\n"
      "    print(p.get_content_type(), r.returncode, r.stdout.strip())\n";
  EXPECT_EQ(testing_python::run_python_on(reader, "Content-Type: " + type + "\r\n\r\n" + body),
            "True 4\n"
            "application/x-as-feature-event+xml 0 DoNotDisturbEvent\n"
            "application/x-as-feature-event+xml 0 ForwardingEvent <&>\n"
            "application/x-as-feature-event+xml 0 ForwardingEvent\n"
            "application/x-as-feature-event+xml 0 ForwardingEvent \"200\"\n");
}

}  // namespace
}  // namespace vantrel::testing_mailbox
