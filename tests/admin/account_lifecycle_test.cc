// Accounts made from lists of names and by the wizard, and accounts and
// names removed with what hangs on them: the refusals that leave every
// table as it was, the names stored in global form, a wizard run from a
// session that holds an account of its own, the rows and files an account
// takes with it (and the files it must not take), and the account actions.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "admin/accounts/account_creation.h"
#include "admin/accounts/account_removal.h"
#include "admin/accounts/account_settings.h"
#include "admin/directory/account_directory.h"
#include "admin/install.h"
#include "apps/voicemail/install.h"
#include "admin/trunks/trunk_engine.h"
#include "config/internal/row_file_io.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/admin_recorders.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_admin::take_calls;
using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using strings = std::vector<std::string>;

// The names of an account, primary first: "stored/entered".
strings names_of(int account) {
  strings out;
  int const primary = tables::users.get(account, "alias").to_int();
  for (int row : tables::user_alias.search("user", decimal(account), table_max_row_id, 0, false)) {
    std::string const name =
        s(tables::user_alias.get(row, "name")) + "/" + s(tables::user_alias.get(row, "display"));
    if (row == primary) {
      out.insert(out.begin(), name);
    } else {
      out.push_back(name);
    }
  }
  return out;
}

// Every file below the working folder, relative.
void list_files(std::string const& folder, std::string const& prefix, std::set<std::string>& out) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string const name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string const path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      list_files(path, prefix + name + "/", out);
    } else {
      out.insert(prefix + name);
    }
  }
  closedir(d);
}

// The account of the name in the domain, disabled ones too.
int named(int domain, char const* name) { return find_account(domain, name, false, true); }

std::set<std::string> working_folder() {
  std::set<std::string> out;
  list_files(".", "", out);
  return out;
}

class account_lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    install_admin_hooks();
    install_apps_voicemail_hooks();
    testing_admin::install_admin_recorders();
    testing_config::start_log_capture();
    ex = make_domain("example.com");
    tables::domains.set(ex, "country_code", "1");
    tables::domains.set(ex, "area_code", "978", true);
    other = make_domain("other.org");
  }
  void TearDown() override {
    testing_admin::reset_admin_recorders();
    tables::trunks.set_change_callback(nullptr);
  }

  // A session of the type working in the domain, editing `id` (0: none).
  static session session_of(session::session_t type, int domain, int id = 0) {
    session s;
    s.type = type;
    s.variables["domain"] = decimal(domain);
    s.variables["ip"] = "192.0.2.7";
    if (id != 0) s.variables["id"] = decimal(id);
    return s;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int ex = 0, other = 0;
};

TEST_F(account_lifecycle, names_checked_before_anything_is_written) {
  int const taken = make_account(ex, "500");
  tables::users.set(taken, "disabled", "true", true);
  int const global = make_account(other, "+19785550500");
  int const edited = make_account(ex, "600");
  struct row {
    session::session_t type;
    int id;  // the account being edited
    strings names;
    char const* kind;
    bool made;
    strings stored;  // names after the call
    char const* flag;  // set to "true" when refused, or empty
    char const* log;
  } const rows[] = {
      {session::administrator, 0, {"150"}, "Extensions", false, {}, "invalid_user_type",
       "Create user: Trying to create invalid type (Extensions)"},
      {session::administrator, 0, {"150"}, "", false, {}, "invalid_user_type", ""},
      {session::administrator, 0, {"", "-"}, "extensions", false, {}, "", "No username provided"},
      {session::administrator, 0, {"150", "a!b"}, "hunts", true, {"150/150", "a!b/a!b"}, "",
       "Create User: Invalid username a!b"},
      // Names that would break a header line or a file name refuse the list.
      {session::administrator, 0, {"151", "a@b"}, "extensions", false, {}, "",
       "Create User: Invalid username a@b"},
      {session::administrator, 0, {"a b"}, "extensions", false, {}, "", "Invalid username a b"},
      {session::administrator, 0, {"../x"}, "extensions", false, {}, "", "Invalid username ../x"},
      {session::administrator, 0, {"<x>"}, "extensions", false, {}, "", "Invalid username <x>"},
      {session::administrator, 0, {"152", "500"}, "extensions", false, {}, "user_exists",
       "Create User: The name 500 is already in use"},
      {session::domain, 0, {"+1 978 555 0500"}, "extensions", false, {}, "user_exists",
       "The name +1 978 555 0500 is already in use"},
      {session::administrator, 0, {"(978) 555-0199", "153"}, "extensions", true,
       {"+19785550199/(978) 555-0199", "153/153"}, "", ""},
      {session::domain, 0, {"+19785550198"}, "extensions", true, {"+19785550198/+19785550198"},
       "", ""},
      {session::domain, edited, {"600", "+19785550197"}, "extensions", false, {}, "user_exists",
       "No permission to setup +19785550197"},
      {session::admin, edited, {"601", "600", "+19785550197"}, "extensions", true,
       {"601/601", "600/600", "+19785550197/+19785550197"}, "", "Deleting existing alias"},
  };
  for (row const& r : rows) {
    std::string const label = r.names.empty() ? "" : r.names.front() + " " + r.kind;
    session sn = session_of(r.type, ex, r.id);
    std::vector<str> names;
    for (std::string const& n : r.names) names.push_back(str(n.c_str()));
    int const users_before = tables::users.size();
    int const aliases_before = tables::user_alias.size();
    testing_config::start_log_capture();

    int const account = create_account(sn, names, str(r.kind));

    EXPECT_EQ(account != 0, r.made) << label;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << label << ": " << r.log;
    }
    if (!r.made) {
      EXPECT_EQ(tables::users.size(), users_before) << label;
      EXPECT_EQ(tables::user_alias.size(), aliases_before) << label;
      EXPECT_EQ(sn.variables.count("user_created"), 0u) << label;
      for (char const* flag : {"invalid_user_type", "user_exists"}) {
        EXPECT_EQ(sn.variables.count(flag), std::string(flag) == r.flag ? 1u : 0u)
            << label << " " << flag;
      }
      continue;
    }
    EXPECT_EQ(account, r.id != 0 ? r.id : account) << label;
    EXPECT_EQ(names_of(account), r.stored) << label;
    EXPECT_EQ(s(tables::users.get(account, "type")), r.kind) << label;
    EXPECT_EQ(tables::users.get(account, "domain").to_int(), ex) << label;
    EXPECT_EQ(s(sn.variables["user_created"]), "true") << label;
    EXPECT_EQ(s(sn.variables["user_primary"]), r.names.front()) << label;
  }
  EXPECT_EQ(names_of(global), strings{"+19785550500/"});
}

TEST_F(account_lifecycle, creation_tells_buttons_and_trunks) {
  tables::trunks.set_change_callback(on_trunk_changed);
  testing_rows::make_trunk(ex, "provider");
  testing_rows::make_trunk(other, "elsewhere");
  take_calls();
  session domain_admin = session_of(session::domain, ex);
  int const account = create_account(domain_admin, {"100"}, "extensions");
  ASSERT_NE(account, 0);
  EXPECT_EQ(take_calls(), (strings{"relink_domain_buttons(" + std::to_string(ex) + ")",
                                   "engine:SetupTrunk"}));
  EXPECT_EQ(s(extension_account_of_name(decimal(ex), "100")), std::to_string(account));
  int const hunt = make_account(ex, "101", "hunts");
  EXPECT_EQ(s(extension_account_of_name(decimal(ex), "101")), "");
  EXPECT_EQ(s(extension_account_of_name(decimal(other), "100")), "");
  EXPECT_NE(hunt, 0);
}

TEST_F(account_lifecycle, wizard_extensions_and_ranges) {
  int const mine = make_account(ex, "700");
  session caller = session_of(session::domain, ex, mine);
  auto const before = caller.variables;
  struct row {
    char const* xml;
    int result;
    strings made;  // names that exist afterwards (in example.com)
  } const rows[] = {
      {"<range>100-102</range>", 1, {"100", "101", "102"}},
      {"<range>200-200</range>", 1, {}},
      {"<range>0-5</range>", 1, {}},
      {"<?xml version=\"1.0\"?><!-- set-up --><w:Extension>"
       "<primary_name>300</primary_name><first_name>Ann</first_name><colour>red</colour>"
       "<password>pw300</password></w:Extension>"
       "<extension><primary_name>301</primary_name><display_name>Lee</display_name></extension>",
       1,
       {"300", "301"}},
      {"<extension><primary_name>400</primary_name></extension><bogus/>"
       "<extension><primary_name>401</primary_name></extension>",
       0,
       {"400"}},
  };
  for (row const& r : rows) {
    int const users_before = tables::users.size();
    EXPECT_EQ(wizard_create_extensions_from_xml(caller, "EXAMPLE.com", r.xml), r.result) << r.xml;
    EXPECT_EQ(tables::users.size() - users_before, static_cast<int>(r.made.size())) << r.xml;
    for (std::string const& name : r.made) {
      int const account = tables::user_alias.get(
          tables::user_alias.find2("domain", decimal(ex), "name", name.c_str()), "user").to_int();
      EXPECT_NE(account, mine) << r.xml;
      EXPECT_EQ(s(tables::users.get(account, "type")), "extensions") << r.xml;
      EXPECT_NE(tables::users.get(account, "id").to_int(), 0) << r.xml;
    }
  }
  // Settings carry over from one element to the next; unknown ones are
  // logged; extension settings go through the writer.
  int const ann = named(ex, "300");
  int const lee = named(ex, "301");
  auto ext = [](int account, char const* column) {
    return s(tables::extensions.get(tables::users.get(account, "id").to_int(), column));
  };
  EXPECT_EQ(ext(ann, "first_name"), "Ann");
  EXPECT_EQ(ext(lee, "first_name"), "Ann");
  EXPECT_EQ(ext(lee, "display_name"), "Lee");
  EXPECT_EQ(ext(lee, "password"), "pw300");
  EXPECT_FALSE(s(tables::extensions.get(tables::users.get(ann, "id").to_int(), "lastcall")).empty());
  EXPECT_TRUE(logged("Unknown parameter colour"));
  EXPECT_TRUE(logged("Invalid XML message."));
  // The caller's session: its account kept its name, its type and
  // variables are as they were.
  EXPECT_EQ(names_of(mine), strings{"700/"});
  EXPECT_EQ(caller.type, session::domain);
  EXPECT_EQ(caller.variables, before);

  // A name that exists is refused; the rest goes on.
  EXPECT_EQ(wizard_create_extension(caller, "example.com", "100", {}), 0);
  EXPECT_TRUE(logged("User already exists 100"));
}

TEST_F(account_lifecycle, wizard_accounts_of_other_types) {
  session caller = session_of(session::user, ex, 1);
  EXPECT_EQ(wizard_create_account_from_xml(caller, "example.com", "Hunts",
                                           "<primary_name>800</primary_name><display>Sales</display>"
                                           "<dialog_subscribe>*</dialog_subscribe><zz>1</zz>"),
            1);
  int const hunt = named(ex, "800");
  ASSERT_NE(hunt, 0);
  EXPECT_EQ(s(tables::users.get(hunt, "type")), "hunts");
  EXPECT_EQ(s(tables::hunts.get(tables::users.get(hunt, "id").to_int(), "display")), "Sales");
  EXPECT_EQ(s(tables::users.get(hunt, "dialog_subscribe")), "*");
  EXPECT_TRUE(logged("Unknown parameter zz"));

  EXPECT_EQ(wizard_create_account_from_xml(caller, "example.com", "extensions",
                                           "<primary_name>801</primary_name><cfa>900</cfa>"),
            1);
  int const ext = named(ex, "801");
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(ext, "id").to_int(), "cfa")), "900");
  EXPECT_TRUE(file_exists(str_format("extensions/%d.xml", tables::users.get(ext, "id").to_int())));

  EXPECT_EQ(wizard_create_account_from_xml(caller, "example.com", "colines",
                                           "<primary_name>802</primary_name>"),
            1);
  EXPECT_EQ(tables::users.get(named(ex, "802"), "id").to_int(), 0);

  EXPECT_EQ(wizard_create_account_from_xml(caller, "example.com", "hunts", "<display>x</display>"),
            0);
  EXPECT_TRUE(logged("Invalid XML message"));
  EXPECT_EQ(wizard_create_account_from_xml(caller, "example.com", "hunts",
                                           "<primary_name>800</primary_name>"),
            0);
  EXPECT_EQ(caller.type, session::user);
  EXPECT_EQ(caller.variables.count("user_created"), 0u);
}

// Every row of these tables whose column names the account.
struct naming_column {
  table* t;
  char const* column;
};
naming_column const naming_columns[] = {
    {&tables::registrations, "tuser"}, {&tables::registrations, "fuser"},
    {&tables::button_lists, "user"},   {&tables::login, "e"},
    {&tables::login, "g"},             {&tables::macs, "user"},
    {&tables::cells, "user"},          {&tables::adrbook, "user"},
    {&tables::messages, "user"},
};

TEST_F(account_lifecycle, deleted_accounts_take_their_rows_and_files) {
  ASSERT_TRUE(save_file("<pbx-config/>", "pbx.xml"));
  ASSERT_TRUE(save_file("outside", "outside.wav"));
  mkdir("elsewhere", 0700);
  ASSERT_TRUE(save_file("far", "elsewhere/far.wav"));
  ASSERT_TRUE(save_file("x", "recordings/x.wav"));
  ASSERT_EQ(symlink("../pbx.xml", "recordings/link.wav"), 0);
  ASSERT_EQ(symlink("../elsewhere", "recordings/sub"), 0);

  struct row {
    char const* type;
    std::vector<std::pair<char const*, char const*>> columns;  // of its type row
    strings removed;  // files that go with it ("#": the account id)
  } const rows[] = {
      {"extensions",
       {{"personal_greetings", "1 2"}},
       {"recordings/name#.wav", "recordings/personal#-1.wav", "recordings/personal#-2.wav"}},
      {"attendants",
       {{"wavfile", "recordings/att#.wav"}, {"wf1", "recordings/att1_#.wav"},
        {"wf2", "../pbx.xml"}, {"wf3", "/etc/hostname"}, {"wf4", "recordings/../outside.wav"},
        {"wf5", "recordings/link.wav"}},
       {"recordings/att#.wav", "recordings/att1_#.wav", "recordings/link.wav"}},
      {"acds",
       {{"wavfile0", "recordings/acd0_#.wav"}, {"wavfile9", "recordings/deep/acd9_#.wav"},
        {"wavfile3", "recordings/sub/far.wav"}, {"wavfile4", "recordings\\..\\outside.wav"}},
       {"recordings/acd0_#.wav", "recordings/deep/acd9_#.wav"}},
      {"conferences", {}, {"recordings/conference#.wav"}},
  };
  for (row const& r : rows) {
    int const account = make_account(ex, "100", r.type);
    str const user = decimal(account);
    table& own = table_by_name(r.type);
    int const type_row = tables::users.get(account, "id").to_int();
    auto file_of = [account](std::string f) {
      for (size_t at; (at = f.find('#')) != std::string::npos;) f.replace(at, 1, std::to_string(account));
      return f;
    };
    for (auto const& [column, value] : r.columns) own.set(type_row, column, file_of(value).c_str());
    own.write_row(type_row, false);
    for (std::string const& f : r.removed) {
      if (f != "recordings/link.wav") {
        ASSERT_TRUE(save_file("RIFF", file_of(f).c_str()));
      }
    }
    // Rows that name the account, and one of each that names another.
    for (naming_column const& c : naming_columns) {
      int const mine = c.t->create_row(false);
      c.t->set(mine, c.column, user, true);
      int const theirs = c.t->create_row(false);
      c.t->set(theirs, c.column, "9999", true);
    }
    int const schedule = tables::schedules.create_row(false);
    tables::schedules.set(schedule, "id", user);
    tables::schedules.set(schedule, "mpin", user, true);  // its recording goes with it
    if (std::string(r.type) == "extensions") {
      set_account_setting(account, "cell_dis", "9785550101");
      set_account_setting(account, "wakeup", "6:30");
    }
    take_calls();
    // Registration rows are written behind: the folder as the rows say.
    row_file_io::settle_writes();
    std::set<std::string> const files_before = working_folder();
    int const rows_before = tables::users.size() + tables::user_alias.size();

    delete_account(account);

    for (naming_column const& c : naming_columns) {
      EXPECT_EQ(c.t->count(c.column, user), 0) << r.type << " " << c.t->get_name().c_str();
    }
    EXPECT_EQ(tables::user_alias.count("user", user), 0) << r.type;
    EXPECT_FALSE(tables::users.has_row(account)) << r.type;
    EXPECT_FALSE(own.has_row(type_row)) << r.type;
    // A schedule names only a conference room.
    EXPECT_EQ(tables::schedules.has_row(schedule), std::string(r.type) != "conferences") << r.type;
    tables::schedules.delete_row(schedule);
    EXPECT_EQ(tables::users.size() + tables::user_alias.size(), rows_before - 2) << r.type;
    // The folder lost the listed files and row files, nothing else.
    row_file_io::settle_writes();
    std::set<std::string> const files_after = working_folder();
    std::set<std::string> expected_gone;
    for (std::string const& f : r.removed) expected_gone.insert(file_of(f));
    for (std::string const& f : files_after) EXPECT_EQ(files_before.count(f), 1u) << f;
    for (std::string const& f : files_before) {
      if (files_after.count(f) != 0) continue;
      bool const row_file = f.find('/') != std::string::npos && f.rfind("recordings/", 0) != 0;
      EXPECT_TRUE(row_file || expected_gone.count(f) != 0) << r.type << " removed " << f;
      expected_gone.erase(f);
    }
    EXPECT_TRUE(expected_gone.empty()) << r.type << " kept " << *expected_gone.begin();
    strings const calls = take_calls();
    std::string const a = std::to_string(account);
    if (std::string(r.type) == "extensions") {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "deregister_redirect_macs(" + a + ")"), 1);
      EXPECT_EQ(std::count(calls.begin(), calls.end(), "remove_wakeup_elements(" + a + ",wakeup)"),
                1);
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "relink_domain_buttons(" + std::to_string(ex) + ")"),
              1)
        << r.type;
    EXPECT_TRUE(logged("Deleted user with id " + a));
  }
  for (char const* kept : {"pbx.xml", "outside.wav", "elsewhere/far.wav", "recordings/x.wav"}) {
    EXPECT_TRUE(file_exists(kept)) << kept;
  }
  EXPECT_TRUE(logged("not removing ../pbx.xml, it is no file inside recordings"));
  EXPECT_TRUE(logged("not removing /etc/hostname"));
  // A deleted account deleted again changes nothing.
  int const users = tables::users.size();
  delete_account(users + 100);
  delete_account(0);
  EXPECT_EQ(tables::users.size(), users);
}

TEST_F(account_lifecycle, names_removed_one_by_one) {
  session admin = session_of(session::administrator, ex);
  int const account = create_account(admin, {"100", "200"}, "extensions");
  ASSERT_NE(account, 0);
  int const primary = tables::users.get(account, "alias").to_int();
  // A third name in the other domain.
  int const elsewhere = tables::user_alias.create_row(false);
  tables::user_alias.set(elsewhere, "user", decimal(account));
  tables::user_alias.set(elsewhere, "domain", decimal(other));
  tables::user_alias.set(elsewhere, "name", "300", true);
  int const second = tables::user_alias.find2("user", decimal(account), "name", "200");

  remove_account_alias(second);
  EXPECT_EQ(tables::users.get(account, "alias").to_int(), primary);
  EXPECT_EQ(names_of(account), (strings{"100/100", "300/"}));

  remove_account_alias(primary);
  EXPECT_EQ(tables::users.get(account, "alias").to_int(), elsewhere);
  EXPECT_EQ(tables::users.get(account, "domain").to_int(), other);
  EXPECT_TRUE(logged("Deleting user with alias 100@example.com"));

  remove_account_alias(elsewhere);
  EXPECT_FALSE(tables::users.has_row(account));
  EXPECT_TRUE(logged("Deleted user with id " + std::to_string(account)));

  int const two = create_account(admin, {"400", "401"}, "hunts");
  delete_account_aliases(two);
  EXPECT_FALSE(tables::users.has_row(two));
  EXPECT_EQ(tables::user_alias.count("user", decimal(two)), 0);
}

TEST_F(account_lifecycle, account_switches_and_phone_actions) {
  int const ext = make_account(ex, "100");
  int const hunt = make_account(ex, "101", "hunts");
  auto registration = [](char const* column, int account) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, column, decimal(account), true);
    return row;
  };
  int const as_callee = registration("tuser", ext);
  int const as_caller = registration("fuser", ext);
  int const of_hunt = registration("tuser", hunt);
  take_calls();

  disable_account(hunt);
  EXPECT_EQ(s(tables::users.get(hunt, "disabled")), "true");
  EXPECT_TRUE(tables::registrations.has_row(of_hunt));
  disable_account(ext);
  EXPECT_FALSE(tables::registrations.has_row(as_callee));
  EXPECT_FALSE(tables::registrations.has_row(as_caller));
  EXPECT_TRUE(logged("Disable user initiated from the web interface on user id " +
                     std::to_string(ext)));
  enable_account(ext);
  EXPECT_EQ(s(tables::users.get(ext, "disabled")), "false");
  int const users = tables::users.size();
  disable_account(0);
  disable_account(users + 50);
  EXPECT_EQ(tables::users.size(), users);

  int const phone = registration("tuser", ext);
  testing_config::start_log_capture();
  reboot_account_phones(hunt);
  resync_account_phones(hunt);
  EXPECT_EQ(take_calls(), strings{});
  EXPECT_TRUE(testing_config::logged_messages().empty());
  reboot_account_phones(ext);
  resync_account_phones(ext);
  std::string const a = std::to_string(ext);
  EXPECT_EQ(take_calls(),
            (strings{"send_account_notify(" + a + ",0,check-sync;reboot=true,,)",
                     "send_account_notify(" + a + "," + std::to_string(phone) +
                         ",check-sync;reboot=false,,)"}));
  EXPECT_TRUE(logged("Reboot accounts initiated from the web interface on user id " + a));
  EXPECT_TRUE(logged("Resync accounts initiated from the web interface on user id " + a));
}

}  // namespace
}  // namespace vantrel
