// Where a template tag stands and what its values become there: one table of
// templates with the place of each marked tag, one table of writers per
// place, the processor following includes and loop bodies, and the check
// that every value tag of every built-in page names the writer of its place.
#include "web/templates/page_context.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::joined;
using testing_templates::s;

// The place of "@" in the text (fed up to it).
page_context place_of(page_context start, std::string const& text) {
  page_context_tracker tracker(start);
  size_t const at = text.find('@');
  // Fed in two pieces, so that names and end tags cut between feeds count.
  std::string const before = text.substr(0, at);
  tracker.feed(std::string_view(before).substr(0, before.size() / 2));
  tracker.feed(std::string_view(before).substr(before.size() / 2));
  return tracker.context();
}

TEST(web_templates_page_context, places_in_templates) {
  struct row {
    page_context start;
    char const* text;
    page_context expected;
  } const rows[] = {
      {page_context::html_text, "<p>a @", page_context::html_text},
      {page_context::html_text, "<input value=\"@", page_context::attribute},
      {page_context::html_text, "<input value='@", page_context::attribute},
      {page_context::html_text, "<input value=\"a\" @", page_context::tag},
      {page_context::html_text, "<input value=@", page_context::tag},
      {page_context::html_text, "<input value=x@", page_context::tag},
      {page_context::html_text, "<input value=\"x\" title=\"a>b\">@", page_context::html_text},
      {page_context::html_text, "<@", page_context::tag},
      {page_context::html_text, "<a href=\"x\" onclick=\"f('@", page_context::event_attribute},
      {page_context::html_text, "<a ONCLICK='@", page_context::event_attribute},
      {page_context::html_text, "<p style=\"color:@", page_context::event_attribute},
      {page_context::html_text, "<script>var a = '@", page_context::script},
      {page_context::html_text, "<script>'<p title=\"'; @", page_context::script},
      {page_context::html_text, "<SCRIPT src=x></Script >@", page_context::html_text},
      {page_context::html_text, "<script>a='</scriptx>'@", page_context::script},
      {page_context::html_text, "<style>p{}</style><p>@", page_context::html_text},
      {page_context::html_text, "<textarea name=\"t\">@", page_context::rcdata},
      {page_context::html_text, "<textarea><b title=\"@", page_context::rcdata},
      {page_context::html_text, "<textarea>x</textarea>@", page_context::html_text},
      {page_context::html_text, "<title>@", page_context::rcdata},
      {page_context::html_text, "<!-- \"a <b title=\" -->@", page_context::html_text},
      {page_context::html_text, "<!DOCTYPE html><p>@", page_context::html_text},
      {page_context::html_text, "a < b @", page_context::html_text},
      {page_context::html_text, "<input checked value=\"@", page_context::attribute},
      {page_context::attribute, "a @", page_context::attribute},
      {page_context::script, "x</script><b>@", page_context::html_text},
      {page_context::xml, "<a b=\"@", page_context::xml},
      {page_context::plain, "<a b=\"@", page_context::plain},
  };
  for (auto const& r : rows) EXPECT_EQ(place_of(r.start, r.text), r.expected) << r.text;
}

TEST(web_templates_page_context, place_of_a_file) {
  EXPECT_EQ(page_context_of_file(str("a.htm")), page_context::html_text);
  EXPECT_EQ(page_context_of_file(str("a.html")), page_context::html_text);
  EXPECT_EQ(page_context_of_file(str("a.xml")), page_context::xml);
  EXPECT_EQ(page_context_of_file(str("a.js")), page_context::script);
  EXPECT_EQ(page_context_of_file(str("a.txt")), page_context::plain);
  EXPECT_EQ(page_context_of_file(str("a.csv")), page_context::plain);
}

// A value with every byte that ends something: quotes, markup, a backslash,
// a line break, a blank.
char const nasty[] = "a\"b'c<d>e&f\\g\nh i";

TEST(web_templates_page_context, writers_by_place) {
  struct row {
    page_context place;
    value_escape escape;
    char const* expected;
  } const rows[] = {
      {page_context::html_text, value_escape::text, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g<br>\nh i"},
      {page_context::html_text, value_escape::raw, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g\nh i"},
      {page_context::html_text, value_escape::attribute, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g\nh i"},
      {page_context::rcdata, value_escape::text, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g\nh i"},
      // In an attribute every writer gives the attribute's escape: no
      // quote, no "<br>".
      {page_context::attribute, value_escape::text, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g\nh i"},
      {page_context::attribute, value_escape::raw, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g\nh i"},
      {page_context::attribute, value_escape::url, "a%22b%27c%3cd%3ee%26f%5cg%0ah+i"},
      {page_context::attribute, value_escape::json,
       "&#34;a\\&#34;b\\u0027c\\u003cd\\u003ee\\u0026f\\\\g\\nh i&#34;"},
      {page_context::event_attribute, value_escape::text,
       "a\\042b\\047c\\074d\\076e\\046f\\134g\\012h i"},
      {page_context::script, value_escape::text, "a\\042b\\047c\\074d\\076e\\046f\\134g\\012h i"},
      {page_context::script, value_escape::json,
       "\"a\\\"b\\u0027c\\u003cd\\u003ee\\u0026f\\\\g\\nh i\""},
      {page_context::tag, value_escape::attribute,
       "a&#34;b&#39;c&#60;d&#62;e&#38;f&#92;g&#10;h&#32;i"},
      {page_context::xml, value_escape::text, "a&quot;b&apos;c&lt;d&gt;e&amp;f\\g\nh i"},
      {page_context::plain, value_escape::raw, nasty},
      {page_context::plain, value_escape::text, "a&#34;b&#39;c&#60;d&#62;e&#38;f\\g<br>\nh i"},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(s(page_value_writer(r.place, r.escape, str(nasty))), r.expected)
        << page_context_name(r.place) << " " << value_escape_name(r.escape);
  }
}

// The processor runs each value command for the place of its tag, also in
// an included file and a loop body, which begin where their tag stands.
TEST(web_templates_page_context, processor_writes_for_the_place) {
  testing_templates::templates_env env;
  str const id = testing_templates::add_session(session::administrator, {{str("v"), str("\"<x>'")}});
  testing_templates::web_file("part.htm", "[{ssi varh v}]");
  http_request request;
  request.session_id = id;
  expand_template(request,
                  str("<p>{ssi varh v}</p><input value=\"{ssi varh v}\">"
                      "<a onclick=\"f('{ssi var v}')\">"
                      "<script>var a = '{ssi varh v}', b = {ssi varj v};</script>"
                      "<p title=\"{ssi file part.htm}\"></p>"
                      "<input <!-- {ssi varh v} -->>"),
                  str("page.htm"));
  EXPECT_EQ(joined(request.body_parts),
            "<p>&#34;&#60;x&#62;&#39;</p><input value=\"&#34;&#60;x&#62;&#39;\">"
            "<a onclick=\"f('\\042\\074x\\076\\047')\">"
            "<script>var a = '\\042\\074x\\076\\047', b = \"\\\"\\u003cx\\u003e\\u0027\";</script>"
            "<p title=\"[&#34;&#60;x&#62;&#39;]\"></p>"
            "<input &#34;&#60;x&#62;&#39;>");
  // Outside an expansion a command writes as it says.
  EXPECT_EQ(template_value_context(), page_context::plain);
}

// What any command writes into a script element cannot end it.
int closing_resolver(http_request& request, str const& command, str const&) {
  if (command == "list") request.body_parts.push_back(str("[\"</script><b>x\"]"));
  return 0;
}

TEST(web_templates_page_context, commands_cannot_close_a_script) {
  testing_templates::templates_env env;
  template_command_resolver = closing_resolver;
  http_request request;
  expand_template(request, str("<p>{ssi list}</p><script>var a = {ssi list};</script>"),
                  str("page.htm"));
  EXPECT_EQ(joined(request.body_parts),
            "<p>[\"</script><b>x\"]</p><script>var a = [\"<\\/script><b>x\"];</script>");
}

// Every value tag of the built-in pages names the writer of the place it
// stands in: varh in text, varv in attributes and text areas, varu in a part
// of an address, varj in scripts, varx in XML. (The processor writes any of
// them safely wherever it stands; this keeps the pages saying what they do.)
struct value_tag {
  std::string file;
  std::string command;
  page_context place;
};
std::vector<value_tag> value_tags_seen;

int recording_resolver(http_request&, str const& command, str const& file) {
  static char const* const value_commands[] = {"var", "varh", "varv", "varu", "varx",
                                               "varj", "arg", "edit", "rvar", "templc"};
  std::string const name(command.word(0, ' ').view());
  if (std::find(std::begin(value_commands), std::end(value_commands), name) !=
      std::end(value_commands)) {
    value_tags_seen.push_back({std::string(file.view()), std::string(command.view()),
                               template_value_context()});
  }
  return 0;
}

value_escape escape_of(std::string const& name) {
  if (name == "varh") return value_escape::text;
  if (name == "varv" || name == "rvar" || name == "templc") return value_escape::attribute;
  if (name == "varu") return value_escape::url;
  if (name == "varx") return value_escape::xml;
  if (name == "varj") return value_escape::json;
  return value_escape::raw;
}

TEST(web_templates_page_context, built_in_pages_name_the_writer_of_each_place) {
  testing_templates::templates_env env;
  template_command_resolver = recording_resolver;
  value_tags_seen.clear();
  std::string const folder = std::string(VANTREL_SOURCE_DIR) + "/web/templates/pages";
  DIR* d = opendir(folder.c_str());
  ASSERT_TRUE(d);
  int pages = 0;
  while (dirent* e = readdir(d)) {
    std::string const name = e->d_name;
    if (page_context_of_file(str(name.c_str())) == page_context::plain &&
        name.find(".txt") == std::string::npos)
      continue;
    std::ifstream in(folder + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    http_request request;
    expand_template(request, str(text.str().c_str()), str(name.c_str()));
    pages++;
  }
  closedir(d);
  EXPECT_GT(pages, 30);
  EXPECT_GT(value_tags_seen.size(), 80u);
  for (value_tag const& t : value_tags_seen) {
    std::string const name = t.command.substr(0, t.command.find(' '));
    EXPECT_TRUE(value_escape_fits(t.place, escape_of(name)))
        << t.file << ": {ssi " << t.command << "} stands in " << page_context_name(t.place);
  }
}

}  // namespace
}  // namespace vantrel
