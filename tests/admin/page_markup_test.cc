// Every row the trunk and dial-plan producers write keeps its markup when
// the stored texts are hostile: python3's html.parser finds the same
// elements and attributes as with plain texts, and the script strings of
// the text forms hold no element either.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "admin/dialplans/dial_plan_pages.h"
#include "admin/trunks/trunk_pages.h"
#include "admin/trunks/trunk_text.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/neighbours.h"
#include "tests/admin/admin_test_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

// Every dictionary text is the value too, so translations are hostile as
// well where the page inserts them.
std::string& hostile_text() {
  static std::string text;
  return text;
}
str echo_dictionary(str const&, str const&, str const&) { return str(hostile_text().c_str()); }

// The pages of one configuration whose every text is `v` (with a running
// number where names must differ).
std::vector<std::string> pages_with(std::string const& v) {
  hostile_text() = v;
  str const t(v.c_str());
  auto text = [&t](int n) { return t + decimal(n); };
  int const d = testing_rows::make_domain("pbx.example");
  int const other = testing_rows::make_domain("other.example");
  int ids[4] = {};
  char const* const types[] = {"register", "wrtc", "gateway", nullptr};
  for (int i = 0; i < 4; i++) {
    ids[i] = testing_rows::make_trunk(i == 3 ? other : d, "x");
    for (char const* column : {"name", "reg_account", "outbound_proxy", "remote_party",
                               "dial_extension", "status", "minor", "codecs", "reg_registrar"})
      tables::trunks.set(ids[i], column, text(i));
    tables::trunks.set(ids[i], "type", types[i] ? str(types[i]) : t);
    tables::trunks.set(ids[i], "global", i == 3 ? "true" : "");
    tables::trunks.set(ids[i], "dis", i == 2 ? "true" : "", true);
  }
  int const flag = testing_rows::make_account(d, "sf", "srvflags");
  tables::srvflags.set(tables::users.get(flag, "id").to_int(), "display", t, true);
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "name", t);
  tables::dial_plan.set(plan, "domain", decimal(d), true);
  char const* const routes[] = {"1", "+", nullptr};
  for (int i = 0; i < 3; i++) {
    int const entry = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entry, "id", decimal(plan));
    for (char const* column : {"preference", "pattern", "replacement", "cmc", "sf", "dis"})
      tables::dial_plan_entry.set(entry, column, text(i));
    tables::dial_plan_entry.set(entry, "trunk", routes[i] ? str(routes[i]) : t, true);
  }

  session const admin = testing_admin::session_of(session::administrator, d);
  str const labels[4] = {t, t, t, t};
  auto script = [](str const& inside) {
    return "<script>var a='" + s(inside) + "';</script>";
  };
  auto table = [](str const& rows) { return "<table>" + s(rows) + "</table>"; };
  return {
      table(trunk_list_rows(admin, d, t, t, true)),
      table(all_trunks_rows(admin)),
      table(trunk_link_rows(decimal(d), "<td><a href=\"t.htm?t=$1\">$2</a></td>")),
      table(dial_plan_rows(decimal(d), t)),
      table(dial_plan_link_rows(decimal(d), "<td><a href=\"p.htm?p=$1\">$2</a></td>")),
      table(dial_plan_editor_rows(d, decimal(plan), labels, t)),
      script(dial_plan_text(d, decimal(plan))),
      script(js_escape(trunk_text(ids[0]))),
  };
}

TEST(page_markup, hostile_texts_add_no_markup) {
  if (system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  set_setting_defaults();
  outbound_web_hook.install({.translate = echo_dictionary});
  testing_config::temp_workdir files;
  std::vector<std::string> variants = {"plain", "<script>alert(1)</script>",
                                       "\"><img src=x onerror=1>", "'", "a' onclick='b"};
  std::string command = std::string("python3 ") + VANTREL_TEST_DATA + "/admin/html_structure.py";
  size_t pages = 0;
  for (size_t v = 0; v < variants.size(); v++) {
    std::vector<std::string> out;
    {
      testing_config::temp_workdir tables_dir;
      testing_config::ctrl_lock lock;
      declare_tables();
      out = pages_with(variants[v]);
    }
    pages = out.size();
    for (size_t p = 0; p < out.size(); p++) {
      std::string const name = files.path + "/" + std::to_string(v) + "_" + std::to_string(p) + ".html";
      std::ofstream(name) << out[p];
      command += " " + name;
    }
  }
  outbound_web_hook.reset();
  std::string const result = testing_config::run_command(command);
  std::vector<std::string> lines;
  for (size_t from = 0, end; (end = result.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(result.substr(from, end - from));
  ASSERT_EQ(lines.size(), variants.size() * pages) << result;
  for (size_t v = 1; v < variants.size(); v++) {
    for (size_t p = 0; p < pages; p++)
      EXPECT_EQ(lines[v * pages + p], lines[p]) << "page " << p << " with " << variants[v];
  }
  // Every producer wrote markup.
  for (size_t p = 0; p < pages; p++) EXPECT_NE(lines[p].find("</"), std::string::npos) << p;
}

}  // namespace
}  // namespace vantrel
