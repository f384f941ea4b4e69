// The global tables: declaration with columns and flags, reading at start-up
// and late, lookup by name, the restore clearing and late-table merging.

#include "config/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "config/internal/row_file_io.h"
#include "config_test_util.h"
#include "foundation/file.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::s;
using testing_config::start_log_capture;
using testing_config::temp_workdir;

table* const late_tables[] = {&tables::cdrt, &tables::cdr,      &tables::cdre,
                              &tables::cdri, &tables::recs,     &tables::rates,
                              &tables::adrbook, &tables::outbounds};

class schema : public ::testing::Test {
 protected:
  schema() {
    set_setting_defaults();
    // Forget rows that earlier tests left in the late tables.
    for (table* t : late_tables) {
      if (!t->get_name().empty()) read_table(*t, t->get_name(), 0, 0);
    }
  }
  void start_up() {
    declare_tables();
    declare_cdr_tables();
    declare_rates_table();
    declare_outbounds_table();
  }
  temp_workdir dir;
  ctrl_lock lock;
};

TEST_F(schema, every_table_is_declared_with_its_columns) {
  start_up();
  struct count_case {
    char const* name;
    int columns;
  };
  count_case const counts[] = {{"domains", 142},  {"users", 23},  {"extensions", 126},
                               {"attendants", 77}, {"acds", 69},  {"cobjs", 40},
                               {"legs", 35},      {"trunks", 65}, {"cdrt", 21},
                               {"locations", 12}, {"outbounds", 4}};
  for (auto const& c : counts) EXPECT_EQ(table_by_name(c.name).column_count(), c.columns) << c.name;
  int total = 0;
  for (auto const& d : schema_tables) {
    SCOPED_TRACE(d.name);
    table& t = str(d.name) == "synced_contacts" ? tables::synced_contacts
               : str(d.name) == "admins"        ? tables::admins
               : str(d.name) == "audiofiles"    ? tables::audiofiles
                                                : table_by_name(d.name);
    ASSERT_EQ(t.column_count(), d.column_count);
    total += d.column_count;
    for (int c = 0; c < d.column_count; c++) {
      str col(d.columns[c].name);
      EXPECT_EQ(t.column_index(col), c);
      EXPECT_EQ(t.is_indexed(col), (d.columns[c].flags & column_indexed) != 0) << s(col);
      EXPECT_EQ(t.is_encrypted(col), (d.columns[c].flags & column_encrypted) != 0) << s(col);
    }
  }
  EXPECT_EQ(total, 908);
  EXPECT_TRUE(tables::domains.has_column("record_annoucement"));
  EXPECT_TRUE(tables::adrbook.has_column("display_mopbile"));
  EXPECT_TRUE(tables::extensions.is_encrypted("crm_password"));
  EXPECT_TRUE(tables::cdrt.is_binary());
  EXPECT_TRUE(tables::webpages.is_binary());
  EXPECT_FALSE(tables::trunks.is_binary());
  EXPECT_EQ(s(tables::synced_contacts.get_name()), "");
  EXPECT_EQ(s(tables::domains.get_name()), "domains");
}

TEST_F(schema, lookup_by_name) {
  start_log_capture();
  EXPECT_EQ(&table_by_name("Domains"), &tables::fallback);
  EXPECT_TRUE(logged("Table Domains not found"));
  EXPECT_EQ(&table_by_name(""), &tables::fallback);
  EXPECT_EQ(&table_by_name("domains"), &tables::domains);
  EXPECT_EQ(&table_by_name("recs"), &tables::recs);
  struct quiet_case {
    char const* name;
    int answer;
  };
  quiet_case const cases[] = {{"recs", 0},       {"webpages", 0}, {"admins", 0}, {"audiofiles", 0},
                              {"cdr", 1},        {"legs", 1},     {"locations", 1},
                              {"synced_contacts", 0}, {"", 0}};
  for (auto const& c : cases) EXPECT_EQ(table_by_name_quiet(c.name), c.answer) << c.name;
  int quiet = 0;
  int found = 0;
  for (auto const& d : schema_tables) {
    quiet += table_by_name_quiet(d.name);
    found += &table_by_name(d.name) != &tables::fallback;
  }
  EXPECT_EQ(quiet, 44);
  EXPECT_EQ(found, 46);
  tables::fallback.set(1, "x", "y");
  EXPECT_EQ(tables::fallback.size(), 0);
}

TEST_F(schema, call_tables_follow_their_settings) {
  for (char const* value : {"true", "True", "1"}) {
    ASSERT_EQ(save_file("<row><type>attendant</type></row>", "cobjs/4.xml"), 1);
    ASSERT_EQ(save_file("9", "cobjs/index.txt"), 1);
    tables::cobjs.write_to_fs(false);
    ctrl_write_setting(setting::write_cobjs_to_fs, value);
    declare_tables();
    bool on = std::string(value) == "true";
    EXPECT_EQ(tables::cobjs.is_persistent(), on) << value;
    EXPECT_EQ(tables::cobjs.has_row(4), on) << value;
    EXPECT_EQ(tables::cobjs.get_index(), 9) << value;
  }
  // Rows of call objects and legs are never created implicitly.
  tables::legs.set(77, "state", "x");
  tables::cobjs.set(77, "state", "x");
  EXPECT_FALSE(tables::legs.has_row(77));
  EXPECT_FALSE(tables::cobjs.has_row(77));
}

TEST_F(schema, clearing_before_a_restore) {
  start_up();
  tables::legs.write_to_fs(true);
  for (table* t : {&tables::domains, &tables::legs, &tables::locations, &tables::cdr,
                   &tables::trunks}) {
    int id = t->create_row(true);
    ASSERT_EQ(id, 1);
  }
  EXPECT_EQ(file_type("domains/1.xml").view(), "file");
  clear_config_tables();
  EXPECT_EQ(tables::domains.size(), 0);
  EXPECT_EQ(tables::trunks.size(), 0);
  EXPECT_EQ(s(load_file("domains/index.txt")), "1");
  EXPECT_EQ(s(load_file("trunks/index.txt")), "1");
  EXPECT_TRUE(file_type("domains/1.xml").empty());
  // The call-record tables write behind, on the row-file thread.
  row_file_io::settle_writes();
  for (table* t : {&tables::legs, &tables::locations, &tables::cdr}) {
    EXPECT_EQ(t->size(), 1) << s(t->get_name());
    EXPECT_EQ(file_type(t->get_name() + str("/1.xml")).view(), "file") << s(t->get_name());
  }
  tables::legs.write_to_fs(false);
}

TEST_F(schema, start_up_and_late_loading) {
  ASSERT_EQ(save_file("<row><name>example.com</name></row>", "domains/1.xml"), 1);
  ASSERT_EQ(save_file("<row><user>5</user></row>", "adrbook/2.xml"), 1);
  ASSERT_EQ(save_file("TLVB", "cdr/1.xml"), 1);
  ASSERT_EQ(save_file("TLVB", "cdr/2.xml"), 1);
  ASSERT_EQ(save_file("TLVB", "cdrt/1.xml"), 1);
  ASSERT_EQ(save_file("<row><name>here</name></row>", "locations/3.xml"), 1);
  start_up();
  EXPECT_EQ(tables::domains.find("name", "example.com"), 1);
  EXPECT_EQ(tables::locations.size(), 1);
  EXPECT_EQ(tables::adrbook.size(), 0);
  EXPECT_EQ(tables::cdr.size(), 0);

  // Rows made before the late load reach their files under fresh ids and
  // are kept by the load, written or not.
  int written = tables::cdr.create_row(true);
  EXPECT_EQ(written, 3);
  tables::cdr.set(written, "i", "new", true, false);
  int unwritten = tables::adrbook.create_row(false);
  EXPECT_EQ(unwritten, 3);
  tables::adrbook.set(unwritten, "name", "pending");
  tables::locations.set(3, "name", "changed");

  start_log_capture();
  load_cdr_tables();
  EXPECT_EQ(tables::cdr.size(), 3);
  EXPECT_EQ(s(tables::cdr.get(written, "i")), "new");
  EXPECT_EQ(tables::cdrt.size(), 1);
  EXPECT_EQ(tables::adrbook.size(), 2);
  EXPECT_EQ(s(tables::adrbook.get(2, "user")), "5");
  EXPECT_EQ(s(tables::adrbook.get(unwritten, "name")), "pending");
  EXPECT_TRUE(tables::adrbook.row_dirty(unwritten));
  EXPECT_EQ(s(tables::locations.get(3, "name")), "changed");
  EXPECT_TRUE(logged("Table cdr: Finished reading 3 rows"));
  EXPECT_FALSE(logged("Table rates"));
  EXPECT_EQ(tables::cdr.create_row(false), 4);
}

}  // namespace
}  // namespace vantrel
