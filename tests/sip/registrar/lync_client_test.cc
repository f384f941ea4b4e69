// The presence-server client: registration, publication of the phone
// state, version correction, failures and the client's timer, with the SIP
// sending replaced by a recorder.
#include "sip/registrar/lync_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "engine_control/system_messages.h"
#include "sip/registrar/install.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_soap::s;

std::vector<sip_message> sent;
void record_packet(sip_message& request) { sent.push_back(request); }

char const* const user = "alice@example.com";
char const* const uuid = "00010203-0405-4607-8809-0a0b0c0d0e0f";

struct lync_scope {
  testing_config::temp_workdir dir;
  lync_scope() {
    set_setting_defaults();
    testing_config::start_log_capture();
    sent.clear();
    lync_clients().clear();
    install_sip_registrar_hooks();  // first: it wires the real transport
    lync_transport_hook.install({.send_packet = record_packet});
    clear_soap_queues();
  }
  ~lync_scope() {
    lync_clients().clear();
    lync_transport_hook.reset();
    clear_soap_queues();
  }
  // One LyncUpdate through the protocol, as call control sends it.
  void update(int calls, char const* display = "Alice") {
    post_lync_update(2, display, user, "CORP\\alice", "pw", "10.0.0.5:5061;transport=tls", uuid,
                     calls);
    (void)handle_soap_request(take_request_text());
  }
  lync_client& client() { return lync_clients()[user]; }
};

sip_message response(lync_client const& c, char const* status, char const* method,
                     std::string const& extra) {
  str const call_id =
      str(method) == "REGISTER" ? c.register_request.call_id : c.publish_request.call_id;
  std::string text = std::string("SIP/2.0 ") + status + "\r\n" +
                     "Via: SIP/2.0/TLS 10.0.0.1;branch=z9hG4bK-1\r\n"
                     "From: <sip:alice@example.com>;tag=abc\r\n"
                     "To: <sip:alice@example.com>;tag=srv\r\n"
                     "Call-ID: " + s(call_id) + "\r\n" +
                     "CSeq: 2 " + method + "\r\n" + extra;
  if (text.find("Content-Length") == std::string::npos) text += "Content-Length: 0\r\n\r\n";
  return sip_message(str(text));
}

std::string const granted_contacts =
    "Contact: <sip:alice@10.0.0.9:5061;transport=tls>;expires=100;+sip.instance=\"<urn:uuid:"
    "ffffffff-0000-4000-8000-000000000000>\"\r\n"
    "Contact: <sip:alice@10.0.0.9:5061;transport=tls>;expires=3600;+sip.instance=\"<urn:uuid:" +
    std::string(uuid) + ">\";gruu=\"sip:alice@example.com;opaque=user:epid:x;gruu\"\r\n";

std::string publish_body(lync_client const& c, int version, bool on_the_phone) {
  std::string const state =
      on_the_phone
          ? std::string("<state xmlns=\"") + presence_state_namespace +
                "\" manual=\"false\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:type=\"phoneState\">\r\n<availability>6500</availability>\r\n"
                "<activity token=\"on-the-phone\" minAvailability=\"6500\" "
                "maxAvailability=\"8999\" /></state>\r\n"
          : std::string();
  std::string body = std::string("<publish xmlns=\"") + presence_rich_namespace + "\">\r\n" +
                     "<publications uri=\"sip:alice@example.com\">\r\n";
  for (int container : {2, 3}) {
    body += "<publication categoryName=\"state\" instance=\"" +
            std::to_string(c.publication_instance) + "\" container=\"" +
            std::to_string(container) + "\" version=\"" + std::to_string(version) +
            "\" expireType=\"endpoint\" >\r\n" + state + "</publication>\r\n";
  }
  return body + "</publications>\r\n</publish>\r\n";
}

TEST(sip_registrar_lync, first_update_registers_without_authorization) {
  lync_scope scope;
  scope.update(0);
  ASSERT_EQ(sent.size(), 1u);
  sip_message const& r = sent[0];
  EXPECT_EQ(s(r.method), "REGISTER");
  EXPECT_EQ(s(r.cseq_method), "REGISTER");
  EXPECT_EQ(r.call_id.length(), 14);
  EXPECT_EQ(s(r.call_id.rightstr(4)), "@pbx");
  EXPECT_EQ(r.from.tag().length(), 6);
  EXPECT_TRUE(r.to.tag().empty());
  EXPECT_EQ(s(r.from.addr_spec().get_user()), "alice");
  EXPECT_EQ(s(r.from.addr_spec().get_host()), "example.com");
  EXPECT_EQ(s(r.from.display_name()), "Alice");
  EXPECT_EQ(s(r.uri.get_host()), "example.com");
  EXPECT_TRUE(r.uri.get_user().empty());
  EXPECT_EQ(s(r.get_other_header("Authorization", str())), "");
  EXPECT_EQ(s(r.get_other_header("Supported", str())), "path, gruu-10");
  EXPECT_EQ(s(r.get_other_header("Allow-Events", str())), "dialog");
  EXPECT_EQ(s(r.get_other_header("ms-keep-alive", str())), "UAC;hop-hop=yes");
  EXPECT_EQ(s(r.get_other_header("User-Agent", str()).rightstr(6)), "/5.1.1");
  ASSERT_EQ(r.contacts.size(), 1u);
  std::string const contact = s(r.contacts[0].serialize());
  SCOPED_TRACE(contact);
  EXPECT_NE(contact.find("sip:alice@{x-pre-adr}:{x-pre-port};transport={x-pre-trans}"),
            std::string::npos);
  EXPECT_NE(contact.find("proxy=replace"), std::string::npos);
  EXPECT_NE(contact.find(std::string("+sip.instance=\"<urn:uuid:") + uuid + ">\""),
            std::string::npos);
  EXPECT_EQ(s(r.outbound_proxy), "10.0.0.5:5061;transport=tls");
  EXPECT_EQ(s(r.connection), uuid);
  EXPECT_EQ(s(r.auth_user), "CORP\\alice");
  EXPECT_EQ(s(r.auth_password), "pw");
  EXPECT_EQ(r.domain, 2);
  EXPECT_EQ(scope.client().registration_state, 1);
  int const instance = scope.client().publication_instance;
  EXPECT_GE(instance, 268435456);
  EXPECT_LE(instance, 536870911);
  // While registering nothing more is sent.
  scope.update(1);
  EXPECT_EQ(sent.size(), 1u);
}

TEST(sip_registrar_lync, registered_client_publishes_changes) {
  lync_scope scope;
  scope.update(0);
  lync_client& c = scope.client();
  str const call_id = c.register_request.call_id;
  ASSERT_EQ(lync_dispatch_response(response(c, "100 Trying", "REGISTER", "")), 0);
  sip_message ok = response(c, "200 OK", "REGISTER", granted_contacts);
  ok.connection = "conn-7";
  ASSERT_EQ(lync_dispatch_response(ok), 1);
  EXPECT_EQ(c.registration_state, 2);
  EXPECT_EQ(c.timer.seconds_left(), 1800);
  EXPECT_EQ(s(c.gruu.serialize()), "sip:alice@example.com;opaque=user:epid:x;gruu");
  EXPECT_TRUE(logged("Registration for alice@example.com succeeded"));
  // The first registration publishes the state (not in a call).
  ASSERT_EQ(sent.size(), 2u);
  sip_message const& p = sent[1];
  EXPECT_EQ(s(p.method), "SERVICE");
  EXPECT_NE(p.call_id, call_id);
  EXPECT_EQ(s(p.call_id.rightstr(4)), "@pbx");
  EXPECT_EQ(s(p.connection), "conn-7");
  EXPECT_EQ(s(p.content_type), "application/msrtc-category-publish+xml");
  EXPECT_EQ(s(p.get_other_header("Authorization", str())), "NTLM alice@example.com");
  EXPECT_EQ(s(p.uri.serialize()), "sip:alice@example.com");
  EXPECT_EQ(p.from.tag().length(), 6);
  ASSERT_EQ(p.bodies.size(), 1u);
  EXPECT_EQ(s(p.bodies[0]), publish_body(c, 0, false));
  EXPECT_TRUE(logged(std::string("Publish precense state for ") + uuid));

  // Unchanged values publish nothing; Calls 0 -> 2 publishes the state
  // document, 2 -> 0 empty publications again.
  scope.update(0);
  EXPECT_EQ(sent.size(), 2u);
  scope.update(2);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(s(sent[2].bodies[0]), publish_body(c, 1, true));
  EXPECT_EQ(testing_soap::xmllint_errors({sent[2].bodies[0]}), "");
  scope.update(0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(s(sent[3].bodies[0]), publish_body(c, 2, false));

  // A refresh while registered carries the NTLM placeholder.
  lync_client_timer(user);
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(s(sent[4].method), "REGISTER");
  EXPECT_EQ(sent[4].call_id, call_id);
  EXPECT_EQ(s(sent[4].get_other_header("Authorization", str())), "NTLM alice@example.com");
  // No LyncUpdate since: the next run drops the client without a message.
  lync_client_timer(user);
  EXPECT_EQ(sent.size(), 5u);
  EXPECT_EQ(lync_clients().count(user), 0u);
  EXPECT_TRUE(logged(std::string("Remove presence for ") + uuid));
}

TEST(sip_registrar_lync, wrong_delta_fault_sets_the_version) {
  lync_scope scope;
  scope.update(1);
  lync_client& c = scope.client();
  ASSERT_EQ(lync_dispatch_response(response(c, "200 OK", "REGISTER", granted_contacts)), 1);
  ASSERT_EQ(sent.size(), 2u);
  std::string const fault =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<Fault xmlns=\"http://schemas.microsoft.com/2006/09/sip/fault\">"
      "<Faultcode>Client.BadCall.WrongDelta</Faultcode><details>"
      "<operation index=\"0\" curVersion=\"3\" />"
      "<operation index=\"1\" curVersion=\"7\" /></details></Fault>";
  std::string const headers = "Content-Type: application/msrtc-fault+xml; charset=utf-8\r\n"
                              "Content-Length: " + std::to_string(fault.size()) + "\r\n\r\n" +
                              fault;
  ASSERT_EQ(lync_dispatch_response(response(c, "409 Conflict", "SERVICE", headers)), 1);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(s(sent[2].bodies[0]), publish_body(c, 7, true));
  EXPECT_TRUE(logged("Using version 7"));
  scope.update(0);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(s(sent[3].bodies[0]), publish_body(c, 8, false));

  // Other faults, other codes and other content types change nothing.
  struct row {
    char const* status;
    char const* type;
    char const* code;
  } const rows[] = {{"409 Conflict", "application/msrtc-fault+xml", "Client.Other"},
                    {"500 Error", "application/msrtc-fault+xml", "Client.BadCall.WrongDelta"},
                    {"409 Conflict", "text/plain", "Client.BadCall.WrongDelta"}};
  for (row const& r : rows) {
    std::string const body = std::string("<Fault><Faultcode>") + r.code +
                             "</Faultcode><details><operation curVersion=\"1\"/></details></Fault>";
    (void)lync_dispatch_response(response(
        c, r.status, "SERVICE",
        std::string("Content-Type: ") + r.type + "\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  EXPECT_EQ(sent.size(), 4u);
}

TEST(sip_registrar_lync, failure_retries_after_600_seconds) {
  lync_scope scope;
  scope.update(0);
  lync_client& c = scope.client();
  ASSERT_EQ(lync_dispatch_response(response(c, "403 Forbidden", "REGISTER", "")), 1);
  EXPECT_EQ(c.registration_state, 3);
  EXPECT_EQ(c.timer.seconds_left(), 600);
  EXPECT_TRUE(logged("Registration for alice@example.com failed with response 403 Forbidden"));
  EXPECT_EQ(sent.size(), 1u);
  // The timer re-registers only when a LyncUpdate came meanwhile (the first
  // one still counts); a LyncUpdate while failed registers at once.
  lync_client_timer(user);
  EXPECT_EQ(sent.size(), 2u);
  ASSERT_EQ(lync_dispatch_response(response(c, "403 Forbidden", "REGISTER", "")), 1);
  scope.update(0);
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(s(sent[2].get_other_header("Authorization", str())), "");
}

TEST(sip_registrar_lync, success_without_granted_time_still_arms_the_timer) {
  struct row {
    std::string extra;
    int seconds;
  } const rows[] = {
      {"Expires: 300\r\n", 150},
      {"", 600},
      {std::string("Contact: <sip:a@h>;expires=0;+sip.instance=\"<urn:uuid:") + uuid + ">\"\r\n",
       600},
      {"Contact: <sip:a@h>;expires=900\r\nExpires: 80\r\n", 40},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.extra);
    lync_scope scope;
    scope.update(0);
    lync_client& c = scope.client();
    ASSERT_EQ(lync_dispatch_response(response(c, "200 OK", "REGISTER", r.extra)), 1);
    EXPECT_EQ(c.registration_state, 2);
    EXPECT_EQ(c.timer.seconds_left(), r.seconds);
  }
}

TEST(sip_registrar_lync, keep_alive_request_is_logged) {
  lync_scope scope;
  scope.update(0);
  lync_client& c = scope.client();
  ASSERT_EQ(lync_dispatch_response(
                response(c, "200 OK", "REGISTER", "ms-keep-alive: uac; hop-hop=yes; timeout=300\r\n")),
            1);
  EXPECT_TRUE(logged("Client refresh must be implemented"));
}

}  // namespace
}  // namespace vantrel
