// The plug-and-play parameter rows: which rows each mode takes, the model
// prefixes, vendors grouped in byte order, and every text escaped.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/schema.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::joined;
using testing_templates::s;

std::string pnp_page(char const* tag) {
  http_request request;
  request.session_id = testing_templates::add_session(session::administrator);
  expand_template(request, str(tag), str("page.htm"));
  return joined(request.body_parts);
}

void clear_parms() {
  for (int id = tables::pnp_parms.first_id(); id != 0;) {
    int const next = tables::pnp_parms.next_id(id);
    tables::pnp_parms.delete_row(id);
    id = next;
  }
}

void parm(char const* name, char const* vendor, char const* active = "", char const* value = "v",
          char const* display = "D") {
  int const row = tables::pnp_parms.create_row(false);
  tables::pnp_parms.set(row, "name", name);
  tables::pnp_parms.set(row, "vendor", vendor);
  tables::pnp_parms.set(row, "active", active);
  tables::pnp_parms.set(row, "value", value);
  tables::pnp_parms.set(row, "display", display);
}

// The names of the inputs written, in order, with the vendor headings as
// "[vendor]".
std::string names_of(std::string const& out) {
  std::string names;
  for (size_t at = 0; (at = out.find("<tr", at)) != std::string::npos; at++) {
    size_t const input = out.find("<input name=\"", at);
    size_t const row_end = out.find("</tr>", at);
    if (input != std::string::npos && input < row_end) {
      size_t const start = input + 13;
      names += out.substr(start, out.find('"', start) - start) + " ";
    } else {
      size_t const start = out.find("\">", out.find("<td", at)) + 2;
      names += "[" + out.substr(start, out.find("</td>", start) - start) + "] ";
    }
  }
  return names;
}

TEST(web_templates_pnp_rows, modes_and_groups) {
  testing_templates::templates_env env;
  clear_parms();
  parm("plain", "b");
  parm("gone", "b", "false");
  parm("shown", "b", "FALSE");
  parm("model_1_key", "b");
  parm("model_2_x", "b");
  parm("other_1_key", "b");
  parm("upper", "B");
  parm("small", "a");
  parm("", "a");
  parm("model_1_", "c");
  struct row {
    char const* tag;
    char const* names;
  };
  row const rows[] = {
      {"{ssi pnp_parms r h}", "[B] upper [a] small  [b] plain shown model_1_key model_2_x other_1_key [c] model_1_ "},
      {"{ssi pnp_parms2 r h hidden x model_1_}", "[b] model_1_key [c] model_1_ "},
      {"{ssi pnp_parms2 r h hidden}", "[a]  "},
      {"{ssi pnp_parms2 r h hidden x model_1_k}", ""},
      {"{ssi pnp_parms2 r h pick b}", "[b] plain shown other_1_key "},
      {"{ssi pnp_parms2 r h pick b model_2_}", "[b] model_2_x "},
      {"{ssi pnp_parms2 r h pick nobody}", ""},
      {"{ssi pnp_parms2 r h skip nobody}", "[B] upper [a] small  [b] plain shown model_1_key model_2_x other_1_key [c] model_1_ "},
      {"{ssi pnp_parms2 r h skip b}", "[B] upper [a] small  [c] model_1_ "},
      {"{ssi pnp_parms2 r h}", ""},
      {"{ssi pnp_parms2 r h other b}", ""},
  };
  for (row const& r : rows) EXPECT_EQ(names_of(pnp_page(r.tag)), r.names) << r.tag;

  // The three row forms and the headings.
  clear_parms();
  parm("p1", "v");
  EXPECT_EQ(pnp_page("{ssi pnp_parms rc hc}"),
            "<tr><td class=\"hc\">v</td></tr>\r\n"
            "<tr><td class=\"rc\">D:</td><td><input name=\"p1\" id=\"p1\" type=\"text\" value=\"v\" class=\"cText500\" /></td></tr>\r\n");
  EXPECT_EQ(pnp_page("{ssi pnp_parms2 rc hc pick v}"),
            "<tr><td class=\"hc\">v</td></tr>\r\n"
            "<tr><td class=\"rc\">D:</td><td><input name=\"p1\" id=\"p1\" type=\"text\" value=\"v\" class=\"cText500\"/></td></tr>\r\n");
  EXPECT_EQ(pnp_page("{ssi pnp_parms2 rc hc hidden v p1}"),
            "<tr style=\"display: none;\"><td class=\"hc\">v</td></tr>\r\n"
            "<tr style=\"display: none;\"><td class=\"rc\">D:</td><td><input name=\"p1\" id=\"p1\" type=\"text\" value=\"v\" class=\"cText500\"/></td></tr>\r\n");
  clear_parms();
}

TEST(web_templates_pnp_rows, texts_are_escaped) {
  testing_templates::templates_env env;
  clear_parms();
  parm("n\"><x", "<v>", "", "a\"<b", "<b>Label</b>");
  EXPECT_EQ(pnp_page("{ssi pnp_parms rc hc}"),
            "<tr><td class=\"hc\">&#60;v&#62;</td></tr>\r\n"
            "<tr><td class=\"rc\">&#60;b&#62;Label&#60;/b&#62;:</td><td><input name=\"n&#34;&#62;&#60;x\" "
            "id=\"n&#34;&#62;&#60;x\" type=\"text\" value=\"a&#34;&#60;b\" class=\"cText500\" /></td></tr>\r\n");
  clear_parms();
}

}  // namespace
}  // namespace vantrel
