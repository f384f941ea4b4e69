// Single page values and elements: the trunk facts only for the page
// domain's own trunk, the statistics peaks, the width, the recording state
// variables, the provisioning address in its three forms, the button, the
// user's picture (only http(s) or relative addresses, escaped) and the
// absolute links.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "net/interfaces.h"
#include "server/hooks.h"
#include "server/statistics.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/templates/templates_test_util.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/neighbours.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_domain;
using testing_rows::make_trunk;
using testing_templates::joined;
using testing_templates::s;

std::string render_page(std::map<str, str> const& variables, char const* text,
                        str* session_id = nullptr) {
  http_request request;
  request.session_id = testing_templates::add_session(session::domain, variables);
  if (session_id) *session_id = request.session_id;
  expand_template(request, str(text), str("page.htm"));
  return joined(request.body_parts);
}

// The digest's first 8 digits as the shell gives them.
std::string shell_md5_prefix(std::string const& text) {
  std::string const command = "printf %s '" + text + "' | md5sum";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char buffer[64] = {};
  size_t const n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  return std::string(buffer, n).substr(0, 8);
}

TEST(web_templates_page_values, trunk_facts_of_the_own_trunk_only) {
  testing_templates::templates_env env;
  int const own = make_domain("own.example");
  int const other = make_domain("other.example");
  int const trunk = make_trunk(own, "");
  tables::trunks.set(trunk, "uuid", "3f0c-line-uuid");
  int const foreign = make_trunk(other, "Foreign");
  char const* const page = "[{ssi trunk_domain}|{ssi trunk_name}|{ssi trunk_line}]";
  struct row {
    int domain, trunk;
    std::string want;
  };
  std::string const line = shell_md5_prefix("3f0c-line-uuid");
  ASSERT_EQ(line.size(), 8u);
  row const rows[] = {
      {own, trunk, "[" + s(decimal(own)) + "|" + s(decimal(trunk)) + "|" + line + "]"},
      {own, foreign, "[||]"},       // another domain's trunk
      {own, foreign + 50, "[||]"},  // a missing trunk
      {own + 50, trunk, "[||]"},    // a missing domain
      {0, 0, "[||]"},
  };
  for (row const& r : rows) {
    EXPECT_EQ(render_page({{"domain", decimal(r.domain)}, {"trunk", decimal(r.trunk)}}, page), r.want)
        << r.domain << "/" << r.trunk;
  }
  // An empty uuid: the digest of the empty text.
  tables::trunks.set(trunk, "uuid", "");
  EXPECT_EQ(render_page({{"domain", decimal(own)}, {"trunk", decimal(trunk)}}, "{ssi trunk_line}"),
            shell_md5_prefix(""));
}

TEST(web_templates_page_values, peaks_width_and_traffic) {
  testing_templates::templates_env env;
  struct traffic {
    int peak;
    char const* text;
  };
  for (traffic const& t : {traffic{0, "0.0"}, traffic{17, "0.0"}, traffic{18, "0.1"},
                           traffic{1000, "2.8"}, traffic{36 * 123, "12.3"}}) {
    EXPECT_EQ(s(traffic_peak_text(t.peak)), t.text) << t.peak;
  }
  int64_t const now = 1700000000;
  stat_set_max_named(str("77"), now, 4, 9);
  EXPECT_EQ(render_page({{"trunk", "77"}}, "{ssi max_calls}"), "9");
  EXPECT_EQ(render_page({{"trunk", "78"}}, "{ssi max_calls}"), "0");
  ctrl_write_setting(setting::web_width, str("800"));
  EXPECT_EQ(render_page({}, "{ssi web_width 30}|{ssi web_width abc}|{ssi web_width}|{ssi web_width 900}"),
            "770|800|800|-100");
}

TEST(web_templates_page_values, recording_state_variables) {
  testing_templates::templates_env env;
  int const domain = make_domain("rec.example");
  int const user = testing_rows::make_account(domain, "100");
  int const idle_user = testing_rows::make_account(domain, "101");
  auto leg = [](int call, int account, char const* rec, char const* modes) {
    int const row = tables::legs.create_row(false);
    tables::legs.set(row, "ref", decimal(call));
    tables::legs.set(row, "ext", account ? decimal(account) : str());
    tables::legs.set(row, "id", decimal(row));
    tables::legs.set(row, "connect", "1700000000.000");
    tables::legs.set(row, "state", "connected");
    tables::legs.set(row, "rec", rec);
    tables::legs.set(row, "rm", modes);
    return row;
  };
  int const call = tables::cobjs.create_row(false);
  leg(call, user, "", "adhoc mute");
  leg(call, 0, "rec/file.wav", "");
  str id;
  EXPECT_EQ(render_page({{"user", decimal(user)}}, "{ssi recording}", &id), "");
  auto const& vars = sessions[id].variables;
  EXPECT_EQ(s(vars.at(str("idle"))), "false");
  EXPECT_EQ(s(vars.at(str("rec"))), "true");
  EXPECT_EQ(s(vars.at(str("adhoc"))), "true");
  EXPECT_EQ(s(vars.at(str("mute"))), "true");
  // Without a call: idle, the others left as they were.
  EXPECT_EQ(render_page({{"user", decimal(idle_user)}, {"rec", "kept"}}, "{ssi recording}", &id), "");
  auto const& idle_vars = sessions[id].variables;
  EXPECT_EQ(s(idle_vars.at(str("idle"))), "true");
  EXPECT_EQ(s(idle_vars.at(str("rec"))), "kept");
  EXPECT_EQ(idle_vars.count(str("mute")), 0u);
}

// "pbx_addr" prints what provisioning gives for the page's domain and the
// reference address (its binary form; the lookup itself is provisioning's).
TEST(web_templates_page_values, provisioning_address) {
  testing_templates::templates_env env;
  static int asked_domain;
  static std::string asked_address;
  templates_provisioning_hooks const saved = templates_provisioning_hook.installed();
  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::pbx_address,
                +[](int domain, str const& reference) {
                  asked_domain = domain;
                  asked_address = s(ip_adr_to_str(reference, 0));
                  return str(reference.length() == 4 ? "phones.example" : "wrong family");
                });
  EXPECT_EQ(render_page({{"domain", "7"}}, "{ssi pbx_addr}"), "phones.example");
  EXPECT_EQ(asked_domain, 7);
  EXPECT_EQ(asked_address, "198.51.100.1");
  install_entry(templates_provisioning_hook, &templates_provisioning_hooks::pbx_address,
                static_cast<str (*)(int, str const&)>(nullptr));
  // Without the owner the command prints nothing.
  EXPECT_EQ(render_page({{"domain", "7"}}, "{ssi pbx_addr}"), "");
  templates_provisioning_hook.install(saved);
}

// The picture setting the accounts hook answers with.
std::string picture_value;
str picture_of(int, str const& column) {
  return column == "picture" ? str(picture_value.c_str()) : str();
}

TEST(web_templates_page_values, button_picture_and_links) {
  testing_templates::templates_env env;
  dict_set(str("button"), str("save"), str("en"), str("Save"));
  dict_set(str("button"), str("save"), str("de"), str("Speichern"));
  struct button_case {
    char const* tag;
    char const* language;
    char const* want;
  };
  button_case const buttons[] = {
      {"{ssi button save}", "",
       R"(<input type="submit" class="cSubmit" value="Save" name="" id="" />)"},
      {"{ssi button save ok 3 check}", "de",
       R"(<input type="submit" class="cSubmit" value="Speichern" name="ok" id="ok" tabindex="3" onclick="return check();" />)"},
      {"{ssi button save ok 3 check(this)}", "en",
       R"(<input type="submit" class="cSubmit" value="Save" name="ok" id="ok" tabindex="3" onclick="return check(this);" />)"},
  };
  for (button_case const& b : buttons)
    EXPECT_EQ(render_page({{"langsel", b.language}}, b.tag), b.want) << b.tag;

  accounts_hooks const saved = accounts_hook.installed();
  install_entry(accounts_hook, &accounts_hooks::get_extension_value, picture_of);
  struct photo_case {
    char const* picture;
    char const* want;
  };
  photo_case const photos[] = {
      {"", R"(<img class="thumbnail" src="img/default_avatar.jpg">)"},
      {"{x-pre-http}/p/{x-pre-http}.jpg", R"(<img class="thumbnail" src="pbx.test/p/{x-pre-http}.jpg">)"},
      {"http://{x-pre-http}/me.png", R"(<img class="thumbnail" src="http://pbx.test/me.png">)"},
      {"javascript:alert(1)", R"(<img class="thumbnail" src="img/default_avatar.jpg">)"},
      {" JavaScript:alert(1)", R"(<img class="thumbnail" src="img/default_avatar.jpg">)"},
      {"//evil.example/x.png", R"(<img class="thumbnail" src="img/default_avatar.jpg">)"},
      {"https://a.example/x\" onerror=\"alert(1).png",
       R"(<img class="thumbnail" src="https://a.example/x&#34; onerror=&#34;alert(1).png">)"},
  };
  for (photo_case const& p : photos) {
    picture_value = p.picture;
    EXPECT_EQ(render_page({{"id", "5"}, {"host", "pbx.test"}}, "{ssi userphoto}"), p.want) << p.picture;
  }
  EXPECT_EQ(render_page({{"host", "pbx.test"}}, "{ssi userphoto}"), "");
  accounts_hook.install(saved);

  std::map<str, str> const https = {{"scheme", "https://"}, {"host", "pbx.test:8443"}, {"filename", "dom_pnp.htm"}};
  EXPECT_EQ(render_page(https, "{ssi link}"), "https://pbx.test:8443/dom_pnp.htm?auth=basic");
  EXPECT_EQ(render_page(https, "{ssi link a.xml &x=1&y=2}|{ssi xml-link a.xml &x=1&y=2}|{ssi loadfile x}"),
            "https://pbx.test:8443/a.xml?auth=basic&x=1&y=2|"
            "https://pbx.test:8443/a.xml?auth=basic&amp;x=1&amp;y=2|");
  // Inside an XML page the escaped link keeps the document well formed.
  std::string const xml = render_page(https, "<?xml version=\"1.0\"?><menu><url>{ssi xml-link a.xml &x=1&y=<2>}</url></menu>");
  std::ofstream("xml_link.xml") << xml;
  EXPECT_EQ(std::system("xmllint --noout xml_link.xml"), 0) << xml;
}

}  // namespace
}  // namespace vantrel
