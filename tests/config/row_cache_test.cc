// The start-up cache of a table folder: every start loads exactly the rows
// the files say, with the same index order as a read without the cache,
// whatever happened to the files or the cache in between.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/internal/row_cache.h"
#include "config/backup.h"
#include "config/settings.h"
#include "config/table.h"
#include "config/tar_file.h"
#include "config_test_util.h"
#include "foundation/encoding.h"
#include "foundation/file.h"
#include "foundation/format.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::s;
using testing_config::start_log_capture;
using testing_config::temp_workdir;

char const* const cache_folder = "users";
constexpr int cache_rows = 40;

void put(std::string const& path, std::string const& content) {
  ASSERT_EQ(save_file(str(content.data(), static_cast<int>(content.size())), str(path.c_str())), 1);
}

// Overwrites the file's bytes in place (same inode), from its start.
void overwrite(std::string const& path, std::string const& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(content.size())), 0);
  ::close(fd);
}

int64_t changed_ns(std::string const& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// Waits until the file system's clock has passed the last change of the
// folder's files, so they count as settled for the cache.
void let_the_clock_tick() {
  int64_t newest = 0;
  str listing = list_directory(str(cache_folder), 0);
  while (!listing.empty()) {
    newest = std::max(newest, changed_ns(std::string(cache_folder) + "/" + s(listing.cut_line())));
  }
  for (int i = 0; i < 200; i++) {
    put("probe", "x");
    if (changed_ns("probe") > newest) return;
    ::usleep(2000);
  }
  FAIL() << "the file system's clock did not move";
}

class row_cache_test : public ::testing::Test {
 protected:
  row_cache_test() {
    set_setting_defaults();
    enciphered_values_seen = false;
    reload_column_key_file();
  }

  std::unique_ptr<table> make(bool extra_column = false) {
    auto t = std::make_unique<table>(true);
    t->add_column("name", true, false);
    t->add_column("domain", true, false);
    t->add_column("password", false, true);
    if (extra_column) t->add_column("zone", false, false);
    return t;
  }

  std::string sealed(char const* value) {
    table t(true);
    t.add_column("password", false, true);
    return s(base64_encode(t.encrypt_value(str(value)), 65536));
  }

  // A cache_folder of XML and TLVB files, enciphered values, and one file with
  // entities (read by the row reader, never cached).
  void fill() {
    ASSERT_EQ(::mkdir(cache_folder, 0700), 0);
    for (int id = 1; id <= cache_rows; id++) {
      std::string const path = std::string(cache_folder) + "/" + std::to_string(id) + ".xml";
      std::string const name = "n" + std::to_string(id % 7);
      if (id % 5 == 0) {
        std::string tlvb = "TLVB";
        tlvb += std::string("\0\4name", 6) + std::string("\0\0\0", 3) +
                static_cast<char>(name.size()) + name;
        put(path, tlvb);
      } else if (id == 13) {
        put(path, "<row><name>O&apos;B</name><domain>d1</domain></row>");
      } else {
        put(path, "<row><name>" + name + "</name><domain>d" + std::to_string(id % 3) +
                      "</domain><password encrypted=\"true\">" + sealed("pw") +
                      "</password></row>");
      }
    }
  }

  // The rows and index orders of a table, as text.
  static std::string dump(table& t) {
    std::string out;
    for (int id = 1; id <= 200; id++) {
      if (!t.has_row(id)) continue;
      out += std::to_string(id) + ":";
      for (char const* c : {"name", "domain", "password"}) out += s(t.get(id, c)) + "|";
      out += "\n";
    }
    for (char const* c : {"name", "domain"}) {
      std::map<std::string, int> values;
      for (int id = 1; id <= 200; id++) {
        if (t.has_row(id)) values[s(t.get(id, c))] = 1;
      }
      for (auto const& [v, unused] : values) {
        out += std::string(c) + "=" + v + ":";
        for (int id = t.find(c, str(v.c_str())); id != 0; id = t.next_same(id, c)) {
          out += std::to_string(id) + ",";
        }
        out += "\n";
      }
    }
    return out;
  }

  // A start with the cache, then one without it: the same rows.
  std::string start_twice(int& taken, bool extra_column = false) {
    auto with = make(extra_column);
    read_table(*with, cache_folder, 0, 0);
    taken = row_cache::last_counts().taken;
    std::string const a = dump(*with);
    // The cache that start left holds every row but the one of entities.
    auto again = make(extra_column);
    read_table(*again, cache_folder, 0, 0);
    EXPECT_EQ(row_cache::last_counts().taken, again->size() - 1);
    EXPECT_FALSE(row_cache::last_counts().written);
    EXPECT_EQ(a, dump(*again));
    ::unlink((std::string(cache_folder) + "/" + row_cache::file_name).c_str());
    auto without = make(extra_column);
    read_table(*without, cache_folder, 0, 0);
    EXPECT_EQ(row_cache::last_counts().taken, 0);
    EXPECT_TRUE(row_cache::last_counts().written);
    EXPECT_EQ(a, dump(*without));
    return a;
  }

  temp_workdir dir;
  ctrl_lock lock;
};

TEST_F(row_cache_test, every_start_loads_exactly_the_files_rows) {
  fill();
  let_the_clock_tick();
  int taken = 0;
  std::string const first = start_twice(taken);
  EXPECT_EQ(taken, 0);
  // Row 13 (entities) is read by the row reader; every other row comes from
  // the cache.
  EXPECT_NE(first.find("13:O'B|d1||"), std::string::npos);
  EXPECT_NE(first.find("1:n1|d1|pw|"), std::string::npos);
  {
    auto t = make();
    read_table(*t, cache_folder, 0, 0);
    EXPECT_EQ(row_cache::last_counts().taken, cache_rows - 1);
    EXPECT_FALSE(row_cache::last_counts().written);
    EXPECT_EQ(dump(*t), first);
  }
  std::string const f = std::string(cache_folder) + "/";
  struct change {
    char const* what;
    std::function<void()> make;
    int taken;        // rows from the cache at the next start
    char const* row;  // a row of that start
  };
  std::vector<change> const changes = {
      {"a value edited in place, same size",
       [&] {
         std::string c = s(load_file(str((f + "1.xml").c_str()), 0));
         c.replace(c.find("<name>n1"), 8, "<name>x1");
         overwrite(f + "1.xml", c);
       },
       cache_rows - 2, "1:x1|d1|pw|"},
      {"a file grown in place",
       [&] { overwrite(f + "2.xml", "<row><name>longer</name><domain>d2</domain></row>"); },
       cache_rows - 2, "2:longer|d2||"},
      {"an enciphered value replaced",
       [&] {
         put(f + "3.xml", "<row><name>n3</name><password encrypted=\"true\">" + sealed("new") +
                              "</password></row>");
       },
       cache_rows - 2, "3:n3||new|"},
      {"a file replaced by another of the same size and times",
       [&] {
         struct stat st;
         ASSERT_EQ(::stat((f + "5.xml").c_str(), &st), 0);
         std::string tlvb = "TLVB";
         tlvb += std::string("\0\4name", 6) + std::string("\0\0\0\2", 4) + "z5";
         put("spare.xml", tlvb);
         timespec const times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, "spare.xml", times, 0), 0);
         ASSERT_EQ(::rename("spare.xml", (f + "5.xml").c_str()), 0);
       },
       cache_rows - 2, "5:z5|||"},
      {"a file removed", [&] { ::unlink((f + "7.xml").c_str()); }, cache_rows - 2, "8:n1|d2|pw|"},
      {"a file added", [&] { put(f + "99.xml", "<row><name>new</name></row>"); }, cache_rows - 2,
       "99:new|||"},
      {"the cache damaged",
       [&] {
         std::string c = s(load_file(str((f + row_cache::file_name).c_str()), 0));
         c[c.size() / 2] ^= 0x20;
         put(f + row_cache::file_name, c);
       },
       0, "8:n1|d2|pw|"},
      {"the cache cut short",
       [&] {
         std::string c = s(load_file(str((f + row_cache::file_name).c_str()), 0));
         put(f + row_cache::file_name, c.substr(0, c.size() / 2));
       },
       0, "8:n1|d2|pw|"},
  };
  for (change const& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    let_the_clock_tick();
    start_log_capture();
    std::string const rows_now = start_twice(taken);
    EXPECT_EQ(taken, c.taken);
    EXPECT_NE(("\n" + rows_now).find(std::string("\n") + c.row), std::string::npos) << rows_now;
    EXPECT_EQ(logged("start-up cache not used"), c.taken == 0);
  }
  // A table of other columns reads every file.
  start_log_capture();
  (void)start_twice(taken, true);
  EXPECT_EQ(taken, 0);
  EXPECT_TRUE(logged("Table users: start-up cache not used (other columns)"));
}

// A file written just before a start and changed again right after it,
// same size (often within one tick of the file system's clock, which then
// leaves its times as they were), is read anew.
TEST_F(row_cache_test, a_file_changed_around_a_start_is_read_anew) {
  fill();
  std::string const path = std::string(cache_folder) + "/4.xml";
  for (char const* value : {"q4", "r4", "s4"}) {
    auto t = make();
    read_table(*t, cache_folder, 0, 0);
    overwrite(path, std::string("<row><name>") + value + "</name><domain>d1</domain></row>");
    auto again = make();
    read_table(*again, cache_folder, 0, 0);
    EXPECT_EQ(s(again->get(4, "name")), value);
  }
}

// Without the column key, enciphered values stay sealed as without a cache.
TEST_F(row_cache_test, no_key_keeps_values_sealed) {
  fill();
  let_the_clock_tick();
  int taken = 0;
  (void)start_twice(taken);
  ctrl_write_registry(setting::random, str(), false);
  let_the_clock_tick();
  auto t = make();
  read_table(*t, cache_folder, 0, 0);
  EXPECT_EQ(s(t->get(1, "password")), "");
  // Written back as the file stores it.
  std::string const file = s(load_file(str((std::string(cache_folder) + "/1.xml").c_str()), 0));
  size_t const at = file.find("encrypted=\"true\">");
  ASSERT_NE(at, std::string::npos);
  std::string const stored = file.substr(at + 16, file.find("</password>") - at - 16);
  EXPECT_NE(s(t->row_file_content(1)).find(stored), std::string::npos);
  EXPECT_EQ(row_cache::last_counts().taken, 8);  // the rows without an enciphered value
}

// The cache is no part of a backup and goes with a restored cache_folder's files.
TEST_F(row_cache_test, the_cache_file_is_hidden_and_private) {
  fill();
  let_the_clock_tick();
  int taken = 0;
  (void)start_twice(taken);
  struct stat st;
  ASSERT_EQ(::stat((std::string(cache_folder) + "/" + row_cache::file_name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  str const listing = list_directory(str(cache_folder), 0);
  EXPECT_EQ(s(listing).find(".tmp"), std::string::npos) << s(listing);
  tar_file archive;
  ASSERT_TRUE(archive.add_tree(str(cache_folder)));
  std::vector<str> parts;
  ASSERT_TRUE(archive.finish(parts));
  std::string all;
  for (str const& p : parts) all += s(p);
  EXPECT_NE(all.find("users/1.xml"), std::string::npos);
  EXPECT_EQ(all.find(row_cache::file_name), std::string::npos);
  remove_config_files(str(cache_folder));
  EXPECT_NE(::stat((std::string(cache_folder) + "/" + row_cache::file_name).c_str(), &st), 0);
}

}  // namespace
}  // namespace vantrel
