// The program as an administrator meets it, in a private network
// namespace: a working folder that does not exist and a second start on a
// folder in use.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

// Names in a folder, without . and ..
std::vector<std::string> entries(std::string const& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string const name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

TEST(server_operations, missing_folder_is_refused) {
  if (!usable()) GTEST_SKIP() << "needs root, ip, ss and the built program";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  // Started in an empty folder, the program must not fall back to it.
  std::string const out =
      run("cd " + f.dir + " && timeout 20 " + f.ns.exec() + program +
          " --no-daemon --dir /nonexistent/pbx --default '' 2>&1; echo status=$?");
  EXPECT_EQ(out, "Could not use folder /nonexistent/pbx: No such file or directory\nstatus=1\n");
  EXPECT_TRUE(entries(f.dir).empty());
}

TEST(server_operations, one_server_per_folder) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, curl and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  server_process first(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const holder = "Folder " + f.dir + " is in use by another server (pid " +
                             std::to_string(first.pid()) + ")\n";
  // In the foreground and as a daemon (the refusal comes before detaching,
  // so the shell sees it), the second start ends with status 1.
  std::string const second = f.ns.exec() + program + " --dir " + f.dir +
                             " --default '' --http-port 8080 --https-port 8443";
  EXPECT_EQ(run("timeout 20 " + second + " --no-daemon 2>&1; echo status=$?"), holder + "status=1\n");
  std::string const pidfile = f.base.path + "/second.pid";
  EXPECT_EQ(run("timeout 20 " + second + " --pidfile " + pidfile + " 2>&1; echo status=$?"),
            holder + "status=1\n");
  std::string const daemon = read_file(pidfile);
  if (!daemon.empty()) kill(std::stoi(daemon), SIGKILL);  // it should never have started
  EXPECT_EQ(daemon, "");
  // The first one serves on.
  std::string const page = run(f.ns.exec() + "curl -s -m 5 -i http://127.0.0.1:8080/");
  EXPECT_EQ(page.rfind("HTTP/1.1 503", 0), 0u) << page;
  EXPECT_EQ(read_file(f.dir + "/vantrel.lock"), std::to_string(first.pid()) + "\n");
}

}  // namespace
}  // namespace vantrel
