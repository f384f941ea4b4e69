// The registration messages from writer to handler on both sides.
#include "engine_control/registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/queues.h"
#include "engine_control/register_policy_cache.h"
#include "engine_control/security.h"
#include "sip/message/from_to_spec.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/net/log_capture.h"

namespace vantrel {
namespace {

using testing_soap::s;

// What the handlers were given.
std::vector<get_register_policy_input> policies_asked;
std::vector<registration_request_input> requests;
std::vector<std::string> updates;
std::vector<std::string> expired;
std::vector<set_register_policy_input> policies_set;
std::vector<register_response_input> responses;
std::vector<std::string> passwords;
int bindings_known = 1;  // what the engine handlers answer

struct handler_scope {
  handler_scope() {
    clear_soap_queues();
    policies_asked.clear();
    requests.clear();
    updates.clear();
    expired.clear();
    policies_set.clear();
    responses.clear();
    passwords.clear();
    bindings_known = 1;
    registration_control_hooks c;
    // The control side answers a policy question at once, as the
    // registrar's control half does.
    c.register_policy_request = [](get_register_policy_input const& in) {
      policies_asked.push_back(in);
      post_set_register_policy(1, 4, in, "10.0.0.0/8", "h.example", "100", "p&w<");
    };
    c.registration_request = [](registration_request_input const& in) { requests.push_back(in); };
    c.registration_request_update = [](str const& id, unsigned cseq, str const& expires,
                                       str const& body) {
      updates.push_back(s(id) + "|" + std::to_string(cseq) + "|" + s(expires) + "|" + s(body));
    };
    c.registration_expired = [](str const& id) { expired.push_back(s(id)); };
    registration_control_hook.install(c);
    registration_engine_hooks e;
    e.set_register_policy = [](set_register_policy_input const& in) {
      policies_set.push_back(in);
      return bindings_known;
    };
    e.register_response = [](register_response_input const& in) {
      responses.push_back(in);
      return bindings_known;
    };
    e.set_password = [](str const& id, str const& password) {
      passwords.push_back(s(id) + "|" + s(password));
      return bindings_known;
    };
    registration_engine_hook.install(e);
    srv_run_mutex.lock("test", __LINE__);
    ctrl_run_mutex.lock("test", __LINE__);
  }
  ~handler_scope() {
    ctrl_run_mutex.unlock("test", __LINE__);
    srv_run_mutex.unlock("test", __LINE__);
    registration_control_hook.reset();
    registration_engine_hook.reset();
    clear_soap_queues();
  }
};

// Hands every waiting text to its side's dispatcher, as the pumps do.
void deliver() {
  for (;;) {
    str const event = take_event_text();
    str const request = take_request_text();
    if (event.empty() && request.empty()) return;
    if (!event.empty()) handle_soap_event(event);
    if (!request.empty()) handle_soap_request(request);
  }
}

TEST(engine_control_registration, policy_question_and_answer) {
  handler_scope scope;
  out_get_register_policy("c1@h", "tcp:[2001:db8::1]:5062", "<sip:100@h.example>;tag=1",
                          "<sip:100@h.example>");
  deliver();
  ASSERT_EQ(policies_asked.size(), 1u);
  EXPECT_EQ(s(policies_asked[0].call_id), "c1@h");
  EXPECT_EQ(s(policies_asked[0].transport), "tcp:[2001:db8::1]:5062");
  EXPECT_EQ(s(policies_asked[0].from), "<sip:100@h.example>;tag=1");
  EXPECT_EQ(s(policies_asked[0].to), "<sip:100@h.example>");
  ASSERT_EQ(policies_set.size(), 1u);
  set_register_policy_input const& p = policies_set[0];
  EXPECT_EQ(s(p.call_id), "c1@h");
  EXPECT_EQ(p.found, 1);
  EXPECT_EQ(s(p.trusted), "10.0.0.0/8");
  EXPECT_EQ(s(p.realm), "h.example");
  EXPECT_EQ(s(p.username), "100");
  EXPECT_EQ(s(p.password), "p&w<");
  EXPECT_EQ(p.domain, 4);
}

// A policy call control gave is answered again by the engine itself for
// the same From and To URIs (tags and display names aside) while the
// account tables are unchanged; other addresses, and any change of an
// account table, go to call control.
TEST(engine_control_registration, kept_policy_answers) {
  testing_config::temp_workdir dir;
  handler_scope scope;
  declare_tables();
  char const* const from = "<sip:100@h.example>;tag=1";
  char const* const to = "<sip:100@h.example>";
  static int extension = 0;
  extension = tables::extensions.create_row(false);
  struct {
    char const* from;
    char const* to;
    void (*change)();
    bool kept;
  } const cases[] = {
      {"\"Ann\" <sip:100@h.example>;tag=9", "<sip:100@h.example>;tag=3", nullptr, true},
      {"<sip:100@H.EXAMPLE>", to, nullptr, true},  // the URI's host, as call control reads it
      {"<sip:100@h.example;transport=tcp>", to, nullptr, true},
      {"<sip:101@h.example>;tag=1", to, nullptr, false},
      {"<sip:10@h.example>;tag=1", to, nullptr, false},
      {from, "<sip:100@other.example>", nullptr, false},
      // The values that change with every call or binding keep the answer.
      {from, to, [] { (void)tables::registrations.create_row(false); }, true},
      {from, to, [] { tables::extensions.set(extension, "lastcall", "1.5"); }, true},
      {from, to, [] { tables::extensions.set(extension, "active_calls", "2"); }, true},
      // What the answer is made from does not.
      {from, to, [] { tables::extensions.set(extension, "password", "new"); }, false},
      {from, to, [] { tables::extensions.set(extension, "auth_adr", "192.0.2.0/24"); }, false},
      {from, to, [] { (void)tables::extensions.create_row(false); }, false},
      {from, to, [] { (void)tables::users.create_row(false); }, false},
      {from, to, [] { (void)tables::user_alias.create_row(false); }, false},
      {from, to, [] { (void)tables::domains.create_row(false); }, false},
      {from, to, [] { (void)tables::domain_alias.create_row(false); }, false},
  };
  int step = 0;
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(step++) + ": " + c.from + " " + c.to);
    clear_register_policy_cache();
    remember_register_policy(from, to, account_tables_stamp(), 7, "", "h.example", "100", "kept");
    if (c.change) c.change();
    policies_asked.clear();
    policies_set.clear();
    // The registrar's own look-up over the parsed URIs agrees.
    kept_register_policy found;
    EXPECT_EQ(find_register_policy(from_to_spec(c.from).addr_spec(), from_to_spec(c.to).addr_spec(),
                                   found),
              c.kept);
    if (c.kept) {
      EXPECT_EQ(s(found.password), "kept");
    }
    out_get_register_policy("c2@h", "udp:192.0.2.1:5060", c.from, c.to);
    deliver();
    EXPECT_EQ(policies_asked.size(), c.kept ? 0u : 1u);
    ASSERT_EQ(policies_set.size(), 1u);
    EXPECT_EQ(s(policies_set[0].call_id), "c2@h");
    EXPECT_EQ(s(policies_set[0].password), c.kept ? "kept" : "p&w<");
    EXPECT_EQ(policies_set[0].domain, c.kept ? 7 : 4);
    // A stale answer is dropped, not kept beside the fresh one.
    EXPECT_EQ(register_policy_cache_size(), c.kept || !c.change ? 1 : 0);
  }
}

TEST(engine_control_registration, engine_readers) {
  handler_scope scope;
  log_capture log;
  struct {
    char const* content;
    int found;
    int domain;
  } const policy_cases[] = {
      {"<CallID>a</CallID><Found>true</Found><Domain>7</Domain>", 1, 7},
      {"<CallID>a</CallID><Found>True</Found><Domain>7</Domain>", 0, 7},  // exact "true" only
      {"<Found>TRUE</Found>", 0, 0},
      {"<Domain>x</Domain><Found>true</Found><Found>false</Found>", 0, 0},  // the last one wins
  };
  for (auto const& c : policy_cases) {
    policies_set.clear();
    SetRegisterPolicy(c.content);
    ASSERT_EQ(policies_set.size(), 1u) << c.content;
    EXPECT_EQ(policies_set[0].found, c.found) << c.content;
    EXPECT_EQ(policies_set[0].domain, c.domain) << c.content;
  }

  // RegisterResponse: without Code it counts as 200, without Expires 0.
  post_register_response("r@h", 4000000000u, 486, "Busy Here", 3600);
  deliver();
  handle_soap_request(soap_envelope("<sns:RegisterResponse><CallID>r2</CallID><CSeq>3</CSeq>"
                                    "</sns:RegisterResponse>"));
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(s(responses[0].call_id), "r@h");
  EXPECT_EQ(responses[0].cseq, 4000000000u);
  EXPECT_EQ(responses[0].code, 486);
  EXPECT_EQ(s(responses[0].explanation), "Busy Here");
  EXPECT_EQ(responses[0].expires, 3600);
  EXPECT_EQ(responses[1].code, 200);
  EXPECT_EQ(responses[1].expires, 0);
  EXPECT_EQ(s(responses[1].explanation), "");

  post_set_password("c@h", "n&w");
  deliver();
  EXPECT_EQ(passwords, std::vector<std::string>{"c@h|n&w"});

  // No binding: the Part's log lines; SetPassword stays silent.
  bindings_known = 0;
  EXPECT_TRUE(log.messages().empty());
  SetRegisterPolicy("<CallID>gone</CallID>");
  soap_register_response("<CallID>gone&amp;x</CallID>");
  soap_set_password("<ID>gone</ID>");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"SetRegisterPolicy: Call-ID not found",
                                                     "RegisterResponse: Can't find Call-ID gone&x"}));
  // Without a registrar every binding is unknown.
  registration_engine_hook.reset();
  SetRegisterPolicy("<CallID>x</CallID>");
  EXPECT_EQ(log.count("SetRegisterPolicy: Call-ID not found"), 2);
}

TEST(engine_control_registration, control_readers) {
  handler_scope scope;
  out_register_request("udp:192.0.2.1:5060", "<sip:1@h>", "<sip:1@h>;tag=3", "c@h", 4294967295u,
                       "3600", "<sip:1@192.0.2.1:5060>, <sip:1@[2001:db8::1]>", "message-summary",
                       "id=7", "<urn:uuid:abc>", "http://192.0.2.1/", "Phone & Co", "path",
                       "outbound", "body <x>\r\n");
  deliver();
  ASSERT_EQ(requests.size(), 1u);
  registration_request_input const& r = requests[0];
  EXPECT_EQ(s(r.call_id), "c@h");
  EXPECT_EQ(r.cseq, 4294967295u);
  EXPECT_EQ(s(r.from), "<sip:1@h>");
  EXPECT_EQ(s(r.to), "<sip:1@h>;tag=3");
  EXPECT_EQ(s(r.transport), "udp:192.0.2.1:5060");
  EXPECT_EQ(s(r.expires), "3600");
  EXPECT_EQ(s(r.contact), "<sip:1@192.0.2.1:5060>, <sip:1@[2001:db8::1]>");
  EXPECT_EQ(s(r.event), "message-summary");
  EXPECT_EQ(s(r.instance), "<urn:uuid:abc>");
  EXPECT_EQ(s(r.www), "http://192.0.2.1/");
  EXPECT_EQ(s(r.user_agent), "Phone & Co");
  EXPECT_EQ(s(r.supported), "path");
  EXPECT_EQ(s(r.proxy_require), "outbound");
  EXPECT_EQ(s(r.body), "body <x>\r\n");  // written as env:Body, read by its local name

  out_rru("c@h", 9, "120", "");
  out_rru("c@h", 10, "60", "<a/>");
  out_register_expires("c@h");
  deliver();
  handle_soap_event(soap_event_envelope("<sns:RRU><Call-ID>d</Call-ID></sns:RRU>"));
  EXPECT_EQ(updates, (std::vector<std::string>{"c@h|9|120|", "c@h|10|60|<a/>", "d|0||"}));
  EXPECT_EQ(expired, std::vector<std::string>{"c@h"});

  // Without the registrar's control side the events only log.
  log_capture log;
  registration_control_hook.reset();
  out_register_expires("c@h");
  out_get_register_policy("c", "t", "f", "o");
  deliver();
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"SOAP: No handler for RegisterExpires",
                                                     "SOAP: No handler for GetRegisterPolicy"}));
  EXPECT_EQ(expired.size(), 1u);
}

}  // namespace
}  // namespace vantrel
