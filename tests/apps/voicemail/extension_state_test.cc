// The extension-state document: message and call items in both forms, the
// accounts this account may watch, escaping, empty sections, and the
// xml-message-summary notices built from it.

#include "apps/voicemail/extension_state.h"

#include "apps/voicemail/mailbox_recording.h"
#include "foundation/timestamp.h"
#include "foundation/json_escape.h"
#include "foundation/xml.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "tests/apps/voicemail/mailbox_fixture.h"
#include "tests/fixtures/python_run.h"

namespace vantrel::testing_mailbox {
namespace {

class extension_state_test : public mailbox_test {
 protected:
  void SetUp() override {
    mailbox_test::SetUp();
    load_timezone_list(str(builtin_timezones_xml));
    // The call records are declared late; their rows outlive declare_tables.
    declare_cdr_tables();
    tables::cdre.clear();
  }
  void TearDown() override {
    mailbox_neighbour_hook.reset();
    mailbox_test::TearDown();
  }
  std::string doc(bool m, bool c, bool a, bool json) {
    return s(extension_state_document(owner, m, c, a, json));
  }
  int call_record(char const* start, char const* connected, char const* ended) {
    int const row = tables::cdre.create_row(false);
    tables::cdre.set(row, "u", decimal(owner));
    tables::cdre.set(row, "s", start);
    tables::cdre.set(row, "c", connected);
    tables::cdre.set(row, "e", ended);
    tables::cdre.set(row, "f", "\"A&B\" <sip:100@a.example>");
    tables::cdre.set(row, "t", "<sip:101@a.example>");
    tables::cdre.set(row, "o", "i", true);
    return row;
  }
  int subscription(char const* event, char const* callid) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(owner));
    tables::registrations.set(row, "fuser", decimal(owner));
    tables::registrations.set(row, "event", event);
    tables::registrations.set(row, "contact", "sip:101@127.0.0.1:5071");
    tables::registrations.set(row, "callid", callid);
    tables::registrations.set(row, "date",
                              (rtimestamp::now() + int64_t{60000} * 1000000).to_hex(), true);
    return row;
  }
  std::string to() { return s(get_user_from_header(owner, str())); }
};

TEST_F(extension_state_test, empty_sections) {
  EXPECT_EQ(doc(true, true, false, true),
            "{ \"action\": \"domain-state\",\r\n\"messages\": [],\r\n\"calls\": []}");
  EXPECT_EQ(doc(true, true, false, false),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<extension-information "
            "xmlns=\"http://vantrel.invalid/xml/extension-information\">\r\n"
            " <messages>\r\n </messages>\r\n <calls>\r\n </calls>\r\n</extension-information>\r\n");
}

TEST_F(extension_state_test, message_items) {
  int const plain = message(owner, "vmail", "true");
  tables::messages.set(plain, "from", "\"Ann & Bob\" <sip:100@a.example>");
  tables::messages.set(plain, "duration", "65", true);
  int const secret = message(owner, "vmail", "false");
  tables::messages.set(secret, "urgent", "private");
  tables::messages.set(secret, "duration", "3725", true);
  message(owner, "rec", "true");  // not a voice message
  message(caller, "vmail", "true");  // another account's
  std::string const date = "Tue, 14 Nov 2023 22:13:20 GMT";

  std::string const json_to = s(json_escape(str(to().c_str())));
  EXPECT_EQ(doc(true, false, false, true),
            "{ \"action\": \"domain-state\",\r\n\"messages\": [{\"timestamp\":\"" + date +
                "\",\"from\":\"Ann & Bob (100)\",\"to\":\"" + json_to +
                "\",\"duration\":\"01:05\",\"new\":\"true\",\"attribute\":\"\",\"retrieve\":\"\"},\r\n"
                "{\"timestamp\":\"" + date + "\",\"from\":\"100\",\"to\":\"" +
                json_to +
                "\",\"duration\":\"1:02:05\",\"new\":\"false\",\"attribute\":\"private\","
                "\"retrieve\":\"\"}]}");

  dom("code_readvm", "*97");
  std::string const xml = doc(true, false, false, false);
  std::string const item = "  <message>\r\n   <timestamp>" + date +
                           "</timestamp>\r\n   <from>Ann &amp; Bob (100)</from>\r\n   <to>" +
                           s(xml_escape(str(to().c_str()))) +
                           "</to>\r\n   <duration>01:05</duration>\r\n   <new>true</new>\r\n"
                           "   <attribute></attribute>\r\n   <retrieve>*97" +
                           std::to_string(plain) + "</retrieve>\r\n  </message>\r\n";
  EXPECT_NE(xml.find(item), std::string::npos) << xml;
  EXPECT_NE(xml.find("<retrieve>*97" + std::to_string(secret) + "</retrieve>"), std::string::npos);
}

// A message's caller is shown as lists show it, "name (number)", also when
// the quoted name holds markup or escaped quotes.
TEST_F(extension_state_test, quoted_caller_names_are_shortened) {
  struct {
    char const* from;
    char const* shown;
  } const cases[] = {
      {"\"Ann & <Bob>\" <sip:100@a.example>", "Ann & <Bob> (100)"},
      {"\"<sip:9@b.example>\" <sip:100@a.example>", "<sip:9@b.example> (100)"},
      {"\"A \\\"B\\\" >\" <sip:100@a.example>", "A \"B\" > (100)"},
      {"Ann <sip:100@a.example>", "Ann (100)"},
  };
  int const m = message(owner, "vmail", "true");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.from);
    tables::messages.set(m, "from", c.from, true);
    std::string const shown = s(json_escape(str(c.shown)));
    EXPECT_NE(doc(true, false, false, true).find("\"from\":\"" + shown + "\""), std::string::npos)
        << doc(true, false, false, true);
    EXPECT_NE(doc(true, false, false, false).find("<from>" + s(xml_escape(str(c.shown))) + "</from>"),
              std::string::npos);
  }
}

TEST_F(extension_state_test, call_durations) {
  struct row {
    char const* connected;
    char const* ended;
    char const* duration;
  };
  row const rows[] = {{"100.250", "160.900", "60"}, {"", "", ""},    {"", "160", ""},
                      {"100", "", ""},              {"100", "100", "0"}};
  for (row const& r : rows) {
    EXPECT_EQ(s(call_record_duration(str(r.connected), str(r.ended))), r.duration)
        << r.connected << "/" << r.ended;
  }
  call_record("1700000000.5", "1700000010", "1700000070");
  call_record("1700000100", "", "1700000130");
  std::string const json = doc(false, true, false, true);
  EXPECT_EQ(json,
            "{ \"action\": \"domain-state\",\r\n\"calls\": [{\"timestamp\":\"Tue, 14 Nov 2023 "
            "22:13:20 GMT\",\"from\":\"\\\"A&B\\\" <sip:100@a.example>\",\"to\":\"<sip:101@a.example>\","
            "\"direction\":\"i\",\"duration\":\"60\"},\r\n{\"timestamp\":\"Tue, 14 Nov 2023 "
            "22:15:00 GMT\",\"from\":\"\\\"A&B\\\" <sip:100@a.example>\",\"to\":\"<sip:101@a.example>\","
            "\"direction\":\"i\",\"duration\":\"\"}]}");
  std::string const xml = doc(false, true, false, false);
  EXPECT_NE(xml.find("  <call>\r\n   <timestamp>Tue, 14 Nov 2023 22:13:20 GMT</timestamp>\r\n"
                     "   <from>&quot;A&amp;B&quot; &lt;sip:100@a.example&gt;</from>\r\n"
                     "   <to>&lt;sip:101@a.example&gt;</to>\r\n   <direction>i</direction>\r\n"
                     "   <duration>60</duration>\r\n  </call>\r\n"),
            std::string::npos)
      << xml;
}

TEST_F(extension_state_test, accounts_this_account_may_watch) {
  mailbox_neighbour_hook.install(
      {.account_state_items = [](int account, int json) {
        return json ? str_format(",\"id\":\"%d\"", str::arg_int(account))
                    : str_format("<id>%d</id>\r\n", str::arg_int(account));
      }});
  tables::users.set(caller, "dialog_subscribe", "2*", true);  // 100 hides from 101
  int const open = testing_rows::make_account(domain, "102");
  ext(open, "tagline", "<on call> & away");
  int const hunt = testing_rows::make_account(domain, "300", "hunts");
  tables::users.set(hunt, "dialog_subscribe", "10*", true);  // 101 matches
  int const other_domain = testing_rows::make_domain("b.example");
  testing_rows::make_account(other_domain, "101");

  std::string const json = doc(false, false, true, true);
  for (int shown : {owner, open, hunt}) {
    EXPECT_NE(json.find(",\"id\":\"" + std::to_string(shown) + "\"}"), std::string::npos) << shown;
  }
  EXPECT_EQ(json.find("\"account\":\"100\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"account\":\"300\",\"type\":\"hunts\",\"name\":"), std::string::npos);
  EXPECT_EQ(json.find("\"account\":\"300\",\"type\":\"hunts\",\"name\":\"" +
                      s(json_escape(get_display_name(hunt))) + "\",\"tag\""),
            std::string::npos);  // no tag for a hunt group
  EXPECT_NE(json.find(",\"tag\":\"<on call> & away\""), std::string::npos);
  // Ascending id, items separated by ",\r\n".
  EXPECT_LT(json.find("\"account\":\"101\""), json.find("\"account\":\"102\""));
  EXPECT_NE(json.find("},\r\n{\"account\":\"102\""), std::string::npos) << json;

  std::string const xml = doc(false, false, true, false);
  EXPECT_NE(xml.find("<account-state name=\"102\">\r\n<type>extensions</type>\r\n<name>" +
                     s(xml_escape(get_display_name(open))) +
                     "</name>\r\n<tag>&lt;on call&gt; &amp; away</tag>\r\n<id>" +
                     std::to_string(open) + "</id>\r\n</account-state>\r\n"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("name=\"100\""), std::string::npos);
}

TEST_F(extension_state_test, xml_message_summary_notices) {
  message(owner, "vmail", "true");
  call_record("1700000000", "1700000010", "1700000070");
  // No subscriber: no fallback to plain registrations for this package.
  int const plain = subscription("", "reg1");
  notify_xml_message_summary(owner, 0);
  notify_call_list(owner);
  EXPECT_TRUE(requests_of(requests(), "SendNotify").empty());
  tables::registrations.delete_row(plain);

  int const row = subscription("xml-message-summary", "xs1");
  struct row_case {
    std::function<void()> send;
    bool messages, calls, accounts;
  };
  row_case const cases[] = {
      {[&] { notify_xml_message_summary(owner, 0); }, true, false, false},
      {[&] { notify_xml_message_summary(owner, row); }, true, true, true},
      {[&] { notify_call_list(owner); }, false, true, false},
  };
  for (row_case const& c : cases) {
    c.send();
    std::vector<std::string> const sent = requests_of(requests(), "SendNotify");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(element(sent[0], "CallID"), "xs1");
    EXPECT_EQ(element(sent[0], "Event"), "xml-message-summary");
    EXPECT_EQ(element(sent[0], "Type"), "application/xml-message-summary");
    std::string const body = s(xml_unescape(str(element(sent[0], "Body").c_str())));
    EXPECT_EQ(body, doc(c.messages, c.calls, c.accounts, false));
  }
}

// Both forms of the full document, with markup and quotes in user-typed
// values, read back by python3's json and by xmllint.
TEST_F(extension_state_test, documents_parse_outside) {
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::account_state_items,
                +[](int, int json) {
                  return json ? str(",\"state\":\"idle\"") : str("<state>idle</state>\r\n");
                });
  int const m = message(owner, "vmail", "true");
  tables::messages.set(m, "from", "\"Ann & <Bob>\" <sip:100@a.example>", true);
  call_record("1700000000", "1700000010", "1700000070");
  call_record("1700000100", "", "1700000130");
  ext(owner, "tagline", "<on call> & \"away\"\\");
  testing_rows::make_account(domain, "102");

  std::string const json_reader =
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "print(d[\"action\"], len(d[\"messages\"]), d[\"messages\"][0][\"from\"],"
      " [c[\"duration\"] for c in d[\"calls\"]], [a[\"account\"] for a in d[\"accounts\"]],"
      " [a.get(\"tag\") for a in d[\"accounts\"]][1], d[\"accounts\"][0][\"state\"])\n";
  EXPECT_EQ(testing_python::run_python_on(json_reader, doc(true, true, true, true)),
            "domain-state 1 Ann & <Bob> (100) ['60', ''] ['100', '101', '102'] <on call> & \"away\"\\ idle\n");

  std::string const xml_reader =
      "import subprocess, sys\n"
      "def q(x):\n"
      "    r = subprocess.run([\"xmllint\", \"--xpath\", x, sys.argv[1]], capture_output=True, text=True)\n"
      "    return r.stdout.strip() if r.returncode == 0 else r.stderr.strip()\n"
      "print(q(\"count(/*[local-name()=\\\"extension-information\\\"]/*/*)\"),"
      " q(\"string(//*[local-name()=\\\"message\\\"]/*[local-name()=\\\"from\\\"])\"),"
      " q(\"string(//*[local-name()=\\\"account-state\\\"][@name=\\\"101\\\"]/*[local-name()=\\\"tag\\\"])\"),"
      " q(\"namespace-uri(/*)\"))\n";
  EXPECT_EQ(testing_python::run_python_on(xml_reader, doc(true, true, true, false)),
            "6 Ann & <Bob> (100) <on call> & \"away\"\\ "
            "http://vantrel.invalid/xml/extension-information\n");
}

}  // namespace
}  // namespace vantrel::testing_mailbox
