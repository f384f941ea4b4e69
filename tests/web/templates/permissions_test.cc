// Page flags for every kind of session against the settings that steer
// them, the "localhost" flag by the number of domains, and the domain list
// of "load-domains" through the JSON action interface.
#include "web/templates/permissions.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/server/json_actions.h"

namespace vantrel {
namespace {

using testing_templates::s;

// The sessions of a column of the table: none, then types 0 to 4.
std::vector<str> session_column() {
  std::vector<str> ids = {str("no-such-session")};
  for (int type = 0; type <= 4; type++) {
    ids.push_back(testing_templates::add_session(static_cast<session::session_t>(type)));
  }
  return ids;
}

std::string flags_for(str const& flag, std::vector<str> const& ids) {
  std::string out;
  for (str const& id : ids) {
    http_request request;
    request.session_id = id;
    out += page_flag_enabled(request, flag) ? '1' : '0';
  }
  return out;
}

void set_steering_settings(char const* value) {
  for (int index : {setting::oem_lock, setting::email_global, setting::cdr_url_global,
                    setting::usr_change_watch, setting::usr_change_sippass,
                    setting::usr_change_webpass, setting::usr_change_iac, setting::usr_change_cfnat,
                    setting::usr_change_mbe, setting::usr_change_tumpu, setting::usr_change_mnom,
                    setting::usr_change_mea, setting::usr_change_sammbe, setting::usr_change_asam,
                    setting::usr_change_adrbook, setting::perm_sip_pass, setting::trunk_dom_admin,
                    setting::dp_dom_admin, setting::ac_dom_admin}) {
    ctrl_write_setting(index, str(value));
  }
}

// Each column: no session, administrator, admin, domain, user, login; the
// three masks are for the steering settings all empty, all "true" and all
// "false".
TEST(web_templates_permissions, page_flags) {
  testing_templates::templates_env env;
  testing_rows::make_domain("a.example");
  std::vector<str> const ids = session_column();
  struct {
    char const* flag;
    char const* empty;
    char const* set_true;
    char const* set_false;
  } const rows[] = {
      {"root", "011000", "011000", "011000"},
      {"super_admin", "010000", "010000", "010000"},
      {"system_admin", "001000", "001000", "001000"},
      {"localhost", "111111", "111111", "111111"},
      {"soap", "111111", "111111", "111111"},
      {"cdr", "111111", "111111", "111111"},
      {"recording", "111111", "111111", "111111"},
      {"adhocrec", "111111", "111111", "111111"},
      {"oem", "111111", "000000", "111111"},
      {"rates", "111111", "111111", "111111"},
      {"lync", "111111", "111111", "111111"},
      {"crm", "111111", "111111", "111111"},
      {"wrtc", "111111", "111111", "111111"},
      {"fax", "111111", "111111", "111111"},
      {"barge", "111111", "111111", "111111"},
      {"email_global", "111111", "000000", "111111"},
      {"cdr_url_global", "111111", "000000", "111111"},
      {"usr_change_watch", "011101", "111111", "011101"},
      {"usr_change_sippass", "111111", "111111", "011101"},
      {"usr_change_webpass", "111111", "111111", "011101"},
      {"usr_change_iac", "111111", "111111", "011101"},
      {"usr_change_cfnat", "111111", "111111", "011101"},
      {"usr_change_mbe", "111111", "111111", "011101"},
      {"usr_change_tumpu", "111111", "111111", "011101"},
      {"usr_change_mnom", "111111", "111111", "011101"},
      {"usr_change_mea", "111111", "111111", "011101"},
      {"usr_change_sammbe", "111111", "111111", "011101"},
      {"usr_change_asam", "111111", "111111", "011101"},
      {"usr_change_adrbook", "111111", "111111", "011101"},
      {"passedit", "111111", "111111", "011101"},
      {"trunks", "111111", "111111", "011000"},
      {"dialplans", "111111", "111111", "011000"},
      {"accounts", "111111", "111111", "011000"},
      {"linux", "111111", "111111", "111111"},
      {"not_mini", "111111", "111111", "111111"},
      {"filelog", "111111", "111111", "111111"},
      {"thirdparty", "111111", "111111", "111111"},
      {"windows", "000000", "000000", "000000"},
      {"pcap", "000000", "000000", "000000"},
      {"sheeva", "000000", "000000", "000000"},
      // Not flags: compared byte for byte, never enabled.
      {"Root", "000000", "000000", "000000"},
      {"root ", "000000", "000000", "000000"},
      {"", "000000", "000000", "000000"},
  };
  static_assert(std::size(rows) == page_flag_count + 3);
  for (auto const& r : rows) {
    set_steering_settings("");
    EXPECT_EQ(flags_for(str(r.flag), ids), r.empty) << r.flag << " (settings empty)";
    set_steering_settings("true");
    EXPECT_EQ(flags_for(str(r.flag), ids), r.set_true) << r.flag << " (settings true)";
    set_steering_settings("false");
    EXPECT_EQ(flags_for(str(r.flag), ids), r.set_false) << r.flag << " (settings false)";
  }
}

TEST(web_templates_permissions, localhost_flag) {
  testing_templates::templates_env env;
  http_request request;
  EXPECT_FALSE(page_flag_enabled(request, str("localhost")));  // no domain at all
  testing_rows::make_domain("a.example");
  EXPECT_TRUE(page_flag_enabled(request, str("localhost")));
  int const second = testing_rows::make_domain("b.example");
  EXPECT_FALSE(page_flag_enabled(request, str("localhost")));
  tables::domains.delete_row(second);
  EXPECT_TRUE(page_flag_enabled(request, str("localhost")));
  // The one domain answers to "localhost" itself.
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "name", "localhost");
  EXPECT_FALSE(page_flag_enabled(request, str("localhost")));
}

// "load-domains" through the JSON action interface: the list for
// administrator sessions, the reply as prepared for any other.
TEST(web_templates_permissions, load_domains) {
  testing_templates::templates_env env;
  for (char const* name : {"a.example", "gone1", "gone2", "b\"x\".example"}) {
    testing_rows::make_domain(name);
  }
  tables::domains.delete_row(2);
  tables::domains.delete_row(3);
  std::string const list =
      "{\"1\":{\"name\":\"a.example\"},\n\"4\":{\"name\":\"b\\\"x\\\".example\"}}";
  struct {
    int type;  // -1: no session
    std::string reply;
  } const rows[] = {
      {session::administrator, list}, {session::admin, list},
      {session::domain, ""},          {session::user, ""},
      {session::login, ""},           {-1, ""},
  };
  for (auto const& r : rows) {
    http_request connection;
    connection.session_id =
        r.type < 0 ? str("none")
                   : testing_templates::add_session(static_cast<session::session_t>(r.type));
    int code = 200;
    str text("Ok");
    str reply;
    handle_json_action(connection, session::login, str("{\"action\":\"load-domains\"}"), code, text,
                       reply);
    EXPECT_EQ(code, 200) << r.type;
    EXPECT_EQ(s(text), "Ok") << r.type;
    EXPECT_EQ(s(reply), r.reply) << r.type;
  }
  // The list itself leaves a domain session's text alone, and an empty
  // table gives the braces alone.
  str kept("kept");
  json_domain_list(testing_templates::add_session(session::domain), kept);
  EXPECT_EQ(s(kept), "kept");
  for (int id : {1, 4}) tables::domains.delete_row(id);
  json_domain_list(testing_templates::add_session(session::administrator), kept);
  EXPECT_EQ(s(kept), "{}");
}

}  // namespace
}  // namespace vantrel
