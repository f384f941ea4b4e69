// The page variable commands as one table over session types: reading,
// writing, marking, loading rows and settings, the page guard, and the
// identity variables that template commands may not change.
#include "web/templates/page_variables.h"

#include <gtest/gtest.h>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::joined;
using testing_templates::log_count;
using testing_templates::s;

using vars = std::map<str, str>;
using testing_rows::decimal;

struct expansion {
  std::string output;
  int status = 0;
  vars variables;  // the session's afterwards
};

expansion expand_with(int type, vars const& variables, char const* text,
                      vars const& parameters = {}, char const* file = "page.htm") {
  http_request request;
  request.session_id =
      testing_templates::add_session(static_cast<session::session_t>(type), variables);
  request.parameters = parameters;
  expand_template(request, str(text), str(file));
  return {joined(request.body_parts), request.status, sessions[request.session_id].variables};
}

constexpr int admin_type = session::administrator;
constexpr int domain_type = session::domain;
constexpr int user_type = session::user;

TEST(web_templates_page_variables, commands_over_session_types) {
  testing_templates::templates_env env;
  int const local = testing_rows::make_domain("localhost");
  int const account = testing_rows::make_account(local, "100");
  int const ext = tables::users.get(account, "id").to_int();
  tables::extensions.set(ext, "first_name", "Ann");
  tables::extensions.set(ext, "web_pass", "secret-pw");
  tables::domains.set(local, "log_level", "sip=5 web=2 plain");
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "name", "Default");
  tables::dial_plan.set(plan, "global", "true");
  ctrl_write_setting(setting_index(str("pw_pass")), str("hash-of-pw"));
  ctrl_write_setting(setting_index(str("language_web")), str("de"));
  str const e = decimal(ext);
  str const pl = decimal(plan);
  // 101 is an agent of two queues.
  int const agent = testing_rows::make_account(local, "101");
  for (char const* queue : {"support", "sales"}) {
    int const q = testing_rows::make_account(local, queue, "acds");
    tables::acds.set(tables::users.get(q, "id").to_int(), "agents", "101");
  }
  str const a = tables::users.get(agent, "id");
  // Recordings of an auto attendant and an IVR node, in the working folder.
  int const attendant = testing_rows::make_account(local, "800", "attendants");
  int const node = testing_rows::make_account(local, "801", "ivrnodes");
  std::string const wf3 = "recordings/att3_" + std::to_string(attendant) + ".wav";
  testing_web::write_file(wf3, "RIFF");
  testing_web::write_file("recordings/ivr" + std::to_string(node) + ".wav", "RIFF");
  std::string const node_links =
      "<a href=\"playback.wav?file=wavfile\" target=\"_blank\"><img src=\"img/speaker.png\"/></a>"
      "<a href=\"ivr.htm?deletewav=true&file=wavfile\" onclick=\"return confirm_delete();\">"
      "<img src=\"img/delete.gif\" /></a>";

  struct row {
    char const* name;
    int type;
    vars variables;
    char const* text;
    char const* output;
    vars after;       // variables expected afterwards ("(none)": not there)
    vars parameters;  // the request's form fields
    char const* file = "page.htm";
  };
  std::vector<row> const rows = {
      // Reading and escaping.
      // "var" and "edit" write the value unchanged only where nothing can
      // come of it: in a page's text as text (page_context_test.cc).
      {"var_raw", user_type, {{"v", "<b>"}}, "{ssi var v}", "&#60;b&#62;", {}},
      {"var_raw_plain", user_type, {{"v", "<b>"}}, "{ssi var v}", "<b>", {}, {}, "page.txt"},
      {"varh", user_type, {{"v", "<b>&"}}, "{ssi varh v}", "&#60;b&#62;&#38;", {}},
      {"varv", user_type, {{"v", "\"'"}}, "{ssi varv v}", "&#34;&#39;", {}},
      {"varx", user_type, {{"v", "<&>"}}, "{ssi varx v}", "&lt;&amp;&gt;", {}},
      {"varj_quote", user_type, {{"v", "a\"b"}}, "{ssi varj v}", "\"a\\\"b\"", {}},
      {"var_creates", user_type, {}, "{ssi var nv}", "", {{"nv", ""}}},
      {"edit_missing", user_type, {}, "{ssi edit nv}", "", {{"nv", "(none)"}}},
      {"edit_set", user_type, {{"v", "<x>"}}, "{ssi edit v}", "&#60;x&#62;", {}},
      {"edit_set_plain", user_type, {{"v", "<x>"}}, "{ssi edit v}", "<x>", {}, {}, "page.txt"},
      {"rvar", admin_type, {}, "{ssi rvar language_web}", "de", {}},
      {"rvar_secret", admin_type, {}, "{ssi rvar pw_pass}", "", {}},
      {"rvar_unknown", admin_type, {}, "{ssi rvar nosuchsetting}", "", {}},
      {"variable_kept", user_type, {}, "{ssi variable x y}", "{ssi variable x y}", {}},
      {"htmvar_kept", user_type, {}, "{ssi htmvar a}", "{ssi htmvar a}", {}},
      // Marking choices; a refusal drops the attribute back to its blank.
      {"check_match", user_type, {{"a", "1"}}, "<i {ssi check a 1}>", "<i checked>", {}},
      {"check_other", user_type, {{"a", "2"}}, "<i {ssi check a 1}>", "<i>", {}},
      {"check_missing", user_type, {}, "<i {ssi check a 1}>", "<i>", {}},
      {"checkn_match", user_type, {{"a", "1"}}, "<i {ssi checkn a 1}>", "<i>", {}},
      {"checkn_other", user_type, {{"a", "2"}}, "<i {ssi checkn a 1}>", "<i checked>", {}},
      {"checkn_missing", user_type, {}, "<i {ssi checkn a 1}>", "<i checked>", {}},
      {"ssel_first_word", user_type, {{"a", "x y"}}, "<o {ssi ssel a x}>", "<o selected>", {}},
      {"sel_whole", user_type, {{"a", "x y"}}, "<o {ssi sel a x}>", "<o>", {}},
      {"rsel_unknown_empty", admin_type, {}, "<o {ssi rsel nosuchsetting }>", "<o>", {}},
      {"rsel_match", admin_type, {}, "<o {ssi rsel language_web de}>", "<o selected>", {}},
      {"rsel_secret", admin_type, {}, "<o {ssi rsel pw_pass hash-of-pw}>", "<o>", {}},
      {"dbsel_own",
       user_type,
       {{"id", decimal(account)}, {"type", "extensions"}},
       "<o {ssi dbsel extensions:first_name Ann}>",
       "<o selected>",
       {}},
      // Writing.
      {"set_no_value", user_type, {{"v", "old"}}, "{ssi set v}", "", {{"v", ""}}},
      {"allow_rest", user_type, {}, "{ssi allow a b  c}", "", {{"allow", "a b  c"}}},
      {"copytosess_field", user_type, {}, "{ssi copytosess v}", "", {{"v", "new"}}, {{"v", "new"}}},
      {"copytosess_no_field", user_type, {{"v", "old"}}, "{ssi copytosess v}", "", {{"v", "old"}}},
      {"load_row",
       admin_type,
       {{"x", e}},
       "{ssi load extensions x first=first_name web_pass}",
       "",
       {{"first", "Ann"}, {"web_pass", "(none)"}}},
      {"load_encrypted_kept",
       admin_type,
       {{"x", e}, {"pw", "was"}},
       "{ssi load extensions x pw=web_pass}",
       "",
       {{"pw", "was"}}},
      {"load_index_0",
       admin_type,
       {{"x", "0"}, {"first", "was"}},
       "{ssi load extensions x first=name email_address}",
       "",
       {{"first", "was"}}},
      {"load_unknown_table",
       admin_type,
       {{"x", e}},
       "{ssi load nosuch x a}",
       "",
       {{"a", "(none)"}}},
      {"load_missing_row",
       admin_type,
       {{"x", "9999"}, {"first", "was"}},
       "{ssi load extensions x first=first_name}",
       "",
       {{"first", ""}}},
      {"load_domain_log_level",
       admin_type,
       {{"domain", decimal(local)}},
       "{ssi load domain_log_level}",
       "",
       {{"sip", "5"}, {"web", "2"}, {"plain", ""}}},
      {"load_dialplan",
       admin_type,
       {{"p", pl}},
       "{ssi load_dialplan p}",
       "",
       {{"dname", "Default"}, {"global", "true"}}},
      {"agent_login_status_page",
       admin_type,
       {{"x", e}},
       "{ssi load extensions x agent_login}",
       "",
       {{"agent_login", ""}},
       {},
       "usr_status.htm"},
      {"agent_login_other_page",
       admin_type,
       {{"x", e}},
       "{ssi load extensions x agent_login}",
       "",
       {{"agent_login", "false"}}},
      {"agent_status_page",
       admin_type,
       {{"x", a}},
       "{ssi load extensions x agent_login}",
       "",
       {{"agent_login", "support sales"}},  // in account order
       {},
       "usr_status.htm"},
      {"agent_other_page",
       admin_type,
       {{"x", a}},
       "{ssi load extensions x agent_login}",
       "",
       {{"agent_login", "true"}}},
      // The page account's recordings.
      {"wavfile_attendant",
       domain_type,
       {{"id", decimal(attendant)}, {"domain", decimal(local)}},
       "{ssi wavfile wf3}",
       wf3.c_str(),
       {}},
      {"wavlink_ivrnode",
       admin_type,
       {{"id", decimal(node)}, {"filename", "ivr.htm"}},
       "{ssi wavlink wavfile}",
       node_links.c_str(),
       {}},
      {"wavfile_other_domain", domain_type, {{"id", decimal(attendant)}, {"domain", "99"}}, "{ssi wavfile wf3}", "", {}},
      // Identity variables.
      {"user_copytosess_domain",
       user_type,
       {{"domain", "1"}},
       "{ssi copytosess domain}",
       "",
       {{"domain", "1"}},
       {{"domain", "2"}}},
      {"user_set_id", user_type, {{"id", "5"}}, "{ssi set id 7}", "", {{"id", "5"}}},
      {"user_set_user", user_type, {{"user", "100"}}, "{ssi set user 200}", "", {{"user", "100"}}},
      {"user_load_domain",
       user_type,
       {{"x", e}, {"domain", "1"}},
       "{ssi load extensions x domain=first_name}",
       "",
       {{"domain", "1"}}},
      {"domain_set_domain",
       domain_type,
       {{"domain", "1"}},
       "{ssi set domain 2}",
       "",
       {{"domain", "1"}}},
      {"domain_set_id", domain_type, {{"id", "5"}}, "{ssi set id 7}", "", {{"id", "7"}}},
      {"admin_set_domain",
       admin_type,
       {{"domain", "1"}},
       "{ssi set domain 2}",
       "",
       {{"domain", "2"}}},
  };
  for (auto const& r : rows) {
    testing_templates::fresh_log();
    expansion const got = expand_with(r.type, r.variables, r.text, r.parameters, r.file);
    EXPECT_EQ(got.output, r.output) << r.name;
    EXPECT_EQ(got.status, 200) << r.name;
    for (auto const& [name, value] : r.after) {
      auto const it = got.variables.find(name);
      EXPECT_EQ(it == got.variables.end() ? std::string("(none)") : s(it->second), s(value))
          << r.name << " " << s(name);
    }
    bool const refused =
        std::string(r.name).rfind("user_", 0) == 0 || std::string(r.name) == "domain_set_domain";
    EXPECT_EQ(log_count("Refused to set page variable"), refused ? 1 : 0) << r.name;
  }
}

TEST(web_templates_page_variables, load_logs_and_secrets) {
  testing_templates::templates_env env;
  ctrl_write_setting(setting_index(str("pw_pass")), str("hash-of-pw"));
  ctrl_write_setting(setting_index(str("email_pass")), str("mail-pw"));
  testing_templates::fresh_log();
  expansion const index =
      expand_with(admin_type, {{"x", "0"}}, "{ssi load extensions x first=name email_address}");
  EXPECT_EQ(log_count("load: Index x not set, check {ssi load extensions} in page.htm", 0, 0), 1);
  expand_with(admin_type, {{"x", "1"}}, "{ssi load nosuch x a}");
  EXPECT_EQ(log_count("load: Table nosuch not found, file page.htm", 0, 0), 1);

  expansion const all = expand_with(admin_type, {}, "{ssi load admin}");
  EXPECT_EQ(s(all.variables.at(str("language_web"))),
            s(ctrl_read_registry(setting_index(str("language_web")))));
  for (char const* secret : {"pw_pass", "random", "email_pass", "provpass", "presence_auth_token",
                             "ip_snmp_community"}) {
    EXPECT_EQ(all.variables.count(str(secret)), 0u) << secret;
  }
}

TEST(web_templates_page_variables, permission_per_session_type) {
  testing_templates::templates_env env;
  struct {
    char const* level;
    int allowed[4];  // administrator, admin, domain, user
  } const rows[] = {
      {"user", {1, 1, 1, 1}},
      {"domain", {1, 1, 1, 0}},
      {"admin", {1, 1, 0, 0}},
      {"", {1, 1, 0, 0}},
  };
  for (auto const& r : rows) {
    for (int type = 0; type < 4; type++) {
      std::string const text = std::string("A{ssi permission ") + r.level + "}B{ssi var x}C";
      expansion const got = expand_with(type, {{"x", "x"}}, text.c_str());
      EXPECT_EQ(got.status, r.allowed[type] ? 200 : 403) << r.level << " " << type;
      EXPECT_EQ(got.output, r.allowed[type] ? "ABxC" : "A") << r.level << " " << type;
    }
  }
  // The login type (not logged in) sees nothing guarded.
  EXPECT_EQ(expand_with(session::login, {}, "{ssi permission user}B").status, 403);
}

}  // namespace
}  // namespace vantrel
