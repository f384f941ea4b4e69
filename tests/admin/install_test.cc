// install_admin_hooks puts the directory into the groups of the layers
// below, keeping the entries of other owners.
#include <gtest/gtest.h>

#include "admin/install.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/instant_messages.h"
#include "foundation/wildcard.h"
#include "routing/outbound/neighbours.h"
#include "routing/records/delivery.h"
#include "routing/records/neighbours.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"
#include "web/templates/neighbours.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::make_account;
using testing_rows::make_domain;

int sent_messages = 0;
void count_message(int, int, int, str const&, str const&, str const&) { ++sent_messages; }

TEST(admin_install, lookups_reach_every_group) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  accounts_hook.reset();
  message_control_hook.install({.send_instant_message = count_message});
  install_admin_hooks();

  int const ex = make_domain("example.com");
  tables::domains.set(ex, "country_code", "1");
  tables::domains.set(ex, "area_code", "978", true);
  int const local = make_domain("localhost");
  int const ann = make_account(ex, "+19785550100");
  int const off = make_account(ex, "101");
  tables::users.set(off, "disabled", "true", true);
  int const hoot = make_account(local, "300", "hoots");
  testing_rows::set_ext(ann, "lang_audio", "fr");

  // server
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_domain, str("nowhere.net")), local);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, ex, str("+19785550100")), ann);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account, ex, str("101")), 0);
  int account = -1, domain = -1;
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::find_account_by_header,
                      str("<sip:9785550100@example.com>"), account, domain),
            1);
  EXPECT_EQ(account, ann);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::is_account_disabled, off), 1);
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::is_extension, hoot), 0);
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, ann,
                        str("lang_audio"))),
            "fr");
  // The writers are administration's too: the default domain's creation.
  int const made = call_hook(accounts_hook, &accounts_hooks::save_domain, str("x"), str());
  EXPECT_EQ(s(tables::domains.get(made, "name")), "x");
  EXPECT_EQ(call_hook(accounts_hook, &accounts_hooks::save_domain, str("X"), str()), 0)
      << "the name is taken";

  // call control
  EXPECT_EQ(call_hook(call_admin_hook, &call_admin_hooks::find_account_by_address,
                      str("+19785550100@EXAMPLE.com")),
            ann);
  EXPECT_EQ(call_hook(call_admin_hook, &call_admin_hooks::find_global_alias_account,
                      str("+19785550100")),
            ann);
  EXPECT_EQ(call_hook(call_admin_hook, &call_admin_hooks::find_global_alias_account, str("101")),
            0);
  EXPECT_EQ(s(call_hook(call_admin_hook, &call_admin_hooks::get_user_name, hoot)), "300");
  EXPECT_EQ(call_hook(call_admin_hook, &call_admin_hooks::is_hoot, hoot), 1);
  EXPECT_EQ(s(call_hook(call_admin_hook, &call_admin_hooks::account_audio_language, ann, ex)),
            "fr");
  EXPECT_EQ(s(call_hook(call_admin_hook, &call_admin_hooks::uri_address_in_domain,
                        str("<sip:+19785550100@example.com>"), ex)),
            "9785550100");

  // outbound routing
  EXPECT_EQ(call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account_in_domain, local,
                      str("+19785550100"), 1),
            ann);
  EXPECT_EQ(call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account_in_domain, local,
                      str("+19785550100"), 0),
            0);
  account = domain = -1;
  call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account_by_uri,
            sip_uri(str("sip:9785550100@example.com")), account, domain);
  EXPECT_EQ(account, ann);
  EXPECT_EQ(domain, ex);
  EXPECT_EQ(call_hook(outbound_admin_hook, &outbound_admin_hooks::get_extension_value, hoot,
                      str("lang_audio")),
            str());

  // instant messages and the URI form of dial patterns
  EXPECT_EQ(call_hook(message_control_hook, &message_control_hooks::find_account_by_header,
                      str("\"Ann\" <sip:+19785550100@example.com>")),
            ann);
  EXPECT_EQ(call_hook(message_control_hook, &message_control_hooks::find_account, ex, str("101")),
            0);
  // The Message reader's account texts are the directory's: the primary
  // alias, the display name in the domain's order, the domain.
  tables::extensions.set(tables::users.get(ann, "id").to_int(), "first_name", "Ann");
  tables::extensions.set(tables::users.get(ann, "id").to_int(), "display_name", "Lee", true);
  tables::domains.set(ex, "display_format", "l_comma_f", true);
  EXPECT_EQ(s(call_hook(message_control_hook, &message_control_hooks::get_user_name, ann)),
            "+19785550100");
  EXPECT_EQ(s(call_hook(message_control_hook, &message_control_hooks::get_display_name, ann)),
            "Lee, Ann");
  tables::hoots.set(tables::users.get(hoot, "id").to_int(), "display", "Hall", true);
  EXPECT_EQ(s(call_hook(message_control_hook, &message_control_hooks::get_display_name, hoot)),
            "Hall");
  EXPECT_EQ(call_hook(message_control_hook, &message_control_hooks::get_user_domain, hoot), local);
  call_hook(message_control_hook, &message_control_hooks::send_instant_message, 1, 2, 0, str(),
            str(), str());
  EXPECT_EQ(sent_messages, 1) << "another owner's entry stays";
  EXPECT_EQ(wildcard_match_user_host(str("100"), str("Example.COM"), str("t:1*"), ex), 1);

  accounts_hook.reset();
  call_admin_hook.reset();
  outbound_admin_hook.reset();
  message_control_hook.reset();
  wildcard_hook.reset();
}

TEST(admin_install, list_producers_reach_the_template_group) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  int const d = make_domain("example.com");
  make_account(d, "100");
  EXPECT_NE(s(call_hook(templates_admin_hook, &templates_admin_hooks::domain_list_rows, str("d"),
                        str("e"))).find(">example.com</a>"),
            std::string::npos);
  EXPECT_NE(s(call_hook(templates_admin_hook, &templates_admin_hooks::account_list_json, d,
                        str("all"))).find("\"account\":\"100\""),
            std::string::npos);
  EXPECT_EQ(call_hook(templates_admin_hook, &templates_admin_hooks::cdr_list_limit), 30);
  // Every list entry is filled.
  templates_admin_hooks const& installed = templates_admin_hook.installed();
  for (bool const filled :
       {installed.domain_list_rows != nullptr, installed.other_domains_select != nullptr,
        installed.domains_json != nullptr, installed.domain_registrations_json != nullptr,
        installed.registration_rows != nullptr, installed.ext_call_log != nullptr,
        installed.trunk_call_history_rows != nullptr, installed.active_call_rows != nullptr,
        installed.conference_schedule_rows != nullptr, installed.outbound_list_rows != nullptr,
        installed.recordings_json != nullptr, installed.messages_json != nullptr,
        installed.did_rows != nullptr, installed.custom_template_rows != nullptr,
        installed.moh_rows != nullptr, installed.audio_file_rows != nullptr,
        installed.mac_rows != nullptr, installed.load_trunk_vars != nullptr,
        installed.trunk_list_rows != nullptr, installed.all_trunks_rows != nullptr,
        installed.trunk_link_rows != nullptr, installed.list_trunks_json != nullptr,
        installed.trunk_text != nullptr, installed.dial_plan_rows != nullptr,
        installed.dial_plan_link_rows != nullptr, installed.dial_plan_editor_rows != nullptr,
        installed.dial_plan_text != nullptr, installed.table_column_rows != nullptr,
        installed.str_bucket_rows != nullptr})
    EXPECT_TRUE(filled);
  templates_admin_hook.reset();
}

str german_anonymous(str const& page, str const& item, str const& language) {
  if (page.empty() && item == "anonymous" && language == "de") return str("Anonym");
  return str();
}

// Regression: the parties of CSV and TCP-line call records without a user
// were always the English word, whatever the domain's web language.
TEST(admin_install, call_records_write_anonymous_in_the_domains_language) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  testing_outbound_recorders::install_domain_web_language();
  outbound_web_hook.install({.translate = german_anonymous});
  int const de = make_domain("example.de");
  tables::domains.set(de, "lang_web", "de", true);
  int const en = make_domain("example.com");

  struct {
    int domain;
    char const* party;
    char const* expected;
  } const rows[] = {
      {de, "", "Anonym"},
      {de, "<sip:example.de>", "Anonym"},
      {de, "\"Ann\" <sip:100@example.de>", "100"},
      {en, "", "anonymous"},  // no dictionary text: the word itself
      {en, "<sip:example.com>", "anonymous"},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(s(cdr_party_text(r.domain, str(r.party), false)), r.expected) << r.party;
  }
  EXPECT_EQ(s(expand_cdr_format("$F", call_record{.domain = de})), "Anonym");
  outbound_web_hook.reset();
  outbound_provisioning_hook.reset();
  records_admin_hook.reset();
  accounts_hook.reset();
}

}  // namespace
}  // namespace vantrel
