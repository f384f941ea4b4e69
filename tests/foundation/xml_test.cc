#include "foundation/xml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vantrel {
namespace {

std::string bytes(str const& s) { return std::string(s.view()); }

TEST(xml_codec_escapes, escape_and_unescape) {
  EXPECT_EQ(bytes(xml_escape(str("a<b & 'c'"))), "a&lt;b &amp; &apos;c&apos;");
  EXPECT_EQ(bytes(xml_unescape(str("a&lt;b &amp; &apos;c&apos;"))), "a<b & 'c'");
  struct row {
    char const* in;
    char const* want;
  };
  row const unescape_rows[] = {
      {"&amp;lt;", "&lt;"},   // a decoded '&' is not decoded again
      {"&#60;", "&#60;"},     // no numeric references
      {"&Lt;", "&Lt;"},       // names are case-sensitive
      {"&aquot;", "\""},
      {"x&amp", "x&"},        // the end of the text ends the name
      {"&gt;&quot;&apos;", ">\"'"},
      {"a&lt\r\nb", "a<\r\nb"},  // a line break ends the name and is kept
      {"&unknown;&", "&unknown;&"},
  };
  for (row const& r : unescape_rows) EXPECT_EQ(bytes(xml_unescape(str(r.in))), r.want) << r.in;
  str plain("no entities");
  EXPECT_TRUE(xml_escape(plain).shares_buffer_with(plain));
}

TEST(xml_codec_escapes, attribute_quoting) {
  // The writer escapes every special character, not only double quotes.
  EXPECT_EQ(bytes(xml_quote_attribute(str("a&b"))), "\"a&amp;b\"");
  EXPECT_EQ(bytes(xml_quote_attribute(str("say \"hi\""))), "\"say &quot;hi&quot;\"");
  EXPECT_EQ(bytes(xml_unquote_attribute(str("'x'"))), "x");
  EXPECT_EQ(bytes(xml_unquote_attribute(str("'x"))), "'x");
  EXPECT_EQ(bytes(xml_unquote_attribute(str("\"a&amp;b\""))), "a&b");
  EXPECT_EQ(bytes(xml_unquote_attribute(str("a&amp;b"))), "a&amp;b");
  EXPECT_EQ(bytes(xml_unquote_attribute(str("\""))), "");
  EXPECT_EQ(bytes(xml_unquote_attribute(str("'"))), "");
  EXPECT_TRUE(xml_unquote_attribute(str()).empty());
}

TEST(xml_codec_cut, element_cuts) {
  str t("<?xml version=\"1.0\"?><a><b/></a>");
  EXPECT_EQ(bytes(xml_cut_element(t)), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(bytes(xml_cut_element(t)), "<a><b/></a>");
  EXPECT_TRUE(t.empty());

  t = str("  <a>x</a>tail");
  EXPECT_EQ(bytes(xml_cut_element(t)), "  <a>x</a>");
  EXPECT_EQ(bytes(t), "tail");

  t = str("<!-- c --><r/>");
  EXPECT_EQ(bytes(xml_cut_element(t)), "<!-- c -->");
  EXPECT_EQ(bytes(t), "<r/>");

  t = str("<a>x");
  str u = t;
  EXPECT_EQ(bytes(xml_cut_element(t)), "<a>x");
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(xml_cut_complete_element(u).empty());
  EXPECT_EQ(bytes(u), "<a>x");
}

// The end is found a block of bytes at a time: tags that open, close or
// straddle a block's edge, at every offset, cut where a byte-wise walk does.
TEST(xml_codec_cut, element_ends_at_every_offset) {
  for (int k = 0; k < 40; ++k) {
    std::string const element = "<a>" + std::string(k, 'x') + "<b>y</b><c/><?p?></a>";
    for (std::string const& tail : {std::string("tail"), std::string("<d>"), std::string()}) {
      str t((element + tail).c_str());
      EXPECT_EQ(bytes(xml_cut_element(t)), element) << k;
      EXPECT_EQ(bytes(t), tail) << k;
    }
    std::string const open = "<a>" + std::string(k, 'x') + "<b>y</b>";
    str u(open.c_str());
    EXPECT_TRUE(xml_cut_complete_element(u).empty()) << k;
  }
}

TEST(xml_codec_cut, named_element_cuts) {
  str t("<Add><Add>1</Add></Add>");
  EXPECT_EQ(bytes(xml_cut_named_element(t)), "<Add><Add>1</Add>");
  EXPECT_EQ(bytes(t), "</Add>");
  t = str("<Add x=\"1\">y</Add>");
  EXPECT_TRUE(xml_cut_named_element(t).empty());
  EXPECT_TRUE(t.empty());
  t = str("\r\n<Add>y</Add>");
  EXPECT_EQ(bytes(xml_cut_named_element(t)), "\r");
  EXPECT_EQ(bytes(xml_cut_named_element(t)), "\n");
  EXPECT_EQ(bytes(xml_cut_named_element(t)), "<Add>y</Add>");
  EXPECT_TRUE(t.empty());
  // Odd input ends without reading past the text.
  for (char const* odd : {"</a>", "<", "</", "<a></", "<<//>>"}) {
    str o(odd);
    for (int guard = 0; !o.empty() && guard < 10; ++guard) xml_cut_named_element(o);
    EXPECT_TRUE(o.empty()) << odd;
  }
}

TEST(xml_codec_parse, elements) {
  str doc("<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<root a=\"1\"><v>2</v></root>trailer");
  xml_tree skipped(doc, true);
  EXPECT_EQ(bytes(skipped.name), "root");
  ASSERT_EQ(skipped.attributes.size(), 1u);
  EXPECT_EQ(bytes(skipped.attributes[0]), "a=\"1\"");
  EXPECT_EQ(bytes(skipped.content), "<v>2</v>");
  EXPECT_TRUE(xml_tree(doc, false).name.empty());
  EXPECT_TRUE(xml_tree(str("junk<root/>"), true).name.empty());

  xml_tree row(str("<row id=\"5\" note=\"a b\">x</row>"), false);
  EXPECT_EQ(bytes(row.name), "row");
  ASSERT_EQ(row.attributes.size(), 2u);
  EXPECT_EQ(bytes(row.attributes[1]), "note=\"a b\"");
  EXPECT_EQ(bytes(row.get_attribute("note")), "a b");
  EXPECT_EQ(bytes(row.get_value()), "x");
  EXPECT_TRUE(row.get_attribute("nothere").empty());

  for (char const* e : {"<a/>", "<a></a>", " <a >", "<a"}) {
    xml_tree t{str(e), false};
    EXPECT_EQ(bytes(t.name), "a") << e;
    EXPECT_TRUE(t.content.empty()) << e;
  }
  EXPECT_EQ(bytes(xml_tree(str("<r id='7'>"), false).get_attribute("id")), "7");
  EXPECT_EQ(bytes(xml_tree(str("<r id='a b'>"), false).get_attribute("id")), "'a");
  // An unterminated quote in a start tag stops at the end of the text.
  xml_tree open_quote(str("<r a=\"x>y</r>"), false);
  EXPECT_EQ(bytes(open_quote.name), "r");
  EXPECT_TRUE(open_quote.content.empty());
}

TEST(xml_codec_parse, child_values) {
  xml_tree t(str("<r><a>1</a><b>2</b><a>3</a><c>&lt;</c></r>"), false);
  str a("keep"), b, c, d("untouched");
  t.get_values("a", a, "b", b, "d", d);
  EXPECT_EQ(bytes(a), "3");
  EXPECT_EQ(bytes(b), "2");
  EXPECT_EQ(bytes(d), "untouched");
  t.get_values("c", c);
  EXPECT_EQ(bytes(c), "&lt;");
  t.get_texts("c", c);
  EXPECT_EQ(bytes(c), "<");
}

TEST(xml_codec_write, serialize_and_pretty_children) {
  xml_tree e;
  e.set_name("e");
  e.attributes.push_back(str("k=\"v\""));
  EXPECT_EQ(bytes(e.serialize(false)), "<e k=\"v\"/>");
  e.content = str("x");
  EXPECT_EQ(bytes(e.serialize(false)), "<e k=\"v\">x</e>");
  EXPECT_EQ(bytes(e.serialize(true)),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<e k=\"v\">x</e>");
  EXPECT_TRUE(xml_tree().serialize(true).empty());

  xml_tree a(true), c(true);
  a.set_name("a");
  c.set_name("c");
  c.add_child(xml_tree(str("d"), str("2")));
  a.add_child(c);
  EXPECT_EQ(bytes(a.serialize(false)), "<a>\r\n  <c>\r\n    <d>2</d>\r\n  </c>\r\n</a>");
}

// Documents the writer produces are parsed back to the same values, and an
// independent XML parser accepts them.
TEST(xml_codec_write, round_trip_and_xmllint) {
  std::string const values[] = {"plain", "a<b>&c", "q\"uo'te", "line1\r\nline2", "\xC3\xA4\xE2\x82\xAC",
                                "]]>", ""};
  xml_tree doc(true);
  doc.set_name("config");
  doc.add_attribute("version", "1 & \"2\" <3>");
  for (size_t i = 0; i < std::size(values); ++i) {
    xml_tree item(true);
    item.set_name("item");
    item.add_attribute("v", str(values[i]));
    item.add_child(xml_tree(str("value"), str(values[i])));
    doc.add_child(item);
  }
  str text = doc.serialize(true);

  xml_tree back(text, true);
  EXPECT_EQ(bytes(back.name), "config");
  EXPECT_EQ(bytes(back.get_attribute("version")), "1 & \"2\" <3>");
  str rest = back.content;
  size_t i = 0;
  while (!rest.empty()) {
    xml_tree item(xml_cut_element(rest), false);
    if (item.name.empty()) continue;
    ASSERT_LT(i, std::size(values));
    str v;
    item.get_texts("value", v);
    // Line breaks inside pretty children are re-indented by design.
    if (values[i].find('\n') == std::string::npos) {
      EXPECT_EQ(bytes(item.get_attribute("v")), values[i]);
      EXPECT_EQ(bytes(v), values[i]);
    }
    ++i;
  }
  EXPECT_EQ(i, std::size(values));

  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
  char dir_template[] = "/tmp/xml_test_XXXXXX";
  char* dir = mkdtemp(dir_template);
  ASSERT_NE(dir, nullptr);
  std::string path = std::string(dir) + "/doc.xml";
  {
    std::ofstream f(path, std::ios::binary);
    f << bytes(text);
  }
  EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(xml_children, next_child_passes_over_text_comments_and_declarations) {
  struct {
    char const* content;
    std::vector<std::string> names;
  } const cases[] = {
      {"<?xml version=\"1.0\"?> text <!-- note --><a x=\"1\"/>\n  <b>t</b>\n", {"a", "b"}},
      // Text right before a child, and text after the last one.
      {"text<a/>more<b><c/></b> tail", {"a", "b"}},
      {"only text", {}},
      {"", {}},
  };
  for (auto const& c : cases) {
    str rest(c.content);
    std::vector<std::string> names;
    xml_tree child;
    while (xml_next_child(rest, child)) names.push_back(child.get_name().c_str());
    EXPECT_EQ(names, c.names) << c.content;
    EXPECT_TRUE(rest.empty()) << c.content;
  }
}

}  // namespace
}  // namespace vantrel
