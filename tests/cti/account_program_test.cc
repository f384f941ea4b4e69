// Account administration by SOAP against the running program: curl from
// the trusted 127.0.0.1 (no session) makes a domain and an extension in
// it, finds the extension's name row, sets its SIP password by row access,
// two python3 phones register (one of them with it) and the registration
// queries list them, and deleting the account removes its row files. The
// SOAP log at level 9 holds none of the passwords sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// Posts one operation in an envelope; the answer's body.
std::string post(fixture const& f, std::string const& operation) {
  static int n = 0;
  std::string const file = f.base.path + "/request-" + std::to_string(++n) + ".xml";
  std::ofstream(file) << "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                         "<env:Body>"
                      << operation << "</env:Body></env:Envelope>";
  std::string const answer = run("timeout 10 " + f.ns.exec() +
                                 "curl -s -m 8 -H 'Content-Type: text/xml; charset=utf-8' "
                                 "--data-binary @" +
                                 file + " http://127.0.0.1:8080/ 2>&1");
  std::ofstream(file + ".answer") << answer;
  if (system("xmllint --version >/dev/null 2>&1") == 0) {
    EXPECT_EQ(system(("xmllint --noout " + file + ".answer").c_str()), 0) << answer;
  }
  return answer;
}

// The number in the first element of that name; 0 when there is none.
int number_in(std::string const& answer, std::string const& element) {
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex("<" + element + ">([0-9]+)</" + element + ">"))) {
    return 0;
  }
  return std::stoi(m[1]);
}

bool exists(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(cti_account_program, domain_extension_registrations_and_removal) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0 ||
      system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, curl, python3 and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_login_configuration(f.dir, "");
  login_tables_of(f.dir, [] {
    ctrl_write_setting(setting::log_event_soap, str("9"));
    (void)save_config();
  });
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_sip(f.ns)) << f.output();

  int const domain =
      number_in(post(f, "<CreateDomain><Name>example.test</Name></CreateDomain>"), "Index");
  ASSERT_NE(domain, 0);
  std::string const created =
      post(f,
           "<CreateExtension><Extension>300</Extension><Domain>example.test</Domain>"
           "<first_name>A&amp;B</first_name><web_pass>Web-Secret-1</web_pass></CreateExtension>");
  int const account = number_in(created, "Index");
  ASSERT_NE(account, 0) << created;
  // Also a trunk with its registration password.
  EXPECT_NE(number_in(post(f,
                           "<CreateTrunk><Name>Carrier</Name><Domain>example.test</Domain>"
                           "<reg_pass>Trunk-Secret-2</reg_pass></CreateTrunk>"),
                      "Index"),
            0);

  std::string const found =
      post(f,
           "<DBSearch><Table>user_alias</Table><Column><Name>name</Name><Value>300</Value>"
           "</Column><Column><Name>domain</Name><Value>" +
               std::to_string(domain) + "</Value></Column></DBSearch>");
  int const alias = number_in(found, "Index");
  ASSERT_NE(alias, 0) << found;
  std::string const alias_row =
      post(f, "<DBGet><Table>user_alias</Table><Index>" + std::to_string(alias) +
                  "</Index><Column><Name>user</Name></Column></DBGet>");
  EXPECT_NE(alias_row.find("<Value>" + std::to_string(account) + "</Value>"), std::string::npos)
      << alias_row;
  int const row = number_in(post(f, "<DBGet><Table>users</Table><Index>" + std::to_string(account) +
                                        "</Index><Column><Name>id</Name></Column></DBGet>"),
                            "Value");
  ASSERT_NE(row, 0);
  std::string const names =
      post(f, "<DBGet><Table>extensions</Table><Index>" + std::to_string(row) +
                  "</Index><Column><Name>first_name</Name><Name>web_pass</Name></Column></DBGet>");
  EXPECT_NE(names.find("<Name>first_name</Name><Value>A&amp;B</Value>"), std::string::npos)
      << names;
  EXPECT_NE(names.find("<Name>web_pass</Name><Value></Value>"), std::string::npos) << names;
  EXPECT_EQ(number_in(post(f, "<DBSet><Table>extensions</Table><Index>" + std::to_string(row) +
                                  "</Index><Column><Name>password</Name><Value>Sip-Secret-3"
                                  "</Value></Column></DBSet>"),
                      "Index"),
            row);

  ASSERT_NE(number_in(post(f,
                           "<CreateExtension><Extension>301</Extension><Domain>example.test"
                           "</Domain><password>Sip-Secret-4</password></CreateExtension>"),
                      "Index"),
            0);
  std::string const phones =
      run("timeout 20 " + f.ns.exec() + "python3 " + VANTREL_TEST_DATA +
          "/admin/directory_phones.py register 300 example.test Sip-Secret-3 5072 -- register 301 "
          "example.test Sip-Secret-4 5073 2>&1");
  EXPECT_NE(phones.find("register 300 200"), std::string::npos) << phones;
  EXPECT_NE(phones.find("register 301 200"), std::string::npos) << phones;
  // The registration queries see both phones.
  EXPECT_EQ(number_in(post(f,
                           "<GetRegistrationCount><Domain>example.test</Domain>"
                           "</GetRegistrationCount>"),
                      "RegistrationCount"),
            2);
  std::string const listed = post(f,
                                  "<GetRegistrations><Extension>300</Extension><Domain>example.test"
                                  "</Domain></GetRegistrations>");
  EXPECT_NE(listed.find("<sns:GetRegResponse><Registration><Type>REGISTER</Type><Target>300"
                        "</Target><Contact>"),
            std::string::npos)
      << listed;
  EXPECT_EQ(count_of(listed, "<Registration>"), 1) << listed;

  std::string const users_file = f.dir + "/users/" + std::to_string(account) + ".xml";
  std::string const extension_file = f.dir + "/extensions/" + std::to_string(row) + ".xml";
  EXPECT_TRUE(exists(users_file) && exists(extension_file));
  EXPECT_EQ(number_in(post(f,
                           "<DeleteAccount><Domain>example.test</Domain><Type>extensions"
                           "</Type><Name>300</Name></DeleteAccount>"),
                      "Index"),
            account);
  EXPECT_FALSE(exists(users_file));
  EXPECT_FALSE(exists(extension_file));
  EXPECT_FALSE(exists(f.dir + "/user_alias/" + std::to_string(alias) + ".xml"));
  server.stop(SIGTERM);

  std::string const logs = program_logs(f.dir);
  EXPECT_NE(logs.find("trunk parameter reg_pass, ****"), std::string::npos);
  for (char const* secret : {"Web-Secret-1", "Trunk-Secret-2", "Sip-Secret-3", "Sip-Secret-4"}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
}

// A first start whose default configuration is an XML document in the
// working folder takes its settings and rows.
TEST(cti_account_program, first_start_from_a_configuration_document) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  std::ofstream(f.dir + "/first.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Config>"
         "<SetSetting name=\"SYS_NAME\">First &amp; start</SetSetting>"
         "<DeleteTable table=\"domains\"/>"
         "<SetEntry table=\"domains\" row=\"5\"><Column name=\"name\">boot.example</Column>"
         "</SetEntry><SetEntry table=\"domain_alias\" row=\"5\"><Column name=\"domain\">5"
         "</Column><Column name=\"name\">boot.example</Column></SetEntry>"
         "<DeleteDirectory>../x</DeleteDirectory></Config>";
  std::vector<std::string> options = test_ports;
  options.insert(options.end(), {"--default", "first.xml"});
  {
    server_process server(f.ns, f.dir, options);
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    server.stop(SIGTERM);
  }
  EXPECT_NE(read_file(f.dir + "/domains/5.xml").find("boot.example"), std::string::npos)
      << f.output();
  EXPECT_NE(read_file(f.dir + "/domain_alias/5.xml").find("boot.example"), std::string::npos);
  EXPECT_NE(read_file(f.dir + "/pbx.xml").find("First &amp; start"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
