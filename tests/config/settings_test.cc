// The settings registry: names and defaults, reads and writes with their side
// effects, the codec preference list and the settings file.

#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/branding.h"
#include "config/hooks.h"
#include "config/schema.h"
#include "config_test_util.h"
#include "foundation/file.h"
#include "foundation/log.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::s;
using testing_config::temp_workdir;

class settings_registry : public ::testing::Test {
 protected:
  settings_registry() {
    set_setting_defaults();
    take_settings_file_notices();  // an earlier test's, in the same process
  }
  temp_workdir dir;
  ctrl_lock lock;
};

TEST_F(settings_registry, names_and_indexes) {
  struct name_case {
    char const* name;
    int index;
  };
  name_case const cases[] = {{"log_filename", 0},    {"LOG_FILENAME", 0}, {"Sms_Admin", 247},
                             {"", 250},              {"record_start", 250}, {"codec_preference", 137},
                             {"cdr_field_seperator", 171}, {"nonsense", 250},
                             {"email_keep", 248}, {"CDR_QUEUE_SIZE", 249}};
  for (auto const& c : cases) EXPECT_EQ(setting_index(c.name), c.index) << c.name;
  int named = 0;
  for (int i = 0; i < setting_count; i++) named += !setting_name(i).empty();
  EXPECT_EQ(named, 250);
  for (int i : {-1, 250}) EXPECT_EQ(s(setting_name(i)), "") << i;
  EXPECT_EQ(setting::sms_admin, 247);
  EXPECT_EQ(setting::write_legs_to_fs, 239);
}

TEST_F(settings_registry, fresh_defaults) {
  struct default_case {
    int index;
    char const* value;
  };
  default_case const cases[] = {
      {0, "log-$.txt"}, {1, "100"}, {62, "80"},  {64, "5060"}, {65, "5060"}, {66, "5061"},
      {81, ""},         {82, ""},   {91, ""},    {137, "0 8 9 18 2 3"},      {189, "GMT"},
      {57, "*#5120953#"}, {90, "127.0.0.1 [::1]"}, {175, "$r/$o/$a/$d-$t-$i-$n.wav"},
      {181, "pelkora"}, {185, "Pelkora"}, {187, ""}, {-1, ""}, {250, ""},
      {35, "1.0"},      {146, "1.2"},        {248, "2d"},         {249, "10000"}};
  for (auto const& c : cases) EXPECT_EQ(s(ctrl_read_registry(c.index)), c.value) << c.index;
}

TEST_F(settings_registry, saved_file_has_every_named_setting_and_reads_back) {
  ASSERT_EQ(save_config(), 1);
  str file = load_file("pbx.xml");
  std::string text = s(file);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config><log_filename>", 0),
            0u);
  EXPECT_TRUE(text.ends_with("<sms_adr/><sms_admin/><email_keep>2d</email_keep>"
                            "<cdr_queue_size>10000</cdr_queue_size></pbx-config>"));
  // One element per named slot, in index order.
  size_t pos = 0;
  int found = 0;
  for (int i = 0; i < setting_count; i++) {
    if (setting_name(i).empty()) continue;
    size_t at = text.find("<" + s(setting_name(i)) + (ctrl_read_registry(i).empty() ? "/>" : ">"), pos);
    ASSERT_NE(at, std::string::npos) << i;
    pos = at;
    found++;
  }
  EXPECT_EQ(found, 250);
  struct stat st;
  ASSERT_EQ(::stat("pbx.xml", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ctrl_write_setting(setting::sys_name, "a&b<c>\"d'");
  ctrl_write_setting(setting::timezone, "");
  ASSERT_EQ(save_config(), 1);
  str before = load_file("pbx.xml");
  set_setting_defaults();
  EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "a&b<c>\"d'");
  EXPECT_EQ(s(ctrl_read_registry(setting::timezone)), "");
  ASSERT_EQ(save_config(), 1);
  EXPECT_EQ(s(load_file("pbx.xml")), s(before));
}

TEST_F(settings_registry, loading_rules) {
  struct load_case {
    char const* file;
    int index;
    char const* value;
  };
  load_case const cases[] = {
      {"<pbx-config><log_length>7</log_length></pbx-config>", 1, "7"},
      {"<pbx-config><LOG_LENGTH>8</LOG_LENGTH></pbx-config>", 1, "8"},
      {"<PBX-CONFIG><log_length>9</log_length></PBX-CONFIG>", 1, "100"},
      {"<?xml version=\"1.0\"?>\r\n<!-- c --><pbx-config><sys_name>x&amp;y</sys_name>"
       "<sys_name>z</sys_name></pbx-config>", 58, "z"},
      {"not xml at all", 1, "100"},
      {"<pbx-config><log_length>7</log_length></pbx-config>", 62, "80"},
  };
  for (auto const& c : cases) {
    // Without a good copy: a damaged file leaves the defaults.
    remove_file(settings_good_copy_name(), 1);
    ASSERT_EQ(save_file(c.file, "pbx.xml"), 1);
    set_setting_defaults();
    EXPECT_EQ(s(ctrl_read_registry(c.index)), c.value) << c.file;
  }
  ASSERT_EQ(save_file("<pbx-config><record_start>*1</record_start><record_end>*2</record_end>"
                      "<mailbox_call>*3</mailbox_call></pbx-config>",
                      "pbx.xml"),
            1);
  legacy_record_codes_read = 0;
  set_setting_defaults();
  EXPECT_EQ(legacy_record_codes_read, 1);
  EXPECT_EQ(s(legacy_record_start), "*1");
  EXPECT_EQ(s(legacy_record_end), "*2");
  EXPECT_EQ(s(legacy_mailbox_call), "*3");
  ASSERT_EQ(save_config(), 1);
  EXPECT_EQ(s(load_file("pbx.xml")).find("record_start"), std::string::npos);
}

// Every save leaves a good copy beside the file; a damaged file (cut
// short, empty, not XML, another root) is set aside and the settings come
// from the copy; with no good copy the start-up is told to refuse.
TEST_F(settings_registry, damaged_file_comes_back_from_its_good_copy) {
  ctrl_write_registry(setting::sys_name, "pbx1", true);
  str const saved = load_file("pbx.xml");
  EXPECT_EQ(s(load_file(settings_good_copy_name())), s(saved));
  EXPECT_TRUE(settings_text_whole(saved));
  EXPECT_TRUE(settings_text_whole(str("<pbx-config/>\r\n")));
  std::string const damages[] = {s(saved.leftstr(saved.length() / 2)), "", "\x01\xfe garbage",
                                 "<other><sys_name>x</sys_name></other>"};
  for (std::string const& damaged : damages) {
    ASSERT_EQ(save_file(str(damaged), "pbx.xml"), 1);
    EXPECT_FALSE(settings_text_whole(str(damaged))) << damaged;
    EXPECT_EQ(s(settings_file_refusal()), "") << damaged;
    ctrl_write_setting(setting::sys_name, "other");
    set_setting_defaults();
    EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "pbx1") << damaged;
    EXPECT_EQ(s(load_file(settings_damaged_name())), damaged);
    EXPECT_EQ(s(load_file("pbx.xml")), s(saved));
    std::vector<str> const notices = take_settings_file_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(s(notices[0]),
              "Settings file pbx.xml is damaged; it is kept as pbx.xml.damaged and the settings "
              "come from its last good copy pbx.xml.good");
  }
  remove_file(settings_good_copy_name());
  ASSERT_EQ(save_file("<pbx-config><sys_name>", "pbx.xml"), 1);
  EXPECT_EQ(s(settings_file_refusal()),
            "Settings file pbx.xml is damaged and there is no good copy pbx.xml.good: not starting");
  set_setting_defaults();
  EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "");
  EXPECT_EQ(take_settings_file_notices().size(), 1u);
  // A missing file is a first start.
  remove_file("pbx.xml");
  EXPECT_EQ(s(settings_file_refusal()), "");
}

TEST_F(settings_registry, command_line_values_last_until_the_next_start) {
  ASSERT_EQ(save_file("<pbx-config><ip_http_port>8000</ip_http_port></pbx-config>", "pbx.xml"), 1);
  set_setting_defaults();
  ctrl_override_setting(setting::ip_http_port, "8080");
  EXPECT_EQ(s(ctrl_read_registry(setting::ip_http_port)), "8080");
  // Any later save writes the stored value, not the override.
  ctrl_write_registry(setting::sys_name, "pbx1", true);
  std::string saved = s(load_file("pbx.xml"));
  EXPECT_NE(saved.find("<ip_http_port>8000</ip_http_port>"), std::string::npos) << saved;
  EXPECT_EQ(s(setting_stored_value(setting::ip_http_port)), "8000");
  // A reload of the file keeps the command-line value for reading.
  set_setting_defaults();
  EXPECT_EQ(s(ctrl_read_registry(setting::ip_http_port)), "8080");
  // An explicit write ends the override and is saved.
  ctrl_write_registry(setting::ip_http_port, "8081", true);
  saved = s(load_file("pbx.xml"));
  EXPECT_NE(saved.find("<ip_http_port>8081</ip_http_port>"), std::string::npos) << saved;
  set_setting_defaults();
  EXPECT_EQ(s(ctrl_read_registry(setting::ip_http_port)), "8081");
}

TEST_F(settings_registry, branding_slots) {
  ctrl_write_registry(182, "my footer", false);
  EXPECT_EQ(s(ctrl_read_registry(182)), s(get_brand_text(182)));
  ctrl_write_registry(184, "https://help.example/", false);
  EXPECT_EQ(s(ctrl_read_registry(184)), "https://help.example/");
}

TEST_F(settings_registry, codec_lists) {
  struct codec_case {
    char const* preferred;
    char const* list;
    char const* stored;
    char const* result;
  };
  codec_case const cases[] = {
      {"", "", "alaw ulaw", "8 0"},
      {"", "", "0 8 9 18 2 3", "0 8 9 18 2 3"},
      {"", "g729 ulaw 99 foo 8", "", "18 0 8"},
      {"8", "0 8", "", "8 0"},
      {"", "", "GSM L16 g722 g726", "3 10 9 2"},
      {"", "", "nothing here", ""},
      {"9", "", "0 9 9", "9 9 0"},
  };
  for (auto const& c : cases) {
    ctrl_write_setting(setting::codec_preference, c.stored);
    EXPECT_EQ(s(get_codec_list(c.preferred, c.list)), c.result) << c.list << "|" << c.stored;
  }
  ctrl_write_setting(setting::codec_preference, "alaw ulaw");
  EXPECT_EQ(s(ctrl_read_registry(setting::codec_preference)), "8 0");
}

int codec_rebuilds = 0;
bool rebuilt_under_engine_lock = false;

TEST_F(settings_registry, side_effects) {
  codec_list_hook.install({.build_default_codec_list = [] {
    codec_rebuilds++;
    rebuilt_under_engine_lock = srv_run_mutex.owned_by_caller();
  }});
  ctrl_write_registry(setting::log_event_general, "true", false);
  EXPECT_EQ(get_log_level(0), 5);
  ctrl_write_registry(setting::log_event_ldap, "3", false);
  EXPECT_EQ(get_log_level(14), 3);
  ctrl_write_registry(setting::log_keep, "9", false);
  EXPECT_EQ(get_log_keep(), 9);

  ctrl_write_registry(setting::write_cobjs_to_fs, "true", false);
  EXPECT_TRUE(tables::cobjs.is_persistent());
  ctrl_write_registry(setting::write_cobjs_to_fs, "True", false);
  EXPECT_FALSE(tables::cobjs.is_persistent());

  codec_rebuilds = 0;
  ctrl_write_registry(setting::codec_preference, "8 0", false);
  EXPECT_EQ(codec_rebuilds, 1);
  EXPECT_TRUE(rebuilt_under_engine_lock);
  // An equal value runs no side effect, but saving still rewrites the file.
  ::unlink("pbx.xml");
  ctrl_write_registry(setting::codec_preference, "8 0", true);
  EXPECT_EQ(codec_rebuilds, 1);
  EXPECT_FALSE(load_file("pbx.xml").empty());
  // Out of range: nothing stored, nothing saved.
  ::unlink("pbx.xml");
  ctrl_write_registry(250, "x", true);
  ctrl_write_registry(-1, "x", true);
  EXPECT_TRUE(load_file("pbx.xml").empty());
  codec_list_hook.reset();
}

TEST_F(settings_registry, page_variables) {
  std::map<str, str> vars{{"sys_name", "old"}, {"other", "kept"}};
  ctrl_write_setting(setting::sys_name, "pbx1");
  settings_to_page_variables(vars);
  // Every named setting but the six secrets, plus the variable kept.
  EXPECT_EQ(vars.size(), 245u);
  EXPECT_EQ(s(vars["sys_name"]), "pbx1");
  EXPECT_EQ(s(vars["other"]), "kept");
  for (char const* secret :
       {"pw_pass", "random", "email_pass", "provpass", "presence_auth_token", "ip_snmp_community"}) {
    EXPECT_EQ(vars.count(str(secret)), 0u) << secret;
    EXPECT_TRUE(is_secret_setting(str(secret))) << secret;
  }
  EXPECT_TRUE(is_secret_setting(str("PW_PASS")));
  EXPECT_FALSE(is_secret_setting(str("sys_name")));
}

// Engine threads read settings while the control half reloads and writes
// them; every read must see a whole value (run under the thread sanitizer).
TEST_F(settings_registry, reads_during_reload_see_whole_values) {
  ASSERT_EQ(save_file("<pbx-config><sys_name>from-file</sys_name></pbx-config>", "pbx.xml"), 1);
  set_setting_defaults();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; r++) {
    readers.emplace_back([&] {
      for (int i = 0; i < 200000 && !stop; i++) {
        std::string v = s(ctrl_read_registry(setting::sys_name));
        if (v != "from-file" && v != "written") bad++;
        if (s(ctrl_read_registry(setting::ip_http_port)) != "80") bad++;
        (void)ctrl_read_registry(setting::codec_preference);
      }
    });
  }
  for (int round = 0; round < 50; round++) {
    set_setting_defaults();
    ctrl_write_registry(setting::sys_name, "written", false);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vantrel
