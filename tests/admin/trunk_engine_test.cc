// The engine's copy of the trunks: SetupTrunk per trunk row at start-up
// with the domain's names and numbers, then SetupTrunk and DeleteTrunk
// after row changes; every column in its element as the engine's decoder
// reads it back; dial plans deleted with their entries.
#include <gtest/gtest.h>

#include <string>

#include "admin/dialplans/dial_plans.h"
#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "engine_control/trunk_messages.h"
#include "server/hooks.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

// The body of the next request of that name, or empty.
std::string next_request(char const* name) {
  std::string const t = s(take_request_text());
  std::string const open = std::string("<sns:") + name + ">";
  std::string const close = std::string("</sns:") + name + ">";
  size_t const from = t.find(open);
  size_t const to = t.find(close);
  if (from == std::string::npos || to == std::string::npos) return std::string();
  return t.substr(from + open.size(), to - from - open.size());
}

// The SetupTrunk of the next request, its texts as the engine reads them.
setup_trunk_values next_setup() {
  return read_setup_trunk(str(next_request("SetupTrunk").c_str())).text;
}

class trunk_engine : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    clear_soap_queues();
    declare_tables();
  }
  void TearDown() override {
    tables::trunks.set_change_callback(nullptr);
    clear_soap_queues();
  }
  testing_config::temp_workdir dir;
};

TEST_F(trunk_engine, rows_to_setup_and_delete) {
  install_admin_hooks();
  ctrl_run_mutex.lock("trunk_setup", __LINE__);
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

  // Through the server core's entry, as run_server calls it.
  call_hook(accounts_hook, &accounts_hooks::init_trunks);

  ctrl_run_mutex.lock("trunk_setup", __LINE__);
  EXPECT_TRUE(tables::trunks.get(reg, "status").empty());
  EXPECT_TRUE(tables::trunks.get(reg, "minor").empty());
  setup_trunk_values const first = next_setup();
  EXPECT_EQ(s(first.name), s(decimal(reg)));
  EXPECT_EQ(first.domain, d);
  EXPECT_EQ(s(first.trunk_name), "Provider");
  EXPECT_EQ(s(first.account), "4930555");
  EXPECT_EQ(s(first.keepalive), "25");
  EXPECT_EQ(s(first.domains), "pbx.example 10.0.0.1");
  EXPECT_EQ(s(first.dids), "+4930111 +4930555");
  EXPECT_EQ(s(first.area_code), "30");
  EXPECT_EQ(s(first.country_code), "49");
  setup_trunk_values const second = next_setup();
  EXPECT_EQ(s(second.trunk_name), "Gateway");
  EXPECT_TRUE(second.account.empty());  // only a "register" trunk registers
  EXPECT_TRUE(take_request_text().empty());

  // Without a country code the numbers are the names longer than 5.
  tables::domains.set(d, "country_code", "");
  tables::trunks.set(reg, "reg_display", "Main", true, true);
  setup_trunk_values const changed = next_setup();
  EXPECT_EQ(s(changed.display_name), "Main");
  EXPECT_EQ(s(changed.dids), "+4930111 +4930555 1234567");
  tables::trunks.set(gateway, "name", "", true, true);
  EXPECT_EQ(next_request("DeleteTrunk"), "<Name>" + s(decimal(gateway)) + "</Name>");
  // A deleted row goes as DeleteTrunk too.
  tables::trunks.delete_row(reg);
  EXPECT_EQ(next_request("DeleteTrunk"), "<Name>" + s(decimal(reg)) + "</Name>");
  EXPECT_TRUE(take_request_text().empty());
  ctrl_run_mutex.unlock("trunk_setup", __LINE__);
}

TEST_F(trunk_engine, status_columns_emptied_on_disk) {
  {
    testing_config::ctrl_lock lock;
    int const t = testing_rows::make_trunk(make_domain("a.example"), "T");
    tables::trunks.set(t, "status", "408 Request Timeout");
    tables::trunks.set(t, "minor", "30 s", true);
  }
  init_trunks();
  testing_config::ctrl_lock lock;
  read_table(tables::trunks, "trunks", 0, 0);
  int const t = tables::trunks.first_id();
  EXPECT_EQ(s(tables::trunks.get(t, "name")), "T");
  EXPECT_TRUE(tables::trunks.get(t, "status").empty());
  EXPECT_TRUE(tables::trunks.get(t, "minor").empty());
}

TEST_F(trunk_engine, every_column_in_its_element) {
  testing_config::ctrl_lock lock;
  int const d = make_domain("pbx.example");
  tables::domains.set(d, "area_code", "0030");
  int const t = tables::trunks.create_row(false);
  // Each column holds a text of its own (markup in a few, which the
  // request must carry escaped and the decoder give back).
  struct row {
    char const* column;
    char const* value;
    str setup_trunk_values::*field;
  } const rows[] = {
      {"name", "Main <1>", &setup_trunk_values::trunk_name},
      {"reg_display", "Main & Co", &setup_trunk_values::display_name},
      {"type", "register", &setup_trunk_values::type},
      {"reg_account", "acc", &setup_trunk_values::account},
      {"reg_registrar", "reg.example", &setup_trunk_values::registrar},
      {"reg_user", "user", &setup_trunk_values::username},
      {"reg_pass", "p<a>ss", &setup_trunk_values::password},
      {"outbound_proxy", "proxy.example", &setup_trunk_values::outbound_proxy},
      {"aadr", "sip:a@b", &setup_trunk_values::address},
      {"reg_keep", "30", &setup_trunk_values::keepalive},
      {"rfcrtp", "true", &setup_trunk_values::rfc_rtp},
      {"rtcpxr", "TRUE", &setup_trunk_values::rtcp_xr},
      {"analog", "false", &setup_trunk_values::analog},
      {"prack", "true", &setup_trunk_values::prack},
      {"dtmf", "True", &setup_trunk_values::dtmf},
      {"use_uuid", "yes", &setup_trunk_values::use_uuid},
      {"uuid", "urn:uuid:1", &setup_trunk_values::uuid},
      {"require", "path", &setup_trunk_values::proxy_require},
      {"expires", "600", &setup_trunk_values::expires},
      {"dir", "o", &setup_trunk_values::direction},
      {"dis", "true", &setup_trunk_values::disabled},
      {"cid_update", "update", &setup_trunk_values::cid_update},
      {"fraction", "64", &setup_trunk_values::fraction},
      {"minimum", "20", &setup_trunk_values::minimum},
      {"rtp_begin", "40000", &setup_trunk_values::rtp_begin},
      {"rtp_end", "40100", &setup_trunk_values::rtp_end},
  };
  for (auto const& r : rows) tables::trunks.set(t, r.column, r.value);
  tables::trunks.set(t, "domain", decimal(d), true);
  push_trunk_to_engine(t);
  setup_trunk_values const v = next_setup();
  for (auto const& r : rows) EXPECT_EQ(s(v.*r.field), r.value) << r.column;
  EXPECT_EQ(v.domain, d);
  EXPECT_EQ(s(v.name), s(decimal(t)));
  EXPECT_EQ(s(v.domains), "pbx.example");
  EXPECT_EQ(s(v.area_code), "030");  // one leading zero off
  EXPECT_TRUE(take_request_text().empty());
}

TEST_F(trunk_engine, domain_numbers_by_country_code) {
  testing_config::ctrl_lock lock;
  int const d = make_domain("pbx.example");
  int const other = make_domain("other.example");
  for (char const* name : {"40", "4711", "9785550100", "+19785550111"}) make_account(d, name);
  make_account(other, "9785550999");
  EXPECT_EQ(s(domain_numbers_text(d)), "+19785550111 9785550100");
  tables::domains.set(d, "country_code", "1");
  EXPECT_EQ(s(domain_numbers_text(d)), "+19785550111");
  // Names shared by two accounts are sent once.
  make_account(d, "+19785550111");
  EXPECT_EQ(s(domain_numbers_text(d)), "+19785550111");
  EXPECT_EQ(s(domain_numbers_text(999)), "");
  EXPECT_EQ(s(domain_names_text(999)), "");
}

TEST_F(trunk_engine, delete_dial_plan_with_its_entries) {
  testing_config::ctrl_lock lock;
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "name", "Plan", true);
  int const other = tables::dial_plan.create_row(false);
  tables::dial_plan.set(other, "name", "Other", true);
  int entries[3] = {};
  for (int i = 0; i < 3; i++) {
    entries[i] = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entries[i], "id", decimal(i < 2 ? plan : other), true);
  }
  delete_dial_plan(plan);
  EXPECT_FALSE(tables::dial_plan.has_row(plan));
  EXPECT_FALSE(tables::dial_plan_entry.has_row(entries[0]));
  EXPECT_FALSE(tables::dial_plan_entry.has_row(entries[1]));
  EXPECT_TRUE(tables::dial_plan.has_row(other));
  EXPECT_TRUE(tables::dial_plan_entry.has_row(entries[2]));
  // The files go too.
  EXPECT_TRUE(testing_config::read_bytes("dial_plan/" + s(decimal(plan)) + ".xml").empty());
  delete_dial_plan_entry(entries[2]);
  EXPECT_FALSE(tables::dial_plan_entry.has_row(entries[2]));
  EXPECT_TRUE(tables::dial_plan.has_row(other));
}

}  // namespace
}  // namespace vantrel
