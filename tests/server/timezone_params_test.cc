// Time-zone parameters of phone templates.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "server/timezone.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

char const zones[] = R"(<timezones>
 <zone name="Europe/Berlin">
  <gmt_offset>3600</gmt_offset><dst_offset>3600</dst_offset>
  <dst_start_month>3</dst_start_month><dst_start_day>0</dst_start_day>
  <dst_start_day_of_week>1</dst_start_day_of_week><dst_start_week_of_month>last</dst_start_week_of_month>
  <dst_start_time>2:00</dst_start_time>
  <dst_stop_month>10</dst_stop_month><dst_stop_day>0</dst_stop_day>
  <dst_stop_day_of_week>1</dst_stop_day_of_week><dst_stop_week_of_month>last</dst_stop_week_of_month>
  <dst_stop_time>3:00</dst_stop_time>
 </zone>
 <zone name="America/St_Johns">
  <gmt_offset>-12600</gmt_offset><dst_offset>3600</dst_offset>
  <dst_start_month>3</dst_start_month><dst_start_day_of_week>1</dst_start_day_of_week>
  <dst_start_week_of_month>2</dst_start_week_of_month><dst_start_time>2:00</dst_start_time>
  <dst_stop_month>11</dst_stop_month><dst_stop_day_of_week>1</dst_stop_day_of_week>
  <dst_stop_week_of_month>1</dst_stop_week_of_month><dst_stop_time>2:00</dst_stop_time>
  <ampm>true</ampm>
 </zone>
 <zone name="Fixed">
  <gmt_offset>-1800</gmt_offset><dst_offset>3600</dst_offset>
  <dst_start_month>3</dst_start_month><dst_start_day>3</dst_start_day><dst_start_time>0:00</dst_start_time>
  <dst_stop_month>9</dst_stop_month><dst_stop_day>22</dst_stop_day><dst_stop_time>1:30</dst_stop_time>
 </zone>
 <zone name="Plain"><gmt_offset>19800</gmt_offset><dst_offset>0</dst_offset></zone>
</timezones>)";

struct params_row {
  char const* zone;
  char const* parameter;
  char const* want;
};

TEST(server_timezone_params, answers) {
  load_timezone_list(str(zones));
  params_row const rows[] = {
      {"Europe/Berlin", "gmt-offset", "3600"},
      {"Europe/Berlin", "GMT-HourMinute", "1:00"},
      {"Europe/Berlin", "gmt-string", "GMT+01:00"},
      {"Europe/Berlin", "dst-fixed", "0"},
      {"Europe/Berlin", "dst-offset", "3600"},
      {"Europe/Berlin", "dst-start-month", "3"},
      {"Europe/Berlin", "dst-start-day", ""},
      {"Europe/Berlin", "dst-start-day0", "0"},
      {"Europe/Berlin", "dst-start-dayp", ""},
      {"Europe/Berlin", "dst-start-hour", "2"},
      {"Europe/Berlin", "dst-start-secs", "7200"},
      {"Europe/Berlin", "dst-start-time", "02:00"},
      {"Europe/Berlin", "dst-start-wday", "1"},
      {"Europe/Berlin", "dst-start-last", "1"},
      {"Europe/Berlin", "dst-start-week", "9"},
      {"Europe/Berlin", "dst-stop-month", "10"},
      {"Europe/Berlin", "dst-stop-time", "03:00"},
      {"Europe/Berlin", "dst-stop-secs", "10800"},
      {"Europe/Berlin", "dst-brix", "3600 3.5.7 2:0:0 10.5.7 3:0:0"},
      {"Europe/Berlin", "dst-spa", "start=3/-1/7/2:0;end=10/-1/7/3:0;save=1"},
      {"Europe/Berlin", "dst-yealink-time-zone", "+1"},
      {"Europe/Berlin", "dst-yealink-time-type", "1"},
      {"Europe/Berlin", "dst-yealink-start-time", "3/9/7/2"},
      {"Europe/Berlin", "dst-yealink-stop-time", "10/9/7/3"},
      {"Europe/Berlin", "dst-yealink-offset", "60"},
      {"Europe/Berlin", "DST-Enable", "1"},
      {"Europe/Berlin", "dst-enable 2", "2"},
      {"Europe/Berlin", "gmt-hour", "1"},
      {"Europe/Berlin", "gmt-hour 2", "3"},
      {"Europe/Berlin", "gmt-hour-m3", "16"},
      {"Europe/Berlin", "ampm", ""},
      {"Europe/Berlin", "no-such-parameter", ""},
      {"Europe/Berlin", "enum def europe/berlin=a+b%21 x=y", "a b!"},
      {"Europe/Berlin", "enum def%3d=1 x=y", "def=:1"},
      {"Europe/Berlin", "ENUM def x=y", "def"},
      {"America/St_Johns", "gmt-hourminute", "-3:30"},
      {"America/St_Johns", "gmt-string", "GMT-03:30"},
      {"America/St_Johns", "dst-yealink-time-zone", "-3:30"},
      {"America/St_Johns", "gmt-hour", "-3"},
      {"America/St_Johns", "gmt-hour-m3", "8"},
      {"America/St_Johns", "dst-spa", "start=3/2/7/2:0;end=11/1/7/2:0;save=1"},
      {"America/St_Johns", "dst-start-last", "0"},
      {"America/St_Johns", "ampm", "true"},
      {"Fixed", "gmt-hourminute", "-0:30"},
      {"Fixed", "gmt-string", "GMT-00:30"},
      {"Fixed", "dst-yealink-time-zone", "-0:30"},
      {"Fixed", "dst-fixed", "1"},
      {"Fixed", "dst-start-day", "3"},
      {"Fixed", "dst-start-dayp", "15"},
      {"Fixed", "dst-stop-dayp", ""},
      {"Fixed", "dst-brix", "3600 3.3 0:0:0 22.9 1:30:0"},
      {"Fixed", "dst-spa", "start=3/3/0/0:0;end=9/22/0/1:30;save=1"},
      {"Fixed", "dst-yealink-time-type", "0"},
      {"Fixed", "dst-yealink-start-time", "3/3/0"},
      {"Fixed", "dst-yealink-stop-time", "9/22/1"},
      {"Plain", "dst-brix", ""},
      {"Plain", "dst-spa", ""},
      {"Plain", "dst-enable", "0"},
      {"Plain", "dst-yealink-time-zone", "+5:30"},
      {"Plain", "gmt-hour-m3", "23"},
      {"Plain", "enum def europe/berlin=a", "def"},
      {"Unknown", "gmt-offset", ""},
      {"Unknown", "enum def unknown=x", ""},
  };
  for (params_row const& r : rows) {
    EXPECT_EQ(get_parameter(str(r.zone), str(r.parameter), "127.0.0.1"), r.want)
        << r.zone << " " << r.parameter;
  }
}

TEST(server_timezone_params, time_server) {
  load_timezone_list(str(zones));
  ctrl_write_setting(setting::ip_ntp_port, "");
  ctrl_write_setting(setting::ntp_host, "ntp.example.org");
  EXPECT_EQ(get_parameter("Plain", "NTP-ADR", "127.0.0.1"), "ntp.example.org");
  ctrl_write_setting(setting::ip_ntp_port, "123");
  EXPECT_EQ(get_parameter("Plain", "ntp-adr", "127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(get_parameter("Unknown", "ntp-adr", "127.0.0.1"), "");
  ctrl_write_setting(setting::ip_ntp_port, "");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(server_timezone_params, zones_of_domains_accounts_and_the_select) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  load_timezone_list(str(zones));
  ctrl_write_setting(setting::timezone, "Plain");
  int const plain_domain = testing_server::make_domain("a.example.com");
  int const berlin_domain = testing_server::make_domain("b.example.com");
  tables::domains.set(berlin_domain, "tz", "Europe/Berlin", true);
  int const own = testing_server::make_account(berlin_domain, "100");
  tables::extensions.set(tables::users.get(own, "id").to_int(), "tz", "Fixed", true);
  int const inherits = testing_server::make_account(berlin_domain, "101");
  EXPECT_EQ(testing_config::s(get_system_timezone()), "Plain");
  EXPECT_EQ(testing_config::s(get_domain_timezone(plain_domain)), "Plain");
  EXPECT_EQ(testing_config::s(get_domain_timezone(0)), "Plain");
  EXPECT_EQ(testing_config::s(get_domain_timezone(berlin_domain)), "Europe/Berlin");
  EXPECT_EQ(testing_config::s(get_user_timezone(own)), "Fixed");
  EXPECT_EQ(testing_config::s(get_user_timezone(inherits)), "Europe/Berlin");
  EXPECT_EQ(testing_config::s(get_user_timezone(0)), "Plain");

  std::string const select = testing_config::s(get_timezone_options("tz", "Fixed", "none", ""));
  EXPECT_EQ(select.rfind("<select id=\"tz\" name=\"tz\" class=\"cCombo\"><option value=\"\">none</option>\r\n", 0), 0u);
  // File order, GMT last; the current value selected.
  size_t const berlin = select.find("<option value=\"Europe/Berlin\">Europe/Berlin - ");
  size_t const fixed = select.find("<option value=\"Fixed\" selected=\"selected\">Fixed - ");
  size_t const gmt = select.find("<option value=\"GMT\">GMT - ");
  ASSERT_NE(berlin, std::string::npos) << select;
  ASSERT_NE(fixed, std::string::npos) << select;
  ASSERT_NE(gmt, std::string::npos) << select;
  EXPECT_LT(berlin, fixed);
  EXPECT_LT(fixed, gmt);
  EXPECT_EQ(select.substr(select.size() - 9), "</select>");
  // A field that names a global setting selects that setting's value.
  std::string const global = testing_config::s(get_timezone_options("timezone", "Fixed", "", ""));
  EXPECT_NE(global.find("<option value=\"Plain\" selected=\"selected\">"), std::string::npos);
  EXPECT_EQ(global.find("value=\"\""), std::string::npos);
}

}  // namespace
}  // namespace vantrel
