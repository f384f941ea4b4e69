// The template processor over one table of templates: tags, comment
// wrapping, dropped attributes, refusals, regions, unclosed tags, edit mode,
// page variables in translations, and the bounds on includes and on
// substitution. Commands are the real conditionals and "file" plus three of
// the test's own: X appends "X", drop asks for the attribute to go, deny
// refuses the page.
#include "web/templates/processor.h"

#include <gtest/gtest.h>

#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::joined;
using testing_templates::log_count;
using testing_templates::s;

int fixture_commands(http_request& request, str const& command, str const& file) {
  if (request.skip_level == 0) {
    if (command == "X") {
      request.body_parts.push_back(str("X"));
      return 0;
    }
    if (command == "drop") return 1;
    if (command == "deny") {
      request.status = 403;
      return 0;
    }
    if (command.word(0, ' ') == "setx") {
      get_session(request).variables[str("x")] = command.word(1, ' ');
      return 0;
    }
  }
  return handle_ssi(request, command, file);
}

struct expansion_row {
  char const* name;
  char const* text;
  std::map<str, str> variables;
  std::string expected;
  int status = 200;
  int pieces = -1;            // -1: not checked
  char const* log = nullptr;  // logged exactly once
  char const* not_logged = nullptr;
  char const* quoted = nullptr;  // "quoteditems" afterwards
};

TEST(web_templates_processor, expansion_table) {
  testing_templates::templates_env env;
  template_command_resolver = fixture_commands;
  dict_set(str("page.htm"), str("title"), str("en"), str("Title"));
  dict_set(str("page.htm"), str("greet"), str("en"), str("Hello {name}!"));
  testing_templates::web_file("deny.htm", "x{ssi deny}y");
  testing_templates::web_file("self.htm", "A{ssi file self.htm}");
  testing_templates::web_file("lead.htm", "{ssi drop}D");
  testing_templates::web_file("opens.htm", "{ssi if x 1}hidden");

  std::map<str, str> const x1 = {{str("x"), str("1")}};
  std::map<str, str> const x2 = {{str("x"), str("2")}};
  std::map<str, str> const edit = {{str("editmode"), str("true")}};
  std::string const edit_span =
      "<b style=\"font-weight:normal;\" id=\"lng-title\">Title</b> <a href=\"javascript:void(0)\" "
      "style=\"font-size:xx-small; vertical-align:top; color:grey;\" "
      "onclick=\"jedit('lng-title', 'page.htm');\">Edit</a>";
  char const* const title_item = "{\"id\":\"title\",\"text\":\"Title\",\"file\":\"page.htm\"}";

  std::vector<expansion_row> const rows = {
      {"no_brace", "just plain text", {}, "just plain text", 200, 1},
      {"plain_brace", "a{b", {}, "a{b"},
      {"script_braces",
       "<script>if(a){b()}</script>{loop end}",
       {},
       "<script>if(a){b()}</script>{loop end}",
       200,
       1},
      {"comment_wrapped", "a <!--  {ssi X}  --> b", {}, "a X b"},
      {"comment_close_only", "a{ssi X}  -->b", {}, "aXb"},
      {"comment_open_only", "a<!--{ssi X}b", {}, "aXb"},
      {"comment_elsewhere", "<!-- c -->{ssi X}", {}, "<!-- c -->X"},
      {"drop_bare_word", "A B{ssi drop}C", {}, "AC"},
      {"drop_attribute", "A B=\"{ssi drop}\"C", {}, "AC"},
      {"drop_without_blank", "AB{ssi drop}C", {}, "C"},
      {"deny", "A{ssi deny}B{ssi X}", {}, "A", 403},
      {"deny_in_include", "A{ssi file deny.htm}C", {}, "Ax", 403},
      {"region_hidden", "A{ssi if x 1}B{ssi fi x 1}C", x2, "AC"},
      {"region_shown", "A{ssi if x 1}B{ssi fi x 1}C", x1, "ABC"},
      {"region_not", "A{ssi ifn x 1}B{ssi fin x 1}C", x1, "AC"},
      {"ends_hidden", "A{ssi if x 1}B{ssi X}", x2, "A"},
      {"hidden_translation", "A{ssi if x 1}{lng nokey}{ssi fi x 1}C", x2, "AC", 200, -1, nullptr,
       "nokey"},
      {"hidden_loop", "A{ssi if x 1}{loop start rows}B{loop end}{ssi fi x 1}C", x2, "AC"},
      {"value_changed_inside", "A{ssi if x 1}B{ssi setx 2}C{ssi fi x 1}D{ssi X}", x1, "ABC"},
      {"region_opened_in_include", "A{ssi file opens.htm}B{ssi fi x 1}C", x2, "AC"},
      {"unclosed_command", "A{ssi if x 1}B{ssi fi x 1}C{ssi X", x1, "ABC{ssi X"},
      {"unclosed_translation", "ab{lng title", {}, "ab{lng title"},
      {"unclosed_loop", "a{loop start rows}body", {}, "a{loop start rows}body"},
      {"unclosed_loop_end",
       "a{loop start rows}body{loop end",
       {},
       "a{loop start rows}body{loop end"},
      {"unclosed_in_open_region", "A{ssi if x 1}B{lng title", x2, "A"},
      {"unclosed_after_region", "A{ssi if x 1}B{ssi fi x 1}C{lng title", x2, "AC{lng title"},
      {"loop_removed", "a{loop start rows 1}body{loop end x}b", {}, "ab"},
      {"translation", "<h1>{lng title}</h1>", {}, "<h1>Title</h1>"},
      {"json_item", "var t = {lng *title};", {}, "var t = \"Title\";"},
      {"edit_span", "{lng title}", edit, edit_span},
      {"edit_quoted", "{lng $title}", edit, "Title (title)", 200, -1, nullptr, nullptr, title_item},
      {"edit_json_named_file", "{lng *$page.htm#title}", edit, "\"Title\" (page.htm#title)", 200,
       -1, nullptr, nullptr, title_item},
      {"variable", "{lng greet}", {{str("name"), str("Ann")}}, "Hello Ann!"},
      {"variable_unset", "{lng greet}", {}, "Hello !"},
      {"variable_names_itself", "{lng greet}", {{str("name"), str("{name}")}}, "Hello {name}!"},
      {"variable_markup",
       "{lng greet}",
       {{str("name"), str("<b>\"O'Neil\" & co")}},
       "Hello &#60;b&#62;&#34;O&#39;Neil&#34; &#38; co!"},
      {"self_include",
       "{ssi file self.htm}",
       {},
       std::string(16, 'A'),
       200,
       -1,
       "Template self.htm included too deeply"},
      {"drop_at_include_start", "A B{ssi file lead.htm}C", {}, "ADC"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.name);
    testing_config::start_log_capture();
    http_request request;
    request.session_id = testing_templates::add_session(session::administrator, r.variables);
    expand_template(request, str(r.text), str("page.htm"));
    EXPECT_EQ(joined(request.body_parts), r.expected);
    EXPECT_EQ(request.status, r.status);
    if (r.pieces >= 0) {
      EXPECT_EQ(static_cast<int>(request.body_parts.size()), r.pieces);
    }
    if (r.log) {
      EXPECT_EQ(log_count(r.log), 1);
    }
    if (r.not_logged) {
      EXPECT_EQ(log_count(r.not_logged), 0);
    }
    if (r.quoted) {
      EXPECT_EQ(s(get_session(request).variables[str("quoteditems")]), r.quoted);
    }
    EXPECT_EQ(template_depth(), 0);
  }
}

// A file that includes itself twice would double its work at every level
// of nesting (2^17 includes at depth 16); the request's budget of included
// files and bytes ends it early, with one log line.
TEST(web_templates_processor, include_budget) {
  testing_templates::templates_env env;
  testing_templates::web_file("twice.htm", "B{ssi file twice.htm}{ssi file twice.htm}");
  std::string const mebibyte(1 << 20, 'C');
  testing_templates::web_file("big.htm", mebibyte + "{ssi file big.htm}{ssi file big.htm}");
  struct {
    char const* file;
    size_t least;  // output bytes at least and at most
    size_t most;
  } const rows[] = {
      {"twice.htm", max_template_includes, max_template_includes},
      {"big.htm", max_included_bytes - (2 << 20), max_included_bytes},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.file);
    testing_templates::fresh_log();
    http_request request;
    request.session_id = testing_templates::add_session(session::administrator);
    expand_template(request, str(("{ssi file " + std::string(r.file) + "}").c_str()),
                    str("page.htm"));
    size_t const shown = joined(request.body_parts).size();
    EXPECT_GE(shown, r.least);
    EXPECT_LE(shown, r.most);
    EXPECT_EQ(log_count(std::string("Template ") + r.file + " included too often"), 1);
    EXPECT_EQ(template_depth(), 0);
  }
}

// Edit mode appends every quoted item to the list it keeps.
TEST(web_templates_processor, quoted_items_accumulate) {
  testing_templates::templates_env env;
  dict_set(str("page.htm"), str("a"), str("en"), str("One"));
  dict_set(str("page.htm"), str("b"), str("en"), str("Two \"2\""));
  http_request request;
  request.session_id = testing_templates::add_session(
      session::administrator, {{str("editmode"), str("true")}, {str("quoteditems"), str("{}")}});
  expand_template(request, str("{lng $a}{lng $b}"), str("page.htm"));
  EXPECT_EQ(s(get_session(request).variables[str("quoteditems")]),
            "{},{\"id\":\"a\",\"text\":\"One\",\"file\":\"page.htm\"},"
            "{\"id\":\"b\",\"text\":\"Two \\\"2\\\"\",\"file\":\"page.htm\"}");
}

// Without a session translations still come out in English, commands do
// not run, and a variable named in a text is created in the shared session.
TEST(web_templates_processor, request_without_session) {
  testing_templates::templates_env env;
  dict_set(str("page.htm"), str("greet"), str("en"), str("Hello {nobody_here}"));
  dict_set(str("page.htm"), str("greet"), str("de"), str("Hallo"));
  http_request request;
  request.session_id = str("no-such-session");
  expand_template(request, str("{lng greet}|{ssi product}|{ssi if a b}x{ssi fi a b}"),
                  str("page.htm"));
  EXPECT_EQ(joined(request.body_parts), "Hello ||x");
  EXPECT_EQ(get_session(request).variables.count(str("nobody_here")), 1u);
  EXPECT_EQ(get_session(request).type, session::login);
}

TEST(web_templates_processor, cut_to_last_blank) {
  struct {
    std::vector<char const*> parts;
    std::string expected;
    size_t pieces;
  } const rows[] = {
      {{"a b", "cd", "ef"}, "a", 1},
      {{"a", "b c "}, "ab c", 2},
      {{"ab", "cd"}, "", 0},
      {{" x"}, "", 0},
      {{}, "", 0},
  };
  for (auto const& r : rows) {
    std::list<str> parts;
    for (char const* p : r.parts) parts.push_back(str(p));
    cut_to_last_blank(parts);
    EXPECT_EQ(testing_templates::joined(parts), r.expected);
    EXPECT_EQ(parts.size(), r.pieces);
  }
}

}  // namespace
}  // namespace vantrel
