// The option lists: golden output per command, the two selection marker
// forms, shared and foreign rows, the empty entry's marking, escaped
// labels, the domain list only for administrators, and the column select
// read back by node from a script string.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "config/prompts.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "server/hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/templates/neighbours.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_templates::joined;
using testing_templates::s;

std::string list_page(std::map<str, str> const& variables, std::string const& text,
                      session::session_t type = session::domain) {
  http_request request;
  request.session_id = testing_templates::add_session(type, variables);
  expand_template(request, str(text.c_str()), str("page.htm"));
  return joined(request.body_parts);
}

void translations(std::map<std::string, std::string> const& texts) {
  for (auto const& [key, text] : texts)
    dict_set(str("page.htm"), str(key.c_str()), str("en"), str(text.c_str()));
}

// The account settings the accounts hook answers with.
std::map<std::string, std::string> extension_settings;
str extension_setting(int, str const& column) {
  auto const hit = extension_settings.find(std::string(column.view()));
  return hit == extension_settings.end() ? str() : str(hit->second.c_str());
}

class option_lists_env : public testing_templates::templates_env {
 public:
  option_lists_env() {
    saved = accounts_hook.installed();
    install_entry(accounts_hook, &accounts_hooks::get_extension_value, extension_setting);
    extension_settings.clear();
  }
  ~option_lists_env() { accounts_hook.install(saved); }
  accounts_hooks saved;
};

int named_row(table& rows, char const* name, char const* domain, char const* atype = "") {
  int const row = rows.create_row(false);
  rows.set(row, "name", name);
  rows.set(row, "domain", domain);
  if (*atype) rows.set(row, "atype", atype);
  return row;
}

TEST(web_templates_option_lists, music_and_ringback) {
  option_lists_env env;
  translations({{"none", "(none)"}});
  int const own = make_domain("own.example");
  int const other = make_domain("other.example");
  int const shared = named_row(tables::mohs, "Shared <b>", "");
  int const foreign = named_row(tables::mohs, "Foreign", decimal(other).c_str());
  int const mine = named_row(tables::mohs, "Mine", decimal(own).c_str());
  (void)foreign;
  int const tone = named_row(tables::audiofiles, "Tone", "", "true");
  (void)named_row(tables::audiofiles, "Not a tone", "", "false");
  ctrl_write_setting(setting::timeout_hold, str(decimal(mine).c_str()));
  std::map<str, str> const vars = {{"domain", decimal(own)}};
  std::string const d = s(decimal(shared)), m = s(decimal(mine)), t = s(decimal(tone));
  EXPECT_EQ(list_page(vars, "{ssi list_moh timeout_hold}"),
            "<select id=\"timeout_hold\" name=\"timeout_hold\" class=\"cCombo\">\r\n"
            "<option value=\"" + d + "\">Shared &#60;b&#62;</option>\r\n"
            "<option value=\"" + m + "\" selected=\"selected\">Mine</option>\r\n"
            "</select>\r\n");
  // A given ID names both for music, only the id for ring-back.
  std::string const named = list_page(vars, "{ssi list_moh timeout_hold m1 none}");
  EXPECT_EQ(named.rfind("<select id=\"m1\" name=\"m1\" class=\"cCombo\">\r\n<option value=\"\">(none)</option>\r\n", 0),
            0u) << named;
  ctrl_write_setting(setting::timeout_hold, str(t.c_str()));
  EXPECT_EQ(list_page(vars, "{ssi list_ringback timeout_hold r1 none}"),
            "<select id=\"r1\" name=\"timeout_hold\" class=\"cCombo\">\r\n"
            "<option value=\"\">(none)</option>\r\n"
            "<option value=\"" + t + "\" selected=\"selected\">Tone</option>\r\n"
            "</select>\r\n");
  // The empty entry is marked for 0, for a text that is no number and for
  // an empty value.
  for (char const* stored : {"0", "x", ""}) {
    ctrl_write_setting(setting::timeout_hold, str(stored));
    std::string const out = list_page(vars, "{ssi list_moh timeout_hold m1 none}");
    EXPECT_NE(out.find("<option value=\"\" selected=\"selected\">(none)</option>"), std::string::npos)
        << stored << ": " << out;
    EXPECT_EQ(out.find("selected", out.find("(none)")), std::string::npos) << stored;
  }
}

TEST(web_templates_option_lists, languages_flags_and_greetings) {
  option_lists_env env;
  translations({{"en", "English"}, {"de", "Deutsch"}, {"auto", "<Automatic>"}, {"none", "-"},
                {"spec", "Specify"}, {"greet", "Greeting"}, {"name", "Name"}, {"anonymous", "Anon"}});
  ctrl_write_setting(setting::languages_web, str("en de"));
  EXPECT_EQ(list_page({{"lg", ""}}, "{ssi list_languages lg languages_web auto}"),
            "<select id=\"lg\" name=\"lg\" class=\"cCombo\">\r\n"
            "<option value=\"\" selected=\"selected\">&#60;Automatic&#62;</option>\r\n"
            "<option value=\"en\">English</option>\r\n"
            "<option value=\"de\">Deutsch</option>\r\n"
            "</select>\r\n");
  EXPECT_NE(list_page({{"lg", "de"}}, "{ssi list_languages lg languages_web auto}")
                .find("<option value=\"de\" selected=\"selected\">Deutsch"),
            std::string::npos);

  int const domain = make_domain("flags.example");
  int const user = make_account(domain, "100");
  int const flag = make_account(domain, "night", "srvflags");
  int const flag_row = tables::srvflags.create_row(false);
  tables::users.set(flag, "id", decimal(flag_row), true);
  tables::srvflags.set(flag_row, "display", "Night <i>");
  std::string const f = s(decimal(flag));
  std::map<str, str> const vars = {{"id", decimal(user)}};
  char const* const tag = "{ssi list_flags nightflag none spec changed}";
  extension_settings["nightflag"] = f;
  EXPECT_EQ(list_page(vars, tag),
            "<select id=\"nightflag\" name=\"nightflag\" onChange=\"changed(this);\" class=\"cCombo\">\r\n"
            "<option value=\"\">-</option>\r\n"
            "<option value=\"specify\">Specify</option>\r\n"
            "<option value=\"" + f + "\" selected=\"selected\">Night &#60;i&#62;</option>\r\n"
            "</select>\r\n");
  // The empty entry is never marked.
  for (char const* stored : {"", "0", "specify"}) {
    extension_settings["nightflag"] = stored;
    std::string const out = list_page(vars, tag);
    EXPECT_NE(out.find("<option value=\"\">-</option>"), std::string::npos) << stored;
    EXPECT_EQ(out.find("\"specify\" selected") != std::string::npos, std::string(stored) == "specify");
  }

  struct greeting_case {
    char const* personal;
    char const* name_use;
    char const* marked;
  };
  extension_settings["personal_greetings"] = "3 1 3";
  for (greeting_case const& g : {greeting_case{"x-3abc", "false", "3"}, greeting_case{"", "true", "0"},
                                 greeting_case{"", "false", "9"}, greeting_case{"x-", "true", "0"}}) {
    extension_settings["personal"] = g.personal;
    extension_settings["name_use"] = g.name_use;
    std::string const out = list_page(vars, "{ssi list_greetings gr}");
    std::string const want_mark = std::string("value=\"") + g.marked + "\" selected=\"selected\"";
    EXPECT_NE(out.find(want_mark), std::string::npos) << g.personal << "/" << g.name_use << ": " << out;
    EXPECT_EQ(out.find("selected", out.find("selected") + 30), std::string::npos) << out;
  }
  extension_settings["personal"] = "x-3";
  EXPECT_EQ(list_page(vars, "{ssi list_greetings gr}"),
            "<select id=\"gr\" name=\"gr\" class=\"cCombo\">\r\n"
            "<option value=\"1\">Greeting 1</option>\r\n"
            "<option value=\"3\" selected=\"selected\">Greeting 3</option>\r\n"
            "<option value=\"0\">Name</option>\r\n"
            "<option value=\"9\">Anon</option>\r\n"
            "</select>\r\n");
}

TEST(web_templates_option_lists, prompts_domains_and_tables) {
  option_lists_env env;
  translations({{"aa_sales", "Sales <x>"}, {"aa_support", "Support"}});
  prompt_file_set.insert(str("audio_en/aa_sales.wav"));
  prompt_file_set.insert(str("audio_en/aa_support.wav"));
  std::map<str, str> const vars = {{"lang", "en"}, {"pr", "aa_support"}};
  EXPECT_EQ(list_page(vars, "{ssi list_avail_prompts pr aa_missing aa_support aa_sales}"),
            "<option value=\"aa_support\" selected>Support</option>\r\n"
            "<option value=\"aa_sales\">Sales &#60;x&#62;</option>\r\n");
  prompt_file_set.erase(str("audio_en/aa_sales.wav"));
  prompt_file_set.erase(str("audio_en/aa_support.wav"));

  int const first = make_domain("a.example");
  int const second = make_domain("<b>.example");
  std::string const domains = list_page({{"dom", decimal(second)}}, "{ssi list_domains dom}",
                                        session::administrator);
  EXPECT_EQ(domains, "<option value=\"" + s(decimal(first)) + "\">a.example</option>\r\n"
                     "<option value=\"" + s(decimal(second)) + "\" selected>&#60;b&#62;.example</option>\r\n");
  // A domain's session never sees the other tenants: the tag is unknown.
  testing_templates::fresh_log();
  std::string const refused = list_page({{"dom", decimal(second)}}, "{ssi list_domains dom}");
  EXPECT_EQ(refused.find("a.example"), std::string::npos) << refused;
  EXPECT_GE(testing_templates::log_count("Unknown SSI command"), 1);

  std::string const tables_out = list_page({}, "{ssi list_tables}");
  EXPECT_EQ(tables_out.rfind("<option value=>Please select an account</option>\r\n", 0), 0u) << tables_out;
  EXPECT_NE(tables_out.find("<option value=extensions>extensions</option>\r\n"), std::string::npos);
  EXPECT_NE(tables_out.find("<option value=ivrnodes>ivrnodes</option>\r\n"), std::string::npos);

  EXPECT_EQ(list_page({}, "{ssi list_columns no_such_table}"), "");
  std::string const columns = list_page({}, "{ssi list_columns extensions}");
  EXPECT_EQ(columns.find_first_of("<>\"'&\r\n"), std::string::npos) << columns;
  // Put into a script string, node gives back the select.
  std::string want = "<select id=\"col_names\" name=\"col_names\" class=\"cCombo\">\r\n"
                     "<option value=>Please select the setting</option>\r\n";
  for (str const& column : tables::extensions.column_names()) {
    if (column.empty()) continue;
    want += "<option value=\"" + s(column) + "\">" + s(column) + "</option>\r\n";
  }
  want += "</select>";
  std::ofstream("columns.js") << "process.stdout.write(\"" << columns << "\");\n";
  std::system("node columns.js > columns.out");
  std::ifstream in("columns.out", std::ios::binary);
  std::string const evaluated((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(evaluated, want);
}

// What the provisioning select was asked.
std::string asked_select;
str record_select(session const&, str const& setting, str const& empty_label, str const& language) {
  asked_select = s(setting) + "|" + s(empty_label) + "|" + s(language);
  return str("<select/>");
}

TEST(web_templates_option_lists, selects_of_other_owners) {
  option_lists_env env;
  translations({{"none", "<none>"}, {"auto", "Auto"}, {"unnamed", "?"}});
  struct row {
    std::map<str, str> variables;
    char const* tag;
    char const* want;
  };
  row const rows[] = {
      {{}, "{ssi list_dialplans extensions:dial_plan none}",
       "<select id=\"dial_plan\" name=\"dial_plan\" class=\"cCombo\">\r\n"
       "<option value=\"\">&#60;none&#62;</option>\r\n</select>\r\n"},
      {{}, "{ssi list_melodies ring_melody}",
       "<select id=\"ring_melody\" name=\"ring_melody\" class=\"cCombo\">\r\n</select>\r\n"},
      {{{"domain", "3"}, {"bp", "0"}}, "{ssi list_profiles bp profile auto unnamed}",
       "<select id=\"profile\" name=\"profile\" class=\"cCombo\">\r\n<option value=\"\">Auto</option>\r\n"
       "<option value=\"0\" selected>Automatic</option>\r\n</select>"},
      {{{"acc", "0"}}, "{ssi list_confrooms acc room none}", ""},
      {{{"acc", "12"}}, "{ssi list_confrooms acc room none}",
       "<select id=\"room\" name=\"room\" class=\"cCombo\">\r\n"
       "<option value=\"-\">&#60;none&#62;</option>\r\n</select>\r\n"},
  };
  for (row const& r : rows) EXPECT_EQ(list_page(r.variables, r.tag), r.want) << r.tag;
  // An installed producer gets the translated label and the page language.
  templates_provisioning_hooks const saved = templates_provisioning_hook.installed();
  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::melody_select, record_select);
  EXPECT_EQ(list_page({{"lang", "de"}}, "{ssi list_melodies ring_melody none}"), "<select/>");
  EXPECT_EQ(asked_select, "ring_melody|<none>|de");
  templates_provisioning_hook.install(saved);
}

}  // namespace
}  // namespace vantrel
