// The command resolver: the conditionals as a table, the log lines of
// commands that cannot run, the frame's own commands, and the command
// index (every name found at its place; a name listed twice at its first).
#include "web/templates/commands.h"

#include <gtest/gtest.h>

#include <set>

#include "config/settings.h"
#include "server/software_update.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"

namespace vantrel {
namespace {

using testing_templates::joined;
using testing_templates::log_count;
using testing_templates::s;

// The output of the template for a session (none when `type` is -1).
std::string expand_for(int type, std::map<str, str> const& variables, char const* text,
                       int domain = 0) {
  http_request request;
  request.domain = domain;
  request.session_id =
      type < 0 ? str("none")
               : testing_templates::add_session(static_cast<session::session_t>(type), variables);
  expand_template(request, str(text), str("page.htm"));
  return joined(request.body_parts);
}

// A test command that changes a page variable inside a region.
int with_setx(http_request& request, str const& command, str const& file) {
  if (request.skip_level == 0 && command.word(0, ' ') == "setx") {
    get_session(request).variables[str("x")] = command.word(1, ' ');
    return 0;
  }
  return handle_ssi(request, command, file);
}

TEST(web_templates_commands, conditionals) {
  testing_templates::templates_env env;
  template_command_resolver = with_setx;
  struct {
    char const* name;
    int type;  // -1: no session
    std::map<str, str> variables;
    char const* text;
    char const* expected;
  } const rows[] = {
      {"flag_on", 2, {}, "{ssi start_enabled fax}A{ssi end_enabled fax}B", "AB"},
      {"flag_off", 2, {}, "{ssi start_enabled windows}A{ssi end_enabled windows}B", "B"},
      {"flag_nested",
       2,
       {},
       "{ssi start_enabled fax}A{ssi start_enabled windows}B{ssi end_enabled windows}C"
       "{ssi end_enabled fax}D",
       "ACD"},
      {"flag_extra_word", 2, {}, "{ssi start_enabled fax windows}A{ssi end_enabled fax}", "A"},
      {"administrator_flag", 0, {}, "{ssi start_enabled root}A{ssi end_enabled root}B", "AB"},
      {"administrator_flag_user", 3, {}, "{ssi start_enabled root}A{ssi end_enabled root}B", "B"},
      {"administrator_flag_login", 4, {}, "{ssi start_enabled root}A{ssi end_enabled root}B", "B"},
      {"lang_en_unset", 3, {}, "{ssi lang_on en}A{ssi lang_off en}B", "AB"},
      {"lang_en_german",
       3,
       {{str("langsel"), str("de")}},
       "{ssi lang_on en}A{ssi lang_off en}B",
       "B"},
      {"lang_german",
       3,
       {{str("langsel"), str("de")}},
       "{ssi lang_on de}A{ssi lang_off de}B",
       "AB"},
      {"lang_without_session",
       -1,
       {},
       "{ssi lang_on de}A{ssi lang_off de}{ssi lang_on en}B{ssi lang_off en}",
       "B"},
      {"if_equal", 3, {{str("x"), str("1")}}, "{ssi if x 1}A{ssi fi x 1}B", "AB"},
      {"if_differs", 3, {{str("x"), str("2")}}, "{ssi if x 1}A{ssi fi x 1}B", "B"},
      {"if_unset_empty", 3, {}, "{ssi if x}A{ssi fi x}B", "AB"},
      {"ifn_set", 3, {{str("x"), str("v")}}, "{ssi ifn x}A{ssi fin x}B", "AB"},
      {"ifn_unset", 3, {}, "{ssi ifn x}A{ssi fin x}B", "B"},
      {"nested_counts_inside_hidden",
       3,
       {{str("x"), str("2")}},
       "{ssi if x 1}A{ssi if y 1}B{ssi fi y 1}C{ssi fi x 1}D",
       "D"},
      {"changed_inside_stays_off",
       3,
       {{str("x"), str("1")}},
       "{ssi if x 1}A{ssi setx 2}B{ssi fi x 1}C{ssi start_enabled fax}D{ssi end_enabled fax}",
       "AB"},
      {"if_without_session_shows", -1, {}, "{ssi if x 1}A{ssi fi x 1}B", "AB"},
      {"flag_without_session",
       -1,
       {},
       "{ssi start_enabled windows}A{ssi end_enabled windows}B",
       "B"},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(expand_for(r.type, r.variables, r.text), r.expected) << r.name;
  }
  // A conditional does not create the variable it tests.
  str const id = testing_templates::add_session(session::user);
  http_request request;
  request.session_id = id;
  expand_template(request, str("{ssi if unset 1}{ssi fi unset 1}"), str("page.htm"));
  EXPECT_EQ(sessions[id].variables.count(str("unset")), 0u);
}

// "Need a session" and "Unknown SSI command" are logged per tag, in the
// web server category at levels 0 and 1, globally and in the domain's log;
// hidden tags log nothing.
TEST(web_templates_commands, refusals_logged_per_tag) {
  testing_templates::templates_env env;
  int const domain = testing_rows::make_domain("a.example");
  for (int c = 0; c < log_category_count; c++) {
    set_log_level(c, str(c == log_webserver ? "9" : "-1"));
    set_domain_log_level(domain, c, str(c == log_webserver ? "9" : "-1"));
  }
  set_domain_log_length(domain, 100);
  struct {
    int type;
    char const* text;
    char const* message;
    int level;
    int count;
  } const rows[] = {
      {-1, "{ssi product}", "Need a session", 0, 1},
      {-1, "{ssi nosuch}", "Need a session", 0, 1},
      {-1, "{ssi if x 1}", "Need a session", 0, 1},
      {-1, "{ssi start_enabled windows}{ssi product}{ssi end_enabled windows}", "Need a session", 0,
       0},
      {3, "{ssi nosuch}", "Unknown SSI command nosuch", 1, 1},
      {3, "{ssi nosuch}{ssi product}{ssi nosuch2}", "Unknown SSI command nosuch", 1, 2},
      {3, "{ssi if x 1}{ssi nosuch}{ssi fi x 1}", "Unknown SSI command", 1, 0},
      {3, "{ssi Product}", "Unknown SSI command Product", 1, 1},
      {3, "{ssi}", "Unknown SSI command ", 1, 1},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.text);
    testing_templates::fresh_log(domain);
    expand_for(r.type, {{str("x"), str("2")}}, r.text, domain);
    EXPECT_EQ(log_count(r.message, 0, r.level), r.count);
    EXPECT_EQ(log_count(r.message, domain, r.level), r.count);
  }
}

TEST(web_templates_commands, frame_commands) {
  testing_templates::templates_env env;
  dict_set(str("page.htm"), str("key"), str("en"), str("Text <i>as written</i>"));
  dict_set(str("page.htm"), str("key"), str("de"), str("Text auf Deutsch"));
  dict_set(str(""), str("helptext"), str("en"), str("Help & more"));
  dict_set(str("inc.htm"), str("key"), str("en"), str("Included"));
  testing_templates::web_file("inc.htm", "[{ssi li key}]");
  testing_templates::web_file("helplinks.txt",
                              "path: http://help.example/en/\npath: http://hilfe.example/ de\n"
                              "topic1: t1.html\n");
  str const footer = ctrl_read_registry(setting::app_footer);
  str const login_text = ctrl_read_registry(setting::app_login_text);
  str const link = ctrl_read_registry(setting::app_link);
  ASSERT_FALSE(footer.empty());
  std::string const help_anchor =
      "<!-- Help Item topic1 --><a href=\"http://help.example/en/t1.html\" target=\"_blank\">"
      "<img src=\"img/help.gif\" alt=\"Help &#38; more\" /></a>";
  std::map<str, str> const german = {{str("langsel"), str("de")}, {str("lang"), str("de")}};
  struct {
    char const* text;
    std::map<str, str> variables;
    std::string expected;
  } const rows[] = {
      {"{ssi li key}", {}, "Text <i>as written</i>"},
      {"{ssi li key}", german, "Text auf Deutsch"},
      {"{ssi file inc.htm}", {}, "[Included]"},
      {"{ssi file missing.htm}", {}, ""},
      {"{ssi product}", {}, s(ctrl_read_registry(setting::app_product))},
      {"{ssi oem copyright}", {}, s(footer)},
      {"{ssi oem login}", {}, s(login_text)},
      {"{ssi oem web}", {}, s(link)},
      {"{ssi oem help}", {}, "http://help.example/en/"},
      {"{ssi oem help}", german, "http://hilfe.example/"},
      {"{ssi oem other}", {}, ""},
      {"{ssi help topic1 img/help.gif helptext}", {}, help_anchor},
      {"{ssi help nosuchtopic img/help.gif helptext}", {}, ""},
      {"{ssi help}", {}, ""},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(expand_for(session::user, r.variables, r.text), r.expected) << r.text;
  }
}

// "file" in a hidden region reads nothing; the same tag shown reads (and
// here logs the missing file).
TEST(web_templates_commands, hidden_file_not_read) {
  testing_templates::templates_env env;
  std::map<str, str> const x2 = {{str("x"), str("2")}};
  expand_for(session::user, x2, "{ssi if x 1}{ssi file missing.htm}{ssi fi x 1}");
  EXPECT_EQ(log_count("missing.htm"), 0);
  expand_for(session::user, x2, "{ssi file missing.htm}");
  EXPECT_EQ(log_count("missing.htm"), 1);
}

// Regression: the update flags started as "running", so every page showed
// "Update Inprogress" from the start of the process until an update ran.
TEST(web_templates_commands, swupdated_silent_after_start) {
  testing_templates::templates_env env;
  EXPECT_EQ(expand_for(session::administrator, {}, "{ssi swupdated}"), "");
}

TEST(web_templates_commands, swupdated) {
  testing_templates::templates_env env;
  struct {
    int done, report, ok;
    char const* first;
    char const* second;
  } const rows[] = {
      {0, 0, 0, "Update Inprogress", "Update Inprogress"},
      {1, 1, 1, "Update Succeeded", ""},
      {1, 1, 0, "Update Failed", ""},
      {1, 0, 1, "", ""},
  };
  for (auto const& r : rows) {
    swupdate_done = r.done;
    swupdate_report = r.report;
    swupdate_ok = r.ok;
    EXPECT_EQ(expand_for(session::administrator, {}, "{ssi swupdated}"), r.first);
    EXPECT_EQ(expand_for(session::administrator, {}, "{ssi swupdated}"), r.second);
  }
}

// The configuration document holds every tenant's secrets: administrator
// sessions only; any other ends as an unknown command.
TEST(web_templates_commands, xml_config_for_administrators) {
  testing_templates::templates_env env;
  testing_rows::make_domain("a.example");
  std::string const shown = expand_for(session::administrator, {}, "{ssi xml-config}");
  EXPECT_NE(shown.find("a.example"), std::string::npos);
  EXPECT_EQ(shown.find("<Set"), std::string::npos);
  EXPECT_NE(shown.find("&#60;"), std::string::npos);
  EXPECT_EQ(expand_for(session::admin, {}, "{ssi xml-config}"), shown);
  for (int type : {2, 3, 4}) {
    testing_templates::fresh_log();
    EXPECT_EQ(expand_for(type, {}, "{ssi xml-config}"), "") << type;
    EXPECT_EQ(log_count("Unknown SSI command xml-config"), 1) << type;
  }
}

TEST(web_templates_commands, index) {
  testing_templates::templates_env env;
  auto const index = ssi_index();
  ASSERT_EQ(static_cast<int>(index.size()), ssi_index_size);
  std::set<std::string_view> names;
  for (size_t i = 0; i < index.size(); i++) {
    EXPECT_EQ(find_ssi_command(str(std::string(index[i].name))), static_cast<int>(i))
        << index[i].name;
    names.insert(index[i].name);
  }
  EXPECT_EQ(names.size(), index.size());
  EXPECT_EQ(std::string_view(index.front().name), "start_enabled");
  EXPECT_EQ(std::string_view(index.back().name), "htmvar");
  EXPECT_EQ(find_ssi_command(str("nosuch")), -1);
  EXPECT_EQ(find_ssi_command(str("IF")), -1);

  // A name listed twice resolves to its first place.
  ssi_result (*const none)(ssi_call&) = [](ssi_call&) { return ssi_result::done; };
  ssi_entry const twice[] = {{"a", ssi_kind::command, none},
                             {"b", ssi_kind::command, none},
                             {"a", ssi_kind::command, none}};
  ssi_lookup const lookup = make_ssi_lookup(twice);
  EXPECT_EQ(lookup.at("a"), 0);
  EXPECT_EQ(lookup.at("b"), 1);
  EXPECT_EQ(lookup.size(), 2u);

  // The commands still to be built answer silently: no output, no log.
  std::set<std::string_view> const built = {
      "start_enabled", "end_enabled", "lang_on", "lang_off", "if",      "fi",
      "ifn",           "fin",         "li",      "file",     "product", "xml-config",
      "oem",           "swupdated",   "help",    "var",      "varh",    "varv",
      "varx",          "varj",        "arg",     "edit",     "rvar",    "templc",
      "set",           "allow",       "copytosess", "load",  "load_trunk", "load_rates",
      "load_adrbook",  "load_dialplan", "lang",  "check",    "checkn",  "sel",
      "ssel",          "rsel",        "dbsel",   "permission", "variable", "htmvar",
      "header1",       "header1_v4",  "header2", "header2_v4", "wavlink",  "wavfile",
      // The domain, account, mailbox, call and black-list views.
      "dom_data", "list_certs", "list_users", "list_conferences", "moh_list", "audio_list",
      "locations_list", "list_access", "json_access", "list_recordings",
      "count_domain_recordings", "list_trunks", "list_registrations", "list_outbounds",
      "num_regs", "registrations", "dom_user_count", "dom_reg_count", "domain", "domain_list",
      "json_domains", "reg_list", "domain_other_name_list", "json_user_list", "json_adrbook",
      "adrbook_list", "dadrbook_list", "padrbook_list", "syncedcontacts_list", "did_list", "mac_list", "dnd",
      "pname", "delete_user_alias", "json_messages", "mailbox", "pac_mailbox", "mailbox_legend",
      "recorded_hoots", "picfile", "piclink", "missed", "allcalls", "call_list", "call_history",
      "queue_list", "queue_history", "queue_agents", "conf_status",
      // The dial plan and trunk views.
      "json_dialplans", "dialplan_select", "location_select", "dial_plan_list",
      "dial_plan_link_list", "dial_plan_show", "dial_plan_txt", "trunk_list", "all_trunks",
      "trunk_txt", "trunk_link_list",
      // The page values, buttons, links and pictures.
      "pbx_addr", "trunk_domain", "trunk_name", "trunk_line", "max_calls", "max_registrations",
      "max_traffic", "web_width", "recording", "button", "userphoto", "link", "xml-link",
      "loadfile",
      // The option lists.
      "list_timezones", "list_avail_prompts", "list_domains", "list_languages", "list_moh",
      "list_ringback", "list_flags", "list_greetings", "list_tables", "list_columns", "list_profiles", "list_dialplans",
      "list_melodies", "list_confrooms",
      // The plug-and-play parameter rows.
      "pnp_parms", "pnp_parms2",
      // The status line and the log and diagnostic views.
      "version", "build_date", "date", "copyright", "copyright2", "cwd", "mac", "http_sessions",
      "tls_connections",
      "dom_statistics", "callstat", "cdrstat", "emailstat", "fsstat", "uptime", "packet_stat",
      "dns_servers", "pbx_server_ip", "reset_ip_cache", "rlog", "dlog", "call_ports",
      "audio_cache_files", "buckets", "dns_cache", "csta_session_list", "reg_list",
      "call_objects", "get_column", "custom_templates_list",
      // The key-profile views.
      "button_list", "button_profile_txt", "button_show", "button_show2", "button_user",
      "button_user2", "button_profile_name"};
  testing_templates::fresh_log();
  for (auto const& entry : index) {
    if (built.count(entry.name)) continue;
    std::string const text = std::string("{ssi ") + entry.name + " 1 2}";
    EXPECT_EQ(expand_for(session::administrator, {}, text.c_str()), "") << entry.name;
  }
  EXPECT_EQ(log_count("SSI"), 0);
}

}  // namespace
}  // namespace vantrel
