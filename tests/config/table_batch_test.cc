// Batches of row writes: nothing reaches the disk before the batch ends,
// then every file at once; removals, failures, other threads, retired old
// files, and a writer killed in the middle of its batches.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

#include "config/internal/row_cache.h"
#include "config/internal/row_file_io.h"
#include "config/table.h"
#include "config_test_util.h"
#include "foundation/file.h"
#include "foundation/format.h"

namespace vantrel {
namespace {

using testing_config::ctrl_lock;
using testing_config::logged;
using testing_config::s;
using testing_config::start_log_capture;
using testing_config::temp_workdir;

str row_path(char const* folder, int id) {
  return str_format("%S/%d.xml", str::arg_cstr(folder), str::arg_int(id));
}

bool exists(str const& path) { return ::access(path.c_str(), F_OK) == 0; }

// Names in a folder that start with a dot (temporary files; the reader's
// start-up cache aside).
int hidden_entries(char const* folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (dirent* e = ::readdir(d)) {
      std::string const name = e->d_name;
      if (name[0] == '.' && name != "." && name != ".." && name != row_cache::file_name) n++;
    }
    ::closedir(d);
  }
  return n;
}

int entries(char const* folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') n++;
    }
    ::closedir(d);
  }
  return n;
}

void declare(table& t) {
  t.add_column("name", true, false);
  t.add_column("note", false, false);
  t.add_column("pin", false, true);
}

int callbacks = 0;
void count_callback(str const&, int) { callbacks++; }

class table_batch : public ::testing::Test {
 protected:
  temp_workdir dir;
  ctrl_lock lock;
};

TEST_F(table_batch, files_are_written_when_the_batch_ends) {
  table t(true);
  declare(t);
  read_table(t, "b", 0, 0);
  t.set_change_callback(&count_callback);
  // A second table in the same batch: the jobs of both are interleaved.
  table c(true);
  declare(c);
  read_table(c, "c", 0, 0);
  callbacks = 0;
  begin_row_batch();
  begin_row_batch();  // nested: only the outermost end writes
  for (int i = 0; i < 300; i++) {
    int id = t.create_row(false);
    t.set(id, "name", str_format("row %d", str::arg_int(id)));
    t.set(id, "pin", "1234");
    t.set(id, "note", i % 2 ? str("a<b") : str(), true, true);
  }
  t.set(7, "note", "changed twice", true, true);
  for (int i = 0; i < 3; i++) c.set(c.create_row(false), "name", "c", true);
  EXPECT_EQ(callbacks, 301);  // the change callback does not wait for the batch
  EXPECT_EQ(end_row_batch(), 0);
  EXPECT_FALSE(exists(row_path("b", 1)));
  EXPECT_FALSE(exists("b/index.txt"));
  EXPECT_TRUE(t.row_dirty(1));
  EXPECT_EQ(end_row_batch(), 0);
  EXPECT_EQ(entries("b"), 301);
  EXPECT_EQ(entries("c"), 4);
  EXPECT_EQ(s(load_file("c/index.txt")), "4");
  EXPECT_EQ(hidden_entries("b"), 0);
  EXPECT_EQ(s(load_file("b/index.txt")), "301");
  for (int id = 1; id <= 300; id++) {
    EXPECT_FALSE(t.row_dirty(id)) << id;
    std::string file = s(load_file(row_path("b", id)));
    // The same file as a single write makes (the enciphered pin aside).
    std::string expected = s(t.row_file_content(id));
    size_t cut = expected.find("<pin");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(file.substr(0, cut), expected.substr(0, cut)) << id;
    struct stat st;
    ASSERT_EQ(::stat(row_path("b", id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  table back(true);
  declare(back);
  read_table(back, "b", 0, 0);
  EXPECT_EQ(back.size(), 300);
  EXPECT_EQ(s(back.get(7, "note")), "changed twice");
  EXPECT_EQ(s(back.get(8, "note")), "a<b");
  EXPECT_EQ(s(back.get(99, "pin")), "1234");
  EXPECT_EQ(back.find("name", "row 42"), 42);
  // Without a batch each write goes to disk at once again.
  t.set(1, "note", "now", true, false);
  EXPECT_NE(s(load_file(row_path("b", 1))).find("now"), std::string::npos);
}

TEST_F(table_batch, removed_rows_lose_their_files_with_the_batch) {
  table t(true);
  declare(t);
  read_table(t, "r", 0, 0);
  for (int id = 1; id <= 4; id++) t.set(id, "name", str_format("old %d", str::arg_int(id)), true);
  begin_row_batch();
  t.delete_row(1);  // gone
  t.delete_row(2);
  t.set(2, "name", "new 2", true);  // made again with a value
  t.delete_row(3);
  t.set(3, "name", str(), true);  // made again, but empty and clean
  t.set(4, "name", "new 4", true);
  t.delete_row(4);                        // written, then removed
  EXPECT_TRUE(exists(row_path("r", 1)));  // nothing changes before the end
  EXPECT_EQ(end_row_batch(), 0);
  EXPECT_FALSE(exists(row_path("r", 1)));
  EXPECT_NE(s(load_file(row_path("r", 2))).find("new 2"), std::string::npos);
  EXPECT_FALSE(exists(row_path("r", 3)));
  EXPECT_FALSE(exists(row_path("r", 4)));
  EXPECT_EQ(hidden_entries("r"), 0);
}

TEST_F(table_batch, a_row_that_cannot_be_written_stays_dirty) {
  table t(true);
  declare(t);
  read_table(t, "f", 0, 0);
  t.set(3, "name", "old", true);
  ASSERT_EQ(::rename("f/3.xml", "f/keep"), 0);
  ASSERT_EQ(::mkdir("f/3.xml", 0700), 0);
  ASSERT_EQ(::mkdir("f/3.xml/x", 0700), 0);
  start_log_capture();
  begin_row_batch();
  t.set(3, "name", "new", true);
  t.set(4, "name", "four", true);
  EXPECT_EQ(end_row_batch(), 1);
  EXPECT_TRUE(logged("Could not write f/3.xml"));
  EXPECT_TRUE(t.row_dirty(3));
  EXPECT_FALSE(t.row_dirty(4));
  EXPECT_TRUE(exists(row_path("f", 4)));
  EXPECT_EQ(hidden_entries("f"), 0);
  ASSERT_EQ(::rmdir("f/3.xml/x"), 0);
  ASSERT_EQ(::rmdir("f/3.xml"), 0);
  EXPECT_EQ(t.retry_unwritten_rows(), 0);
  EXPECT_NE(s(load_file(row_path("f", 3))).find("new"), std::string::npos);
}

TEST_F(table_batch, a_folder_removed_meanwhile_is_made_again) {
  table t(true);
  declare(t);
  read_table(t, "gone", 0, 0);
  t.set(1, "name", "one", true);
  ASSERT_EQ(::system("rm -rf gone"), 0);
  t.set(2, "name", "two", true);  // a single write
  EXPECT_TRUE(exists(row_path("gone", 2)));
  ASSERT_EQ(::system("rm -rf gone"), 0);
  begin_row_batch();
  t.set(3, "name", "three", true);
  EXPECT_EQ(end_row_batch(), 0);
  EXPECT_TRUE(exists(row_path("gone", 3)));
}

// A large batch writes new rows' files under their own names: a stray file
// of a new row's name is replaced, a name taken by a folder leaves its row
// dirty, and no list of the batch remains.
TEST_F(table_batch, a_large_batch_of_new_rows_replaces_strays_and_keeps_failures) {
  table t(true);
  declare(t);
  read_table(t, "n", 0, 0);
  ASSERT_EQ(save_file("<row><name>stray</name></row>", "n/5.xml"), 1);
  ASSERT_EQ(::mkdir("n/6.xml", 0700), 0);
  ASSERT_EQ(::mkdir("n/6.xml/x", 0700), 0);
  start_log_capture();
  begin_row_batch();
  for (int id = 1; id <= 300; id++) t.set(id, "name", str_format("new %d", str::arg_int(id)), true);
  EXPECT_EQ(end_row_batch(), 1);
  EXPECT_TRUE(logged("Could not write n/6.xml"));
  EXPECT_TRUE(t.row_dirty(6));
  EXPECT_EQ(s(load_file("n/5.xml")).find("stray"), std::string::npos);
  EXPECT_NE(s(load_file("n/5.xml")).find("new 5"), std::string::npos);
  for (int id : {1, 7, 300}) {
    EXPECT_FALSE(t.row_dirty(id)) << id;
    EXPECT_NE(s(load_file(row_path("n", id))).find(str_format("new %d", str::arg_int(id)).c_str()),
              std::string::npos);
  }
  EXPECT_EQ(entries("n"), 301);  // 299 rows, the folder in the way, index.txt
  EXPECT_EQ(hidden_entries("n"), 0);
  EXPECT_FALSE(exists(".row-batch"));
}

// A process stopped while it wrote the new rows' files of a large batch:
// the next start removes those files, whole or not, and nothing else.
TEST_F(table_batch, new_files_of_an_unfinished_batch_are_removed) {
  ASSERT_EQ(::mkdir("u", 0700), 0);
  ASSERT_EQ(save_file("<row><a>kept</a></row>", "u/1.xml"), 1);
  ASSERT_EQ(save_file("<row><a>whole</a></row>", "u/2.xml"), 1);
  ASSERT_EQ(save_file("<row><a", "u/3.xml"), 1);
  ASSERT_EQ(save_file("+\tu/2.xml\n+\tu/3.xml\n+\tu/4.xml\n", ".row-batch"), 1);
  start_log_capture();
  finish_interrupted_batch();
  EXPECT_TRUE(exists("u/1.xml"));
  EXPECT_FALSE(exists("u/2.xml"));
  EXPECT_FALSE(exists("u/3.xml"));
  EXPECT_FALSE(exists(".row-batch"));
  EXPECT_TRUE(logged("removed 2 new row files"));
}

// Many replaced files: the old ones are kept aside and removed later by a
// background thread (told here to start at once).
TEST_F(table_batch, replaced_files_are_retired_and_removed_later) {
  table t(true);
  declare(t);
  read_table(t, "old", 0, 0);
  for (int id = 1; id <= 80; id++) t.set(id, "name", "first", true);
  row_file_io::set_retired_removal_delay(0);
  begin_row_batch();
  for (int id = 1; id <= 80; id++) t.set(id, "name", "second", true);
  EXPECT_EQ(end_row_batch(), 0);
  for (int id = 1; id <= 80; id++) {
    EXPECT_NE(s(load_file(row_path("old", id))).find("second"), std::string::npos);
  }
  // 80 old row files and the old index file.
  int waited = 0;
  while (entries(".retired-rows") > 0 && waited++ < 400) ::usleep(10000);
  EXPECT_EQ(entries(".retired-rows"), 0);
  row_file_io::set_retired_removal_delay(5);
}

// A process stopped after listing its batch: the next start renames what
// is left and removes what was to go, once.
TEST_F(table_batch, an_interrupted_batch_is_completed) {
  ASSERT_EQ(::mkdir("t", 0700), 0);
  ASSERT_EQ(save_file("<row><a>old 1</a></row>", "t/1.xml"), 1);
  ASSERT_EQ(save_file("<row><a>new 1</a></row>", "t/.1.xml.tmp99999-r1"), 1);
  ASSERT_EQ(save_file("<row><a>new 2</a></row>", "t/2.xml"), 1);  // renamed before the stop
  ASSERT_EQ(save_file("<row><a>gone</a></row>", "t/3.xml"), 1);
  ASSERT_EQ(save_file("4", "t/.index.txt.tmp99999-r3"), 1);
  ASSERT_EQ(save_file("t/.1.xml.tmp99999-r1\tt/1.xml\n"
                      "t/.2.xml.tmp99999-r2\tt/2.xml\n"
                      "t/.index.txt.tmp99999-r3\tt/index.txt\n"
                      "-\tt/3.xml\n",
                      ".row-batch"),
            1);
  start_log_capture();
  finish_interrupted_batch();
  EXPECT_EQ(s(load_file("t/1.xml")), "<row><a>new 1</a></row>");
  EXPECT_EQ(s(load_file("t/2.xml")), "<row><a>new 2</a></row>");
  EXPECT_EQ(s(load_file("t/index.txt")), "4");
  EXPECT_FALSE(exists("t/3.xml"));
  EXPECT_FALSE(exists(".row-batch"));
  EXPECT_EQ(hidden_entries("t"), 0);
  EXPECT_TRUE(logged("completed 3 row files"));
  // Nothing is listed any more: a second call changes nothing.
  ASSERT_EQ(save_file("<row><a>3 again</a></row>", "t/3.xml"), 1);
  finish_interrupted_batch();
  EXPECT_TRUE(exists("t/3.xml"));
}

// A table read late (or never) at start-up still loses the temporary files
// of stopped processes when it is named; this process's own, and other
// hidden names, stay.
TEST_F(table_batch, a_late_table_loses_temporary_files_of_stopped_processes) {
  ASSERT_EQ(::mkdir("late", 0700), 0);
  std::string const own = std::to_string(::getpid());
  std::string const other = std::to_string(::getpid() + 1);
  ASSERT_EQ(save_file("<row/>", "late/3.xml"), 1);
  ASSERT_EQ(save_file("x", str(("late/.3.xml.tmp" + other + "-r7").c_str())), 1);
  ASSERT_EQ(save_file("4", str(("late/.index.txt.tmp" + other + "-2").c_str())), 1);
  ASSERT_EQ(save_file("y", str(("late/.5.xml.tmp" + own + "-r1").c_str())), 1);
  ASSERT_EQ(save_file("z", "late/.keep"), 1);
  table t(true);
  declare(t);
  name_late_table(t, "late");
  EXPECT_EQ(t.get_index(), 4);
  EXPECT_FALSE(exists(str(("late/.3.xml.tmp" + other + "-r7").c_str())));
  EXPECT_FALSE(exists(str(("late/.index.txt.tmp" + other + "-2").c_str())));
  EXPECT_TRUE(exists(str(("late/.5.xml.tmp" + own + "-r1").c_str())));
  EXPECT_TRUE(exists("late/.keep"));
  EXPECT_TRUE(exists("late/3.xml"));
}

// A batch open on one thread does not hold back the writes of another.
TEST(table_batch_threads, other_threads_write_at_once) {
  temp_workdir dir;
  table t(true);
  ctrl_run_mutex.lock("test", __LINE__);
  declare(t);
  read_table(t, "o", 0, 0);
  begin_row_batch();
  t.set(1, "name", "batched", true);
  ctrl_run_mutex.unlock("test", __LINE__);
  std::thread other([&] {
    ctrl_run_mutex.lock("other", __LINE__);
    t.set(2, "name", "at once", true);
    ctrl_run_mutex.unlock("other", __LINE__);
  });
  other.join();
  ctrl_run_mutex.lock("test", __LINE__);
  EXPECT_TRUE(exists(row_path("o", 2)));
  EXPECT_FALSE(exists(row_path("o", 1)));
  EXPECT_EQ(end_row_batch(), 0);
  EXPECT_TRUE(exists(row_path("o", 1)));
  ctrl_run_mutex.unlock("test", __LINE__);
}

// The table of the killed writers: a version number and a body with it.
void read_versions(table& t, char const* folder) {
  t.add_column("version", false, false);
  t.add_column("body", false, false);
  read_table(t, folder, 0, 0);
}

// A child process writes rows in batches as fast as it can and is killed at
// random moments; every row file must then hold one whole version.
TEST(table_batch_killed, killed_batches_leave_whole_files) {
  temp_workdir dir;
  std::string big(2000, 'v');
  unsigned seed = static_cast<unsigned>(::getpid());
  for (int round = 0; round < 4; round++) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ctrl_run_mutex.lock("child", __LINE__);
      table t(true);
      read_versions(t, "k");
      for (int n = 1; n < 1000000; n++) {
        row_batch batch;
        for (int id = 1; id <= 150; id++) {
          str v(n * 1000 + round, 0);
          t.set(id, "version", v);
          t.set(id, "body", v + str(big), true);
        }
        if (n % 7 == 0)
          t.delete_row(151);
        else
          t.set(151, "version", "x", true);
      }
      ::_exit(0);
    }
    // Let it write (bounded), then kill it somewhere in a batch.
    for (int i = 0; i < 2000 && file_size("k/150.xml") == 0; i++) ::usleep(5000);
    ::usleep(20000 + rand_r(&seed) % 300000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ctrl_lock lock;
    table t(true);
    read_versions(t, "k");
    EXPECT_GE(t.size(), 150) << round;
    for (int id = 1; id <= 150; id++) {
      str v = t.get(id, "version");
      EXPECT_FALSE(v.empty()) << id;
      EXPECT_EQ(s(t.get(id, "body")), s(v) + big) << id;
    }
    // Temporary files of the killed writer are removed by the reader.
    EXPECT_EQ(hidden_entries("k"), 0) << round;
  }
}

// The same with batches of new rows only (written under their own names):
// after the next start's completion each batch is there whole or not at
// all, and every file holds one whole row.
TEST(table_batch_killed, killed_batches_of_new_rows_land_whole_or_not_at_all) {
  temp_workdir dir;
  std::string big(2000, 'w');
  constexpr int per_batch = 300;
  unsigned seed = static_cast<unsigned>(::getpid()) * 7;
  for (int round = 0; round < 8; round++) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ctrl_run_mutex.lock("child", __LINE__);
      table t(true);
      read_versions(t, "m");
      for (int n = round * 100000; n < round * 100000 + 100000; n++) {
        row_batch batch;
        for (int k = 1; k <= per_batch; k++) {
          str v(n, 0);
          t.set(n * per_batch + k, "version", v);
          t.set(n * per_batch + k, "body", v + str(big), true);
        }
      }
      ::_exit(0);
    }
    std::string const first = "m/" + std::to_string(round * 100000 * per_batch + 1) + ".xml";
    for (int i = 0; i < 2000 && file_size(str(first.c_str())) == 0; i++) ::usleep(5000);
    ::usleep(rand_r(&seed) % 100000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ctrl_lock lock;
    finish_interrupted_batch();
    table t(true);
    read_versions(t, "m");
    std::map<int, int> rows_of_batch;
    for (int id = t.first_id(); id != 0; id = t.next_id(id)) {
      str v = t.get(id, "version");
      int const n = (id - 1) / per_batch;
      EXPECT_EQ(v.to_int(), n) << id;
      EXPECT_EQ(s(t.get(id, "body")), s(v) + big) << id;
      rows_of_batch[n]++;
    }
    for (auto const& [n, count] : rows_of_batch) EXPECT_EQ(count, per_batch) << "batch " << n;
    EXPECT_EQ(hidden_entries("m"), 0) << round;
    EXPECT_FALSE(exists(".row-batch"));
  }
}

}  // namespace
}  // namespace vantrel
