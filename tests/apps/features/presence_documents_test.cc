// The documents of presence and busy-lamp watchers: byte for byte for
// plain values, parsed by two real XML parsers for values that hold markup,
// the element of each record state, and the first NOTIFYs of list
// subscriptions (members, order, versions, index rows).

#include <gtest/gtest.h>

#include <regex>

#include "apps/features/presence_documents.h"
#include "sip/registrar/control/accounts.h"
#include "tests/apps/features/presence_fixture.h"
#include "tests/fixtures/python_run.h"

namespace vantrel {
namespace {

using testing_features::presence_test;
using testing_rows::decimal;

blf_state record(char const* state, char const* direction, int leg, char const* dialog_id,
                 char const* from, char const* to, char const* from_display = "A",
                 char const* to_display = "B") {
  blf_state r;
  r.state = str(state);
  r.direction = str(direction);
  r.leg = leg;
  r.dialog_id = str(dialog_id);
  r.from = str(from);
  r.to = str(to);
  r.from_display = str(from_display);
  r.to_display = str(to_display);
  return r;
}

// The XML parts of a multipart body (after each part's blank line).
std::vector<std::string> xml_parts(std::string const& body) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = body.find("--break\r\n", at)) != std::string::npos) {
    size_t const start = body.find("\r\n\r\n", at) + 4;
    size_t const end = body.find("--break", start);
    out.push_back(body.substr(start, end - start));
    at = end;
  }
  return out;
}

class presence_documents : public presence_test {
 protected:
  void SetUp() override {
    presence_test::SetUp();
    owner = make_account(a, "101");
  }
  int owner = 0;
};

TEST_F(presence_documents, documents_of_plain_values_byte_for_byte) {
  std::string const id = std::to_string(owner);
  struct row {
    char const* name;
    str actual;
    std::string expected;
  } const rows[] = {
      {"PIDF without calls", pidf_document(owner, {}),
       "<?xml version='1.0' encoding='UTF-8'?><presence xmlns='urn:ietf:params:xml:ns:pidf' "
       "xmlns:dm='urn:ietf:params:xml:ns:pidf:data-model' "
       "xmlns:rpid='urn:ietf:params:xml:ns:pidf:rpid' xmlns:c='urn:ietf:params:xml:ns:pidf:cipid' "
       "entity='sip:101@a.example'><tuple id='" + id +
           "'><status><basic>open</basic></status></tuple><dm:person id='" + id +
           "'><rpid:activities><rpid:unknown/></rpid:activities><dm:note></dm:note></dm:person></"
           "presence>"},
      {"dialog-info", dialog_info_document(3, str("sip:101@a.example"), str("<x/>")),
       "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
       "version=\"3\" state=\"full\" entity=\"sip:101@a.example\"><x/></dialog-info>\r\n"},
      {"answered, placed by the account",
       blf_dialog_element(
           record("on", "initiator", 5, "abc", "sip:101@a.example", "sip:202@a.example")),
       "<dialog id=\"5\" call-id=\"abc\" direction=\"initiator\"><state>confirmed</state><local>"
       "<identity display=\"A\">sip:101@a.example</identity><target "
       "uri=\"sip:101@a.example\"/></local><remote><identity "
       "display=\"B\">sip:202@a.example</identity><target "
       "uri=\"sip:202@a.example\"/></remote></dialog>"},
      {"held, received: remote first",
       blf_dialog_element(
           record("hold", "recipient", 6, "def", "sip:202@a.example", "sip:101@a.example")),
       "<dialog id=\"6\" call-id=\"def\" direction=\"recipient\"><state>confirmed</state><remote>"
       "<identity display=\"A\">sip:202@a.example</identity><target "
       "uri=\"sip:202@a.example\"><param pname=\"sip.rendering\" pval=\"no\"/></target></remote>"
       "<local><identity display=\"B\">sip:101@a.example</identity><target "
       "uri=\"sip:101@a.example\"><param pname=\"sip.rendering\" pval=\"no\"/></target></local>"
       "</dialog>"},
      {"parked, no direction, no to",
       blf_dialog_element(record("park", "", 7, "", "sip:202@a.example", "")),
       "<dialog id=\"7\"><state>confirmed</state><local><identity "
       "display=\"A\">sip:202@a.example</identity><target uri=\"sip:202@a.example\"><param "
       "pname=\"sip.rendering\" pval=\"no\"/></target></local></dialog>"},
      {"ringing",
       blf_dialog_element(
           record("pickup", "recipient", 8, "ghi", "sip:202@a.example", "sip:101@a.example")),
       "<dialog id=\"ghi\" call-id=\"ghi\" direction=\"recipient\"><state>early</state><remote>"
       "<identity display=\"A\">sip:202@a.example</identity><target "
       "uri=\"sip:202@a.example\"/></remote><local><identity "
       "display=\"B\">sip:101@a.example</identity><target "
       "uri=\"sip:101@a.example\"/></local></dialog>\r\n"},
      {"service flag on: leg 0",
       blf_dialog_element(record("on", "recipient", 0, "dummy", "sip:night@a.example",
                                 "sip:night@a.example", "", "")),
       "<dialog id=\"dummy\" call-id=\"dummy\" direction=\"recipient\"><state>confirmed</state>"
       "<remote><identity display=\"\">sip:night@a.example</identity><target "
       "uri=\"sip:night@a.example\"/></remote><local><identity "
       "display=\"\">sip:night@a.example</identity><target "
       "uri=\"sip:night@a.example\"/></local></dialog>"},
      {"off", blf_dialog_element(record("off", "recipient", 9, "x", "sip:1@a", "sip:2@a")), ""},
      {"empty", blf_dialog_element(blf_state{}), ""},
  };
  for (row const& r : rows) EXPECT_EQ(s(r.actual), r.expected) << r.name;
}

TEST_F(presence_documents, list_bodies_byte_for_byte) {
  int const watcher = make_account(a, "100");
  set_ext(watcher, "presence", "10*");
  set_ext(watcher, "buddies", "10*");
  int const presence = subscription(watcher, watcher, "presence", "pl1");
  int const dialog = subscription(watcher, watcher, "dialog", "dl1");
  send_presence_list_notify(watcher, presence);
  send_dialog_list_notify(watcher, dialog);
  std::vector<testing_features::sent_notify> const notifies = sent();
  ASSERT_EQ(notifies.size(), 2u);
  EXPECT_EQ(notifies[0].call_id, "pl1");
  EXPECT_EQ(notifies[0].event, "presence");
  EXPECT_EQ(notifies[0].type,
            "multipart/related;type=\"application/rlmi+xml\"; start=\"<sip:100@a.example>\"; "
            "boundary=\"break\"");
  EXPECT_EQ(notifies[0].body,
            "--break\r\nContent-Transfer-Encoding: binary\r\nContent-ID: "
            "<sip:100@a.example>\r\nContent-Type: application/rlmi+xml;charset=\"UTF-8\"\r\n\r\n"
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><list xmlns=\"urn:ietf:params:xml:ns:rlmi\" "
            "uri=\"sip:100@a.example\" version=\"1\" fullState=\"true\"><resource "
            "uri=\"sip:101@a.example\"><name>101</name></resource></list>\r\n--break--\r\n");
  EXPECT_EQ(notifies[1].call_id, "dl1");
  EXPECT_EQ(notifies[1].event, "dialog");
  EXPECT_EQ(notifies[1].type, "multipart/related;boundary=break;type=\"application/dialog-info+xml\"");
  std::string const body =
      std::regex_replace(notifies[1].body, std::regex("<dialog id=\"[0-9]+\">"), "<dialog id=\"N\">");
  EXPECT_EQ(body,
            "--break\r\nContent-Type: application/dialog-info+xml\r\n\r\n<?xml "
            "version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
            "version=\"1\" state=\"full\" entity=\"sip:101@a.example\"><dialog "
            "id=\"N\"><state>terminated</state><local><identity "
            "display=\"101\">sip:101@a.example</identity><target "
            "uri=\"sip:101@a.example\"/></local></dialog></dialog-info>\r\n--break--\r\n");
}

TEST_F(presence_documents, values_with_markup_parse_and_come_back_unchanged) {
  char const* const display = "A&B <x> \"q\" 'r'";
  char const* const call_id = "c<1>&\"2\"@host";
  // A member whose name holds markup, shown by its name.
  int const member = make_account(a, "1&<2>\"");
  int const watcher = make_account(a, "100");
  set_ext(watcher, "presence", "*");
  set_ext(watcher, "buddies", "*");
  std::vector<blf_state> const records = {
      record("on", "recipient", 3, call_id, "sip:100@a.example", "sip:101@a.example", display,
             display),
      record("pickup", "recipient", 4, call_id, "sip:100@a.example", "sip:101@a.example", display,
             display),
      record("hold", "initiator", 5, call_id, "sip:101@a.example", "sip:100@a.example", display,
             display),
  };
  std::vector<std::string> docs = {
      s(pidf_document(owner, records)),
      s(dialog_info_document(2, str("sip:101@a.example"), dialog_elements(records))),
  };
  send_presence_list_notify(watcher, subscription(watcher, watcher, "presence", "p"));
  send_dialog_list_notify(watcher, subscription(watcher, watcher, "dialog", "d"));
  for (auto const& n : sent()) {
    for (std::string const& part : xml_parts(n.body)) docs.push_back(part);
  }
  // The presence list is one document, the dialog list one per member
  // (the member with markup and 101).
  ASSERT_EQ(docs.size(), 2u + 1u + 2u);
  (void)member;
  // Every attribute value and text, one a line, as the parser reads them;
  // one run of the parser and of xmllint over every document.
  std::vector<std::string> files;
  std::string list;
  for (std::string const& doc : docs) {
    char name[] = "/tmp/vantrel-xml-XXXXXX";
    int const fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    testing_python::write_text(name, doc);
    files.push_back(name);
    list += " " + std::string(name);
  }
  std::string const script =
      "import sys, xml.etree.ElementTree as E\n"
      "for name in sys.argv[1:]:\n"
      "  print(\"document\", name)\n"
      "  try:\n"
      "    for e in E.parse(name).iter():\n"
      "      for v in e.attrib.values(): print(v)\n"
      "      if e.text: print(e.text)\n"
      "  except Exception as x: print(\"Error\", x)\n";
  std::string const all = testing_python::run_python(script, list.substr(1));
  for (size_t i = 0; i < docs.size(); i++) {
    SCOPED_TRACE(docs[i]);
    size_t const from = all.find("document " + files[i] + "\n");
    ASSERT_NE(from, std::string::npos) << all;
    std::string const out = all.substr(from, all.find("document ", from + 1) - from);
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  }
  // xmllint names each file that is not well-formed.
  int lint_status = -1;
  std::string const lint_out =
      testing_python::run_command("xmllint --noout" + list + " 2>&1", &lint_status);
  EXPECT_EQ(lint_status, 0) << lint_out;
  for (std::string const& name : files) ::unlink(name.c_str());
  for (std::string const& value :
       {std::string(display), std::string(call_id), std::string("sip:1&%3C2%3E%22@a.example"),
        std::string("1&<2>\"")}) {
    EXPECT_NE(all.find(value + "\n"), std::string::npos) << value << " in\n" << all;
  }
  // The note keeps the display name as text.
  std::string const note = testing_python::run_python_on(
      "import sys, xml.etree.ElementTree as E\n"
      "print(E.parse(sys.argv[1]).find(\".//{urn:ietf:params:xml:ns:pidf:data-model}note\").text)",
      docs[0]);
  EXPECT_NE(note.find("A&B <x>"), std::string::npos) << note;
}

TEST_F(presence_documents, pidf_note_lists_every_record_and_ends_in_dnd) {
  std::vector<blf_state> const records = {
      record("on", "recipient", 1, "x", "sip:201@a.example", "sip:101@a.example", "Ann", ""),
      record("off", "recipient", 2, "y", "sip:202@a.example", "sip:101@a.example", "", ""),
  };
  std::string const note = s(pidf_note(owner, records));
  EXPECT_NE(note.find("Ann"), std::string::npos) << note;
  EXPECT_NE(note.find("202"), std::string::npos) << "an \"off\" record is in the note: " << note;
  EXPECT_EQ(s(dialog_elements({records[1]})), "") << "but not in the dialogs";
  EXPECT_NE(note.front(), ' ');
  set_ext(owner, "dnd", "true");
  std::string const dnd = s(pidf_note(owner, records));
  EXPECT_EQ(dnd, note + " (DND)");
  EXPECT_EQ(s(pidf_note(owner, {})), "(DND)");
}

TEST_F(presence_documents, dialog_list_members_versions_and_index_rows) {
  int const watcher = make_account(a, "a0");
  // Patterns in another order than the names; the watcher's own name
  // matches; "c1" may not be watched by it; "b9" is no extension.
  int const b1 = make_account(a, "b1");
  int const a1 = make_account(a, "a1");
  int const c1 = make_account(a, "ab1");
  tables::users.set(c1, "dialog_subscribe", "zz*", true);
  make_account(a, "b9", "hunts");
  int const upper = make_account(a, "B2");
  set_ext(watcher, "buddies", "b* a* B*");
  int const row = subscription(watcher, watcher, "dialog", "dl");
  tables::registrations.set(row, "dv", "4", true);
  send_dialog_list_notify(watcher, row);
  std::vector<testing_features::sent_notify> const n = sent();
  ASSERT_EQ(n.size(), 1u);
  std::vector<std::string> const parts = xml_parts(n[0].body);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::pair<std::string, std::string>> const expected = {
      {"5", "B2"}, {"6", "a1"}, {"7", "b1"}};
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_NE(parts[i].find("version=\"" + expected[i].first + "\""), std::string::npos);
    EXPECT_NE(parts[i].find("sip:" + expected[i].second + "@a.example"), std::string::npos);
  }
  EXPECT_EQ(dv(row), "7");
  std::set<int> members;
  for (int r : tables::regidx.search("reg", decimal(row), table_max_row_id, 0, false)) {
    EXPECT_EQ(s(tables::regidx.get(r, "event")), "dialog");
    members.insert(tables::regidx.get(r, "user").to_int());
  }
  EXPECT_EQ(members, (std::set<int>{b1, a1, upper}));

  // A repeated SUBSCRIBE rebuilds the rows; an empty list still sends.
  set_ext(watcher, "buddies", "");
  send_dialog_list_notify(watcher, row);
  std::vector<testing_features::sent_notify> const empty = sent();
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].body, "");
  EXPECT_EQ(tables::regidx.count(str("reg"), decimal(row)), 0);
  EXPECT_EQ(dv(row), "7");
}

}  // namespace
}  // namespace vantrel
