// find_dial_plan and remove_directory_files.
#include "engine_control/admin_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "config/schema.h"
#include "config/settings.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

bool exists(std::string const& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void touch(std::string const& path) { std::ofstream(path) << "x"; }

TEST(engine_control_admin_helpers, find_dial_plan) {
  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  set_setting_defaults();
  declare_tables();
  auto plan = [](char const* domain, char const* name) {
    int const id = tables::dial_plan.create_row(false);
    tables::dial_plan.set(id, "domain", domain);
    tables::dial_plan.set(id, "name", name);
    return id;
  };
  int const a = plan("1", "Default");
  int const b = plan("2", "Only here");
  plan("1", "Default");
  EXPECT_EQ(find_dial_plan(1, "Default"), a);  // the first of two
  EXPECT_EQ(find_dial_plan(2, "Only here"), b);
  EXPECT_EQ(find_dial_plan(1, "Only here"), 0);  // another domain's plan
  EXPECT_EQ(find_dial_plan(1, "DEFAULT"), 0);    // another name
}

TEST(engine_control_admin_helpers, remove_directory_files) {
  testing_config::temp_workdir dir;
  testing_config::start_log_capture();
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
  EXPECT_TRUE(testing_config::logged(
      "remove_directory_files: tree/../outside is no folder inside the working folder"));
  // A missing folder changes nothing, silently.
  remove_directory_files("no/such/folder");
  EXPECT_FALSE(testing_config::logged("no/such/folder"));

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

}  // namespace
}  // namespace vantrel
