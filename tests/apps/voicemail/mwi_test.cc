// Message-waiting indication over recorded engine requests: the
// message-summary body, the stored counts with the "Nothing changed" rule,
// where an account NOTIFY goes (subscriptions, plain registrations, the
// `cfr` mirror, http and soap contacts), and `mwi` "false".

#include "apps/voicemail/mwi.h"

#include "apps/voicemail/mailbox_recording.h"
#include "foundation/timestamp.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

std::vector<std::string>& posts() {
  static std::vector<std::string> p;
  return p;
}

void record_post(int, str const& url, str const& type, str const& body, void (*)(int, str const&)) {
  posts().push_back(s(url) + "|" + s(type) + "|" + s(body));
}

class mwi_test : public mailbox_test {
 protected:
  void SetUp() override {
    mailbox_test::SetUp();
    posts().clear();
    mailbox_neighbour_hook.install({.http_post = record_post});
    dom("mb_prefix", "8");
  }
  void TearDown() override {
    mailbox_neighbour_hook.reset();
    mailbox_test::TearDown();
  }
  int registration(int account, char const* event, char const* contact, char const* callid) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "contact", contact);
    tables::registrations.set(row, "callid", callid);
    tables::registrations.set(row, "date", (rtimestamp::now() + int64_t{60000} * 1000000).to_hex(), true);
    return row;
  }
  // "callid|event" of each SendNotify posted since the last call.
  static std::vector<std::string> notifies(std::vector<std::string> const& sent) {
    std::vector<std::string> out;
    for (auto const& r : requests_of(sent, "SendNotify")) out.push_back(element(r, "CallID") + "|" + element(r, "Event"));
    return out;
  }
};

TEST_F(mwi_test, message_summary_body) {
  struct row {
    char const* indicator;
    std::string body;
  };
  row const rows[] = {
      {"2/3 (1/0)",
       "Messages-Waiting: yes\r\nMessage-Account: sip:8101@a.example\r\nVoice-Message: 2/3 (1/0)\r\n"},
      {"0/4 (0/0)",
       "Messages-Waiting: no\r\nMessage-Account: sip:8101@a.example\r\nVoice-Message: 0/4 (0/0)\r\n"},
      {"", "Messages-Waiting: no\r\nMessage-Account: sip:8101@a.example\r\n"},
  };
  for (row const& r : rows) {
    ext(owner, "vm_indicator", r.indicator);
    EXPECT_EQ(s(mwi_body(owner)), r.body) << r.indicator;
  }
}

TEST_F(mwi_test, counts_are_stored_and_notified_once) {
  registration(owner, "", "sip:101@127.0.0.1:5071", "reg1");
  int const key = tables::buttons.create_row(false);
  tables::buttons.set(key, "user", decimal(owner));
  tables::buttons.set(key, "type", "mwi", true);
  int const urgent = message(owner, "vmail", "true");
  tables::messages.set(urgent, "urgent", "urgent", true);
  message(owner, "vmail", "true");
  for (int i = 0; i < 3; ++i) message(owner, "vmail", "false");
  requests();
  update_mwi_state(owner);
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, owner, str("vm_indicator"))),
            "2/3 (1/0)");
  std::vector<std::string> sent = requests();
  ASSERT_EQ(notifies(sent), std::vector<std::string>{"reg1|message-summary"});
  EXPECT_NE(element(requests_of(sent, "SendNotify")[0], "Body").find("Voice-Message: 2/3 (1/0)"),
            std::string::npos);
  EXPECT_EQ(element(requests_of(sent, "SendNotify")[0], "Type"), "application/simple-message-summary");
  // Unchanged: no NOTIFY, the line, but the watchers and the key are told.
  testing_config::start_log_capture();
  update_mwi_state(owner);
  EXPECT_TRUE(notifies(requests()).empty());
  EXPECT_TRUE(log_has("Nothing changed in the MWI state 2/3 (1/0) on user 101@a.example"));
  EXPECT_TRUE(log_has("account state of " + s(decimal(owner))));
  EXPECT_TRUE(log_has("button " + s(decimal(key)) + " not refreshed"));
  // Counting off: the stored value stays.
  ext(owner, "mwi", "false");
  message(owner, "vmail", "true");
  update_mwi_state(owner);
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, owner, str("vm_indicator"))),
            "2/3 (1/0)");
}

TEST_F(mwi_test, where_account_notifies_go) {
  int const mirror = testing_rows::make_account(domain, "102");
  ext(mirror, "cfr", "101");
  registration(owner, "", "sip:101@127.0.0.1:5071", "reg-a");
  registration(owner, "", "sip:101@127.0.0.1:5072", "reg-b");
  registration(mirror, "", "sip:102@127.0.0.1:5073", "reg-m");
  // Two registrations, no subscription: one NOTIFY each; the mirror too.
  notify_message_summary(owner, 0);
  EXPECT_EQ(notifies(requests()), (std::vector<std::string>{"reg-a|message-summary", "reg-b|message-summary",
                                                            "reg-m|message-summary"}));
  // A subscription gets it alone.
  int const sub = registration(owner, "message-summary", "sip:101@127.0.0.1:5071", "sub-1");
  notify_message_summary(owner, 0);
  EXPECT_EQ(notifies(requests()), (std::vector<std::string>{"sub-1|message-summary", "reg-m|message-summary"}));
  notify_message_summary(owner, sub);
  EXPECT_EQ(notifies(requests()), std::vector<std::string>{"sub-1|message-summary"});
  // Only message-summary and check-sync;reboot=true fall back to registrations.
  struct row {
    char const* event;
    size_t sent;
  };
  row const rows[] = {{"xml-message-summary", 0}, {"check-sync;reboot=false", 0}, {"check-sync;reboot=true", 2}};
  for (row const& r : rows) {
    send_account_notify(owner, 0, r.event, str(), str());
    EXPECT_EQ(notifies(requests()).size(), r.sent) << r.event;
  }
  // An http contact gets a POST, a soap contact nothing.
  int const web = testing_rows::make_account(domain, "103");
  registration(web, "", "http://127.0.0.1:8000/mwi", "reg-h");
  registration(web, "", "soap://127.0.0.1:8001/x", "reg-s");
  notify_message_summary(web, 0);
  EXPECT_TRUE(notifies(requests()).empty());
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(posts()[0].substr(0, posts()[0].find("|Messages")),
            "http://127.0.0.1:8000/mwi|application/simple-message-summary");
  // Nobody at all: the "No Reg" line.
  int const nobody = testing_rows::make_account(domain, "104");
  notify_message_summary(nobody, 0);
  EXPECT_TRUE(log_has("No Reg, not sending MWI notification"));
}

}  // namespace
}  // namespace vantrel::testing_mailbox
