// The one-scan reader of a message element's children against the tree
// reader (each child cut and parsed as an element): the same values for
// escaped texts, prefixes, repeated, nested, empty, missing and odd
// children, and the numbers and flags read from them.
#include "engine_control/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_control/frame.h"
#include "foundation/xml.h"
#include "tests/engine_control/soap_test_util.h"

namespace vantrel {
namespace {

using testing_soap::s;

// The tree reader: every child parsed as an element; the last child of the
// local name wins. `found` tells whether there was one.
str tree_read(str const& content, char const* name, bool& found) {
  str rest = content, value;
  found = false;
  while (!rest.empty()) {
    xml_tree const child(xml_cut_element(rest), false);
    if (child.name.empty() || soap_local_name(child.name) != name) continue;
    found = true;
    value = child.get_text();
  }
  return value;
}

struct read_case {
  char const* what;
  std::string content;
  char const* name;
  bool has;
  std::string text;
};

std::vector<read_case> const read_cases = {
    {"plain", "<Call-ID>a@h</Call-ID><CSeq>1</CSeq>", "Call-ID", true, "a@h"},
    {"every entity", "<From>&quot;A&quot; &lt;sip:1@h&gt;;tag=&apos;9&apos; &amp;</From>", "From",
     true, "\"A\" <sip:1@h>;tag='9' &"},
    {"old quote entity", "<To>&aquot;x&aquot;</To>", "To", true, "\"x\""},
    {"unknown and unended entities", "<A>&nbsp;&amp</A>", "A", true, "&nbsp;&"},
    {"entities cut by line breaks", "<A>&lt\r\n&gt</A>", "A", true, "<\r\n>"},
    {"ampersand before an entity", "<A>&&amp;;</A>", "A", true, "&&;"},
    {"message prefix", "<sns:Realm>h</sns:Realm>", "Realm", true, "h"},
    {"envelope prefix", "<env:Body>b&lt;</env:Body>", "Body", true, "b<"},
    {"second field of a longer name", "<a:b:Realm>x</a:b:Realm>", "Realm", false, ""},
    {"leading colon", "<:Realm>x</:Realm>", "Realm", false, ""},
    {"last one wins", "<CSeq>1</CSeq><CSeq>2</CSeq>", "CSeq", true, "2"},
    {"an empty last one wins", "<Password>a&amp;b</Password><Password/>", "Password", true, ""},
    {"missing", "<A>1</A>", "B", false, ""},
    {"empty", "<A></A>", "A", true, ""},
    {"self-closing", "<A/>", "A", true, ""},
    {"nested children stay raw", "<A><B>x&amp;</B></A><B>y</B>", "A", true, "<B>x&</B>"},
    {"nested children are not fields", "<A><B>x</B></A>", "B", false, ""},
    {"blanks between children", "\r\n  <A>1</A>\r\n  <B>2</B>\r\n", "B", true, "2"},
    {"text before a child hides it", "x<A>1</A><B>2</B>", "A", false, ""},
    {"after hidden text", "x<A>1</A><B>2</B>", "B", true, "2"},
    {"comment and declaration", "<!-- <A>0</A> --><?pi x?><A>1</A>", "A", true, "1"},
    {"CDATA stays as written", "<A><![CDATA[a<b&amp;]]></A>", "A", true, "<![CDATA[a<b&]]>"},
    {"quoted '>' in an attribute", "<A x=\"1>2\" y='3'>v</A>", "A", true, "v"},
    {"blanks inside the tags", "< A >1</A >", "A", true, "1"},
    {"truncated last child", "<A>1</A><B>2", "B", true, ""},
    {"no children", "", "A", false, ""},
    {"text only", "just text", "A", false, ""},
};

TEST(engine_control_fields, one_scan_reads_what_the_tree_reader_reads) {
  for (read_case const& c : read_cases) {
    str const content(c.content);
    soap_fields const f(content);
    bool tree_found = false;
    str const tree_value = tree_read(content, c.name, tree_found);
    EXPECT_EQ(f.has(c.name), c.has) << c.what;
    EXPECT_EQ(s(f.text(c.name)), c.text) << c.what;
    EXPECT_EQ(tree_found, c.has) << c.what << " (tree)";
    EXPECT_EQ(s(tree_value), c.text) << c.what << " (tree)";
  }
}

TEST(engine_control_fields, repeated_children_in_text_order) {
  soap_fields const f(str("<Codec>PCMU</Codec><Other/><sns:Codec>a&lt;b</sns:Codec><Codec/>"));
  std::vector<std::string> got;
  for (str const& v : f.texts("Codec")) got.push_back(s(v));
  EXPECT_EQ(got, (std::vector<std::string>{"PCMU", "a<b", ""}));
  EXPECT_TRUE(f.texts("Missing").empty());
}

TEST(engine_control_fields, numbers_and_flags) {
  struct {
    char const* value;
    int integer;
    unsigned unsigned_number;
    bool exact;
    bool nocase;
  } const cases[] = {
      {"42", 42, 42u, false, false},
      {" \t+42x", 42, 42u, false, false},
      {"-486", -486, 0u, false, false},
      {"4294967297", 1, 1u, false, false},
      {"&amp;5", 0, 0u, false, false},
      {"&#51;", 0, 0u, false, false},
      {"", 0, 0u, false, false},
      {"true", 0, 0u, true, true},
      {"TRUE", 0, 0u, false, true},
      {"tru&amp;", 0, 0u, false, false},
      {" true", 0, 0u, false, false},
  };
  for (auto const& c : cases) {
    soap_fields const f(str("<V>") + c.value + "</V>");
    EXPECT_EQ(f.integer("V", -1), c.integer) << c.value;
    EXPECT_EQ(f.unsigned_number("V", 7u), c.unsigned_number) << c.value;
    EXPECT_EQ(f.flag_exact("V"), c.exact) << c.value;
    EXPECT_EQ(f.flag_nocase("V"), c.nocase) << c.value;
  }
  soap_fields const none(str("<V>1</V>"));
  EXPECT_EQ(none.integer("W", -9), -9);
  EXPECT_EQ(none.unsigned_number("W", 9u), 9u);
  EXPECT_FALSE(none.flag_exact("W"));
}

}  // namespace
}  // namespace vantrel
