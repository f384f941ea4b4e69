// Account types, extension settings, languages and the texts of From/To
// values, with the housekeeping helpers around an account's rows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "admin/directory/account_records.h"
#include "admin/directory/account_texts.h"
#include "admin/directory/account_types.h"
#include "admin/directory/temporary_files.h"
#include "admin/neighbours.h"
#include "apps/voicemail/messages.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "net/interfaces.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/service_ports.h"
#include "tests/config/config_test_util.h"
#include "tests/engine_control/soap_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/outbound_recorders.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/netns.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;

class account_texts : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    ex = make_domain("example.com");
    tables::domains.set(ex, "country_code", "1", true);
    other = make_domain("other.org");
    local = make_domain("localhost");
    ann = make_account(ex, "100");
    anna = make_account(local, "anna");
    testing_outbound_recorders::install_domain_web_language();
  }
  void TearDown() override {
    outbound_web_hook.reset();
    outbound_provisioning_hook.reset();
    admin_voicemail_hook.reset();
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int ex = 0, other = 0, local = 0, ann = 0, anna = 0;
};

TEST_F(account_texts, types_and_extension_settings) {
  struct row {
    char const* type;
    bool (*predicate)(int);
    bool expected;
  } const rows[] = {
      {"extensions", is_extension, true},     {"Extensions", is_extension, false},
      {"extension", is_extension, false},     {"attendants", is_attendant, true},
      {"acds", is_acd, true},                 {"hunts", is_hunt, true},
      {"hoots", is_hoot, true},               {"orbits", is_orbit, true},
      {"srvflags", is_srvflag, true},         {"ivrnodes", is_ivrnode, true},
      {"callingcards", is_callingcard, true}, {"conferences", is_hunt, false},
      {"hunts", is_extension, false},
  };
  for (auto const& r : rows) {
    int const account = make_account(ex, "x", "");
    tables::users.set(account, "type", r.type);
    EXPECT_EQ(r.predicate(account), r.expected) << r.type;
  }
  for (auto predicate : {is_extension, is_attendant, is_acd, is_hunt, is_hoot, is_orbit,
                         is_srvflag, is_ivrnode, is_callingcard}) {
    EXPECT_FALSE(predicate(0));
  }

  // A hunt group's `id` names a `hunts` row; the `extensions` row of the
  // same number belongs to someone else.
  int const hunt = make_account(ex, "500", "hunts");
  int const ann_row = tables::users.get(ann, "id").to_int();
  tables::users.set(hunt, "id", decimal(ann_row));
  tables::extensions.set(ann_row, "password", "secret");
  EXPECT_EQ(s(get_extension_value(ann, "password")), "secret");
  EXPECT_EQ(s(get_extension_value(hunt, "password")), "");
  EXPECT_EQ(s(get_extension_value(0, "password")), "");
  EXPECT_EQ(s(get_extension_value(ann, "no_such_column")), "");
  EXPECT_EQ(extension_row(ann), ann_row);
  EXPECT_EQ(extension_row(hunt), 0);
  EXPECT_EQ(extension_row(0), 0);

  EXPECT_EQ(s(account_sip_uri(ex, "100")), "<sip:100@example.com>");
}

TEST_F(account_texts, languages) {
  EXPECT_EQ(s(domain_audio_language(ex)), "en");
  EXPECT_EQ(s(domain_tones_language(ex)), "en");
  ctrl_write_setting(setting::language_audio, "fr");
  ctrl_write_setting(setting::language_tones, "uk");
  EXPECT_EQ(s(domain_audio_language(ex)), "fr");
  EXPECT_EQ(s(domain_tones_language(0)), "uk");
  tables::domains.set(ex, "lang_audio", "de");
  tables::domains.set(ex, "lang_tones", "at");
  EXPECT_EQ(s(domain_audio_language(ex)), "de");
  EXPECT_EQ(s(domain_tones_language(ex)), "at");
  EXPECT_EQ(s(account_audio_language(ann, ex)), "de");
  EXPECT_EQ(s(account_audio_language(ann, other)), "fr") << "the given domain, not the account's";
  EXPECT_EQ(s(account_domain_audio_language(ann)), "de");
  tables::extensions.set(tables::users.get(ann, "id").to_int(), "lang_audio", "es");
  EXPECT_EQ(s(account_audio_language(ann, other)), "es");
}

char const* dictionary_language = "";
str test_dictionary(str const& page, str const& item, str const& language) {
  dictionary_language = language == "de" ? "de" : "other";
  if (page.empty() && item == "anonymous" && language == "de") return str("Anonym");
  return str();
}
str display_with_prefix(int, str const& number) { return str("d:") + number; }

TEST_F(account_texts, caller_texts) {
  struct row {
    char const* value;
    int domain;
    char const* note;
    char const* expected;
  } const rows[] = {
      {"\"Anna\" <sip:100@example.com>", 1, "", "Anna (100)"},
      {"\"100\" <sip:100@example.com>", 1, "", "100"},
      {"\"Anna\" <sip:100@example.com>", 1, "Bob", "Anna (100)"},
      {"\"Anna\" <sip:100@other.org>", 1, "", "Anna (100@other.org)"},
      // No display name and no user: the dictionary's "anonymous".
      {"<sip:example.com>", 1, "", "Unknown"},
      {"\"\" <sip:example.com>", 1, "Bob", "Unknown"},
      // user=phone is local whatever the host, without a display name only.
      {"<sip:5550100@far.net;user=phone>", 1, "Bob", "5550100 (Bob)"},
      {"<sip:5550100@far.net;USER=Phone>", 1, "", "5550100"},
      {"\"Anna\" <sip:5550100@far.net;user=phone>", 1, "", "Anna (5550100@far.net)"},
      {"<sip:100@example.com>", 1, "Bob", "100 (Bob)"},
      {"<sip:200@other.org>", 1, "Bob", "200@other.org"},
      // An unknown host resolves to the default domain: local there.
      {"<sip:200@far.net>", 3, "", "200"},
      {"\"Eve\" <sip:200@far.net>", 3, "", "Eve (200)"},
      {"\"Eve\" <sip:200@Far.NET>", 1, "", "Eve (200@far.net)"},
      {"\"Eve\" <sip:200@far.net>", 0, "", "Eve (200@far.net)"},
  };
  int const domains[] = {0, ex, other, local};
  for (auto const& r : rows) {
    EXPECT_EQ(s(caller_display_text(r.value, domains[r.domain], r.note)), r.expected) << r.value;
  }

  // The dictionary text in the domain's web language.
  outbound_web_hook.install({.translate = test_dictionary});
  tables::domains.set(ex, "lang_web", "de");
  EXPECT_EQ(s(caller_display_text("<sip:example.com>", ex, "")), "Anonym");
  EXPECT_STREQ(dictionary_language, "de");
  EXPECT_EQ(s(caller_display_text("<sip:example.com>", other, "")), "Unknown");
  EXPECT_STREQ(dictionary_language, "other");

  // Numbers are shown in the domain's display form.
  provisioning_hooks numbers = provisioning_hook.installed();
  provisioning_hook.install({.format_number_for_display = display_with_prefix});
  EXPECT_EQ(s(caller_display_text("\"Anna\" <sip:+19785550100@example.com>", ex, "")),
            "Anna (d:+19785550100)");
  EXPECT_EQ(s(caller_display_text("<sip:+19785550100@other.org>", ex, "")),
            "d:+19785550100@other.org");
  provisioning_hook.install(numbers);
}

TEST_F(account_texts, addresses_in_a_domain) {
  struct row {
    char const* value;
    int domain;
    char const* user;
    char const* address;
  } const rows[] = {
      {"<sip:100@example.com>", 1, "100", "100"},
      {"\"Ann\" <sip:+19785550100@Example.com>;tag=1", 1, "+19785550100", "9785550100"},
      {"<sip:+4930123456@far.net;user=phone>", 1, "+4930123456", "0114930123456"},
      // Foreign: the user with the viewing domain's own name.
      {"<sip:200@other.org>", 1, "", "200@example.com"},
      {"<sip:200@far.net>", 2, "", "200@other.org"},
      {"<sip:200@far.net>", 3, "200", "200"},
  };
  int const domains[] = {0, ex, other, local};
  for (auto const& r : rows) {
    EXPECT_EQ(s(uri_user_in_domain(r.value, domains[r.domain])), r.user) << r.value;
    EXPECT_EQ(s(uri_address_in_domain(r.value, domains[r.domain])), r.address) << r.value;
  }
}

TEST_F(account_texts, numeric_callers) {
  int const off = make_account(ex, "zed");
  tables::users.set(off, "disabled", "true");
  struct row {
    char const* from;
    bool expected;
  } const rows[] = {
      {"<sip:+49@far.net>", false},    {"<sip:123@far.net>", false},
      {"<sip:12@far.net>", true},      {"<sip:+1@far.net>", true},
      {"<sip:anna@other.org>", true},  {"<sip:12a4@far.net>", true},
      {"<sip:1+2@far.net>", true},     {"<sip:far.net>", true},
      // An enabled account of the host's domain is no number, but no stranger.
      {"<sip:anna@localhost>", false}, {"<sip:anna@far.net>", false},
      {"<sip:zed@example.com>", true}, {"<sip:100@example.com>", false},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(is_non_numeric_caller(from_to_spec(str(r.from))), r.expected) << r.from;
  }
}

TEST_F(account_texts, picture_links_take_the_http_port) {
  // No web listener: the port is unknown and left out.
  EXPECT_EQ(s(expand_x_pre_tokens("{x-pre-http}/images/a.jpg")), "{x-pre-adr}/images/a.jpg");
  EXPECT_EQ(s(expand_x_pre_tokens("")), "");
  EXPECT_EQ(s(expand_x_pre_tokens("http://pbx/images/a.jpg")), "http://pbx/images/a.jpg");

  testing_support::private_netns ns;
  if (!ns.usable()) GTEST_SKIP() << "needs root and ip netns";
  ctrl_run_mutex.unlock("test", __LINE__);
  std::vector<std::string> seen;
  std::thread worker([&] {
    ASSERT_TRUE(ns.enter_this_thread());
    testing_config::ctrl_lock thread_lock;
    init_ip(str());
    ctrl_write_setting(setting::ip_https_port, "");
    ctrl_write_setting(setting::ip_ldap_port, "");
    for (char const* port : {"8080", "80"}) {
      ctrl_write_setting(setting::ip_http_port, port);
      http_set_port();
      seen.push_back(s(expand_x_pre_tokens("http://{x-pre-http}/images/{x-pre-http}")));
    }
    ctrl_write_setting(setting::ip_http_port, "");
    http_set_port();
  });
  worker.join();
  ctrl_run_mutex.lock("test", __LINE__);
  EXPECT_EQ(seen, (std::vector<std::string>{"http://{x-pre-adr}:8080/images/{x-pre-http}",
                                            "http://{x-pre-adr}/images/{x-pre-http}"}));
}

TEST_F(account_texts, durations_and_trunk_records) {
  struct row {
    char const* text;
    int64_t seconds;
  } const rows[] = {
      {"7d", 604800}, {"90", 90},     {"2w", 1209600}, {"", 0},      {" \t\r\n", 0},
      {"5D", 5},      {" 10 m ", 600}, {"45s", 45},    {"2h", 7200}, {"x", 0},
      {"99999w", 99999LL * 604800},
  };
  for (auto const& r : rows) EXPECT_EQ(parse_duration_seconds(r.text), r.seconds) << r.text;

  struct record {
    char const* s;
    char const* c;
    char const* e;
    char const* start;
    char const* duration;
  } const records[] = {
      {"100", "110", "170", "100", "60"},
      {"100", "110", "110", "100", "0"},
      {"", "110", "170", "", "kept"},
      {"100", "", "170", "100", "kept"},
      // No end, or an end before the connect, has no length.
      {"100", "110", "", "100", "kept"},
      {"100", "110", "105", "100", "kept"},
  };
  declare_cdr_tables();
  for (auto const& r : records) {
    int const row = tables::cdrt.create_row(false);
    tables::cdrt.set(row, "s", r.s);
    tables::cdrt.set(row, "c", r.c);
    tables::cdrt.set(row, "e", r.e);
    str start("old");
    str duration("kept");
    trunk_record_start_and_duration(row, start, duration);
    EXPECT_EQ(s(start), r.start) << r.s << " " << r.c << " " << r.e;
    EXPECT_EQ(s(duration), r.duration) << r.s << " " << r.c << " " << r.e;
  }
}

TEST_F(account_texts, legs_of_an_account) {
  auto leg = [](int account, char const* connect, char const* trunk) {
    int const row = tables::legs.create_row(false);
    tables::legs.set(row, "ext", account ? decimal(account) : str());
    tables::legs.set(row, "connect", connect);
    tables::legs.set(row, "trunk", trunk);
    return row;
  };
  int const a = leg(ann, "1700000000", "3");
  leg(ann, "", "");
  leg(ann, "1700000001", "");
  int const b = leg(anna, "1700000002", "");
  int const c = leg(0, "", "3");
  EXPECT_EQ(count_connected_extension_legs(ann), 2);
  EXPECT_EQ(count_connected_extension_legs(anna), 1);
  EXPECT_EQ(count_connected_extension_legs(make_account(ex, "300")), 0);
  EXPECT_TRUE(leg_has_extension_and_trunk(a));
  EXPECT_FALSE(leg_has_extension_and_trunk(b));
  EXPECT_FALSE(leg_has_extension_and_trunk(c));
  EXPECT_FALSE(leg_has_extension_and_trunk(999));
}

std::vector<int> mwi_updates;
void record_mwi(int account) { mwi_updates.push_back(account); }

TEST_F(account_texts, messages_of_an_account_go_with_files_no_other_row_names) {
  auto message = [](int account, char const* file, char const* state) {
    int const row = tables::messages.create_row(false);
    tables::messages.set(row, "user", decimal(account));
    tables::messages.set(row, "filename", file);
    tables::messages.set(row, "new", state, true);
    return row;
  };
  message(ann, "shared.wav", "true");
  message(ann, "shared.wav", "false");
  message(ann, "kept.wav", "true");
  message(ann, "paging.wav", "permanent");
  int const others = message(anna, "own.wav", "true");
  int const naming = message(anna, "kept.wav", "true");
  mwi_updates.clear();
  clear_soap_queues();
  admin_voicemail_hook.install({.remove_message = remove_message, .update_mwi_state = record_mwi});
  delete_account_messages(ann);
  EXPECT_EQ(tables::messages.size(), 2);
  EXPECT_TRUE(tables::messages.has_row(others));
  EXPECT_TRUE(tables::messages.has_row(naming));
  // Once, when the last row naming it goes; kept.wav is another account's
  // message too; a permanent paging recording keeps its file.
  EXPECT_EQ(testing_soap::take_deleted_files(), (std::vector<std::string>{"shared.wav"}));
  EXPECT_EQ(mwi_updates, (std::vector<int>{ann}));
}

TEST_F(account_texts, temporary_files) {
  testing_config::start_log_capture();
  auto file = [](char const* name) { std::ofstream(name) << "x"; };
  file("conf.wav");
  file("recorded.wav");
  file("stale.wav");
  register_temporary_file(ex, "c:7", "conf.wav");
  register_temporary_file(ex, "record", "recorded.wav");
  register_temporary_file(other, "x", "stale.wav");
  register_temporary_file(other, "c:7", "stale.wav");
  register_temporary_file(ex, "c:7", "missing.wav");
  EXPECT_EQ(tables::wipers.size(), 4) << "one row per path";
  int const stale = tables::wipers.find("name", "stale.wav");
  EXPECT_EQ(s(tables::wipers.get(stale, "context")), "c:7");
  EXPECT_EQ(s(tables::wipers.get(stale, "domain")), s(decimal(other)));
  EXPECT_TRUE(file_exists(str("wipers/") + decimal(stale) + ".xml")) << "written at once";

  wipe_temporary_files("c:7");
  EXPECT_FALSE(file_exists("conf.wav"));
  EXPECT_FALSE(file_exists("stale.wav"));
  EXPECT_TRUE(testing_config::logged("Cannot remove file missing.wav"));
  EXPECT_EQ(tables::wipers.size(), 1) << "a row goes even when its file was missing";

  file("later.wav");
  register_temporary_file(ex, "c:8", "later.wav");
  wipe_all_temporary_files();
  EXPECT_EQ(tables::wipers.size(), 0);
  EXPECT_TRUE(file_exists("recorded.wav")) << "recordings outlive a restart";
  EXPECT_FALSE(file_exists("later.wav"));
}

}  // namespace
}  // namespace vantrel
