// The calling-card server client: both request envelopes and their HTTP
// requests as the HTTP client receives them, the answers and what the
// dialog does with them, the failures, and the PIN kept out of the log;
// then the same through the real HTTP client against a python3 server on
// loopback in a private network namespace.
#include "routing/extcall/calling_card_server.h"

#include <fstream>
#include <thread>

#include "clients/http_client.h"
#include "clients/install.h"
#include "engine_control/frame.h"
#include "routing/extcall/progress.h"
#include "tests/clients/web_peer.h"
#include "tests/routing/extcall/extcall_fixture.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using namespace testing_extcall_app;

struct sent_request {
  int domain;
  std::string context, scheme, host, path, method, body, headers;
  webclient_callback callback;
};
std::vector<sent_request>& sent() {
  static std::vector<sent_request> list;
  return list;
}
void record_request(int domain, str const& context, str const& scheme, str const& host,
                    str const& path, str const& method, str const& body, str const& headers,
                    webclient_callback callback) {
  sent().push_back({domain, s(context), s(scheme), s(host), s(path), s(method), s(body),
                    s(headers), callback});
}

std::string const envelope_start = std::string("<env:Envelope xmlns:env=\"") +
                                   soap_envelope_namespace + "\" xmlns:sns=\"" + sns_namespace +
                                   "\">";

class calling_card_server : public extcall_test {
 protected:
  void SetUp() override {
    extcall_test::SetUp();
    sent().clear();
    clients_hook.install({.http_client_request = record_request});
    tables::legs.set(leg, "state", "connected", true);
    call_set("state", "connected");
  }
  void TearDown() override {
    clients_hook.reset();
    extcall_test::TearDown();
  }
  void answer(int status, std::string const& body) {
    calling_card_web_callback(decimal(call), "cards.example:8080", "/login", status,
                              str(body.c_str()), {});
  }
  static std::string login_answer(std::string const& children,
                                  std::string const& name = "CallingCardLogin") {
    return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"x\"><soap:Body><ns:" + name +
           ">" + children + "</ns:" + name + "></soap:Body></soap:Envelope>";
  }
};

TEST_F(calling_card_server, requests_as_sent) {
  tables::users.set(ext100, "param1", "gold");
  tables::users.set(ext100, "param3", "a<b", true);
  call_set("from", "\"Ann\" <sip:100@cc.example>;tag=1");
  {
    extcall e(call, 0);
    request_calling_card_login(e, "http://cards.example:8080/cc/login", "100");
  }
  EXPECT_EQ(col("is"), "wait_server");
  EXPECT_EQ(col("i1"), "100");
  {
    extcall e(call, 0);
    e.user = "anna";
    request_calling_card_credit(e, "https://cards.example/cc", "100", "0891234567");
  }
  EXPECT_EQ(col("i1"), "anna");  // the credit request keeps the user
  {
    extcall e(call, 0);
    request_calling_card_credit(e, "https://cards.example/cc", "nobody", "0891234567");
  }
  ASSERT_EQ(sent().size(), 3u);
  std::string const common =
      "<CallID>d1</CallID><UniqueID>" + std::to_string(call) +
      "</UniqueID><Account>100@cc.example</Account><From>&quot;Ann&quot; "
      "&lt;sip:100@cc.example&gt;;tag=1</From><To>&lt;sip:500@cc.example&gt;</To>";
  struct row {
    std::string body, scheme, host, path, headers;
  } const rows[] = {
      {envelope_start + "<env:Body><sns:CallingCardLogin>" + common +
           "</sns:CallingCardLogin></env:Body></env:Envelope>\r\n",
       "http", "cards.example:8080", "/cc/login",
       "SOAPAction: CallingCardLogin\r\nContent-Type: text/xml\r\n"},
      {envelope_start + "<env:Body><sns:CallingCardCredit>" + common +
           "<Destination>0891234567</Destination><Parameter1>gold</Parameter1>"
           "<Parameter3>a&lt;b</Parameter3></sns:CallingCardCredit></env:Body></env:Envelope>\r\n",
       "https", "cards.example:443", "/cc",
       "SOAPAction: CallingCardCredit\r\nContent-Type: application/xml\r\n"},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent()[i].body, rows[i].body);
    EXPECT_EQ(sent()[i].scheme, rows[i].scheme);
    EXPECT_EQ(sent()[i].host, rows[i].host);
    EXPECT_EQ(sent()[i].path, rows[i].path);
    EXPECT_EQ(sent()[i].headers, rows[i].headers);
    EXPECT_EQ(sent()[i].method, "POST");
    EXPECT_EQ(sent()[i].context, std::to_string(call));
    EXPECT_EQ(sent()[i].domain, domain);
    EXPECT_EQ(sent()[i].callback, calling_card_web_callback);
  }
  // Each envelope is well-formed XML to an outside parser.
  for (auto const& r : sent()) {
    std::string const file = dir.path + "/envelope.xml";
    std::ofstream(file) << r.body;
    EXPECT_EQ(testing_config::run_command("xmllint --noout " + file), "") << r.body;
  }
  // No parameters for a user the domain does not know.
  EXPECT_EQ(sent()[2].body.find("Parameter"), std::string::npos);
  EXPECT_NE(sent()[2].body.find("<Account>nobody@cc.example</Account>"), std::string::npos);
}

TEST_F(calling_card_server, request_log_lines) {
  EXPECT_TRUE(logged_at("SOAP: Authenticate user 100@cc.example", log_soap, 5, [&] {
    extcall e(call, 0);
    request_calling_card_login(e, "http://cards.example/", "100");
  }));
  EXPECT_TRUE(logged_at("SOAP: Request credit for 100@cc.example", log_soap, 5, [&] {
    extcall e(call, 0);
    request_calling_card_credit(e, "http://cards.example/", "100", "089");
  }));
  {
    extcall e(call, 0);
    request_calling_card_credit(e, "http://cards.example/", "100", "089");
  }
  EXPECT_EQ(logged_extra("SOAP: Request"), sent().back().body);
  EXPECT_TRUE(testing_config::has_line(testing_config::take_leveled_log(), "9 SOAP: Request"));
}

TEST_F(calling_card_server, answers_and_what_the_dialog_does) {
  struct row {
    char const* what;
    int status;
    std::string body;
    char const* state;
    char const* pin;  // the code now expected ("" for none)
  } const rows[] = {
      {"found with credit and PIN", 200,
       login_answer("<CallID>d1</CallID><Found>true</Found><Credit>12.5</Credit><PIN>4321</PIN>"),
       "enter_pin", "4321"},
      {"found without PIN", 200,
       login_answer("<Found>true</Found><Credit>3</Credit><PIN></PIN>"), "numw", ""},
      {"credit below one unit", 200,
       login_answer("<Found>true</Found><Credit>0.50</Credit><PIN>4321</PIN>"), "empty", "4321"},
      {"not a number of credit", 200,
       login_answer("<Found>true</Found><Credit>lots</Credit>"), "empty", ""},
      {"not found", 200, login_answer("<Found>false</Found><Credit>9</Credit>"), "id_not_exist",
       ""},
      {"found in other letters", 200, login_answer("<Found>TRUE</Found><Credit>9</Credit>"),
       "id_not_exist", ""},
      {"names in other letter case", 200,
       "<S:ENVELOPE><S:body><x:CallingCardLogin><CALL-ID>d1</CALL-ID><found>true</found>"
       "<CREDIT>5</CREDIT><pin>77</pin></x:CallingCardLogin></S:body></S:ENVELOPE>",
       "enter_pin", "77"},
      {"answer element in other letter case", 200,
       login_answer("<Found>true</Found><Credit>5</Credit>", "callingcardlogin"), "id_not_exist",
       ""},
      {"duration 0", 200, login_answer("<Duration>0</Duration>", "CallingCardCredit"),
       "permission", ""},
      {"duration missing", 200, login_answer("<Destination>089</Destination>", "CallingCardCredit"),
       "permission", ""},
      {"server error", 500, "<html>oops</html>", "id_not_exist", ""},
      {"no envelope", 200, "<html>fine</html>", "id_not_exist", ""},
      {"envelope without an answer", 200, login_answer("<x/>", "SomethingElse"), "id_not_exist",
       ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    call_set("is", "wait_server");
    call_set("i2", "");
    call_set("i6", "5");
    answer(r.status, r.body);
    EXPECT_EQ(col("is"), r.state);
    if (*r.pin) {
      EXPECT_TRUE(expected_code_matches(tables::cobjs.get(call, "i2"), r.pin));
      EXPECT_TRUE(holds_digest(col("i2"), int(strlen(r.pin)))) << col("i2");
    } else {
      EXPECT_EQ(col("i2"), "");
    }
    requests();
  }
}

TEST_F(calling_card_server, failure_log_lines) {
  struct row {
    int status;
    std::string body;
    std::string line;
  } const rows[] = {
      {503, "", "CallingCard: Received http code 503"},
      {0, "", "CallingCard: Received http code 0"},
      {200, "not xml at all", "CallingCard: No usable answer for call " + std::to_string(call)},
  };
  for (auto const& r : rows) {
    EXPECT_TRUE(logged_at(r.line, log_app, 3, [&] {
      call_set("is", "wait_server");
      answer(r.status, r.body);
    })) << r.line;
    EXPECT_EQ(col("is"), "id_not_exist");
  }
}

TEST_F(calling_card_server, credit_answer_dials_with_a_limit_and_falls_back) {
  call_set("iu", decimal(ext100));
  call_set("i1", "100");
  call_set("i2", expected_code_digest("1234"));
  call_set("from", "<sip:100@cc.example>");
  answer(200, login_answer("<Call-ID>d1</Call-ID><Duration>300</Duration>"
                           "<Destination>0891234567 0302222222</Destination>"
                           "<From>&lt;sip:+4930100@cc.example&gt;</From>",
                           "CallingCardCredit"));
  EXPECT_EQ(col("is"), "noise");
  EXPECT_EQ(col("i3"), "0891234567 0302222222");
  EXPECT_EQ(col("i5"), "300");
  EXPECT_EQ(col("i2"), "");
  EXPECT_EQ(col("from"), "<sip:+4930100@cc.example>");
  int const first = placed_leg();
  EXPECT_EQ(leg_col(first, "number"), "0891234567");
  // The first number fails on carrier2 (no failover): the second is dialled.
  tables::legs.set(first, "trunk", decimal(t2), true);
  {
    extcall e(call, 0);
    extcall_on_failure(e, 486, "Busy Here", tables::legs.get(first, "id"));
  }
  int const second = placed_leg();
  ASSERT_NE(second, first);
  EXPECT_EQ(leg_col(second, "number"), "0302222222");
  EXPECT_EQ(col("i3"), "0302222222");
  // The 300-second limit applies once the far end answers.
  requests();
  {
    extcall e(call, 0);
    extcall_on_answer(e);
  }
  EXPECT_EQ(requests_named(requests(), "SetDialogTimeout").back(),
            "SetDialogTimeout|d1|hang-up||300000");
}

TEST_F(calling_card_server, answer_for_a_call_that_is_gone) {
  for (auto const& [answer_name, state] : std::vector<std::pair<char const*, char const*>>{
           {"CallingCardLogin", "id_not_exist"}, {"CallingCardCredit", "permission"}}) {
    SCOPED_TRACE(answer_name);
    call_set("is", "wait_server");
    call_set("leg", "9999");
    std::string const body = login_answer(
        "<CallID>gone-7</CallID><Found>true</Found><Credit>5</Credit><Duration>60</Duration>"
        "<Destination>089</Destination>",
        answer_name);
    EXPECT_TRUE(logged_at("CallingCard: Unknown Call gone-7", log_app, 3, [&] {
      call_set("is", "wait_server");
      answer(200, body);
    }));
    EXPECT_EQ(col("is"), state);
    call_set("leg", decimal(leg));
  }
  // A log id that names no call object changes no row.
  int const rows = tables::cobjs.size();
  calling_card_web_callback("424242", "h", "/", 200, str(login_answer("<Found>true</Found>").c_str()),
                            {});
  calling_card_web_callback("424242", "h", "/", 500, "", {});
  EXPECT_EQ(tables::cobjs.size(), rows);
  EXPECT_FALSE(tables::cobjs.has_row(424242));
}

TEST_F(calling_card_server, pin_never_reaches_the_log) {
  call_set("is", "wait_server");
  std::string const body =
      login_answer("<Found>true</Found><Credit>5</Credit><PIN>98765</PIN><ns:pin>98765</ns:pin>");
  testing_config::start_log_capture();
  answer(200, body);
  std::string const logged_body = logged_extra("SOAP: Response");
  EXPECT_NE(logged_body.find("<PIN>****</PIN><ns:pin>****</ns:pin>"), std::string::npos)
      << logged_body;
  EXPECT_EQ(logged_body.find("98765"), std::string::npos);
  // The answer itself was read unchanged.
  EXPECT_TRUE(expected_code_matches(tables::cobjs.get(call, "i2"), "98765"));

  struct row {
    char const* in;
    char const* out;
  } const rows[] = {
      {"<a><PIN>1</PIN><Pin>22</Pin><x:pIn a=\"1\">333</x:pIn></a>",
       "<a><PIN>****</PIN><Pin>****</Pin><x:pIn a=\"1\">****</x:pIn></a>"},
      {"<PIN/><PIN></PIN><PINCODE>5</PINCODE>", "<PIN/><PIN></PIN><PINCODE>5</PINCODE>"},
      {"<PIN>12", "<PIN>****"},
      {"no tags", "no tags"},
      {"<PIN", "<PIN"},
  };
  for (auto const& r : rows) EXPECT_EQ(s(mask_pin_elements(r.in)), r.out) << r.in;
}

// The client as the program installs it, against a python3 calling-card
// server on 127.0.0.1:8000 that answers each path from a file and keeps
// each request it receives.
class calling_card_server_peer : public calling_card_server {
 protected:
  void SetUp() override {
    calling_card_server::SetUp();
    if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
    install_clients_hooks();
    ctrl_write_registry(setting::web_client_delay, "2", false);
    mkdir((dir.path + "/stub").c_str(), 0700);
    server = std::make_unique<testing_clients::peer>(
        ns.name(), dir.path + "/stub.out",
        std::vector<std::string>{"python3",
                                 std::string(VANTREL_TEST_DATA) + "/routing/card_server.py",
                                 "8000", dir.path + "/stub"});
    // python3 alone may take seconds to start on a loaded machine.
    for (int i = 0; i < 600 && server->output().find("ready") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(server->output().find("ready"), std::string::npos) << server->output();
  }
  void TearDown() override {
    server.reset();
    calling_card_server::TearDown();
  }
  // The queued requests run by the client's worker inside the namespace
  // (without the control lock, as the worker runs), then the answers handed
  // to their callbacks as the control timer does.
  void exchange() {
    ctrl_run_mutex.unlock("test", __LINE__);
    std::thread worker([this] {
      if (ns.enter_this_thread()) serve_web_requests();
    });
    worker.join();
    ctrl_run_mutex.lock("test", __LINE__);
    process_web();
  }
  std::string stub_file(std::string const& name) const {
    return testing_config::read_bytes(dir.path + "/stub/" + name);
  }

  testing_support::private_netns ns;
  std::unique_ptr<testing_clients::peer> server;
};

TEST_F(calling_card_server_peer, requests_and_answers_over_http) {
  tables::users.set(ext100, "param1", "gold");
  tables::users.set(ext100, "param3", "a<b", true);
  call_set("from", "\"Ann\" <sip:100@cc.example>;tag=1");
  std::string const common =
      "<CallID>d1</CallID><UniqueID>" + std::to_string(call) +
      "</UniqueID><Account>100@cc.example</Account><From>&quot;Ann&quot; "
      "&lt;sip:100@cc.example&gt;;tag=1</From><To>&lt;sip:500@cc.example&gt;</To>";
  std::string const login_request =
      "Content-Type: text/xml\nSOAPAction: CallingCardLogin\n\n" + envelope_start +
      "<env:Body><sns:CallingCardLogin>" + common +
      "</sns:CallingCardLogin></env:Body></env:Envelope>\r\n";
  std::string const credit_request =
      "Content-Type: application/xml\nSOAPAction: CallingCardCredit\n\n" + envelope_start +
      "<env:Body><sns:CallingCardCredit>" + common +
      "<Destination>0891234567</Destination><Parameter1>gold</Parameter1>"
      "<Parameter3>a&lt;b</Parameter3></sns:CallingCardCredit></env:Body></env:Envelope>\r\n";
  std::string const gone = "CallingCard: Unknown Call gone-7";
  std::string const unusable = "CallingCard: No usable answer for call " + std::to_string(call);
  struct row {
    char const* name;  // the server's path
    bool credit;       // a credit request, else a log-in
    int status;
    std::string body;
    char const* state;
    char const* pin;   // the code now expected ("" for none)
    std::string line;  // a line the log must show ("" for none)
    bool leg_gone = false;
  } const rows[] = {
      {"found-pin", false, 200,
       login_answer("<CallID>d1</CallID><Found>true</Found><Credit>12.5</Credit><PIN>4321</PIN>"),
       "enter_pin", "4321", ""},
      {"found-no-pin", false, 200, login_answer("<Found>true</Found><Credit>3</Credit><PIN></PIN>"),
       "numw", "", ""},
      {"half-unit", false, 200,
       login_answer("<Found>true</Found><Credit>0.50</Credit><PIN>4321</PIN>"), "empty", "4321",
       ""},
      {"not-found", false, 200, login_answer("<Found>false</Found><Credit>9</Credit>"),
       "id_not_exist", "", ""},
      {"credit-300", true, 200,
       login_answer("<Call-ID>d1</Call-ID><Duration>300</Duration>"
                    "<Destination>0891234567 0302222222</Destination>",
                    "CallingCardCredit"),
       "noise", "", ""},
      {"credit-0", true, 200, login_answer("<Duration>0</Duration>", "CallingCardCredit"),
       "permission", "", ""},
      {"error-500", false, 500, "<html>oops</html>", "id_not_exist", "",
       "CallingCard: Received http code 500"},
      {"other-case", false, 200,
       "<S:ENVELOPE><S:body><x:CallingCardLogin><CALL-ID>d1</CALL-ID><found>true</found>"
       "<CREDIT>5</CREDIT><pin>77</pin></x:CallingCardLogin></S:body></S:ENVELOPE>",
       "enter_pin", "77", ""},
      {"answer-case", false, 200,
       login_answer("<Found>true</Found><Credit>5</Credit>", "callingcardlogin"), "id_not_exist",
       "", unusable},
      {"leg-gone", false, 200,
       login_answer("<CallID>gone-7</CallID><Found>true</Found><Credit>5</Credit>"),
       "id_not_exist", "", gone, true},
      {"no-envelope", false, 200, "<html>fine</html>", "id_not_exist", "", unusable},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    std::ofstream(dir.path + "/stub/" + r.name + ".answer")
        << r.status << "\n" << r.body;
    call_set("is", "connected");
    call_set("i2", "");
    call_set("i6", "5");
    call_set("leg", decimal(leg));
    call_set("iu", decimal(ext100));
    {
      extcall e(call, 0);
      std::string const url = "http://127.0.0.1:8000/cc/" + std::string(r.name);
      if (r.credit) {
        request_calling_card_credit(e, str(url.c_str()), "100", "0891234567");
      } else {
        request_calling_card_login(e, str(url.c_str()), "100");
      }
    }
    EXPECT_EQ(col("is"), "wait_server");
    if (r.leg_gone) call_set("leg", "9999");
    testing_config::start_log_capture();
    exchange();
    // What the server received, byte for byte, and well-formed to xmllint.
    std::string const received = stub_file(std::string(r.name) + ".request");
    EXPECT_EQ(received, r.credit ? credit_request : login_request);
    std::ofstream(dir.path + "/envelope.xml") << received.substr(received.find("\n\n") + 2);
    EXPECT_EQ(testing_config::run_command("xmllint --noout " + dir.path + "/envelope.xml"), "");
    EXPECT_EQ(col("is"), r.state);
    if (*r.pin) {
      EXPECT_TRUE(expected_code_matches(tables::cobjs.get(call, "i2"), r.pin));
      // The answer is logged at level 9 with "****" for the PIN.
      std::string const logged_body = logged_extra("SOAP: Response");
      EXPECT_NE(logged_body.find(">****</"), std::string::npos) << logged_body;
      EXPECT_EQ(logged_body.find(r.pin), std::string::npos) << logged_body;
    } else {
      EXPECT_EQ(col("i2"), "");
    }
    if (!r.line.empty()) {
      EXPECT_TRUE(testing_config::logged(r.line)) << r.line;
    }
    if (std::string(r.name) == "credit-300") {
      // The first destination is dialled with the 300 s limit; the second
      // after the first one's failure.
      EXPECT_EQ(col("i5"), "300");
      int const first = placed_leg();
      EXPECT_EQ(leg_col(first, "number"), "0891234567");
      tables::legs.set(first, "trunk", decimal(t2), true);
      {
        extcall e(call, 0);
        extcall_on_failure(e, 486, "Busy Here", tables::legs.get(first, "id"));
      }
      EXPECT_EQ(leg_col(placed_leg(), "number"), "0302222222");
    }
    requests();
  }
}

}  // namespace
}  // namespace vantrel
