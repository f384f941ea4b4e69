// The settings writer: what each setting stores, which rows it keeps in
// step (macs, cells, the wake-up call) and which notices it sends; a MAC
// address of another domain refusing the whole change; the credential
// check; and the emptying of an extension with and without keeping its
// credentials, sparing a message file that another row still names.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "admin/accounts/account_settings.h"
#include "admin/install.h"
#include "apps/voicemail/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/admin_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::take_calls;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using strings = std::vector<std::string>;

std::string ext(int account, char const* column) {
  return s(tables::extensions.get(tables::users.get(account, "id").to_int(), column));
}

// adr -> pass of the account's `macs` rows.
std::map<std::string, std::string> macs_of(int account) {
  std::map<std::string, std::string> out;
  for (int row : tables::macs.search("user", decimal(account), table_max_row_id, 0, false)) {
    out[s(tables::macs.get(row, "adr"))] = s(tables::macs.get(row, "pass"));
  }
  return out;
}

std::multiset<std::string> cells_of(int account) {
  std::multiset<std::string> out;
  for (int row : tables::cells.search("user", decimal(account), table_max_row_id, 0, false)) {
    out.insert(s(tables::cells.get(row, "number")));
  }
  return out;
}

// A plain registration of the account; its row id.
int add_registration(int account) {
  int const row = tables::registrations.create_row(false);
  tables::registrations.set(row, "tuser", decimal(account));
  tables::registrations.set(row, "callid", str_format("call-%d", str::arg_int(row)), true);
  return row;
}

bool random_text(std::string const& text, size_t length, char const* alphabet) {
  return text.size() == length && text.find_first_not_of(alphabet) == std::string::npos;
}

class account_settings : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    install_admin_hooks();
    install_apps_voicemail_hooks();
    testing_admin::install_admin_recorders();
    ex = make_domain("example.com");
    tables::domains.set(ex, "country_code", "1");
    tables::domains.set(ex, "area_code", "978", true);
    other = make_domain("other.org");
  }
  void TearDown() override { testing_admin::reset_admin_recorders(); }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int ex = 0, other = 0;
};

TEST_F(account_settings, stored_values_rows_and_notices) {
  struct row {
    char const* setting;
    char const* before;  // stored first, without notices
    char const* value;
    char const* stored;
    strings calls;  // "$" stands for the account, "#" for its registration
  } const rows[] = {
      {"mac", "", "00:1a:2b:aa:bb:cc", "001A2BAABBCC", {}},
      {"mac", "", "001a2baabbcc 00-1A-2B-11-22-33", "001A2BAABBCC 001A2B112233", {}},
      {"mac", "001A2BAABBCC", "zz-yy 0011aabbccdd", "0011AABBCCDD", {}},
      {"mac", "001A2BAABBCC", "*", "*", {}},
      {"mac", "001A2BAABBCC", "", "", {}},
      {"wakeup",
       "",
       "7:5",
       "7:05",
       {"next_time_of_day(7:05,GMT)", "add_wakeup_element($,wakeup,1700000000,,)"}},
      {"wakeup",
       "6:00",
       "730",
       "7:30",
       {"remove_wakeup_elements($,wakeup)", "next_time_of_day(7:30,GMT)",
        "add_wakeup_element($,wakeup,1700000000,,)"}},
      {"wakeup",
       "",
       "0645",
       "6:45",
       {"next_time_of_day(6:45,GMT)", "add_wakeup_element($,wakeup,1700000000,,)"}},
      {"wakeup", "7:00", "", "", {"remove_wakeup_elements($,wakeup)"}},
      // Unchanged: nothing stored, but the pending call is made again.
      {"wakeup",
       "7:30",
       "7:30",
       "7:30",
       {"remove_wakeup_elements($,wakeup)", "next_time_of_day(7:30,GMT)",
        "add_wakeup_element($,wakeup,1700000000,,)"}},
      {"agent_login", "", "TRUE", "", {"acd_login_agent_everywhere($)"}},
      {"agent_login", "", "yes", "", {"acd_logout_agent_everywhere($)"}},
      {"dnd",
       "",
       "false",
       "false",
       {"notify_account_state($)", "notify_feature_event($,1,0,0,0,0)",
        "track_availability_all($,dnd,login)", "csta_notify_settings($,dnd,false)"}},
      {"dnd",
       "",
       "on",
       "on",
       {"notify_account_state($)", "notify_feature_event($,1,0,0,0,0)",
        "track_availability_all($,dnd,logout)", "csta_notify_settings($,dnd,on)"}},
      {"cfa",
       "",
       "300",
       "300",
       {"notify_account_state($)", "notify_feature_event($,0,1,0,0,0)",
        "csta_notify_settings($,cfa,300)"}},
      {"cfb",
       "",
       "301",
       "301",
       {"notify_account_state($)", "notify_feature_event($,0,0,1,0,0)",
        "csta_notify_settings($,cfb,301)"}},
      {"cfn",
       "",
       "302",
       "302",
       {"notify_account_state($)", "notify_feature_event($,0,0,0,1,0)",
        "csta_notify_settings($,cfn,302)"}},
      {"cfn_timeout",
       "",
       "20",
       "20",
       {"notify_account_state($)", "notify_feature_event($,0,0,0,1,0)",
        "csta_notify_settings($,cfn_timeout,20)"}},
      {"cfa", "300", "300", "300", {}},
      {"cfr", "", "100", "100", {"send_extension_status($,1)"}},
      {"vm_indicator",
       "",
       "true",
       "true",
       {"notify_message_summary($,0)", "notify_xml_message_summary($,0)"}},
      {"password", "old", "new", "new", {"engine:SetPassword"}},
      {"web_pass", "", "x", "x", {"send_account_notify($,#,check-sync;reboot=false,,)"}},
      {"first_name", "", "Ann", "Ann", {"send_account_notify($,#,check-sync;reboot=false,,)"}},
      {"display_name", "", "Lee", "Lee", {"send_account_notify($,#,check-sync;reboot=false,,)"}},
      {"tagline", "", "hello", "hello", {}},
  };
  int n = 0;
  for (row const& r : rows) {
    std::string const label = std::string(r.setting) + "=" + r.value;
    int const account = make_account(ex, s(decimal(100 + n++)).c_str());
    int const registration = add_registration(account);
    testing_rows::set_ext(account, r.setting, r.before);
    if (std::string(r.setting) == "mac" && *r.before) set_account_setting(account, "mac", r.before);
    take_calls();

    set_account_setting(account, r.setting, r.value);

    EXPECT_EQ(ext(account, r.setting), r.stored) << label;
    strings expected;
    for (std::string c : r.calls) {
      for (size_t at; (at = c.find('$')) != std::string::npos;) c.replace(at, 1, std::to_string(account));
      for (size_t at; (at = c.find('#')) != std::string::npos;)
        c.replace(at, 1, std::to_string(registration));
      expected.push_back(c);
    }
    EXPECT_EQ(take_calls(), expected) << label;
    if (std::string(r.setting) == "mac") {
      std::set<std::string> bound;
      for (auto const& [adr, pass] : macs_of(account)) {
        bound.insert(adr);
        EXPECT_TRUE(random_text(pass, 16, "0123456789abcdefghijklmnopqrstuvwxyz")) << pass;
      }
      std::set<std::string> wanted;
      std::string const stored = r.stored;
      if (stored != "*") {
        for (size_t from = 0; from < stored.size();) {
          size_t const blank = std::min(stored.find(' ', from), stored.size());
          wanted.insert(stored.substr(from, blank - from));
          from = blank + 1;
        }
      }
      EXPECT_EQ(bound, wanted) << label;
    }
  }
}

TEST_F(account_settings, mac_addresses_keep_passwords_and_stay_in_their_domain) {
  int const ann = make_account(ex, "100");
  int const bob = make_account(ex, "101");
  int const eve = make_account(other, "200");
  set_account_setting(ann, "mac", "0004f2000001 0004f2000002");
  auto const first = macs_of(ann);
  ASSERT_EQ(first.size(), 2u);

  // A surviving address keeps its password, a new one gets its own; the
  // same value again rebuilds the rows and still keeps them.
  set_account_setting(ann, "mac", "0004F2000002 0004f2000003");
  auto const second = macs_of(ann);
  EXPECT_EQ(second.at("0004F2000002"), first.at("0004F2000002"));
  EXPECT_NE(second.at("0004F2000003"), first.at("0004F2000001"));
  EXPECT_EQ(second.count("0004F2000001"), 0u);
  int const before = tables::macs.get_index();
  set_account_setting(ann, "mac", "0004F2000002 0004F2000003");
  EXPECT_EQ(tables::macs.get_index(), before + 2) << "rows made again";
  EXPECT_EQ(macs_of(ann), second);

  // Another account of the same domain may bind the address too.
  set_account_setting(bob, "mac", "0004f2000002");
  EXPECT_EQ(ext(bob, "mac"), "0004F2000002");
  EXPECT_EQ(macs_of(bob).size(), 1u);
  EXPECT_EQ(macs_of(ann).size(), 2u);

  // An account of another domain may not: nothing changes, two log lines.
  set_domain_log_level(other, log_general, str("9"));
  set_domain_log_length(other, 100);
  testing_config::start_log_capture();
  auto const eve_before = macs_of(eve);
  set_account_setting(eve, "mac", "00-04-f2-00-00-09 0004f2000003");
  EXPECT_EQ(ext(eve, "mac"), "");
  EXPECT_EQ(macs_of(eve), eve_before);
  EXPECT_EQ(macs_of(ann), second);
  EXPECT_TRUE(testing_config::logged("MAC 0004F2000003 already used in domain example.com"));
  bool domain_line = false;
  for (auto const& e : get_domain_log(other).entries) {
    domain_line = domain_line || e.message == "MAC 0004F2000003 already used in different domain";
  }
  EXPECT_TRUE(domain_line);
  EXPECT_EQ(take_calls(), strings{});
}

TEST_F(account_settings, cell_numbers_in_global_form_rebuilt_every_time) {
  int const ann = make_account(ex, "100");
  set_account_setting(ann, "cell_dis", "978-555-0101  (978)555.0102");
  EXPECT_EQ(ext(ann, "cell_dis"), "978-555-0101  (978)555.0102");
  EXPECT_EQ(cells_of(ann), (std::multiset<std::string>{"+19785550101", "+19785550102"}));
  int const before = tables::cells.get_index();
  set_account_setting(ann, "cell_dis", "978-555-0101  (978)555.0102");
  EXPECT_EQ(tables::cells.get_index(), before + 2);
  EXPECT_EQ(cells_of(ann).size(), 2u);
  set_account_setting(ann, "cell_dis", "");
  EXPECT_TRUE(cells_of(ann).empty());
}

TEST_F(account_settings, weak_credentials_replaced_one_by_one) {
  char const* const strong = "Xq7#Lm2$Vb9!Tz4&";
  int const ann = make_account(ex, "100");
  testing_rows::set_ext(ann, "password", strong);
  testing_rows::set_ext(ann, "web_pass", strong);
  testing_rows::set_ext(ann, "mb_pin", "7392");
  testing_config::start_log_capture();
  secure_account_credentials(ann);
  EXPECT_TRUE(testing_config::logged("User 100@example.com already has secure password and PIN"));
  EXPECT_EQ(ext(ann, "mb_pin"), "7392");

  testing_rows::set_ext(ann, "mb_pin", "1234");
  take_calls();
  secure_account_credentials(ann);
  EXPECT_EQ(ext(ann, "password"), strong);
  EXPECT_EQ(ext(ann, "web_pass"), strong);
  EXPECT_TRUE(random_text(ext(ann, "mb_pin"), 10, "0123456789")) << ext(ann, "mb_pin");
  EXPECT_EQ(take_calls(), strings{});

  testing_rows::set_ext(ann, "password", "aaaa");
  add_registration(ann);
  secure_account_credentials(ann);
  EXPECT_EQ(ext(ann, "password").size(), 16u);
  EXPECT_EQ(take_calls(), strings{"engine:SetPassword"});
}

TEST_F(account_settings, emptying_an_extension) {
  struct row {
    bool reset;
    bool keep;
  } const rows[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  for (row const& r : rows) {
    std::string const label = std::string(r.reset ? "reset" : "clear") + (r.keep ? " keep" : "");
    int const ann = make_account(ex, "100");
    int const neighbour = make_account(ex, "101");
    str const user = decimal(ann);
    for (auto const& [column, value] :
         std::initializer_list<std::pair<char const*, char const*>>{
             {"password", "pw"}, {"web_pass", "wp"}, {"mb_pin", "4711"}, {"profile", "7"},
             {"first_name", "Ann"}, {"personal_greetings", "1 2"}}) {
      testing_rows::set_ext(ann, column, value);
    }
    set_account_setting(ann, "mac", "0004F2000001");
    set_account_setting(ann, "cell_dis", "9785550101");
    set_account_setting(ann, "wakeup", "7:00");
    auto const macs = macs_of(ann);
    // Files: the recorded name, two greetings, a message file of its own
    // and one that a message of the neighbour names too.
    std::string const name_file = "recordings/name" + std::to_string(ann) + ".wav";
    std::string const greeting = "recordings/personal" + std::to_string(ann) + "-2.wav";
    for (std::string const& f : {name_file, greeting, std::string("recordings/own.wav"),
                                 std::string("recordings/shared.wav")}) {
      ASSERT_TRUE(save_file("RIFF", str(f.c_str())));
    }
    for (auto const& [owner, file] : std::initializer_list<std::pair<int, char const*>>{
             {ann, "recordings/own.wav"}, {ann, "recordings/shared.wav"},
             {neighbour, "recordings/shared.wav"}}) {
      int const m = tables::messages.create_row(false);
      tables::messages.set(m, "user", decimal(owner));
      tables::messages.set(m, "filename", file, true);
    }
    int const record = tables::cdre.create_row(false);
    tables::cdre.set(record, "u", user, true);
    int const entry = tables::adrbook.create_row(false);
    tables::adrbook.set(entry, "user", user, true);
    int const profile = tables::button_lists.create_row(false);
    tables::button_lists.set(profile, "user", user, true);
    int const button = tables::buttons.create_row(false);
    tables::buttons.set(button, "profile", decimal(profile), true);
    take_calls();

    if (r.reset) {
      reset_extension(ann, r.keep);
    } else {
      clear_extension_data(ann, r.keep);
    }

    EXPECT_EQ(ext(ann, "password"), r.keep ? "pw" : "") << label;
    EXPECT_EQ(ext(ann, "web_pass"), r.keep ? "wp" : "") << label;
    EXPECT_EQ(ext(ann, "mb_pin"), r.keep ? "4711" : "") << label;
    EXPECT_EQ(ext(ann, "mac"), r.keep ? "0004F2000001" : "") << label;
    EXPECT_EQ(macs_of(ann), r.keep ? macs : decltype(macs){}) << label;
    EXPECT_EQ(ext(ann, "profile"), r.keep && r.reset ? "7" : "") << label;
    EXPECT_EQ(ext(ann, "name_use"), r.keep ? "false" : "") << label;
    for (char const* column : {"first_name", "cell_dis", "wakeup", "personal_greetings"}) {
      EXPECT_EQ(ext(ann, column), "") << label << " " << column;
    }
    EXPECT_TRUE(cells_of(ann).empty()) << label;
    EXPECT_EQ(tables::messages.count("user", user), 0) << label;
    EXPECT_EQ(tables::messages.count("user", decimal(neighbour)), 1) << label;
    EXPECT_EQ(tables::adrbook.has_row(entry), false) << label;
    EXPECT_EQ(tables::cdre.has_row(record), !r.reset) << label;
    EXPECT_EQ(tables::button_lists.has_row(profile), r.reset) << label;
    EXPECT_EQ(tables::buttons.has_row(button), r.reset) << label;
    EXPECT_FALSE(file_exists(name_file.c_str())) << label;
    EXPECT_FALSE(file_exists(greeting.c_str())) << label;
    EXPECT_TRUE(file_exists("recordings/shared.wav")) << label << ": another message names it";
    strings const calls = take_calls();
    // The messages' lamp goes off (both summary forms), then the wake-up
    // call goes.
    EXPECT_EQ(strings(calls.begin(), calls.begin() + std::min<size_t>(calls.size(), 3)),
              (strings{"notify_message_summary(" + std::to_string(ann) + ",0)",
                       "notify_xml_message_summary(" + std::to_string(ann) + ",0)",
                       "remove_wakeup_elements(" + std::to_string(ann) + ",wakeup)"}))
        << label;
    // The engine deletes the messages' audio: one request, for own.wav.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "engine:DeleteFile"), 1) << label;

    for (int m : tables::messages.search("user", decimal(neighbour), table_max_row_id, 0, false)) {
      tables::messages.delete_row(m);
    }
    tables::user_alias.delete_rows("user", user);
    tables::user_alias.delete_rows("user", decimal(neighbour));
    remove_file("recordings/shared.wav", 1);
  }
}

TEST(account_settings_texts, wakeup_times_and_mac_items) {
  struct row {
    char const* in;
    char const* out;
  } const times[] = {{"7:5", "7:05"}, {"730", "7:30"}, {"0645", "6:45"}, {"07:30", "7:30"},
                     {"1200", "12:00"}, {"", ""}};
  for (row const& r : times) EXPECT_EQ(s(normalise_wakeup_time(r.in)), r.out) << r.in;
  row const macs[] = {{"00:1a:2b:aa:bb:cc", "001A2BAABBCC"}, {"zz-yy", ""}, {"0g1h", "01"}};
  for (row const& r : macs) EXPECT_EQ(s(clean_mac_address(r.in)), r.out) << r.in;
}

}  // namespace
}  // namespace vantrel
