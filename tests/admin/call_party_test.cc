// The party cell of the call lists, read back as a browser reads it: a
// caller's display name and user part come back as the texts they were,
// never as markup, and the links carry them as query values.
#include "admin/pages/call_party.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;

// What python3's html.parser reads from each cell
// (tests/data/admin/party_cell.py), one text per cell.
std::vector<std::string> browser_views(std::string const& folder,
                                       std::vector<std::string> const& cells) {
  std::string command = "python3 " + std::string(VANTREL_TEST_DATA) + "/admin/party_cell.py";
  for (size_t i = 0; i < cells.size(); i++) {
    std::string const file = folder + "/cell" + std::to_string(i) + ".html";
    std::ofstream(file) << cells[i];
    command += " " + file;
  }
  std::string const out = testing_config::run_command(command);
  std::vector<std::string> views(1);
  for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string const line = out.substr(from, end - from);
    if (line == "--") {
      views.emplace_back();
    } else {
      views.back() += line + "\n";
    }
  }
  views.pop_back();
  return views;
}

TEST(call_party, cells_read_back_as_the_callers_texts) {
  if (system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  set_setting_defaults();
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  declare_tables();
  int const d = testing_rows::make_domain("pbx.example");
  int const owner = testing_rows::make_account(d, "100");
  testing_rows::make_account(d, "200");

  struct row {
    char const* header;
    char const* expected;  // the browser's view
  } const rows[] = {
      // A stranger on a trunk chooses both the display name and the user.
      {"\"a&b <x>\" <sip:1\"2@192.0.2.1>",
       "tags: a img a img\n"
       "text: a&b <x> (1\"2@192.0.2.1)   \n"
       "href: remote_call.htm?dest=1%222\n"
       "query: dest=1\"2\n"
       "href: usr_adrbook.htm?first=a%26b&last=%3cx%3e&number=1%222&speed=&cmc=&addadrbook=Create\n"
       "query: first=a&b\nquery: last=<x>\nquery: number=1\"2\n"
       "query: speed=\nquery: cmc=\nquery: addadrbook=Create\n"},
      // Another account of the domain: its number, one word, no last name.
      {"<sip:200@pbx.example>",
       "tags: a img a img\n"
       "text: 200   \n"
       "href: remote_call.htm?dest=200\n"
       "query: dest=200\n"
       "href: usr_adrbook.htm?first=200&last=&number=200&speed=&cmc=&addadrbook=Create\n"
       "query: first=200\nquery: last=\nquery: number=200\n"
       "query: speed=\nquery: cmc=\nquery: addadrbook=Create\n"},
      {"\"Jo Ann Smith\" <sip:200@pbx.example>;tag=1",
       "tags: a img a img\n"
       "text: Jo Ann Smith (200)   \n"
       "href: remote_call.htm?dest=200\n"
       "query: dest=200\n"
       "href: usr_adrbook.htm?first=Jo&last=Ann&number=200&speed=&cmc=&addadrbook=Create\n"
       "query: first=Jo\nquery: last=Ann\nquery: number=200\n"
       "query: speed=\nquery: cmc=\nquery: addadrbook=Create\n"},
      // The list's own account: only its number.
      {"\"Me\" <sip:100@pbx.example>", "tags: \ntext: 100\n"},
  };
  std::vector<std::string> cells;
  for (auto const& r : rows) cells.push_back(s(call_party_cell(owner, d, str(r.header))));
  std::vector<std::string> const views = browser_views(dir.path, cells);
  ASSERT_EQ(views.size(), cells.size());
  for (size_t i = 0; i < cells.size(); i++)
    EXPECT_EQ(views[i], rows[i].expected) << rows[i].header << "\n" << cells[i];
}

}  // namespace
}  // namespace vantrel
