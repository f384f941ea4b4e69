// SOAP administration against the running program with curl: a trusted
// address without a session adds credit and reads a table index; a second
// loopback address that is not trusted gets a page; a logged-in user's
// session runs AgentLogin for its own account only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

std::string soap(std::string const& operation) {
  return "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body>" +
         operation + "</env:Body></env:Envelope>";
}

TEST(cti_soap_admin_program, trusted_untrusted_and_user_sessions) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, curl and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::session_timeout, str("120"));
    ctrl_write_setting(setting::log_event_soap, str("9"));
    (void)save_config();
  });
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const url = "http://127.0.0.1:8080/";
  struct row {
    std::string name;
    std::string options;  // curl options before the address
    std::string body;
    std::string status;  // status line without the version
    std::string xml;     // the answer's body ("-": the log-in page)
  } const rows[] = {
      {"credit", "", soap("<AddCredit><Domain>localhost</Domain><Amount>2.50</Amount></AddCredit>"),
       "200 Ok", "<sns:AddCreditResponse><Ok>true</Ok><CreditBalance>2.50</CreditBalance>"},
      {"index", "", soap("<sns:DBIndex><Table>users</Table></sns:DBIndex>"), "200 Ok",
       "<sns:DBIndexResponse><Index>"},
      {"untrusted", "--interface 127.0.0.2 ",
       soap("<AddCredit><Domain>localhost</Domain><Amount>1</Amount></AddCredit>"), "200 Ok", "-"},
      {"own_agent", "--interface 127.0.0.2 -b user.jar ",
       soap("<AgentLogin><Agent>100</Agent><Domain>localhost</Domain><Acd>800</Acd></AgentLogin>"),
       "200 Ok", "<sns:AgentLoginResponse><Ok>false</Ok></sns:AgentLoginResponse>"},
      {"other_agent", "--interface 127.0.0.2 -b user.jar ",
       soap("<AgentLogin><Agent>200</Agent><Domain>localhost</Domain><Acd>800</Acd></AgentLogin>"),
       "200 ", ""},
  };
  std::string script = "cd " + out + "\n" +
                       login_into_jar("user.jar", "http://127.0.0.1:8080",
                                      "login=1&login_account=100&login_password=pw100");
  for (auto const& r : rows) {
    std::ofstream(out + "/" + r.name + ".xml") << r.body;
    script += "curl -s -i -m 8 " + r.options + "-H 'Content-Type: text/xml; charset=utf-8' " +
              "--data-binary @" + r.name + ".xml " + url + " > " + r.name + ".answer 2>&1\n";
  }
  std::ofstream(f.base.path + "/rows.sh") << script;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 40 " + f.ns.exec() + "sh " + f.base.path + "/rows.sh");
    server.stop(SIGTERM);
  }
  for (auto const& r : rows) {
    std::string const answer = read_file(out + "/" + r.name + ".answer");
    std::string const where = r.name + "\n" + answer.substr(0, 600);
    EXPECT_EQ(login_first_line(answer), "HTTP/1.1 " + r.status) << where;
    size_t const body = answer.find("\r\n\r\n");
    std::string const head = answer.substr(0, body);
    if (r.xml == "-") {
      EXPECT_EQ(login_header_line(head + "\r\n", "Content-Type"), "text/html") << where;
      EXPECT_EQ(login_page_of(answer.substr(body + 4)), "login.htm") << where;
      continue;
    }
    EXPECT_EQ(login_header_line(head + "\r\n", "Content-Type"), "application/xml") << where;
    std::string const text = body == std::string::npos ? "" : answer.substr(body + 4);
    if (r.xml.empty()) {
      EXPECT_EQ(text, "") << where;
    } else {
      EXPECT_NE(text.find(r.xml), std::string::npos) << where;
    }
  }
  std::string const logs = program_logs(f.dir);
  EXPECT_NE(logs.find("SOAP: Request from IP address 127.0.0.1 without a session"),
            std::string::npos);
  EXPECT_NE(logs.find("SOAP: Request from untrusted IP address 127.0.0.2"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
