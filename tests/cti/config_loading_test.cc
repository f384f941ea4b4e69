// Configuration documents applied to the running configuration: one table
// of documents (statuses, Config spellings, commands and their refusals, a
// cut document), DeleteDirectory's folder rules, and the round trip of a
// whole saved configuration into an empty system.
#include "cti/config_loading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_document.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing_config::logged;
using testing_config::s;
using testing_rows::make_account;
using testing_rows::make_domain;

class cti_config_loading : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    testing_config::start_log_capture();
  }
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
};

std::string name_of(int row) { return s(tables::domains.get(row, "name")); }

TEST_F(cti_config_loading, documents) {
  std::string const entry7 =
      "<SetEntry table=\"domains\" row=\"7\"><Column name=\"name\">seven"
      "</Column></SetEntry>";
  struct row {
    char const* name;
    int status;
    std::string body;
    char const* seven;  // name of domains row 7 after
    char const* log;
  } const rows[] = {
      {"status 199", 199, "<Config>" + entry7 + "</Config>", "", "Server returned 199"},
      {"status 200", 200, "<Config>" + entry7 + "</Config>", "seven", ""},
      {"status 299", 299, "<?xml version=\"1.0\"?>\r\n<Config>" + entry7 + "</Config>", "seven",
       ""},
      {"status 300", 300, "<Config>" + entry7 + "</Config>", "", "Server returned 300"},
      {"lower case", 200, "<config>" + entry7 + "</config>", "seven", ""},
      {"upper case and command names", 200,
       "<CONFIG><SETENTRY table=\"domains\" row=\"7\"><COLUMN name=\"name\">up</COLUMN></SETENTRY>"
       "</CONFIG>",
       "up", ""},
      {"with a prefix", 200, "<p:Config xmlns:p=\"urn:x\">" + entry7 + "</p:Config>", "seven", ""},
      {"nested Config", 200, "<Outer><Config>" + entry7 + "</Config></Outer>", "", ""},
      {"two Column of one name", 200,
       "<Config><SetEntry table=\"domains\" row=\"7\"><Column name=\"name\">a</Column>"
       "<Column name=\"name\">b&amp;c</Column></SetEntry></Config>",
       "b&c", ""},
      {"row 0, empty, x", 200,
       "<Config><SetEntry table=\"domains\" row=\"0\"><Column name=\"name\">z</Column></SetEntry>"
       "<SetEntry table=\"domains\" row=\"\"><Column name=\"name\">z</Column></SetEntry>"
       "<SetEntry table=\"domains\" row=\"x\"><Column name=\"name\">z</Column></SetEntry></Config>",
       "", ""},
      {"table names are exact", 200,
       "<Config><SetEntry table=\"Domains\" row=\"7\"><Column name=\"name\">z</Column></SetEntry>"
       "</Config>",
       "", ""},
      {"cut inside a SetEntry: nothing at all", 200,
       "<Config><DeleteTable table=\"users\"/><SetSetting name=\"sys_name\">cut</SetSetting>"
       "<SetEntry table=\"domains\" row=\"7\"><Column name=\"name\">sev",
       "", "Loading Configuration: Incomplete document"},
  };
  for (auto const& r : rows) {
    tables::domains.clear();
    tables::users.clear();
    int const account = make_account(make_domain("keep.example"), "100");
    ctrl_write_registry(setting::sys_name, str("before"), false);
    testing_config::start_log_capture();
    on_config_available(str(), r.status, str(r.body.c_str()));
    EXPECT_EQ(name_of(7), r.seven) << r.name;
    if (*r.log) {
      EXPECT_TRUE(logged(r.log)) << r.name;
    }
    if (!*r.log) {
      EXPECT_TRUE(testing_config::logged_messages().empty()) << r.name;
    }
    EXPECT_TRUE(tables::users.has_row(account)) << r.name;
    EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "before") << r.name;
  }
}

TEST_F(cti_config_loading, commands) {
  int const domain = make_domain("a.example");
  int const rec = tables::recs.create_row(false);
  tables::recs.set(rec, "name", "kept", true);
  int const page = tables::webpages.create_row(false);
  tables::webpages.set(page, "name", "kept", true);
  on_config_available(
      str(), 200,
      str("<Config><DeleteTable table=\"recs\"/><DeleteTable table=\"webpages\"/>"
          "<SetSetting name=\"SYS_NAME\">Branch &amp; Co</SetSetting>"
          "<SetSetting name=\"no_such_setting\">x</SetSetting>"
          "<SetEntry table=\"recs\" row=\"9\"><Column name=\"name\">x</Column></SetEntry>"
          "<SetEntry table=\"domain_alias\" row=\"1\"/></Config>"));
  EXPECT_TRUE(tables::recs.has_row(rec));
  EXPECT_TRUE(tables::webpages.has_row(page));
  EXPECT_FALSE(tables::recs.has_row(9));
  EXPECT_EQ(s(ctrl_read_registry(setting::sys_name)), "Branch & Co");
  EXPECT_FALSE(logged("no_such_setting"));
  EXPECT_TRUE(fs::exists("pbx.xml"));
  // SetEntry without a Column deletes the row.
  EXPECT_FALSE(tables::domain_alias.has_row(1));
  EXPECT_TRUE(tables::domains.has_row(domain));
}

TEST_F(cti_config_loading, delete_directory) {
  for (char const* folder : {"audio_x/sub", "audio_x/.hidden", "outside", "linked"}) {
    fs::create_directories(folder);
  }
  for (char const* file : {"audio_x/a.wav", "audio_x/.dot", "audio_x/sub/b.wav",
                           "audio_x/.hidden/c.wav", "outside/keep.wav", "linked/keep.wav"}) {
    std::ofstream(file) << "x";
  }
  fs::create_directory_symlink(fs::absolute("linked"), "link");
  std::string const outside = fs::absolute("outside").string();
  on_config_available(str(), 200,
                      str(("<Config><DeleteDirectory>audio_x</DeleteDirectory>"
                           "<DeleteDirectory>../x</DeleteDirectory>"
                           "<DeleteDirectory>audio_x/../outside</DeleteDirectory>"
                           "<DeleteDirectory>" +
                           outside +
                           "</DeleteDirectory>"
                           "<DeleteDirectory>link</DeleteDirectory>"
                           "<DeleteDirectory>.</DeleteDirectory></Config>")
                              .c_str()));
  for (char const* gone : {"audio_x/a.wav", "audio_x/.dot", "audio_x/sub/b.wav"}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  for (char const* kept :
       {"audio_x/sub", "audio_x/.hidden/c.wav", "outside/keep.wav", "linked/keep.wav"}) {
    EXPECT_TRUE(fs::exists(kept)) << kept;
  }
}

// A saved configuration applied to an empty system saves the same text.
TEST_F(cti_config_loading, round_trip) {
  int const a = make_domain("a.example");
  make_account(a, "100");
  make_account(a, "600", "hunts");
  testing_rows::make_trunk(a, "Main <&>");
  ctrl_write_registry(setting::sys_name, str("Saved \"one\""), false);
  std::string const first = s(serialize_config());
  set_setting_defaults();
  clear_config_tables();
  ASSERT_NE(s(serialize_config()), first);
  on_config_available(str(), 200, str(first.c_str()));
  std::string const second = s(serialize_config());
  std::ofstream("first.xml") << first;
  std::ofstream("second.xml") << second;
  if (system("python3 --version >/dev/null 2>&1") == 0) {
    std::string const diff = testing_config::run_command(
        "python3 -c \"import difflib,sys; a=open('first.xml').read().splitlines(); "
        "b=open('second.xml').read().splitlines(); "
        "sys.stdout.write(''.join(l+chr(10) for l in difflib.unified_diff(a,b)))\"");
    EXPECT_EQ(diff, "");
  }
  EXPECT_EQ(second, first);
}

}  // namespace
}  // namespace vantrel
