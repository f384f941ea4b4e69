// The page menus as golden outputs: the edge images of the tabs, skipped
// flags, an empty link, the account entries of the watched queues (one
// named twice, one named as markup), the address-book generators and the
// external application's entry.
#include <gtest/gtest.h>

#include <fstream>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::joined;

// A main-menu tab: edge image, current or not, link, label.
std::string tab(char const* set, char const* edge, bool current, char const* link,
                char const* label) {
  std::string const n = current ? "2" : "1";
  std::string const style = std::string(set) == "main" ? "menuText" : "submenuText";
  return std::string("<td><img src=\"img/") + set + "_" + edge + ".gif\"></td><td background=\"img/" +
         set + "_slice" + n + ".gif\"><a href=\"" + link + "\"><span class=\"" + style + n +
         "\"><nobr>" + label + "</nobr></span></a></td>";
}
std::string closing(char const* set) {
  return std::string("<td><img src=\"img/") + set + "_sel2.gif\"></td>";
}
std::string subnav(char const* link, char const* label, bool blank = false) {
  return std::string("<a class=\"subnav\" href=\"") + link + "\"" +
         (blank ? " target=\"_blank\"" : "") + "><img src=\"img/pointer.png\" height=\"8\" width=\"7\" />" +
         label + "</a>";
}

class web_templates_menus : public ::testing::Test {
 protected:
  web_templates_menus() {
    dict_set(str("menu"), str("home"), str("en"), str("Home"));
    dict_set(str("menu"), str("calls"), str("en"), str("Calls <b>as written</b>"));
    dict_set(str("menu"), str("dir"), str("en"), str("Directory"));
    domain_ = testing_rows::make_domain("localhost");
    account_ = testing_rows::make_account(domain_, "100");
    testing_rows::make_account(domain_, "q1", "acds");
    queue_ = testing_rows::make_account(domain_, "q2", "acds");
  }
  std::string expand(char const* text, std::map<str, str> variables = {}) {
    variables.emplace(str("id"), testing_rows::decimal(account_));
    variables.emplace(str("domain"), testing_rows::decimal(domain_));
    http_request request;
    request.session_id = testing_templates::add_session(session::user, variables);
    expand_template(request, str(text), str("page.htm"));
    return joined(request.body_parts);
  }
  void extension(char const* column, char const* value) {
    testing_rows::set_ext(account_, column, value);
  }

  testing_templates::templates_env env;
  int domain_ = 0;
  int account_ = 0;
  int queue_ = 0;
};

TEST_F(web_templates_menus, main_menu_edges) {
  char const menu[] = "{ssi header1 p home h.htm calls c.htm/x dir d.htm}";
  struct {
    char const* name;
    char const* text;
    std::map<str, str> variables;
    std::string expected;
  } const rows[] = {
      {"none_current", menu, {},
       tab("main", "sel0", false, "h.htm", "Home") +
           tab("main", "sel0", false, "c.htm/x", "Calls <b>as written</b>") +
           tab("main", "sel0", false, "d.htm", "Directory")},
      {"first_current", menu, {{"p", "home"}},
       tab("main", "sel1", true, "h.htm", "Home") +
           tab("main", "sel2", false, "c.htm/x", "Calls <b>as written</b>") +
           tab("main", "sel0", false, "d.htm", "Directory")},
      {"last_current", menu, {{"p", "dir"}},
       tab("main", "sel0", false, "h.htm", "Home") +
           tab("main", "sel0", false, "c.htm/x", "Calls <b>as written</b>") +
           tab("main", "sel1", true, "d.htm", "Directory") + closing("main")},
      // The skipped entry between does not count: the next written entry
      // closes the current one.
      {"skipped_flag", "{ssi header1 p home h.htm calls/windows c.htm dir d.htm}", {{"p", "home"}},
       tab("main", "sel1", true, "h.htm", "Home") + tab("main", "sel2", false, "d.htm", "Directory")},
      {"flag_on", "{ssi header1 p calls/fax c.htm}", {},
       tab("main", "sel0", false, "c.htm", "Calls <b>as written</b>")},
      {"empty_link_ends", "{ssi header1 p home h.htm dir}", {},
       tab("main", "sel0", false, "h.htm", "Home")},
      // Without a dictionary text header1 writes an empty label.
      {"no_text", "{ssi header1 p other o.htm}", {}, tab("main", "sel0", false, "o.htm", "")},
  };
  for (auto const& r : rows) EXPECT_EQ(expand(r.text, r.variables), r.expected) << r.name;
}

TEST_F(web_templates_menus, main_menu_v4) {
  std::string const gap(30, ' ');
  EXPECT_EQ(expand("{ssi header1_v4 p home usr_index.htm other o.htm}", {{"p", "home"}}),
            "<td class=\"sel_tab_menu_start\"><img border=\"0\" src=\"img/sel_usr_index.gif\" "
            "valign=\"bottom\" /></td>" + gap +
                "<td class=\"sel_tab_menu_middle\"><a class=\"top_nav\" href=\"usr_index.htm\">"
                "<nobr>Home</nobr></a></td>" + gap +
                "<td class=\"sel_tab_menu_end\"><img src=\"img/sel_tab_end.gif\" /></td>"
                "<td class=\"tab_menu_start\"><img border=\"0\" src=\"img/o.gif\" valign=\"bottom\" "
                "/></td>" + gap +
                "<td class=\"tab_menu_middle\"><a class=\"top_nav\" href=\"o.htm\"><nobr>other</nobr>"
                "</a></td>" + gap + "<td class=\"tab_menu_end\"><img src=\"img/tab_end.gif\" /></td>");
}

TEST_F(web_templates_menus, watched_queues) {
  extension("showacd", "q2 q1 q2 <script>");
  std::string const acds = "{ssi header2 s home h.htm $acds a.htm}";
  // In ascending order, once each; a name that is markup comes out as text.
  EXPECT_EQ(expand(acds.c_str()),
            tab("sub", "sel0", false, "h.htm", "Home") +
                tab("sub", "sel0", false, "a.htm?sq=%3cscript%3e", "&#60;script&#62;") +
                tab("sub", "sel0", false, "a.htm?sq=q1", "q1") +
                tab("sub", "sel0", false, "a.htm?sq=q2", "q2"));
  // The queue looked at is current only while the menu's variable is empty.
  extension("showacd", "q2");
  std::string const queue = testing_rows::decimal(queue_).c_str();
  EXPECT_EQ(expand(acds.c_str(), {{"queue", queue.c_str()}}),
            tab("sub", "sel0", false, "h.htm", "Home") +
                tab("sub", "sel1", true, "a.htm?sq=q2", "q2") + closing("sub"));
  EXPECT_EQ(expand(acds.c_str(), {{"queue", queue.c_str()}, {"s", "home"}}),
            tab("sub", "sel1", true, "h.htm", "Home") +
                tab("sub", "sel2", false, "a.htm?sq=q2", "q2"));
  // Not an extension: nothing added.
  EXPECT_EQ(expand("{ssi header2_v4 s $acds a.htm}", {{"id", queue.c_str()}}), "");
}

TEST_F(web_templates_menus, address_books_and_external_application) {
  struct {
    char const* preference;
    std::string expected;
  } const rows[] = {
      {"", subnav("b.htm", "adrbook2") + subnav("b.htm", "adrbook") + subnav("b.htm", "personal")},
      {"personal", subnav("b.htm", "adrbook") + subnav("b.htm", "personal")},
      {"domain", subnav("b.htm", "adrbook2")},
  };
  for (auto const& r : rows) {
    extension("adrbook_pref", r.preference);
    EXPECT_EQ(expand("{ssi header2_v4 s $adrbook2 b.htm $adrbook b.htm $personal b.htm}"), r.expected)
        << r.preference;
  }
  // No file: no entry. "url" before "vendor" works the same; the entry
  // after the vendor's keeps its own link and window.
  char const menu[] = "{ssi header2_v4 s $pstngw x home h.htm}";
  EXPECT_EQ(expand(menu), subnav("h.htm", "Home"));
  std::ofstream("pelkora-external-application.txt")
      << "url https://app.example/?a=1&b=\"2\"\r\nvendor Acme<i>\r\nvendor Later\r\n";
  EXPECT_EQ(expand(menu), subnav("h.htm", "Home") +
                              subnav("https://app.example/?a=1&#38;b=&#34;2&#34;", "Acme&#60;i&#62;", true));
  std::ofstream("pelkora-external-application.txt") << "vendor OnlyName\n";
  EXPECT_EQ(expand(menu), subnav("h.htm", "Home"));
}

}  // namespace
}  // namespace vantrel
