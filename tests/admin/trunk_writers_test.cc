// The writers of trunk rows: the trunk form, the settings writer, trunks
// from the wizard's XML fragments and deletion; who may change which trunk;
// one SetupTrunk per save, DeleteTrunk with the trunk's dial-plan entries
// and CO lines on deletion.
#include "admin/trunks/trunk_writers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "admin/install.h"
#include "admin/trunks/trunk_engine.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "tests/admin/admin_test_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::session_of;
using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_domain;
using testing_rows::make_trunk;

using fields = std::map<str, str>;

std::string column(int trunk, char const* name) { return s(tables::trunks.get(trunk, name)); }

// Requests queued for the engine, by element name ("SetupTrunk" ...).
std::vector<std::string> requests() {
  std::vector<std::string> out;
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
    std::string const text = s(t);
    size_t const at = text.find("<sns:");
    if (at != std::string::npos)
      out.push_back(text.substr(at + 5, text.find_first_of("> /", at) - at - 5));
  }
  return out;
}

// Domain d holds the trunks "Main" and "Backup", domain other a trunk
// "Main" (foreign). The change callback is on, as after
// start-up.
class trunk_writers : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    // CO-line accounts are made and deleted by administration, as in the
    // program.
    install_admin_hooks();
    testing_config::start_log_capture();
    d = make_domain("pbx.example");
    other = make_domain("other.example");
    main = make_trunk(d, "Main");
    tables::trunks.set(main, "uuid", "urn:uuid:0", true);
    tables::trunks.set(main, "reg_pass", "secret", true);
    backup = make_trunk(d, "Backup");
    foreign = make_trunk(other, "Main");
    tables::trunks.set(foreign, "reg_registrar", "foreign.example", true);
    tables::trunks.set_change_callback(on_trunk_changed);
    clear_soap_queues();
  }
  void TearDown() override {
    tables::trunks.set_change_callback(nullptr);
    clear_soap_queues();
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0, other = 0, main = 0, backup = 0, foreign = 0;
};

TEST_F(trunk_writers, form_names_and_outcomes) {
  struct row {
    char const* name;
    char const* trunk;  // the edited trunk ("M": Main's id), "" for a new one
    bool stored;
    char const* dom_name;
    char const* dom_exists;
    char const* tname;
  } const rows[] = {
      {" Main Trunk\t", "", true, "", "", ""},          // trimmed
      {"sip:main", "", false, "true", "", "sip:main"},  // ':' not allowed
      {"M\xc3\xa4in", "", false, "true", "", "M\xc3\xa4in"},
      {" \r\n", "", false, "true", "", ""},    // empty after trimming
      {"Backup", "", false, "", "true", ""},   // taken in the domain
      {"Backup", "M", false, "", "true", ""},  // taken by another trunk
      {"Main", "M", true, "", "", ""},         // its own name
      {"Main", "", false, "", "true", ""},
      {"Other", "abc", false, "", "", ""},  // no trunk id
  };
  for (auto const& r : rows) {
    session sess = session_of(session::domain, d);
    sess.variables["dom_name"] = "old";
    int const before = tables::trunks.size();
    str const trunk = std::string(r.trunk) == "M" ? decimal(main) : str(r.trunk);
    fields f{{"name", r.name}, {"trunk", trunk}, {"type", "gateway"}};
    save_trunk_form(sess, f);
    std::string const label = std::string(r.name) + "/" + r.trunk;
    EXPECT_EQ(s(sess.variables["dom_name"]), r.dom_name) << label;
    EXPECT_EQ(s(sess.variables["dom_exists"]), r.dom_exists) << label;
    EXPECT_EQ(s(sess.variables["tname"]), r.tname) << label;
    bool const added = tables::trunks.size() == before + 1;
    std::vector<std::string> const sent = requests();
    EXPECT_EQ(sent.size(), r.stored ? 1u : 0u) << label;  // one SetupTrunk per save
    if (!r.stored) {
      EXPECT_FALSE(added) << label;
      continue;
    }
    EXPECT_EQ(sent[0], "SetupTrunk");
    int const id = trunk.empty() ? tables::trunks.last_id() : main;
    EXPECT_EQ(s(f["trunk"]), s(decimal(id))) << label;
    EXPECT_EQ(column(id, "name"), s(str(r.name).trim(str(" \t"))));
    EXPECT_EQ(column(id, "domain"), s(decimal(d)));
    EXPECT_EQ(sess.variables.count("name"), 0u);
  }
  EXPECT_TRUE(logged("Trunk Backup in domain pbx.example already exists"));
  EXPECT_TRUE(logged("Adding new trunk Main Trunk (id=4, type=gateway) in domain pbx.example"));
  // The same name in another domain is free.
  session sess = session_of(session::domain, other);
  fields f{{"name", "Backup"}};
  save_trunk_form(sess, f);
  ASSERT_FALSE(f["trunk"].empty());
  EXPECT_EQ(column(f["trunk"].to_int(), "domain"), s(decimal(other)));
}

TEST_F(trunk_writers, uuid_is_random_version_4_and_kept_by_edits) {
  session sess = session_of(session::domain, d);
  std::string uuids;
  for (int i = 0; i < 3; i++) {
    fields f{{"name", str("New ") + decimal(i)}};
    save_trunk_form(sess, f);
    std::string const uuid = column(f["trunk"].to_int(), "uuid");
    ASSERT_EQ(uuid.size(), 45u) << uuid;
    EXPECT_EQ(uuid.substr(0, 9), "urn:uuid:");
    uuids += " " + uuid;
  }
  // Each one version 4 of the RFC 4122 variant, and all different.
  std::string const check = testing_config::run_command(
      "python3 -c 'import sys, uuid\n"
      "u = [uuid.UUID(a) for a in sys.argv[1:]]\n"
      "print(all(x.version == 4 and x.variant == uuid.RFC_4122 for x in u), len(set(u)))'" +
      uuids);
  if (check.find("not found") == std::string::npos) {
    EXPECT_EQ(check, "True 3\n") << uuids;
  }
  for (int i = 0; i < 200; i++) {
    std::string const u = s(make_uuid_urn());
    EXPECT_EQ(u[9 + 14], '4') << u;
    EXPECT_NE(std::string("89ab").find(u[9 + 19]), std::string::npos) << u;
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef-", 9), std::string::npos) << u;
  }
  fields edit{{"name", "Main"}, {"trunk", decimal(main)}};
  save_trunk_form(sess, edit);
  EXPECT_EQ(column(main, "uuid"), "urn:uuid:0");
  // The settings writer keeps it too.
  fields columns{{"name", "Main"}, {"trunk", decimal(main)}};
  EXPECT_EQ(write_trunk_settings(sess, columns), main);
  EXPECT_EQ(column(main, "uuid"), "urn:uuid:0");
}

TEST_F(trunk_writers, missing_and_empty_fields) {
  session sess = session_of(session::domain, d);
  tables::trunks.set(main, "hf", "custom");
  tables::trunks.set(main, "reg_display", "Shown");
  tables::trunks.set(main, "status", "200 OK", true);
  // Form without reg_pass, hf and reg_display: password and display kept,
  // hf back to its default template.
  fields f{{"name", "Main"}, {"trunk", decimal(main)}, {"reg_global", "true"}};
  save_trunk_form(sess, f);
  EXPECT_EQ(column(main, "reg_pass"), "secret");
  EXPECT_EQ(column(main, "reg_display"), "Shown");
  EXPECT_EQ(column(main, "hf"), "{trunk}");
  EXPECT_EQ(column(main, "hru"), "{request-uri}");
  EXPECT_EQ(column(main, "ht"), "{request-uri}");
  EXPECT_EQ(column(main, "global"), "true");
  EXPECT_EQ(column(main, "status"), "200 OK");  // never touched by the form
  // An empty reg_pass field empties it; a form field overrides a default.
  fields g{{"name", "Main"}, {"trunk", decimal(main)}, {"reg_pass", ""}, {"hf", ""}};
  save_trunk_form(sess, g);
  EXPECT_EQ(column(main, "reg_pass"), "");
  EXPECT_EQ(column(main, "hf"), "");

  // The settings writer stores every column, empty when missing, and the
  // first word of the address columns.
  fields m{{"name", "Main"},
           {"trunk", decimal(main)},
           {"reg_registrar", "10.0.0.1 extra"},
           {"outbound_proxy", " proxy.example more"},
           {"remote_party", "+49 30 555"},
           {"reg_pass", "new pass"}};
  EXPECT_EQ(write_trunk_settings(sess, m), main);
  EXPECT_EQ(column(main, "reg_registrar"), "10.0.0.1");
  EXPECT_EQ(column(main, "outbound_proxy"), "proxy.example");
  EXPECT_EQ(column(main, "remote_party"), "+49 30 555");
  EXPECT_EQ(column(main, "reg_pass"), "new pass");
  EXPECT_EQ(column(main, "hf"), "");
  EXPECT_EQ(column(main, "reg_display"), "");
  EXPECT_EQ(column(main, "global"), "");
  EXPECT_EQ(column(main, "status"), "200 OK");
  EXPECT_EQ(column(main, "domain"), s(decimal(d)));
  // Writer refusals: the name goes into `name`, and the result is 0.
  fields bad{{"name", "a/b"}};
  EXPECT_EQ(write_trunk_settings(sess, bad), 0);
  EXPECT_EQ(s(sess.variables["dom_name"]), "true");
  EXPECT_EQ(s(sess.variables["name"]), "a/b");
  fields taken{{"name", "Backup"}};
  EXPECT_EQ(write_trunk_settings(sess, taken), 0);
  EXPECT_EQ(s(sess.variables["dom_exists"]), "true");
  fields no_id{{"name", "Main"}, {"trunk", "x"}};
  EXPECT_EQ(write_trunk_settings(sess, no_id), 0);
}

// A trunk made at run time without a From rule gets the header rules a
// start would give it, before the engine hears of it: with an empty
// request-URI rule its calls went to the dialled domain until a restart.
// Rules that were given stay; edits of a trunk keep an empty rule.
TEST_F(trunk_writers, new_trunks_get_the_start_header_rules) {
  session sess = session_of(session::domain, d);
  struct row {
    char const* what;
    std::function<int()> make;
    char const* hru;
    char const* hf;
    char const* ht;
  } const rows[] = {
      {"wizard fragment",
       [&] {
         (void)create_trunk_from_xml(sess, "pbx.example",
                                     "<name>Gateway</name><type>gateway</type>"
                                     "<reg_registrar>127.0.0.2:5080</reg_registrar>");
         return tables::trunks.last_id();
       },
       "{request-uri}", "{from}", "{to}"},
      {"settings writer with its own rules",
       [&] {
         fields c{{"name", "Own"}, {"hf", "<sip:{from-user}@x>"}, {"ht", "{to}"}};
         return write_trunk_settings(sess, c);
       },
       "", "<sip:{from-user}@x>", "{to}"},
      {"form with an empty From rule",
       [&] {
         fields f{{"name", "Posted"}, {"hf", ""}, {"ht", ""}};
         save_trunk_form(sess, f);
         return tables::trunks.last_id();
       },
       "{request-uri}", "{from}", "{to}"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    clear_soap_queues();
    int const id = r.make();
    ASSERT_NE(id, 0);
    EXPECT_EQ(column(id, "hru"), r.hru);
    EXPECT_EQ(column(id, "hf"), r.hf);
    EXPECT_EQ(column(id, "ht"), r.ht);
    // One SetupTrunk, sent with the rules in place.
    EXPECT_EQ(requests(), std::vector<std::string>{"SetupTrunk"});
  }
}

TEST_F(trunk_writers, sessions_change_only_trunks_they_may) {
  struct row {
    session::session_t type;
    int session_domain;
    int trunk;
    bool changed;
    char const* log;
  } const rows[] = {
      // A domain administrator edits the other tenant's trunk by its id.
      {session::domain, d, foreign, false,
       "Could not save trunk because it affects another domain"},
      {session::domain, other, foreign, true, ""},
      {session::admin, d, foreign, true, ""},
      {session::administrator, 0, foreign, true, ""},
      {session::user, other, foreign, false, "a user session may not change trunks"},
      {session::login, other, foreign, false, "a login session may not change trunks"},
      {session::user, d, 0, false, "a user session may not change trunks"},
      // An id that names no trunk.
      {session::administrator, d, 99, false, "there is no trunk 99"},
  };
  for (bool writer : {false, true}) {
    for (auto const& r : rows) {
      testing_config::start_log_capture();
      tables::trunks.set(foreign, "reg_registrar", "foreign.example", true);
      clear_soap_queues();
      int const before = tables::trunks.size();
      session sess = session_of(r.type, r.session_domain);
      fields f{{"name", "Renamed"},
               {"trunk", r.trunk ? decimal(r.trunk) : str()},
               {"reg_registrar", "evil.example"}};
      if (writer) {
        EXPECT_EQ(write_trunk_settings(sess, f), r.changed ? r.trunk : 0);
      } else {
        save_trunk_form(sess, f);
      }
      std::string const label = std::to_string(r.type) + "/" + std::to_string(r.trunk);
      if (r.changed) {
        EXPECT_EQ(column(r.trunk, "reg_registrar"), "evil.example") << label;
        // The trunk stays in its own domain.
        EXPECT_EQ(column(r.trunk, "domain"), s(decimal(other))) << label;
        tables::trunks.set(r.trunk, "name", "Main", true);
      } else {
        EXPECT_EQ(column(foreign, "reg_registrar"), "foreign.example") << label;
        EXPECT_EQ(column(foreign, "name"), "Main") << label;
        EXPECT_EQ(tables::trunks.size(), before) << label;
        EXPECT_TRUE(requests().empty()) << label;
        EXPECT_TRUE(logged(r.log)) << label;
      }
    }
  }
  // Renamed by an administrator, the name must be free in the trunk's own
  // domain (where "Main" 11 lives), not in the session's.
  tables::trunks.set(foreign, "name", "Spare", true);
  session admin = session_of(session::administrator, d);
  fields clash{{"name", "Main"}, {"trunk", decimal(foreign)}};
  save_trunk_form(admin, clash);
  EXPECT_EQ(column(foreign, "name"), "Main");
  int const second = make_trunk(other, "Second");
  fields taken{{"name", "Main"}, {"trunk", decimal(second)}};
  save_trunk_form(admin, taken);
  EXPECT_EQ(s(admin.variables["dom_exists"]), "true");
  EXPECT_EQ(column(second, "name"), "Second");
}

TEST_F(trunk_writers, trunks_from_wizard_fragments) {
  session sess = session_of(session::domain, d);
  sess.variables["lang"] = "de";
  str const created = create_trunk_from_xml(
      sess, "PBX.example",
      "<?xml version=\"1.0\"?><Name>Provider</Name><x:type>register</x:type>"
      "<reg_registrar>sip.example extra</reg_registrar><reg_pass>top&amp;secret</reg_pass>"
      "<trunk>11</trunk><uuid>urn:uuid:mine</uuid>");
  EXPECT_EQ(s(created), "Provider");
  int const id = tables::trunks.last_id();
  EXPECT_EQ(column(id, "name"), "Provider");
  EXPECT_EQ(column(id, "type"), "register");
  EXPECT_EQ(column(id, "reg_registrar"), "sip.example");
  EXPECT_EQ(column(id, "reg_pass"), "top&secret");
  EXPECT_EQ(column(id, "domain"), s(decimal(d)));
  EXPECT_NE(column(id, "uuid"), "urn:uuid:mine");
  // The "trunk" element edits nothing: the other domain's trunk is as it was.
  EXPECT_EQ(column(foreign, "name"), "Main");
  EXPECT_EQ(column(foreign, "reg_registrar"), "foreign.example");
  // The caller keeps its type; the page variables come back.
  EXPECT_EQ(sess.type, session::domain);
  EXPECT_EQ(s(sess.variables["ip"]), "wizard");
  EXPECT_EQ(s(sess.variables["lang"]), "de");
  // The password shows only as asterisks.
  EXPECT_TRUE(logged("trunk parameter reg_pass, ********"));
  EXPECT_TRUE(logged("trunk parameter reg_registrar, sip.example extra"));
  EXPECT_FALSE(logged("secret"));

  struct row {
    char const* domain;
    char const* xml;
    char const* log;
  } const refused[] = {
      {"pbx.example", "<type>gateway</type><reg_pass>hidden</reg_pass>", "Invalid XML message"},
      {"", "<name>New</name>", "Invalid XML message"},
      {"pbx.example", "<name>Backup</name>", "There was a problem in creating the trunk"},
      {"pbx.example", "<name>a:b</name>", "There was a problem in creating the trunk"},
  };
  for (auto const& r : refused) {
    testing_config::start_log_capture();
    int const before = tables::trunks.size();
    EXPECT_EQ(s(create_trunk_from_xml(sess, r.domain, r.xml)), "") << r.xml;
    EXPECT_EQ(tables::trunks.size(), before) << r.xml;
    EXPECT_TRUE(logged(r.log)) << r.xml;
    EXPECT_EQ(sess.type, session::domain);
  }
  // The refused fragment's password is masked in the logged message too.
  std::vector<std::string> extras;
  log_mutex.lock("test", __LINE__);
  for (auto const& e : get_global_log().entries) extras.emplace_back(e.extra.view());
  log_mutex.unlock("test", __LINE__);
  testing_config::start_log_capture();
  EXPECT_EQ(s(create_trunk_from_xml(sess, "pbx.example", "<reg_pass>hidden</reg_pass>")), "");
  log_mutex.lock("test", __LINE__);
  std::string const extra(get_global_log().entries.back().extra.view());
  log_mutex.unlock("test", __LINE__);
  EXPECT_EQ(extra, "<reg_pass>********</reg_pass>");
  // Without a default domain an unknown name is refused.
  tables::domain_alias.delete_rows("name", "localhost");
  EXPECT_EQ(s(create_trunk_from_xml(sess, "nowhere.example", "<name>X</name>")), "");
  EXPECT_TRUE(logged("Wrong domain name (nowhere.example)"));
}

TEST_F(trunk_writers, delete_trunk_with_plan_entries_and_co_lines) {
  int const line1 = testing_rows::make_co_line(main, "co1");
  int const line2 = testing_rows::make_co_line(main, "co2");
  int const kept = testing_rows::make_co_line(backup, "co3");
  int const plan = tables::dial_plan.create_row(true);
  int entries[3] = {};
  str const routes[] = {decimal(main), decimal(backup), "-"};
  for (int i = 0; i < 3; i++) {
    entries[i] = tables::dial_plan_entry.create_row(false);
    tables::dial_plan_entry.set(entries[i], "id", decimal(plan));
    tables::dial_plan_entry.set(entries[i], "trunk", routes[i], true);
  }
  int const accounts = tables::users.size();
  session sess = session_of(session::administrator, d);
  EXPECT_EQ(delete_trunk(sess, main), 1);
  EXPECT_FALSE(tables::trunks.has_row(main));
  EXPECT_FALSE(tables::dial_plan_entry.has_row(entries[0]));
  EXPECT_TRUE(tables::dial_plan_entry.has_row(entries[1]));
  EXPECT_TRUE(tables::dial_plan_entry.has_row(entries[2]));
  EXPECT_FALSE(tables::colines.has_row(line1));
  EXPECT_FALSE(tables::colines.has_row(line2));
  EXPECT_TRUE(tables::colines.has_row(kept));
  EXPECT_EQ(tables::users.size(), accounts - 2);
  EXPECT_EQ(tables::users.find2("type", "colines", "id", decimal(kept)) != 0, true);
  EXPECT_EQ(requests(), std::vector<std::string>{"DeleteTrunk"});
}

}  // namespace
}  // namespace vantrel
