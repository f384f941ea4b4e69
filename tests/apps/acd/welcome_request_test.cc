// The queue's progress reports: the SOAP body, the address split, the
// reply's log line and the reports of a call's course.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "apps/acd/welcome_request.h"
#include "tests/apps/acd/acd_fixture.h"

namespace vantrel::testing_acd {
namespace {

class welcome_request : public acd_test {
 protected:
  int call_with(char const* from, char const* to) {
    int const call = make_queue_call(queue);
    tables::cobjs.set(call, "from", from);
    tables::cobjs.set(call, "to", to);
    tables::cobjs.set(call, "ss", call_time_now().to_str());
    return call;
  }
};

// xmllint's verdict on the text.
bool well_formed(std::string const& xml) {
  std::string const path = testing::TempDir() + "welcome_report.xml";
  {
    std::ofstream out(path, std::ios::binary);
    out << xml;
  }
  std::string const command = "xmllint --noout '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

TEST_F(welcome_request, bare_element_and_request_line) {
  int const call = call_with("<sip:201@a.example>", "<sip:500@a.example>");
  step_s(7);
  acd_send_welcome_request(queue, call, "waiting", str());
  ASSERT_EQ(requests().size(), 1u);
  auto const& r = requests()[0];
  EXPECT_EQ(r.scheme, "http");
  EXPECT_EQ(r.host, "reports.test:80");
  EXPECT_EQ(r.path, "/acd");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.domain, a);
  EXPECT_EQ(r.headers, "SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n");
  EXPECT_NE(r.callback, nullptr);
  std::string const element = element_of(r.body, "Element");
  EXPECT_EQ(element,
            "<CallID>q1@host</CallID><From>&lt;sip:201@a.example&gt;</From>"
            "<To>&lt;sip:500@a.example&gt;</To><Duration>7</Duration><State>waiting</State>");
  EXPECT_NE(element_of(r.body, "Queue").find("500@"), std::string::npos);
  EXPECT_TRUE(well_formed(r.body));
}

TEST_F(welcome_request, serving_account_agent_and_reason) {
  int const call = call_with("<sip:201@a.example>", "<sip:500@a.example>");
  tables::cobjs.set(call, "ia", decimal(ext202));
  tables::cobjs.set(call, "i3", decimal(ext202));
  acd_send_welcome_request(queue, call, "terminated", "normal");
  ASSERT_EQ(requests().size(), 1u);
  std::string const body = requests()[0].body;
  EXPECT_NE(element_of(body, "Extension").find("202@"), std::string::npos) << body;
  EXPECT_EQ(element_of(body, "Agent"), "202");
  EXPECT_EQ(element_of(body, "Reason"), "normal");
  EXPECT_TRUE(well_formed(body));
}

TEST_F(welcome_request, outside_text_is_escaped_and_stays_well_formed) {
  int const call = call_with("\"A & B <boss>\" <sip:201@a.example>", "<sip:500@a.example>;x='1'");
  tables::cobjs.set(call, "id", "id<&>@host");
  acd_send_welcome_request(queue, call, "waiting", str());
  ASSERT_EQ(requests().size(), 1u);
  std::string const body = requests()[0].body;
  EXPECT_EQ(element_of(body, "CallID"), "id&lt;&amp;&gt;@host");
  EXPECT_NE(element_of(body, "From").find("A &amp; B &lt;boss&gt;"), std::string::npos);
  EXPECT_TRUE(well_formed(body)) << body;
}

TEST_F(welcome_request, address_forms) {
  struct {
    char const* url;
    char const* scheme;
    char const* host;
    char const* path;
  } const cases[] = {
      {"http://reports.test", "http", "reports.test:80", "/"},
      {"https://reports.test", "https", "reports.test:443", "/"},
      {"http://reports.test:8080/a/b?c=1", "http", "reports.test:8080", "/a/b?c=1"},
      {"reports.test/acd", "", "", ""},
  };
  int const call = call_with("<sip:201@a.example>", "<sip:500@a.example>");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.url);
    set_queue(queue, "soap_welcome", c.url);
    requests().clear();
    acd_send_welcome_request(queue, call, "waiting", str());
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].scheme, c.scheme);
    EXPECT_EQ(requests()[0].host, c.host);
    EXPECT_EQ(requests()[0].path, c.path);
  }
}

TEST_F(welcome_request, nothing_without_address_and_client_logs_empty_host) {
  int const call = call_with("<sip:201@a.example>", "<sip:500@a.example>");
  set_queue(queue, "soap_welcome", "");
  acd_send_welcome_request(queue, call, "waiting", str());
  EXPECT_TRUE(requests().empty());

  // Without a client installed a non-URL goes nowhere and nothing fails
  // (the client's own refusal of an empty host is shown with the client).
  reset_apps_acd_hooks();
  set_queue(queue, "soap_welcome", "not a url");
  take_log();
  acd_send_welcome_request(queue, call, "waiting", str());
  EXPECT_FALSE(has_line(take_log(), "4 HTTP address is empty"));
}

TEST_F(welcome_request, reply_status_is_logged_only) {
  take_log();
  acd_welcome_reply(500, str("<fault/>"));
  auto const lines = take_log();
  EXPECT_TRUE(has_line(lines, "8 ACD: Received http code 500"));
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace vantrel::testing_acd
