// The e-mail template engine: sections, headers, dictionary texts, the
// commands, escaping of outside values (checked with python3's HTML
// parser), and the built-in templates.
#include "clients/email_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/neighbours.h"
#include "clients/install.h"
#include "config/setting_ids.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "tests/clients/clients_test_util.h"
#include "web/server/dictionary.h"
#include "web/server/file_store.h"
#include "web/server/install.h"

namespace vantrel {
namespace {

using testing_clients::mail_fixture;
using testing_clients::s;

std::string render(char const* text, template_variables& vars, email_headers& headers,
                   char const* page = "t.htm") {
  return s(render_email_template(text, vars, page, headers));
}

std::string render(char const* text, template_variables& vars) {
  email_headers headers;
  return render(text, vars, headers);
}

std::string render(char const* text) {
  template_variables vars;
  return render(text, vars);
}

// Click-to-dial links of a server with an absolute web address.
str absolute_link(int account, str const& destination) {
  return str("https://pbx.example.com:8443/remote_call.htm?user=") +
         str(std::to_string(account).c_str()) + "&dest=" + url_encode(destination);
}

struct link_hook {
  link_hook() { admin_group_hook.install({.click_to_dial_link = absolute_link}); }
  ~link_hook() { admin_group_hook.reset(); }
};

TEST(email_templates, sections_table) {
  mail_fixture f;
  char const* const single = "{ssi start x 1}in {ssi stop x 1}after";
  char const* const nested =
      "{ssi start a 1}A{ssi start b 1}B{ssi stop b 1}C{ssi stop a 1}D";
  struct row {
    char const* text;
    template_variables vars;
    char const* out;
  } const rows[] = {
      {single, {{"x", "1"}}, "in after"},
      {single, {{"x", "2"}}, "after"},
      {single, {}, "after"},
      {"{ssi start x}empty{ssi stop x}.", {{"x", ""}}, "empty."},
      {nested, {{"a", "1"}, {"b", "1"}}, "ABCD"},
      {nested, {{"a", "1"}, {"b", "2"}}, "ACD"},
      // The inner section holds inside a hidden outer one: still hidden.
      {nested, {{"a", "2"}, {"b", "1"}}, "D"},
      {nested, {{"a", "2"}, {"b", "2"}}, "D"},
  };
  for (row const& r : rows) {
    template_variables vars = r.vars;
    EXPECT_EQ(render(r.text, vars), r.out) << r.text;
  }
}

TEST(email_templates, unbalanced_template_does_not_hide_the_next_mail) {
  mail_fixture f;
  EXPECT_EQ(render("shown {ssi start x 1}hidden"), "shown");
  EXPECT_TRUE(testing_clients::logged("E-mail template t.htm: start and stop do not balance"));
  EXPECT_EQ(render("next mail"), "next mail");
  EXPECT_EQ(render("{ssi stop x 1}below zero hides"), "");
  EXPECT_EQ(render("and the next shows"), "and the next shows");
}

TEST(email_templates, tags_keywords_and_commands_table) {
  mail_fixture f;
  dict_set("t.htm", "greet", "en", "Hello {name}{missing}!");
  dict_set("t.htm", "greet", "de", "Hallo {name}");
  dict_set("t.htm", "plain", "en", "Keep {name}");
  template_variables const vars{{"name", "Bob"}, {"v", "<i>"}, {"user", "0"}};
  struct row {
    char const* text;
    char const* out;
  } const rows[] = {
      {"a {foo bar} b", "a {foo bar} b"},
      {"{SSI variable name}/{Ssi htmvar v}/{ssi Variable name}", "Bob/&#60;i&#62;/"},
      {"{LNG greet}", "Hello Bob!"},
      {"{lng   greet  }", "Hello Bob!"},
      {"{ssi li plain}", "Keep {name}"},
      {"{ssi variable nothing}{ssi htmvar nothing}{ssi unknown x}|", "|"},
      {"{ssi c2dcode v}", "&#60;i&#62;"},
      {"  \r\n text \r\n\t", "text"},
      {"open { never closed", "open { never closed"},
      {"{a}{b", "{a}{b"},
      {"x{ssi}y", "xy"},
  };
  for (row const& r : rows) {
    template_variables v = vars;
    EXPECT_EQ(render(r.text, v), r.out) << r.text;
  }
  template_variables none;
  EXPECT_EQ(render("{ssi oem copyright}{ssi oem other}", none),
            s(ctrl_read_registry(setting::app_footer)));
  EXPECT_FALSE(ctrl_read_registry(setting::app_footer).empty());
  template_variables german{{"name", "Bob"}, {"lang", "de"}};
  EXPECT_EQ(render("{lng greet}", german), "Hallo Bob");
  // substitute_template_variables on its own.
  EXPECT_EQ(s(substitute_template_variables("a{ name x}b{c{name}", {{"name", "N"}})), "aNb");
}

TEST(email_templates, header_command_moves_output) {
  mail_fixture f;
  template_variables vars{{"who", "Ann"}};
  email_headers headers{{"From", "a@b"}};
  std::string const body = render(
      "body one {ssi header Subject} Call from {ssi variable who} {ssi header Subject}more "
      "{ssi header}body two {ssi varh subject}|{ssi varh FROM}",
      vars, headers);
  EXPECT_EQ(body, "body one body two  Call from Ann more |a@b");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(s(headers[1].name), "Subject");
  EXPECT_EQ(s(headers[1].value), " Call from Ann more ");
  // A sender that sets the subject without replacing keeps the template's.
  email_set_header("subject", "Default", headers, 0);
  EXPECT_EQ(s(headers[1].value), " Call from Ann more ");
  // Output for a header with an empty list goes nowhere.
  email_headers none;
  str other_body;
  append_template_output(other_body, none, "X", "lost");
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(other_body.empty());
}

TEST(email_templates, enum_choices_table) {
  mail_fixture f;
  char const* const text = "[{ssi enum v a=Line+one b=Two =None}]";
  struct row {
    char const* value;  // nullptr: no variable
    char const* out;
  } const rows[] = {{"a", "[Line one]"}, {"A", "[Line one]"}, {"b", "[Two]"},
                    {"", "[None]"},      {"c", "[]"},         {nullptr, "[]"}};
  for (row const& r : rows) {
    template_variables vars;
    if (r.value) vars["v"] = r.value;
    EXPECT_EQ(render(text, vars), r.out) << (r.value ? r.value : "(none)");
  }
}

TEST(email_templates, traffic_figures) {
  struct row {
    int v;
    char const* out;
  } const rows[] = {{0, "0.0"}, {17, "0.0"}, {18, "0.1"}, {342, "1.0"}, {882, "2.5"}};
  for (row const& r : rows) EXPECT_EQ(s(traffic_figure(r.v)), r.out) << r.v;
}

TEST(email_templates, click_to_dial_links_and_images) {
  mail_fixture f;
  link_hook hook;
  int const d = testing_rows::make_domain("a.example");
  int const account = testing_rows::make_account(d, "40");
  testing_rows::set_ext(account, "first_name", "Ann & \"Co\"");
  testing_rows::set_ext(account, "display_name", "Lee<x>");
  template_variables vars{{"user", str(std::to_string(account).c_str())}, {"n", "+1 555"}};
  std::string const text = render("{ssi c2d n call book}", vars);
  EXPECT_EQ(s(vars["images"]), "call book");
  std::string const user = std::to_string(account);
  EXPECT_EQ(text, "<a href=\"https://pbx.example.com:8443/remote_call.htm?user=" + user +
                      "&#38;dest=%2b1+555\"><img src=\"cid:call\"></a>"
                      "<a href=\"https://pbx.example.com:8443/usr_adrbook.htm?first=Ann+%26+%22Co%22"
                      "&#38;last=Lee%3cx%3e&#38;number=40&#38;speed=&#38;cmc=&#38;addadrbook=Create\">"
                      "<img src=\"cid:book\"></a>");
  // Images join the list after one blank.
  vars["images"] = "logo";
  render("{ssi c2d n call book}", vars);
  EXPECT_EQ(s(vars["images"]), "logo call book");
  // Without an image the number is the link text; no user, or user 0, no link.
  EXPECT_EQ(render("{ssi c2d n}", vars),
            "<a href=\"https://pbx.example.com:8443/remote_call.htm?user=" + user +
                "&#38;dest=%2b1+555\">+1 555</a>");
  template_variables no_user{{"n", "1"}};
  template_variables zero{{"n", "1"}, {"user", "0"}};
  EXPECT_EQ(render("{ssi c2d n}", no_user), "");
  EXPECT_EQ(render("{ssi c2d n}", zero), "");
  EXPECT_EQ(render("{ssi c2dcode n}", no_user), "");
}

TEST(email_templates, outside_names_stay_text) {
  mail_fixture f;
  link_hook hook;
  int const d = testing_rows::make_domain("a.example");
  int const account = testing_rows::make_account(d, "40");
  testing_rows::set_ext(account, "first_name", "<b>x</b>&\"");
  template_variables vars{{"user", str(std::to_string(account).c_str())},
                          {"caller", "<b>x</b>&\""}};
  std::string const html = "<html><body><p>" + render("{ssi htmvar caller}", vars) + "</p>" +
                           render("{ssi c2d caller}{ssi c2d caller img book}", vars) +
                           "</body></html>";
  testing_clients::write_text("page.html", html);
  // Every start tag with its attributes, and the text, as the parser sees
  // them.
  std::string const script =
      "import sys\n"
      "from html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "  def handle_starttag(self, tag, attrs): print(\"tag\", tag, attrs)\n"
      "  def handle_data(self, data): print(\"data\", repr(data))\n"
      "P(convert_charrefs=True).feed(open(sys.argv[1]).read())\n";
  std::string const out = testing_clients::run_python(script, "page.html");
  std::string const user = std::to_string(account);
  std::string const link =
      "https://pbx.example.com:8443/remote_call.htm?user=" + user + "&dest=%3cb%3ex%3c%2fb%3e%26%22";
  EXPECT_EQ(out,
            "tag html []\ntag body []\ntag p []\ndata '<b>x</b>&\"'\n"
            "tag a [('href', '" + link + "')]\ndata '<b>x</b>&\"'\n"
            "tag a [('href', '" + link + "')]\ntag img [('src', 'cid:img')]\n"
            "tag a [('href', 'https://pbx.example.com:8443/usr_adrbook.htm?first=%3cb%3ex%3c%2fb%3e%26%22"
            "&last=&number=40&speed=&cmc=&addadrbook=Create')]\ntag img [('src', 'cid:book')]\n");
}

TEST(email_templates, included_files_share_the_sections) {
  mail_fixture f;
  static unsigned char const part[] = "[{ssi variable x}{lng k}{ssi stop s 1}]";
  static unsigned char const loop[] = "L{ssi file loop.htm}";
  register_plain_built_in_file("part.htm", part, sizeof part - 1);
  register_plain_built_in_file("loop.htm", loop, sizeof loop - 1);
  dict_set("part.htm", "k", "en", "P");
  dict_set("t.htm", "k", "en", "T");
  template_variables vars{{"x", "X"}, {"s", "1"}};
  // The included file's texts come from its own page; its stop closes the
  // section the includer opened.
  EXPECT_EQ(render("{lng k}{ssi start s 1}{ssi file part.htm}{ssi file missing.htm}", vars),
            "T[XP]");
  // A hidden section runs no command but start and stop: the included
  // file's stop is not read, and the section stays open to the end.
  template_variables hidden{{"x", "X"}, {"s", "2"}};
  EXPECT_EQ(render("a{ssi start s 1}{ssi file part.htm}b", hidden), "a");
  // A file that includes itself stops at the nesting limit.
  EXPECT_EQ(render("{ssi file loop.htm}", vars), "LLLLLLLL");
  EXPECT_TRUE(testing_clients::logged("files included too deep"));
}

TEST(email_templates, built_in_templates_render_to_html_with_a_subject) {
  mail_fixture f;
  install_web_server_hooks();
  install_clients_hooks();
  load_dictionary("dict.txt");
  std::vector<std::string> names;
  for (auto const& [name, entry] : built_in_files.entries) {
    std::string const n = s(name);
    if (n.rfind("email_", 0) == 0) names.push_back(n);
  }
  ASSERT_FALSE(names.empty());
  // The HTML mails are written to files and read by one parser run: one
  // line per file, its name first.
  std::string files;
  for (std::string const& name : names) {
    SCOPED_TRACE(name);
    // Every template shows at least one of these values typed by callers
    // or users, always as text.
    template_variables vars{{"from", "<b>Caller</b> & Co"}, {"to", "40"}, {"cmc", "77"},
                            {"name", "<b>Caller</b> & Co"}, {"user", "0"}, {"num", "<b>Caller</b> & Co"},
                            {"extension", "<b>Caller</b> & Co"},
                            {"conference", "<b>Caller</b> & Co"}};
    set_email_source(0, vars);
    email_headers headers;
    str const body = call_hook(clients_hook, &clients_hooks::render_email_template,
                               web_pages::get_file(str(name.c_str())), vars,
                               str(name.c_str()), headers);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") {
      EXPECT_FALSE(body.empty());
      continue;
    }
    EXPECT_FALSE(s(email_subject_from_title(body)).empty());
    std::string const file = "mail_" + name;
    testing_clients::write_text(file, s(body));
    files += " " + file;
  }
  ASSERT_FALSE(files.empty());
  std::string const script =
      "import sys\n"
      "from html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "  def __init__(self):\n"
      "    super().__init__(); self.tags = []\n"
      "  def handle_starttag(self, tag, attrs): self.tags.append(tag)\n"
      "  def handle_data(self, data):\n"
      "    if \"<b>\" in data: self.texts.append(data.strip())\n"
      "for name in sys.argv[1:]:\n"
      "  p = P(); p.texts = []; p.feed(open(name).read()); p.close()\n"
      "  print(name, len(p.texts) > 0, all(\"<b>Caller</b> & Co\" in t for t in p.texts),\n"
      "        \"b\" in p.tags, \"html\" in p.tags, \"title\" in p.tags)\n";
  std::string const out = testing_clients::run_python(script, files.substr(1));
  std::string expected;
  size_t from = 1;
  while (from < files.size()) {
    size_t const end = files.find(' ', from);
    expected += files.substr(from, end - from) + " True True False True True\n";
    from = end == std::string::npos ? files.size() : end + 1;
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace vantrel
