// File helpers: whole-file reads and writes, folders, listings, types, and
// the all-or-nothing rewrite.
#include "foundation/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "tests/foundation/temp_folder.h"

namespace vantrel {
namespace {

class file_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.ok());
    server_running = 1;
    set_log_level(log_general, "5");
    set_log_size(100);
    clear_log();
  }
  void TearDown() override { server_running = 0; }
  str path(std::string const& name) const { return str((folder + "/" + name).c_str()); }
  std::vector<std::string> log_lines() {
    mutex_guard guard(log_mutex, "log_lines", __LINE__);
    std::vector<std::string> out;
    for (auto const& e : get_global_log().entries) out.emplace_back(e.message.view());
    get_global_log().entries.clear();
    return out;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    str listing = list_directory(str(folder.c_str()));
    std::string text(listing.view());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      out.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  temp_folder temp;
  std::string const& folder = temp.path;
};

TEST_F(file_fixture, save_load_and_append) {
  str data;
  for (int i = 0; i < 600000; i++) data += static_cast<char>('a' + i % 26);
  ASSERT_EQ(save_file(data, path("x/y/z.txt")), 1);  // folders made on the way
  EXPECT_EQ(file_type(path("x/y")), "dir");
  EXPECT_TRUE(load_file(path("x/y/z.txt")) == data);
  EXPECT_TRUE(load_file(str((folder + "\\x\\y\\z.txt").c_str())) == data);  // backslashes
  EXPECT_EQ(file_size(path("x/y/z.txt")), 600000);

  ASSERT_EQ(save_file(str(), path("x/y/z.txt")), 1);  // empty data truncates
  EXPECT_EQ(file_size(path("x/y/z.txt")), 0);
  EXPECT_EQ(file_exists(path("x/y/z.txt")), 0);  // exists, but empty
  EXPECT_EQ(load_file(path("x/y/z.txt")), "");

  ASSERT_EQ(append_file(str("ab"), path("new/a.txt")), 1);
  ASSERT_EQ(append_file(str("cd"), path("new/a.txt")), 1);
  EXPECT_EQ(load_file(path("new/a.txt")), "abcd");
  EXPECT_EQ(file_exists(path("new/a.txt")), 1);

  // A missing file reads as empty without a log line; so does a path of "".
  EXPECT_EQ(load_file(path("missing")), "");
  EXPECT_EQ(load_file(str()), "");
  EXPECT_TRUE(log_lines().empty());
  // Device files have no size: they are read in chunks.
  EXPECT_EQ(load_file(str("/dev/null")), "");
}

TEST_F(file_fixture, saved_files_are_private_and_leave_no_temporary_files) {
  ASSERT_EQ(save_file(str("secret"), path("pbx.xml")), 1);
  ASSERT_EQ(save_file(str("secret2"), path("pbx.xml")), 1);
  struct stat info {};
  ASSERT_EQ(stat((folder + "/pbx.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"pbx.xml"});
}

TEST_F(file_fixture, failed_rewrite_keeps_the_old_file) {
  ASSERT_EQ(save_file(str("old content"), path("row")), 1);
  // Simulate a full disk: writes beyond 4 KiB fail (EFBIG instead of SIGXFSZ).
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  int result = save_file(str('x', 600000), path("row"));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(load_file(path("row")), "old content");
  EXPECT_EQ(names(), std::vector<std::string>{"row"});  // the temporary file is gone
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Could not write " + folder + "/row"});

  // A path that cannot be created reports the open.
  ASSERT_EQ(save_file(str("x"), path("file")), 1);
  EXPECT_EQ(save_file(str("y"), path("file/inner")), 0);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Could not open " + folder + "/file/inner for writing"});
}

TEST_F(file_fixture, listing_and_types) {
  ASSERT_EQ(save_file(str("abc"), path("a")), 1);
  ASSERT_EQ(mkdir((folder + "/b").c_str(), 0700), 0);
  ASSERT_EQ(symlink((folder + "/b").c_str(), (folder + "/link").c_str()), 0);
  struct stat dir_info {};
  ASSERT_EQ(stat((folder + "/b").c_str(), &dir_info), 0);
  std::string dir_size = std::to_string(static_cast<int>(dir_info.st_size));

  std::string detailed(list_directory(path("") , 1).view());  // trailing slash removed
  EXPECT_NE(detailed.find("a file 3\r\n"), std::string::npos);
  EXPECT_NE(detailed.find("b dir " + dir_size + "\r\n"), std::string::npos);
  EXPECT_NE(detailed.find("link dir " + dir_size + "\r\n"), std::string::npos);  // the target's facts
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "link"}));
  EXPECT_EQ(list_directory(path("b")), "");
  EXPECT_EQ(list_directory(path("none")), "");

  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = folder + "/sock";
  snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct {
    std::string path;
    char const* type;
  } cases[] = {{folder + "/a", "file"}, {folder + "/b", "dir"}, {folder + "/link", "dir"},
               {socket_path, ""},       {"/dev/null", ""},      {folder + "/none", ""},
               {"", ""}};
  for (auto const& c : cases) EXPECT_EQ(file_type(str(c.path.c_str())), c.type) << c.path;
  close(fd);
  EXPECT_GT(file_time(path("a")), 1700000000);
  EXPECT_EQ(file_time(path("none")), 0);
}

TEST_F(file_fixture, remove_and_rename) {
  ASSERT_EQ(save_file(str("1"), path("one")), 1);
  rename_file(path("one"), path("two"));
  EXPECT_EQ(load_file(path("two")), "1");
  remove_file(path("two"));
  EXPECT_EQ(file_type(path("two")), "");
  EXPECT_TRUE(log_lines().empty());

  remove_file(path("two"), 1);  // quiet
  EXPECT_TRUE(log_lines().empty());
  remove_file(path("two"));
  rename_file(path("two"), path("three"));
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Cannot remove file " + folder + "/two",
                             "Cannot rename file " + folder + "/two to " + folder + "/three"}));
}

TEST(file_paths, forward_slashes_and_parent_folders) {
  EXPECT_EQ(to_forward_slashes(str("a\\b\\c")), "a/b/c");
  EXPECT_EQ(to_forward_slashes(str("plain")), "plain");
  temp_folder temp;
  ASSERT_TRUE(temp.ok());
  std::string const& base = temp.path;
  create_directories(str((base + "//p///q/r.txt").c_str()));
  EXPECT_EQ(file_type(str((base + "/p/q").c_str())), "dir");
  EXPECT_EQ(file_type(str((base + "/p/q/r.txt").c_str())), "");  // the last part is never made
}

}  // namespace
}  // namespace vantrel
