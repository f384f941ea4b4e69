// Date, duration and row texts of the pages, and the "get_column" and
// "buckets" rows.
#include "admin/pages/page_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "admin/pages/diagnostic_rows.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/memory_report.h"
#include "routing/outbound/neighbours.h"
#include "server/timezone.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;

TEST(admin_page_format, list_times) {
  load_timezone_list(str(builtin_timezones_xml));
  // Saturday 7 March 2026 in New York (12-hour clock, UTC-5) and Berlin
  // (UTC+1).
  char const ny[] = "America/New_York";
  char const berlin[] = "Europe/Berlin";
  struct row {
    char const* stamp;
    char const* zone;
    char const* language;
    bool year, seconds;
    char const* expected;
  } const rows[] = {
      {"1772859900.123", ny, "en", true, false, "2026/03/07 12:05A"},
      {"1772859900", ny, "en", false, false, "03/07 12:05A"},
      {"1772859900", ny, "en", false, true, "03/07 12:05:00A"},
      {"1772892300", ny, "en", false, false, "03/07 9:05A"},
      {"1772892307", ny, "en", false, true, "03/07  9:05:07A"},
      {"1772904600", ny, "en", false, false, "03/07 12:30P"},
      {"1772904600", ny, "en", true, true, "2026/03/07 12:30:00P"},
      {"1772935500", ny, "en", false, false, "03/07 9:05P"},
      {"1772935500", ny, "en", false, true, "03/07 9:05:00P"},
      // The 12-hour clock wins over the language.
      {"1772935500", ny, "de", true, false, "2026/03/07 9:05P"},
      {"1772913900", berlin, "de", true, false, "07.03.2026 21:05"},
      {"1772913900", berlin, "de", false, false, "07.03 21:05"},
      {"1772913900", berlin, "de", true, true, "07.03.2026 21:05:00"},
      {"1772913900", berlin, "de", false, true, "07.03 21:05:00"},
      {"1772913900", berlin, "en", true, false, "2026/03/07 21:05"},
      {"1772913900", berlin, "fr", false, false, "03/07 21:05"},
      {"1772913900", berlin, "", true, true, "2026/03/07 21:05:00"},
      {"1772913900", berlin, "", false, true, "03/07 21:05:00"},
      // An empty or broken stamp is second 0; an unknown zone is GMT.
      {"", "No/Such_Zone", "en", true, false, "1970/01/01 00:00"},
      {"x", "No/Such_Zone", "de", false, true, "01.01 00:00:00"},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(s(format_page_time(r.stamp, r.zone, r.language, r.year, r.seconds)), r.expected)
        << r.stamp << " " << r.zone << " " << r.language << r.year << r.seconds;
    if (r.seconds) {
      EXPECT_EQ(s(format_page_time_seconds(r.stamp, r.zone, r.language, r.year)), r.expected);
    }
  }
}

TEST(admin_page_format, durations) {
  struct row {
    char const* seconds;
    char const* expected;
  } const rows[] = {{"", ""},
                    {"0", "00:00"},
                    {"59", "00:59"},
                    {"75", "01:15"},
                    {"3600", "1:00:00"},
                    {"3725", "1:02:05"},
                    {"90061", "25:01:01"},
                    {"x", "00:00"}};
  for (auto const& r : rows) EXPECT_EQ(s(format_duration_hms(r.seconds)), r.expected) << r.seconds;
}

// xmllint's verdict on an HTML page around the rows; empty when it is
// well formed.
std::string lint(std::string const& body) {
  testing_config::temp_workdir dir;
  std::ofstream(dir.path + "/page.html")
      << "<!DOCTYPE html><html><head><title>t</title></head><body>" << body << "</body></html>";
  return testing_config::run_command("xmllint --html --noout " + dir.path + "/page.html");
}

TEST(admin_page_format, rows_from_a_map) {
  std::map<str, str> const rows{
      {"b", "<td>second</td>"}, {"a", "<td>first</td>"}, {"c", "<td>third</td>"}};
  std::string const numbered = s(map_to_html_rows(rows, true, false, true));
  EXPECT_EQ(numbered,
            "<tr><td>1</td><td>first</td></tr>\r\n<tr><td>2</td><td>second</td></tr>\r\n"
            "<tr><td>3</td><td>third</td></tr>\r\n");
  std::string const lit = s(map_to_html_rows(rows, true, true, false));
  EXPECT_EQ(lit.substr(0, lit.find("\r\n")),
            "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
            "onMouseOut=\"this.className='normal'\"><td>first</td></tr>");
  std::string const highlighted_numbered = s(map_to_html_rows(rows, true, true, true));
  for (std::string const& html :
       {numbered, lit, highlighted_numbered, s(map_to_html_rows_desc(rows, true, true)),
        s(map_to_html_rows_desc(rows, true, false))}) {
    EXPECT_EQ(lint("<table>" + html + "</table>"), "") << html;
  }
  EXPECT_EQ(
      s(map_to_html_rows(rows, false, true, true)),
      "<td>1</td><td>first</td>\r\n<td>2</td><td>second</td>\r\n<td>3</td><td>third</td>\r\n");
  EXPECT_EQ(s(map_to_html_rows_desc(rows, true, false)),
            "<tr><td>third</td></tr>\r\n<tr><td>second</td></tr>\r\n<tr><td>first</td></tr>\r\n");
  EXPECT_EQ(s(map_to_html_rows_desc(rows, false, false)),
            "<td>third</td>\r\n<td>second</td>\r\n<td>first</td>\r\n");
  EXPECT_EQ(s(map_to_html_rows({}, true, true, true)), "");

  std::map<str, str> const names{
      {"0800", "[hotline]"}, {"anna", "[anna]"}, {"Bob", "[Bob]"}, {"bea", "[bea]"}, {"<x", "[x]"}};
  EXPECT_EQ(s(letter_grouped_list(names)),
            "[hotline]<div class=\"letter_grouping\">&#60;</div>[x]"
            "<div class=\"letter_grouping\">B</div>[Bob]"
            "<div class=\"letter_grouping\">A</div>[anna]"
            "<div class=\"letter_grouping\">B</div>[bea]");
}

str total_text(str const& page, str const& item, str const& language) {
  if (page.empty() && item == "total" && language == "en") return str("Total <all>");
  return str();
}

TEST(admin_page_format, domain_total) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  outbound_web_hook.install({.translate = total_text});
  std::string const rows = s(domain_total_row(3, 120, 7));
  outbound_web_hook.reset();
  EXPECT_EQ(rows,
            "<tr class=\"cText\"><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td>"
            "<td>&nbsp;</td><td>&nbsp;</td></tr>"
            "<tr class=\"cText\"><td class=\"cStatusText\">&nbsp;</td>"
            "<td class=\"cStatusText\">Total &#60;all&#62;</td><td class=\"cStatusText\">3</td>"
            "<td class=\"cStatusText\">120</td><td class=\"cStatusText\">7</td>"
            "<td class=\"cStatusText\">&nbsp;</td></tr>");
  EXPECT_EQ(lint("<table>" + rows + "</table>"), "");
}

TEST(admin_page_format, column_dump) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  testing_config::start_log_capture();
  char const* const names[] = {"first", "sec<ond>", "third"};
  for (char const* name : names) {
    int const row = tables::trunks.create_row(false);
    tables::trunks.set(row, "name", name);
    tables::trunks.set(row, "reg_pass", "secret", true);
  }
  auto cell = [](char const* value) {
    return std::string("<tr><td></td><td class=\"cText\">") + value + "</td></tr>";
  };
  struct row {
    char const* table;
    char const* column;
    int start, count;
    std::string expected;
    char const* logged;
  } const rows[] = {
      {"trunks", "name", 3, 2, cell("third") + cell(""), nullptr},
      {"trunks", "name", 1, 2, cell("first") + cell("sec&#60;ond&#62;"), nullptr},
      {"trunks", "name", 0, 10,
       cell("first") + cell("sec&#60;ond&#62;") + cell("third") + cell("") + cell("") + cell("") +
           cell("") + cell("") + cell(""),
       nullptr},
      {"trunks", "name", 2, 0, "", nullptr},
      // Enciphered values stay off the page.
      {"trunks", "reg_pass", 1, 3, cell("") + cell("") + cell(""), nullptr},
      {"trunks", "name", 4, 1, "", "Table trunks does not have 4 entires"},
      {"trunks", "colour", 1, 1, "", "Table trunks does not have column colour"},
      {"no_table", "name", 1, 1, "", "Table no_table does not exist"},
      {"fallback", "name", 1, 1, "", "Table fallback does not exist"},
      {"legs", "ext", 1, 1, "", "Table legs does not have 1 entires"},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(s(table_column_rows(r.table, r.column, r.start, r.count)), r.expected)
        << r.table << " " << r.column << " " << r.start << " " << r.count;
    if (r.logged) {
      EXPECT_TRUE(testing_config::logged(r.logged)) << r.logged;
    }
  }
  EXPECT_EQ(lint("<table>" + s(table_column_rows("trunks", "name", 1, 4)) + "</table>"), "");
}

TEST(admin_page_format, allocator_rows) {
  std::string const rows = s(str_bucket_rows(1, 20));
  int size = 0, count = 0;
  get_buffer_count(0, size, count);
  std::string const first = "<tr class=\"cText\"><td>1</td><td>" + std::to_string(size) + "</td>";
  EXPECT_EQ(rows.rfind(first, 0), 0u) << rows.substr(0, 80);
  EXPECT_NE(rows.find("<tr class=\"cText\"><td>20</td>"), std::string::npos);
  size_t const other = rows.find("<tr class=\"cText\"><td>21</td><td>other</td><td>");
  ASSERT_NE(other, std::string::npos);
  EXPECT_EQ(rows.find("</tr>", other) + 5, rows.size()) << "the other row is the last";
  size_t n = 0;
  for (size_t at = 0; (at = rows.find("<tr", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 21u);
  EXPECT_EQ(rows.find('\n'), std::string::npos);
  EXPECT_EQ(lint("<table>" + rows + "</table>"), "");
  EXPECT_EQ(s(str_bucket_rows(5, 4)).find("<td>5</td><td>other</td>"), 18u);
}

}  // namespace
}  // namespace vantrel
