// The SOAP administration dispatcher on a loopback web connection, with
// recording operations in place of the real ones: which requests reach it,
// how envelopes are read (prefixes, letter case, several operations, an
// empty Body, roots that are no envelope), which session may run which row,
// and the status, reason and body of every answer. The real operation
// table's shape is checked on its own.
#include "cti/soap_admin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/hooks.h"

namespace vantrel {
namespace {

using testing_rows::decimal;

// What ran, in order: "<element> <content> type=<session type>".
std::vector<std::string> ran;

str record(char const* name, session& s, str const& content) {
  ran.push_back(std::string(name) + " " + std::string(content.view()) +
                " type=" + std::to_string(s.type));
  return str("<answer of ") + name + ">";
}
str create_domain(session& s, str const& content) { return record("CreateDomain", s, content); }
str create_account(session& s, str const& content) { return record("CreateAccount", s, content); }
str agent_login(session& s, str const& content) { return record("AgentLogin", s, content); }
void make_call(session const&, str const& content, int& status, str& reason, str& reply) {
  ran.push_back("makecall " + std::string(content.view()));
  status = 500;
  reason = "Wrong device";
  reply = "<fault/>";
}
// The account an "act" or "watch" row names: its content as a number.
int content_account(str const& content) { return content.to_int(); }

soap_operation const recording_rows[] = {
    {"CreateDomain", soap_access::admin, create_domain},
    {"DBSet", soap_access::admin},  // no handler yet
    {"makecall", soap_access::watch, nullptr, make_call, content_account},
    {"AgentLogin", soap_access::act, agent_login, nullptr, content_account},
    {"CreateAccount", soap_access::admin, create_account},
};

void recording_dispatch(session& s, str const& body, int& status, str& reason, str& reply) {
  soap_admin_dispatch(recording_rows, 5, s, body, status, reason, reply);
}

constexpr char const* ns =
    " xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:sns=\"urn:x\"";

std::string envelope(std::string const& operations) {
  return std::string("<env:Envelope") + ns + "><env:Body>" + operations +
         "</env:Body></env:Envelope>";
}

std::string post(std::string const& content_type, std::string const& body,
                 std::string const& cookie = "") {
  return "POST /soap HTTP/1.1\r\nContent-Type: " + content_type + "\r\n" + cookie +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string head_and_body(std::string const& answer) {
  std::string const first = answer.substr(0, answer.find("\r\n"));
  size_t const at = answer.find("\r\nContent-Type: ");
  std::string const type =
      at == std::string::npos ? "-" : answer.substr(at + 16, answer.find("\r\n", at + 2) - at - 16);
  size_t const body = answer.find("\r\n\r\n");
  return first + " | " + type + " | " + (body == std::string::npos ? "" : answer.substr(body + 4));
}

std::string joined(std::vector<std::string> const& lines) {
  std::string out;
  for (auto const& l : lines) out += (out.empty() ? "" : "; ") + l;
  return out;
}

class cti_soap_dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_config::start_log_capture();
    ctrl_write_setting(setting::soap_trusted_ip, "localhost");
    web_cti_hook.install({.soap_admin_request = recording_dispatch});
    own = testing_rows::make_account(testing_rows::make_domain("a.example"), "100");
    for (auto const& [id, type] : {std::pair{"t1aaaaaaaaaaaaaaaaaa", session::admin},
                                   std::pair{"t2aaaaaaaaaaaaaaaaaa", session::domain},
                                   std::pair{"t3aaaaaaaaaaaaaaaaaa", session::user},
                                   std::pair{"t4aaaaaaaaaaaaaaaaaa", session::login}}) {
      session made;
      made.type = type;
      made.variables[str("domain")] = "1";
      made.variables[str("id")] = decimal(own);
      sessions[str(id)] = made;
    }
    ran.clear();
  }
  void TearDown() override { web_cti_hook.reset(); }

  testing_web::web_env env;
  testing_web::web_peer peer;
  int own = 0;
};

TEST_F(cti_soap_dispatch, envelopes_sessions_and_answers) {
  std::string const mine = std::to_string(own);
  std::string const other = std::to_string(own + 50);
  auto const as = [](int type) {
    return "Cookie: session=t" + std::to_string(type) + "aaaaaaaaaaaaaaaaaa\r\n";
  };
  std::string const ok = "HTTP/1.1 200 Ok | application/xml | ";
  std::string const none = "HTTP/1.1 200  | application/xml | ";
  std::string const refused = "HTTP/1.1 500 Not Implemented | application/xml | ";
  struct row {
    char const* name;
    std::string request;
    std::string answer;  // status line | Content-Type | body
    std::string ran;
    char const* log = "";
  } const rows[] = {
      {"SOAP type in mixed case with a charset",
       post("Text/XML; charset=utf-8", envelope("<sns:CreateDomain>d</sns:CreateDomain>")),
       ok + "<answer of CreateDomain>", "CreateDomain d type=0",
       "SOAP: Request from IP address 127.0.0.1 without a session"},
      {"the SOAP 1.2 type is no SOAP request",
       post("application/soap+xml", envelope("<sns:CreateDomain>d</sns:CreateDomain>")), "", ""},
      {"another prefix",
       post("application/xml",
            "<s:Envelope xmlns:s=\"urn:e\"><s:Body><m:CreateDomain>d</m:CreateDomain></s:Body>"
            "</s:Envelope>"),
       ok + "<answer of CreateDomain>", "CreateDomain d type=0"},
      {"no prefix, names in any case",
       post("text/xml", "<ENVELOPE><body><createdomain>d</createdomain></body></ENVELOPE>"),
       ok + "<answer of CreateDomain>", "CreateDomain d type=0"},
      {"declaration, comment and Header before the Body",
       post("text/xml",
            "<?xml version=\"1.0\"?><!-- c --><Envelope><Header><CreateDomain>h"
            "</CreateDomain></Header><Other/><Body><CREATEDOMAIN>d</CREATEDOMAIN>"
            "</Body></Envelope>"),
       ok + "<answer of CreateDomain>", "CreateDomain d type=0"},
      {"two operations: both run, the last answers",
       post("text/xml", envelope("<sns:CreateDomain>d</sns:CreateDomain>"
                                 "<sns:CreateAccount>a</sns:CreateAccount>")),
       ok + "<answer of CreateAccount>", "CreateDomain d type=0; CreateAccount a type=0"},
      {"a CSTA row sets all three", post("text/xml", envelope("<MakeCall>" + mine + "</MakeCall>")),
       "HTTP/1.1 500 Wrong device | application/xml | <fault/>", "makecall " + mine},
      {"an empty Body", post("text/xml", envelope("")), none, ""},
      {"an unknown element and a row without handler",
       post("text/xml", envelope("<sns:Reboot/><sns:DBSet>x</sns:DBSet>")), none, ""},
      {"a root Fault", post("text/xml", "<env:Fault" + std::string(ns) + "/>"), refused, "",
       "SOAP: Unrecognized type env:Fault, expect envelope"},
      {"a root Envelopes", post("text/xml", "<Envelopes><Body><CreateDomain/></Body></Envelopes>"),
       refused, "", "SOAP: Unrecognized type Envelopes, expect envelope"},
      {"not XML at all", post("text/xml", "hello"), refused, ""},
      {"an empty request body", post("text/xml", ""), "HTTP/1.1 200  | application/xml | ", ""},
      // The administrator rows by session type.
      {"admin session: administrator row",
       post("text/xml", envelope("<CreateAccount>a</CreateAccount>"), as(1)),
       ok + "<answer of CreateAccount>", "CreateAccount a type=1"},
      {"domain administrator: administrator row skipped",
       post("text/xml", envelope("<CreateAccount>a</CreateAccount>"), as(2)), none, ""},
      {"user: administrator row skipped",
       post("text/xml", envelope("<CreateAccount>a</CreateAccount>"), as(3)), none, ""},
      {"not logged in: administrator row skipped",
       post("text/xml", envelope("<CreateAccount>a</CreateAccount>"), as(4)), none, ""},
      // The rows that act on an account.
      {"user on its own account",
       post("text/xml", envelope("<AgentLogin>" + mine + "</AgentLogin>"), as(3)),
       ok + "<answer of AgentLogin>", "AgentLogin " + mine + " type=3"},
      {"user on another account",
       post("text/xml", envelope("<AgentLogin>" + other + "</AgentLogin>"), as(3)), none, ""},
      {"domain administrator on an account of its domain",
       post("text/xml", envelope("<AgentLogin>" + mine + "</AgentLogin>"), as(2)),
       ok + "<answer of AgentLogin>", "AgentLogin " + mine + " type=2"},
      {"not logged in, on the account it names",
       post("text/xml", envelope("<AgentLogin>" + mine + "</AgentLogin>"), as(4)), none, ""},
      {"a refused row among others: the others still run",
       post("text/xml",
            envelope("<CreateDomain>d</CreateDomain><AgentLogin>" + other + "</AgentLogin>"),
            as(1)),
       ok + "<answer of AgentLogin>", "CreateDomain d type=1; AgentLogin " + other + " type=1"},
  };
  for (auto const& r : rows) {
    ran.clear();
    testing_config::start_log_capture();
    std::string const answer = peer.exchange(r.request);
    std::string const got = head_and_body(answer);
    if (r.answer.empty()) {
      // Served as a page: not by the dispatcher, not as XML.
      EXPECT_EQ(got.find("application/xml"), std::string::npos) << r.name << "\n" << got;
    } else {
      EXPECT_EQ(got, r.answer) << r.name;
      EXPECT_NE(answer.find("\r\nContent-Length: " +
                            std::to_string(answer.size() - answer.find("\r\n\r\n") - 4) + "\r\n"),
                std::string::npos)
          << r.name;
    }
    EXPECT_EQ(joined(ran), r.ran) << r.name;
    if (*r.log) {
      EXPECT_TRUE(testing_config::logged(r.log)) << r.name;
    }
    ASSERT_TRUE(peer.open()) << r.name;
  }
}

// The request log shows the request, but no credential in it.
TEST_F(cti_soap_dispatch, request_log_without_credentials) {
  struct row {
    std::string body;
    std::string shown;   // a text the log's extra lines hold
    std::string hidden;  // one they must not hold ("" none)
  } const rows[] = {
      {envelope("<CreateAccount><Name>41</Name></CreateAccount>"), "<Name>41</Name>", ""},
      {envelope("<CreateAccount><sns:Password>pw-one</sns:Password></CreateAccount>"),
       "<sns:Password>***</sns:Password>", "pw-one"},
      {envelope("<SetExtensionParameterRequest><Extension>41@a.example</Extension>"
                "<Parameter>web_pass</Parameter><Value>pw-two</Value>"
                "</SetExtensionParameterRequest>"),
       "(not shown: the request sets a credential)", "pw-two"},
      {envelope("<SetExtensionParameterRequest><Parameter>first_name</Parameter>"
                "<Value>Ann</Value></SetExtensionParameterRequest>"),
       "<Value>Ann</Value>", ""},
      // A credential column named by an element or a row access Column.
      {envelope("<CreateTrunk><Name>T</Name><reg_pass>pw-three</reg_pass></CreateTrunk>"),
       "(not shown: the request sets a credential)", "pw-three"},
      {envelope("<DBSet><Table>macs</Table><Column><Name>pass</Name><Value>pw-four</Value>"
                "</Column></DBSet>"),
       "(not shown: the request sets a credential)", "pw-four"},
      {envelope("<CreateExtension><Domain>a.example</Domain><mb_pin>4711</mb_pin>"
                "</CreateExtension>"),
       "(not shown: the request sets a credential)", "4711"},
  };
  for (auto const& r : rows) {
    testing_config::start_log_capture();
    session admin;
    admin.type = session::administrator;
    int status = 200;
    str reason;
    str reply;
    soap_admin_request(admin, str(r.body.c_str()), status, reason, reply);
    std::string extras;
    log_mutex.lock("request_log", __LINE__);
    for (auto const& e : get_global_log().entries) extras += std::string(e.extra.view()) + "\n";
    log_mutex.unlock("request_log", __LINE__);
    EXPECT_TRUE(testing_config::logged("Receive SOAP request via HTTP interface")) << r.body;
    EXPECT_NE(extras.find(r.shown), std::string::npos) << extras;
    if (!r.hidden.empty()) {
      EXPECT_EQ(extras.find(r.hidden), std::string::npos) << extras;
    }
  }
}

TEST(cti_soap_operations, table_order_and_access) {
  // The order decides which row an element name selects; the access of
  // each row is the rule the CTI requests share.
  std::string names;
  std::string access;
  std::set<std::string> lower;
  for (int i = 0; i < soap_operation_count(); i++) {
    soap_operation const& row = soap_operations()[i];
    names += std::string(i ? " " : "") + row.element;
    access += row.access == soap_access::admin ? 'A' : row.access == soap_access::act ? 'c' : 'w';
    std::string l = row.element;
    for (char& c : l) c = static_cast<char>(tolower(c));
    EXPECT_TRUE(lower.insert(l).second) << "two rows named " << l;
    EXPECT_TRUE(row.access == soap_access::admin || !row.administer || row.target) << l;
  }
  EXPECT_EQ(names,
            "ReferCallRequest DBSet DBGet GetRegistrations GetRegistrationCount DBSearch "
            "SetExtensionParameterRequest ResetExtensionParameterRequest DBIndex makecall "
            "ClearCall DirectedPickup transfercall getdonotdisturb setdonotdisturb getforwarding "
            "setforwarding CreateExtension DeleteExtension CreatePaging DeletePaging "
            "CreateDialplan DeleteDialplan CreateTrunk DeleteTrunk AddCredit AgentLogin "
            "AgentLogout CountRegistrations CreateDomain DeleteDomain CreateAccount ModifyAccount "
            "DeleteAccount ScheduleConference ModifyConference DeleteConference");
  EXPECT_EQ(access,
            std::string("c") + "AAAAAAAA" + "wwwwwcwc" + "AAAAAAAAA" + "cc" + "AAAAAA" + "ccc");
}

}  // namespace
}  // namespace vantrel
