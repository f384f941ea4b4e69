// The list pages keep their markup whatever the tables hold: with hostile
// names, addresses, User-Agents, display names, states and file texts,
// python3's html.parser finds the same elements and attributes as with
// plain texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/install.h"
#include "admin/pages/account_page_data.h"
#include "admin/pages/audio_lists.h"
#include "admin/pages/call_lists.h"
#include "admin/pages/domain_lists.h"
#include "admin/pages/recording_lists.h"
#include "config/schema.h"
#include "config/settings.h"
#include "routing/outbound/neighbours.h"
#include "server/timezone.h"
#include "tests/admin/admin_test_util.h"
#include "tests/admin/markup_check.h"
#include "tests/admin/page_lists_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

std::string& list_hostile() {
  static std::string text;
  return text;
}
str list_echo_dictionary(str const&, str const&, str const&) { return str(list_hostile().c_str()); }

// Every list page of one configuration whose stored texts are `v`.
std::vector<std::string> list_pages_with(std::string const& v) {
  list_hostile() = v;
  str const t(v.c_str());
  int const d = testing_rows::make_domain("pbx.example");
  int const other = testing_rows::make_domain("b.example");
  testing_pages::add_domain_alias(d, v.c_str());
  int const ext = testing_rows::make_account(d, "100");
  testing_rows::make_account(d, "+4930123");
  testing_rows::make_account(other, "200");
  tables::extensions.set(tables::users.get(ext, "id").to_int(), "first_name", t);
  testing_rows::set_ext(ext, "mac", v.c_str());
  testing_rows::set_ext(ext, "picture", (v + "{x-pre-http}").c_str());
  int const reg = testing_pages::add_registration(d, ext, "", true);
  for (char const* column : {"user_agent", "adr", "callid", "contact"})
    tables::registrations.set(reg, column, t);
  tables::registrations.write_row(reg, false);
  // A caller whose display name is the text, on a trunk named by it.
  str const from = str("\"") + t + "\" <sip:+15550100@carrier.example>";
  int const trunk = testing_rows::make_trunk(d, v.c_str());
  for (int i = 0; i < 2; i++) {
    int const r = testing_pages::add_trunk_record(i == 0 ? d : other, v.c_str());
    for (char const* column : {"p", "tc", "mos", "x", "l"}) tables::cdrt.set(r, column, t);
    tables::cdrt.set(r, "f", from);
    tables::cdrt.set(r, "i", decimal(trunk), true);
    int const e = testing_pages::add_extension_record(ext, 1772913900 + i, i == 0);
    tables::cdre.set(e, "f", from, true);
  }
  int const call = testing_pages::add_call(d, from.c_str(), "<sip:100@pbx.example>");
  tables::cobjs.set(call, "state", t, true);
  testing_pages::add_leg(call, trunk, (v + "/8000").c_str());
  int const room = testing_rows::make_account(d, "conf", "conferences");
  int const sched = tables::schedules.create_row(false);
  tables::schedules.set(sched, "id", decimal(room));
  for (char const* column : {"name", "status", "record"}) tables::schedules.set(sched, column, t);
  tables::schedules.set(sched, "moderator", decimal(ext), true);
  tables::user_alias.set(tables::users.get(ext, "alias").to_int(), "display", t, true);
  int const ob = tables::outbounds.create_row(false);
  tables::outbounds.set(ob, "user", decimal(ext));
  tables::outbounds.set(ob, "number", t);
  tables::outbounds.set(ob, "status", t, true);
  int const page = tables::webpages.create_row(false);
  tables::webpages.set(page, "name", t);
  tables::webpages.set(page, "timestamp", t, true);
  int const moh = tables::mohs.create_row(false);
  for (char const* column : {"name", "type", "file"}) tables::mohs.set(moh, column, t);
  tables::mohs.set(moh, "domain", decimal(d), true);
  int const moh_all = tables::mohs.create_row(false);
  tables::mohs.set(moh_all, "name", t, true);
  int const audio = tables::audiofiles.create_row(false);
  for (char const* column : {"name", "atype", "desc", "date", "who"})
    tables::audiofiles.set(audio, column, t, true);

  session const admin = testing_admin::session_of(session::administrator, d);
  session const domain_admin = testing_admin::session_of(session::domain, d);
  auto table = [](str const& rows) { return "<table>" + s(rows) + "</table>"; };
  return {
      table(domain_list_rows(t, t)),
      s(other_domains_select(other, t)),
      table(registration_rows()),
      table(ext_call_log(ext, call_log_kind::missed)),
      table(ext_call_log(ext, call_log_kind::others)),
      table(trunk_call_history_rows(admin, false, 0, 30)),
      table(trunk_call_history_rows(domain_admin, true, d, 30)),
      table(active_call_rows(admin, false, t, d)),
      table(conference_schedule_rows(d, room)),
      table(outbound_list_rows("outbounds", ext, d)),
      table(did_rows()),
      table(custom_template_rows(false, false, d, 0, "en")),
      table(custom_template_rows(true, false, d, 0, "en")),
      table(moh_rows(admin, t)),
      table(audio_file_rows(admin, t)),
      table(mac_rows(d)),
      s(account_picture_img(t, ext)),
  };
}

TEST(page_lists_markup, hostile_texts_add_no_markup) {
  if (system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  set_setting_defaults();
  load_timezone_list(str(builtin_timezones_xml));
  outbound_web_hook.install({.translate = list_echo_dictionary});
  std::vector<std::string> const lines = testing_admin::expect_same_markup(
      {"plain", "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>", "a\"b<c",
       "a' onclick='b", " &amp;<b>"},
      [](std::string const& v) {
        testing_config::temp_workdir tables_dir;
        testing_config::ctrl_lock lock;
        declare_tables();
        testing_pages::declare_late_tables();
        install_admin_hooks();
        return list_pages_with(v);
      });
  outbound_web_hook.reset();
  // Every producer wrote its markup: cells, options or the image.
  ASSERT_FALSE(lines.empty());
  for (size_t p = 0; p < lines.size(); p++) {
    EXPECT_TRUE(lines[p].find("<td") != std::string::npos ||
                lines[p].find("<option") != std::string::npos ||
                lines[p].find("<img") != std::string::npos)
        << p << ": " << lines[p];
  }
}

}  // namespace
}  // namespace vantrel
