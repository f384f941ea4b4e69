// remove_directory_files and remove_file_below: what they remove, what
// they keep, and the paths they refuse.
#include "foundation/file_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/log.h"
#include "foundation/mutex.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

bool exists(std::string const& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void touch(std::string const& path) { std::ofstream(path) << "x"; }

// A fresh folder as the working folder for one test.
struct workdir {
  workdir() {
    char cwd[4096];
    old = getcwd(cwd, sizeof cwd) ? cwd : "/";
    path = folder.path;
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~workdir() { (void)!chdir(old.c_str()); }
  temp_folder folder;
  std::string path;
  std::string old;
};

void start_log_capture() {
  server_running = 1;
  set_log_level(log_general, "9");
  set_log_size(100);
  clear_log();
}

bool logged(std::string const& needle) {
  mutex_guard guard(log_mutex, "logged", __LINE__);
  for (auto const& e : get_global_log().entries) {
    if (std::string(e.message.view()).find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(foundation_file_tree, remove_directory_files) {
  workdir dir;
  start_log_capture();
  // tree/file, tree/sub/file, tree/.cache/file, tree/sub/deeper/file and
  // links to a folder and a file outside the tree; "keep" beside the tree.
  ASSERT_EQ(mkdir("tree", 0755), 0);
  ASSERT_EQ(mkdir("tree/sub", 0755), 0);
  ASSERT_EQ(mkdir("tree/sub/deeper", 0755), 0);
  ASSERT_EQ(mkdir("tree/.cache", 0755), 0);
  ASSERT_EQ(mkdir("outside", 0755), 0);
  for (char const* f : {"tree/file", "tree/sub/file", "tree/sub/deeper/file", "tree/.cache/file",
                        "outside/file", "keep"}) {
    touch(f);
  }
  ASSERT_EQ(symlink((dir.path + "/outside").c_str(), "tree/folder-link"), 0);
  ASSERT_EQ(symlink((dir.path + "/outside/file").c_str(), "tree/file-link"), 0);
  ASSERT_EQ(symlink((dir.path + "/tree").c_str(), "tree-link"), 0);

  // Paths that leave the working folder, or pass a link, are refused.
  for (char const* bad : {"tree/../outside", "..", "/tmp", "tree-link", "tree-link/sub", ".", ""}) {
    remove_directory_files(bad);
  }
  EXPECT_TRUE(exists("tree/file"));
  EXPECT_TRUE(exists("outside/file"));
  EXPECT_TRUE(exists("keep"));
  EXPECT_TRUE(logged(
      "remove_directory_files: tree/../outside is no folder inside the working folder"));
  // A missing folder changes nothing, silently.
  remove_directory_files("no/such/folder");
  EXPECT_FALSE(logged("no/such/folder"));

  remove_directory_files("./tree/");
  EXPECT_FALSE(exists("tree/file"));
  EXPECT_FALSE(exists("tree/sub/file"));
  EXPECT_FALSE(exists("tree/sub/deeper/file"));
  EXPECT_TRUE(exists("tree/sub/deeper"));     // folders stay
  EXPECT_TRUE(exists("tree/.cache/file"));    // dot folders keep everything
  EXPECT_TRUE(exists("tree/folder-link"));    // a link to a folder stays
  EXPECT_FALSE(exists("tree/file-link"));     // a link to a file goes as an entry
  EXPECT_TRUE(exists("outside/file"));        // nothing behind a link is touched
  EXPECT_TRUE(exists("keep"));
}

TEST(foundation_file_tree, links_along_the_path_followed_on_request) {
  workdir dir;
  // "recordings" is a link to a folder elsewhere (another disk).
  ASSERT_EQ(mkdir("disk", 0755), 0);
  touch("disk/a.wav");
  ASSERT_EQ(symlink((dir.path + "/disk").c_str(), "recordings"), 0);
  remove_directory_files("recordings");
  EXPECT_TRUE(exists("disk/a.wav"));
  remove_directory_files("recordings", true);
  EXPECT_FALSE(exists("disk/a.wav"));
  EXPECT_TRUE(exists("recordings"));
  // ".." stays refused when links are followed.
  touch("disk/b.wav");
  remove_directory_files("recordings/..", true);
  EXPECT_TRUE(exists("disk/b.wav"));
}

TEST(foundation_file_tree, one_file_below_a_folder) {
  workdir w;
  ASSERT_EQ(mkdir("outside", 0700), 0);
  ASSERT_EQ(mkdir("store", 0700), 0);
  ASSERT_EQ(mkdir("rec", 0700), 0);
  ASSERT_EQ(mkdir("rec/deep", 0700), 0);
  // The folder itself may be a link (the administrator's own), links below
  // it are not followed.
  ASSERT_EQ(symlink("rec", "recordings"), 0);
  ASSERT_EQ(symlink("../outside", "rec/away"), 0);
  ASSERT_EQ(symlink("../keep.txt", "rec/link.wav"), 0);
  for (char const* f : {"keep.txt", "outside/far.wav", "rec/a.wav", "rec/deep/b.wav"}) touch(f);
  struct row {
    char const* path;
    int result;
    char const* gone;  // what no longer exists afterwards
  } const rows[] = {
      {"recordings/a.wav", 1, "rec/a.wav"},
      {"recordings\\deep\\b.wav", 1, "rec/deep/b.wav"},
      {"recordings/link.wav", 1, "rec/link.wav"},
      {"recordings/missing.wav", 0, ""},
      {"recordings/deep", 0, ""},
      {"recordings/away/far.wav", -1, ""},
      {"recordings/../keep.txt", -1, ""},
      {"recordings/./a.wav", -1, ""},
      {"recordings//a.wav", -1, ""},
      {"../keep.txt", -1, ""},
      {"/etc/hostname", -1, ""},
      {"store/keep.txt", -1, ""},
      {"recordings", -1, ""},
      {"recordings/", -1, ""},
      {"", -1, ""},
  };
  for (row const& r : rows) {
    EXPECT_EQ(remove_file_below("recordings", r.path), r.result) << r.path;
    if (*r.gone) {
      EXPECT_FALSE(exists(r.gone)) << r.path;
    }
  }
  for (char const* kept : {"keep.txt", "outside/far.wav", "rec/deep", "rec/away"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
}

}  // namespace
}  // namespace vantrel
