// The server core's least trunk administration: SetupTrunk per trunk row at
// start-up with the domain's names and numbers, DeleteTrunk and SetupTrunk
// after row changes.
#include <gtest/gtest.h>

#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "engine_control/trunk_messages.h"
#include "server/hooks.h"
#include "tests/server/server_test_util.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_server::decimal;
using testing_server::make_account;
using testing_server::make_domain;

// The SetupTrunk of a request text, its texts as the engine reads them.
setup_trunk_values setup_of(str const& text) {
  std::string const t = s(text);
  size_t const open = t.find("<sns:SetupTrunk>");
  size_t const close = t.find("</sns:SetupTrunk>");
  if (open == std::string::npos || close == std::string::npos) return setup_trunk_values{};
  size_t const from = open + 16;
  return read_setup_trunk(str(t.substr(from, close - from).c_str())).text;
}

TEST(trunk_setup, rows_to_setup_and_delete) {
  testing_config::temp_workdir dir;
  set_setting_defaults();
  clear_soap_queues();
  ctrl_run_mutex.lock("trunk_setup", __LINE__);
  declare_tables();
  int const d = make_domain("pbx.example");
  tables::domains.set(d, "country_code", "49");
  tables::domains.set(d, "area_code", "030");
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", "10.0.0.1");
  for (char const* name : {"+4930555", "200", "+4930111", "1234567"}) make_account(d, name);
  int const reg = tables::trunks.create_row(false);
  for (auto const& [column, value] :
       std::initializer_list<std::pair<char const*, char const*>>{{"name", "Provider"}, {"domain", "1"},
                                                                  {"type", "register"}, {"reg_account", "4930555"},
                                                                  {"reg_registrar", "127.0.0.1"}, {"reg_keep", "25"},
                                                                  {"status", "200 OK"}, {"minor", "1800 s"}})
    tables::trunks.set(reg, column, value);
  tables::trunks.set(reg, "domain", decimal(d), true);
  int const gateway = tables::trunks.create_row(false);
  tables::trunks.set(gateway, "name", "Gateway");
  tables::trunks.set(gateway, "type", "gateway");
  tables::trunks.set(gateway, "reg_account", "ignored", true);
  ctrl_run_mutex.unlock("trunk_setup", __LINE__);

  call_hook(accounts_hook, &accounts_hooks::init_trunks);

  ctrl_run_mutex.lock("trunk_setup", __LINE__);
  EXPECT_TRUE(tables::trunks.get(reg, "status").empty());
  EXPECT_TRUE(tables::trunks.get(reg, "minor").empty());
  setup_trunk_values const first = setup_of(take_request_text());
  EXPECT_EQ(s(first.name), s(decimal(reg)));
  EXPECT_EQ(first.domain, d);
  EXPECT_EQ(s(first.trunk_name), "Provider");
  EXPECT_EQ(s(first.account), "4930555");
  EXPECT_EQ(s(first.keepalive), "25");
  EXPECT_EQ(s(first.domains), "pbx.example 10.0.0.1");
  EXPECT_EQ(s(first.dids), "+4930111 +4930555");
  EXPECT_EQ(s(first.area_code), "30");
  EXPECT_EQ(s(first.country_code), "49");
  setup_trunk_values const second = setup_of(take_request_text());
  EXPECT_EQ(s(second.trunk_name), "Gateway");
  EXPECT_TRUE(second.account.empty());  // only a "register" trunk registers
  EXPECT_TRUE(take_request_text().empty());

  // Without a country code the numbers are the names longer than 5.
  tables::domains.set(d, "country_code", "");
  tables::trunks.set(reg, "reg_display", "Main", true, true);
  setup_trunk_values const changed = setup_of(take_request_text());
  EXPECT_EQ(s(changed.display_name), "Main");
  EXPECT_EQ(s(changed.dids), "+4930111 +4930555 1234567");
  tables::trunks.set(gateway, "name", "", true, true);
  EXPECT_NE(s(take_request_text()).find("<sns:DeleteTrunk><Name>" + s(decimal(gateway)) + "</Name>"),
            std::string::npos);
  tables::trunks.set_change_callback(nullptr);
  ctrl_run_mutex.unlock("trunk_setup", __LINE__);
  clear_soap_queues();
}

}  // namespace
}  // namespace vantrel
