// The ring-tone and dial-plan catalogues, their selection lists, and a
// reload racing the engine's lookups.
#include "provisioning/ringtone_catalogue.h"

#include <atomic>
#include <thread>

#include "config/run_mutex.h"
#include "config/setting_ids.h"
#include "provisioning/catalogue_selects.h"
#include "provisioning/dialplan_catalogue.h"
#include "tests/fixtures/python_run.h"
#include "tests/provisioning/provisioning_fixture.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

using namespace testing_provisioning;

class catalogue_test : public provisioning_test {
 protected:
  void SetUp() override {
    provisioning_test::SetUp();
    clear_ringtone_catalogue();
    clear_dialplan_catalogue();
  }
  void TearDown() override {
    clear_ringtone_catalogue();
    clear_dialplan_catalogue();
  }
};

constexpr char const* tones_text = R"(<?xml version="1.0"?>
<ringtones>
  <tone name="office" type="internal">
    <vendor type="Answer-Mode" ua="^Acme">Auto</vendor>
    <vendor>&lt;http://192.0.2.1/office&gt;;from={from-uri}</vendor>
  </tone>
  <tone name="page" type="intercom"><vendor type="call-info">&lt;{to-uri}&gt;</vendor></tone>
  <tone name="lobby" type="external"><vendor type="alert-info">lobby</vendor></tone>
  <tone name="office" type="external"><vendor type="CALL-INFO">second</vendor></tone>
  <tone type="internal"><vendor>nameless</vendor></tone>
  <other name="x"/>
</ringtones>)";

TEST_F(catalogue_test, ringtones_load_and_replace) {
  load_pnp_ringtones(tones_text);
  std::vector<ringtone_vendor_entry> vendors;
  ASSERT_EQ(find_ringtone("office", vendors), 1);
  // The second "office" replaced the first and took "external"; the first
  // had already made it the internal tone.
  ASSERT_EQ(vendors.size(), 1u);
  EXPECT_EQ(vendors[0].header, 1);
  EXPECT_EQ(s(vendors[0].value), "second");
  EXPECT_EQ(s(internal_ringtone()), "office");
  EXPECT_EQ(s(external_ringtone()), "office");
  EXPECT_EQ(s(intercom_ringtone()), "page");
  EXPECT_EQ(ringtone_entries().size(), 3u);
  EXPECT_EQ(find_ringtone("", vendors), 0);
  EXPECT_EQ(find_ringtone("x", vendors), 0);

  // Header kinds in the document order of one tone; a missing type is
  // Alert-Info, the kind ignores case.
  load_pnp_ringtones(R"(<ringtones><tone name="kinds">
      <vendor type="Answer-Mode" ua="^Acme">Auto</vendor>
      <vendor>&lt;http://192.0.2.1/a&gt;</vendor>
      <vendor type="bogus">b</vendor></tone></ringtones>)");
  ASSERT_EQ(find_ringtone("kinds", vendors), 1);
  ASSERT_EQ(vendors.size(), 3u);
  EXPECT_EQ(vendors[0].header, 2);
  EXPECT_EQ(s(vendors[0].ua), "^Acme");
  EXPECT_EQ(vendors[1].header, 0);
  EXPECT_EQ(s(vendors[1].value), "<http://192.0.2.1/a>");
  EXPECT_EQ(vendors[2].header, 0);
  // The earlier tones stay; another root changes nothing.
  EXPECT_EQ(find_ringtone("lobby", vendors), 1);
  load_pnp_ringtones("<tones><tone name=\"new\"/></tones>");
  load_pnp_ringtones("no xml at all");
  EXPECT_EQ(find_ringtone("new", vendors), 0);
  EXPECT_EQ(ringtone_entries().size(), 4u);
}

constexpr char const* plans_text = R"(<dialplans default="home">
  <plan name="Home" style="ROW"><vendor pattern="Acme">acme-home</vendor>
    <vendor pattern="zeta">zeta-home &amp; more</vendor></plan>
  <plan name="us" style="nanpa"><vendor pattern="acme">acme-us</vendor></plan>
  <plan><vendor pattern="acme">nameless</vendor></plan>
  <plan name="plain" style="odd"/>
</dialplans>)";

TEST_F(catalogue_test, dialplans_by_name_vendor_and_default) {
  load_pnp_dialplans(plans_text);
  ASSERT_EQ(pnp_dialplans().count(str("home")), 1u);
  EXPECT_EQ(pnp_dialplans().at(str("home")).style, 2);
  EXPECT_EQ(pnp_dialplans().at(str("us")).style, 1);
  EXPECT_EQ(pnp_dialplans().at(str("plain")).style, 0);
  EXPECT_EQ(pnp_dialplans().size(), 3u);
  log_lines();
  struct row {
    char const* plan;
    char const* vendor;
    char const* text;
  };
  row const cases[] = {
      {"us", "ACME", "acme-us"},           // vendor ignores case
      {"Home", "acme", "acme-home"},       // capitals: not found, the default answers
      {"home", "Zeta", "zeta-home & more"},
      {"missing", "zeta", "zeta-home & more"},
      {"us", "acm", ""},                   // whole vendor only
      {"us", "acme*", ""},
  };
  for (row const& c : cases) EXPECT_EQ(s(get_dialplan(c.plan, c.vendor)), c.text) << c.plan;
  std::vector<std::string> const log = log_lines();
  EXPECT_TRUE(testing_config::has_line(log, "8 get_dialplan: Vendor ACME, plan name us, string acme-us"));
  EXPECT_TRUE(testing_config::has_line(log, "7 Could not find a dial plan for vendor acm"));

  // Without the default plan nothing is found, silently.
  load_pnp_dialplans("<dialplans default=\"gone\"/>");
  EXPECT_EQ(s(get_dialplan("missing", "acme")), "");
  EXPECT_TRUE(log_lines().empty());
}

// The option values of a select, in order, read by python's html.parser.
std::string parsed_options(str const& html) {
  return testing_python::run_python_on(
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        a = dict(attrs)\n"
      "        if tag == \"select\": print(\"select\", a[\"name\"])\n"
      "        if tag == \"option\":\n"
      "            print(a[\"value\"] or \"-\", \"selected\" if \"selected\" in a else \"\")\n"
      "P().feed(open(sys.argv[1]).read())\n",
      std::string(html.view()));
}

TEST_F(catalogue_test, selects_list_tones_and_plans) {
  load_pnp_ringtones(tones_text);
  ctrl_write_registry(setting::ring_description, "ringtones.xml", false);
  int const domain = testing_rows::make_domain("sel.example");
  int const account = testing_rows::make_account(domain, "40");
  testing_rows::set_ext(account, "melody", "lobby");
  session web;
  web.variables[str("id")] = testing_rows::decimal(account);
  str const melodies = melody_select(web, "extensions:melody", "None", "en");
  EXPECT_EQ(parsed_options(melodies), "select extensions:melody\n- \nlobby selected\noffice \n");
  EXPECT_EQ(melodies.find(str("page")), -1);

  // Plans follow catalogue order; a reload puts the plans it names after
  // those only the earlier catalogue had.
  load_pnp_dialplans(plans_text);
  load_pnp_dialplans("<dialplans><plan name=\"us\"/><plan name=\"x&lt;y\"/></dialplans>");
  testing_rows::set_ext(account, "melody", "us");
  str const plans = dialplan_select(web, "extensions:melody", "", "en");
  EXPECT_EQ(parsed_options(plans), "select melody\nhome \nplain \nus selected\nx<y \n");
}

TEST_F(catalogue_test, reload_races_engine_lookups) {
  load_pnp_ringtones(tones_text);
  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  // The engine side: looks tones up under srv_run_mutex alone.
  std::thread engine([&] {
    while (!stop.load()) {
      std::vector<ringtone_vendor_entry> vendors;
      srv_run_mutex.lock("engine", __LINE__);
      int const found = find_ringtone("office", vendors);
      str const page = intercom_ringtone();
      srv_run_mutex.unlock("engine", __LINE__);
      EXPECT_EQ(found, 1);
      EXPECT_EQ(s(page), "page");
      lookups.fetch_add(1);
    }
  });
  for (int i = 0; i < 200; ++i) {
    load_pnp_ringtones(tones_text);  // the test holds ctrl_run_mutex
    load_pnp_ringtones(str_format("<ringtones><tone name=\"t%d\"/></ringtones>", str::arg_int(i)));
  }
  for (int wait = 0; wait < 1000 && lookups.load() == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  engine.join();
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(ringtone_entries().size(), 203u);
}

// The built-in catalogues load: a generic vendor's files, tones and plans.
TEST_F(catalogue_test, built_in_catalogues_load) {
  auto built_in = [](char const* name) {
    return str(testing_config::read_bytes(std::string(VANTREL_SOURCE_DIR) +
                                         "/provisioning/catalogue_files/" + name)
                   .c_str());
  };
  load_pnp_ringtones(built_in("ringtones.xml"));
  EXPECT_EQ(s(internal_ringtone()), "internal");
  EXPECT_EQ(s(external_ringtone()), "external");
  EXPECT_EQ(s(intercom_ringtone()), "intercom");
  std::vector<ringtone_vendor_entry> vendors;
  ASSERT_EQ(find_ringtone("internal", vendors), 1);
  EXPECT_EQ(vendors.front().header, 0);
  load_pnp_dialplans(built_in("dialplans.xml"));
  EXPECT_NE(s(get_dialplan("nanpa", "generic")), "");
  EXPECT_EQ(s(get_dialplan("unknown", "generic")), s(get_dialplan("default", "generic")));
  EXPECT_NE(s(get_dialplan("default", "generic")), "");
}

}  // namespace
}  // namespace vantrel
