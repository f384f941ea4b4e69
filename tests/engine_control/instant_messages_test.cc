// SendMessage and Message: the texts, the sorting of received MESSAGE
// requests by content type, who may relay an instant message, and the user
// information of phones with their picture files.
#include "engine_control/instant_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/fixtures/number_form_hooks.h"

namespace vantrel {
namespace {

using testing_config::logged;
using testing_soap::s;

struct sent_request {
  std::string id, method, to, from, call_id, type, body;
  std::map<str, str> headers;
};
std::vector<sent_request> sent;

int record_binding_request(str const& id, str const& method, str const& to, str const& from,
                           str const& call_id, str const& type, str const& body,
                           std::map<str, str> const& headers) {
  if (id == "stale") return 0;
  sent.push_back({s(id), s(method), s(to), s(from), s(call_id), s(type), s(body), headers});
  return 1;
}

struct instant_message {
  int from, to, registration;
  std::string body, type, subject;
};
std::vector<instant_message> relayed;
std::vector<int> buttons;

void record_instant_message(int from, int to, int registration, str const& body,
                            str const& type, str const& subject) {
  relayed.push_back({from, to, registration, s(body), s(type), s(subject)});
}
void record_button(int registration, str const&, str const&, str const&) {
  buttons.push_back(registration);
}

// Tables of two domains: alice (extension) and bob (extension) in
// a.example, carol in b.example; alice's phone registered as "reg-alice".
struct message_scope {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int dom_a = 0, dom_b = 0, alice = 0, bob = 0, carol = 0, reg_alice = 0, reg_bob = 0;
  message_scope() {
    set_setting_defaults();
    declare_tables();
    clear_soap_queues();
    testing_config::start_log_capture();
    sent.clear();
    relayed.clear();
    buttons.clear();
    message_engine_hook.install({record_binding_request});
    message_control_hook.install({.send_instant_message = record_instant_message,
                                  .handle_button_message = record_button});
    install_admin_hooks();
    dom_a = domain("a.example", "Company A");
    dom_b = domain("b.example", "Company B");
    alice = extension(dom_a, "alice", "Alice", "Engineer", "Hello & welcome");
    bob = extension(dom_a, "bob", "Bob", "", "");
    carol = extension(dom_b, "carol", "Carol", "", "");
    reg_alice = registration("reg-alice", alice);
    reg_bob = registration("reg-bob", bob);
  }
  ~message_scope() {
    message_engine_hook.reset();
    message_control_hook.reset();
    clear_soap_queues();
  }
  int domain(char const* name, char const* display) {
    int const d = tables::domains.create_row(false);
    tables::domains.set(d, "name", name);
    tables::domains.set(d, "display", display);
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", str(d, 0));
    tables::domain_alias.set(alias, "name", name);
    return d;
  }
  int extension(int dom, char const* name, char const* display, char const* position,
                char const* tagline) {
    int const ext = tables::extensions.create_row(false);
    tables::extensions.set(ext, "display_name", display);
    tables::extensions.set(ext, "position", position);
    tables::extensions.set(ext, "tagline", tagline);
    int const account = tables::users.create_row(false);
    tables::users.set(account, "type", "extensions");
    tables::users.set(account, "id", str(ext, 0));
    tables::users.set(account, "domain", str(dom, 0));
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", str(account, 0));
    tables::user_alias.set(alias, "domain", str(dom, 0));
    tables::user_alias.set(alias, "name", name);
    tables::users.set(account, "alias", str(alias, 0), true);
    return account;
  }
  int registration(char const* callid, int account) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "callid", callid);
    tables::registrations.set(row, "fuser", str(account, 0));
    return row;
  }
  int extension_row(int account) { return tables::users.get(account, "id").to_int(); }
};

void deliver_message(str const& from, str const& to, str const& type, str const& body,
                     str const& subject, str const& id) {
  out_message(from, to, type, body, subject, id);
  str const text = take_event_text();
  ASSERT_FALSE(text.empty());
  handle_soap_event(text);
}

TEST(engine_control_messages, send_message_text_and_targets) {
  message_scope scope;
  std::map<str, str> headers = {{"Subject", "Lunch <today>"}, {"X-A", "1"}};
  post_send_message({"reg-b", "stale", "reg-a"}, "MESSAGE", "\"A\" <sip:a@x>;tag=1",
                    "<sip:b@x>", "abc@pbx", "text/plain", "see & eat", headers);
  str const text = take_request_text();
  EXPECT_EQ(testing_soap::xmllint_errors({text}), "");
  std::string const t = s(text);
  EXPECT_NE(t.find("<ID>reg-a</ID><ID>reg-b</ID><ID>stale</ID><CallID>abc@pbx</CallID>"),
            std::string::npos);
  EXPECT_NE(t.find("<Body>see &amp; eat</Body><OtherHeader name=\"Subject\">Lunch &lt;today&gt;"
                   "</OtherHeader><OtherHeader name=\"X-A\">1</OtherHeader></sns:SendMessage>"),
            std::string::npos);
  handle_soap_request(text);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, "reg-a");
  EXPECT_EQ(sent[1].id, "reg-b");
  EXPECT_EQ(sent[0].from, "\"A\" <sip:a@x>;tag=1");
  EXPECT_EQ(sent[0].call_id, "abc@pbx");
  EXPECT_EQ(sent[1].call_id, "abc@pbx");
  EXPECT_EQ(sent[0].body, "see & eat");
  EXPECT_EQ(s(sent[0].headers["Subject"]), "Lunch <today>");
  EXPECT_TRUE(logged("Send Message: Did not find call-id stale"));
}

TEST(engine_control_messages, send_message_headers) {
  message_scope scope;
  // The last OtherHeader of a name wins; a header with a line break in its
  // name or value is not added.
  handle_soap_request(
      "<env:Envelope><env:Body><sns:SendMessage><ID>reg-a</ID><Method>MESSAGE</Method>"
      "<OtherHeader name=\"Subject\">one</OtherHeader><OtherHeader name=\"Subject\">two"
      "</OtherHeader><OtherHeader name=\"X-B\">v&#13;&#10;Route: &lt;sip:evil&gt;</OtherHeader>"
      "<OtherHeader name=\"X-C\">a\r\nTo: x</OtherHeader>"
      "<OtherHeader name=\"X-D\">ok</OtherHeader></sns:SendMessage></env:Body></env:Envelope>");
  ASSERT_EQ(sent.size(), 1u);
  std::map<str, str> const want = {{"Subject", "two"}, {"X-B", "v&#13;&#10;Route: <sip:evil>"},
                                   {"X-D", "ok"}};
  EXPECT_EQ(sent[0].headers, want);
  EXPECT_TRUE(logged("Send Message: Dropped header X-C"));
}

TEST(engine_control_messages, content_type_routing) {
  struct row {
    char const* type;
    char const* want;
  } const rows[] = {
      {"application/soap+xml", "application/soap+xml"},
      {"application/soap+xml;charset=utf-8", "application/soap+xml"},
      {" \tapplication/soap+xml \r\n; action=x", "application/soap+xml"},
      {"text/plain", "text/plain"},
      {"", ""},
  };
  for (row const& r : rows) EXPECT_EQ(s(message_content_type(r.type)), r.want);

  message_scope scope;
  deliver_message("<sip:alice@a.example>", "<sip:pbx@a.example>", " x-pbx-config ; a=b",
                  "http://config.example/cfg.xml", "", "reg-alice");
  EXPECT_TRUE(logged("Permission denied for configuration message"));
  EXPECT_FALSE(logged("Received configuration message"));

  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/x-buttons",
                  "b1", "", "reg-alice");
  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/x-buttons",
                  "b1", "", "reg-unknown");
  EXPECT_EQ(buttons, std::vector<int>{scope.reg_alice});

  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>",
                  "application/soap+xml; charset=utf-8", "<Envelope/>", "", "reg-unknown");
  EXPECT_TRUE(logged("Registration reg-unknown for SOAP request not found"));
  EXPECT_TRUE(relayed.empty());
}

TEST(engine_control_messages, instant_message_only_from_own_registration) {
  message_scope scope;
  struct row {
    char const* from;
    char const* to;
    char const* id;
    bool relayed;
  } const rows[] = {
      {"\"Alice\" <sip:alice@a.example>;tag=9", "<sip:bob@a.example>", "reg-alice", true},
      // bob's phone writing as alice, no registration, unknown accounts
      {"<sip:alice@a.example>", "<sip:bob@a.example>", "reg-bob", false},
      {"<sip:alice@a.example>", "<sip:bob@a.example>", "", false},
      {"<sip:nobody@a.example>", "<sip:bob@a.example>", "reg-alice", false},
      {"<sip:alice@a.example>", "<sip:nobody@a.example>", "reg-alice", false},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.from + std::string(" via ") + r.id);
    relayed.clear();
    deliver_message(r.from, r.to, "text/plain;charset=UTF-8", "hi & bye", "Subj", r.id);
    ASSERT_EQ(relayed.size(), r.relayed ? 1u : 0u);
    if (r.relayed) {
      EXPECT_EQ(relayed[0].from, scope.alice);
      EXPECT_EQ(relayed[0].to, scope.bob);
      EXPECT_EQ(relayed[0].registration, 0);
      EXPECT_EQ(relayed[0].body, "hi & bye");
      EXPECT_EQ(relayed[0].type, "text/plain;charset=UTF-8");
      EXPECT_EQ(relayed[0].subject, "Subj");
    }
  }
  EXPECT_TRUE(logged("not sent from its registration"));
}

str soap_document(char const* operation, str const& inner) {
  return str("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"urn:x\"><s:Body><m:") + operation +
         " xmlns:m=\"urn:y\">" + inner + "</m:" + operation + "></s:Body></s:Envelope>";
}

std::string answer_document(char const* requested, char const* user, char const* name,
                            char const* title, char const* tagline, std::string const& picture) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") +
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">\r\n"
         "<soap:Body>\r\n"
         "<m:GetUserInformation xmlns:m=\"" + user_information_namespace + "\">\r\n"
         "<m:RequestedUser>" + requested + "</m:RequestedUser>\r\n"
         "<m:User>" + user + "</m:User>\r\n"
         "<m:Domain>Company A</m:Domain>\r\n"
         "<m:Name>" + name + "</m:Name>\r\n"
         "<m:Title>" + title + "</m:Title>\r\n"
         "<m:Tagline>" + tagline + "</m:Tagline>\r\n" + picture +
         "</m:GetUserInformation>\r\n</soap:Body>\r\n</soap:Envelope>\r\n";
}

TEST(engine_control_messages, get_user_information_answers) {
  message_scope scope;
  str const get_self = soap_document("GetUserInformation", "");
  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/soap+xml",
                  get_self, "", "reg-alice");
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].from, scope.alice);
  EXPECT_EQ(relayed[0].to, scope.alice);
  EXPECT_EQ(relayed[0].registration, scope.reg_alice);
  EXPECT_EQ(relayed[0].type, "application/soap+xml");
  EXPECT_EQ(relayed[0].body,
            answer_document("", "alice", "Alice", "Engineer", "Hello &amp; welcome",
                            "<m:Picture encoding=\"base64\"></m:Picture>\r\n"));
  EXPECT_EQ(testing_soap::xmllint_errors({str(relayed[0].body)}), "");

  // A user of the sender's domain is described; one of another domain or
  // none at all gives the sender, with RequestedUser as asked.
  struct row {
    char const* user;
    char const* described;
  } const rows[] = {{"bob", "bob"}, {"carol", "alice"}, {"nobody", "alice"}};
  for (row const& r : rows) {
    relayed.clear();
    deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/soap+xml",
                    soap_document("GetUserInformation", str("<m:user>") + r.user + "</m:user>"),
                    "", "reg-alice");
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_NE(relayed[0].body.find(std::string("<m:RequestedUser>") + r.user), std::string::npos);
    EXPECT_NE(relayed[0].body.find(std::string("<m:User>") + r.described + "</m:User>"),
              std::string::npos);
    EXPECT_EQ(relayed[0].subject, r.user);
  }
}

TEST(engine_control_messages, picture_sizes_and_bad_columns) {
  message_scope scope;
  int const ext = scope.extension_row(scope.alice);
  // Pictures of 16383 bytes are sent, 16384 are not.
  for (int size : {16383, 16384}) {
    SCOPED_TRACE(size);
    str picture;
    for (int i = 0; i < size; ++i) picture += static_cast<char>(i * 7);
    ASSERT_EQ(save_file(picture, picture_file_name(scope.alice)), 1);
    tables::extensions.set(ext, "picture", picture_address(scope.alice));
    relayed.clear();
    deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/soap+xml",
                    soap_document("GetUserInformation", ""), "", "reg-alice");
    ASSERT_EQ(relayed.size(), 1u);
    std::string const element =
        size == 16383 ? "<m:Picture encoding=\"base64\">" + s(base64_encode(picture, 18)) +
                            "</m:Picture>\r\n"
                      : std::string();
    EXPECT_EQ(relayed[0].body,
              answer_document("", "alice", "Alice", "Engineer", "Hello &amp; welcome", element));
  }
  // Columns that name something other than our own picture file read nothing.
  ASSERT_EQ(save_file("secret", "pbx.xml"), 1);
  struct row {
    char const* column;
    char const* file;
  } const rows[] = {
      {"http://{x-pre-http}/images/extensions5.jpg", "recordings/extensions5.jpg"},
      {"http://{x-pre-http}/images/../../pbx.xml", ""},
      {"http://{x-pre-http}/images/..", ""},
      {"http://{x-pre-http}/images/a\\..\\b", ""},
      {"/etc/passwd", ""},
      {"http://{x-pre-http}/images", ""},
      {"", ""},
  };
  for (row const& r : rows) EXPECT_EQ(s(picture_file_of_column(r.column)), r.file) << r.column;
  tables::extensions.set(ext, "picture", "http://{x-pre-http}/images/../../pbx.xml");
  relayed.clear();
  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/soap+xml",
                  soap_document("GetUserInformation", ""), "", "reg-alice");
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_NE(relayed[0].body.find("<m:Picture encoding=\"base64\"></m:Picture>"), std::string::npos);
}

TEST(engine_control_messages, set_user_information_stores_and_removes) {
  message_scope scope;
  int const ext = scope.extension_row(scope.alice);
  str const file = picture_file_name(scope.alice);
  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/soap+xml",
                  soap_document("SetUserInformation",
                                str("<m:Picture>") + base64_encode("JPEGDATA", 0) +
                                    "</m:Picture><m:tagline>Out &amp; about</m:tagline>"),
                  "", "reg-alice");
  EXPECT_EQ(s(load_file(file, 1)), "JPEGDATA");
  EXPECT_EQ(s(tables::extensions.get(ext, "picture")), s(picture_address(scope.alice)));
  EXPECT_EQ(s(tables::extensions.get(ext, "tagline")), "Out & about");
  EXPECT_TRUE(logged("Recv IM SOAP SetUserInformation"));

  deliver_message("<sip:alice@a.example>", "<sip:alice@a.example>", "application/soap+xml",
                  soap_document("SetUserInformation", "<m:picture></m:picture>"), "",
                  "reg-alice");
  EXPECT_FALSE(file_exists(file));
  EXPECT_EQ(s(tables::extensions.get(ext, "picture")), "");

  // An account that is no extension is refused with a log line.
  tables::users.set(scope.bob, "type", "hunts");
  deliver_message("<sip:bob@a.example>", "<sip:x@a.example>", "application/soap+xml",
                  soap_document("SetUserInformation", "<m:tagline>t</m:tagline>"), "", "reg-bob");
  EXPECT_TRUE(logged("Received SOAP MESSAGE without valid extension from <sip:bob@a.example> to "
                     "<sip:x@a.example>"));
}

}  // namespace
}  // namespace vantrel
