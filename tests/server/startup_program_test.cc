// The command line, the random passwords and PINs, and the exact texts of
// the program's --version and usage output.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "net/interfaces.h"
#include "server/instance_lock.h"
#include "server/startup.h"
#include "tests/config/config_test_util.h"

namespace vantrel {
namespace {

char const usage_text[] =
    "usage: vantrel\r\n--no-daemon: Do not detach from tty\r\n--dir <dir>: Set root directory\r\n"
    "--http-port <n>: set http port\r\n--https-port <n>: set https port\r\n"
    "--ldap-port <n>: set ldap port\r\n--http-dir <dir>: Set http dir\r\n"
    "--version: report version\r\n--log: Set log level\r\n--flash: Assume slow file system\r\n"
    "--ipv4 <true|false>: Use IPv4\r\n--ipv6 <true|false>: Use IPv6\r\n"
    "--config <f>: read configuration from file f\r\n--pidfile <f>: Write PID to file f\r\n"
    "--default <f>: read default config from file f\r\n";

// Parses the words; the text written for errors comes back in `err`.
int parse(std::vector<char const*> words, command_line& out, std::string& err) {
  words.insert(words.begin(), "vantrel");
  int fds[2];
  if (pipe(fds) != 0) return -2;
  int const status = parse_command_line(static_cast<int>(words.size()), words.data(), out, fds[1]);
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  err.clear();
  while ((n = read(fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return status;
}

TEST(server_startup, options) {
  static_assert(sizeof usage_text - 1 == 491);
  std::string err;
  command_line cl;
  EXPECT_EQ(parse({"--http-port", "8080", "--https-port", "8443", "--ldap-port", "3389", "--log",
                   "9", "--pidfile", "x.pid", "--no-daemon", "--flash", "--core"},
                  cl, err),
            -1);
  EXPECT_EQ(cl.http_port, 8080);
  EXPECT_EQ(cl.https_port, 8443);
  EXPECT_EQ(cl.ldap_port, 3389);
  EXPECT_EQ(cl.log_level, 9);
  EXPECT_TRUE(cl.has_pidfile);
  EXPECT_EQ(cl.pidfile, "x.pid");
  EXPECT_EQ(daemon_mode, 0);
  EXPECT_EQ(flash_mode, 1);
  EXPECT_EQ(err, "");

  // Values without digits and negative levels count as not given.
  command_line none;
  EXPECT_EQ(parse({"--http-port", "abc", "--log", "-1"}, none, err), -1);
  EXPECT_EQ(none.http_port, 0);
  EXPECT_EQ(none.log_level, -1);

  struct dir_row {
    char const* given;
    char const* want;
  } const dirs[] = {{"web", "web/"}, {"web/", "web/"}, {"c:\\web", "c:\\web\\"},
                    {"c:\\web\\", "c:\\web\\"}, {"", "/"}};
  for (dir_row const& d : dirs) {
    command_line c;
    EXPECT_EQ(parse({"--http-dir", d.given}, c, err), -1);
    EXPECT_EQ(web_directory, d.want) << d.given;
  }

  struct switch_row {
    char const* value;
    int want;
  } const switches[] = {{"true", 1}, {"TRUE", 1}, {"yes", 0}, {"false", 0}};
  for (switch_row const& s : switches) {
    command_line c;
    EXPECT_EQ(parse({"--ipv6", s.value, "--ipv4", s.value}, c, err), -1);
    EXPECT_EQ(ipv6_enabled, s.want) << s.value;
    EXPECT_EQ(ipv4_enabled, s.want) << s.value;
  }
  ipv4_enabled = 1;
  ipv6_enabled = 1;

  str const old_settings = settings_file_name;
  str const old_default = default_config_file_name;
  EXPECT_EQ(parse({"--config", "other.xml", "--default", ""}, cl, err), -1);
  EXPECT_EQ(settings_file_name, "other.xml");
  EXPECT_EQ(default_config_file_name, "");
  settings_file_name = old_settings;
  default_config_file_name = old_default;

  // --dir changes the folder at once; a folder that cannot be entered ends
  // the parse with status 1 and a line naming it, in the folder of before.
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(parse({"--dir", "/tmp", "--dir", "/nonexistent/folder", "--dir", "/"}, cl, err), 1);
  EXPECT_EQ(err, "Could not use folder /nonexistent/folder: No such file or directory\n");
  char now[4096];
  ASSERT_TRUE(getcwd(now, sizeof now));
  EXPECT_EQ(std::string(now), "/tmp");
  EXPECT_EQ(parse({"--dir", "/dev/null"}, cl, err), 1);
  EXPECT_EQ(err, "Could not use folder /dev/null: Not a directory\n");
  EXPECT_EQ(parse({"--dir", ""}, cl, err), -1);
  ASSERT_TRUE(getcwd(now, sizeof now));
  EXPECT_EQ(std::string(now), "/tmp");
  ASSERT_EQ(chdir(cwd), 0);
  daemon_mode = 1;
  flash_mode = 0;
  web_directory = "html/";
}

TEST(server_startup, errors_and_version) {
  std::string err;
  command_line cl;
  struct row {
    std::vector<char const*> words;
    int status;
    std::string want;
  } const rows[] = {
      {{"--version"}, 0, "Version: 5.1.1\n"},
      {{"--version", "--bogus"}, 0, "Version: 5.1.1\n"},
      {{"--bogus", "--version"}, 1, std::string("Error parsing --bogus\n") + usage_text},
      {{"--http-port"}, 1, std::string("Error parsing --http-port\n") + usage_text},
      {{"--no-daemon", "--ipv6"}, 1, std::string("Error parsing --ipv6\n") + usage_text},
      {{"-h"}, 1, std::string("Error parsing -h\n") + usage_text},
  };
  for (row const& r : rows) {
    EXPECT_EQ(parse(r.words, cl, err), r.status) << r.words[0];
    EXPECT_EQ(err, r.want) << r.words[0];
  }
  daemon_mode = 1;
}

// Reads a descriptor to its end.
std::string drain(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// take_instance_lock with its message captured.
int take_lock(std::string& message) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  int const held = take_instance_lock(fds[1]);
  close(fds[1]);
  message = drain(fds[0]);
  close(fds[0]);
  return held;
}

TEST(server_startup, one_server_per_folder) {
  testing_config::temp_workdir dir;
  std::string message;
  // Another process's lock (an open file of its own) keeps this start out
  // and is named with the pid it wrote.
  int const other = open(instance_lock_name, O_RDWR | O_CREAT, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(write(other, "4242\n", 5), 5);
  EXPECT_EQ(take_lock(message), 0);
  EXPECT_EQ(message, "Folder " + dir.path + " is in use by another server (pid 4242)\n");
  // Once it ended, this process takes the lock and writes its own pid over
  // the longer text of before.
  ASSERT_EQ(ftruncate(other, 0), 0);
  ASSERT_EQ(write(other, "1234567\n", 8), 8);
  close(other);
  EXPECT_EQ(take_lock(message), 1);
  EXPECT_EQ(message, "");
  int const mine = open(instance_lock_name, O_RDONLY);
  EXPECT_EQ(drain(mine), std::to_string(getpid()) + "\n");
  EXPECT_NE(flock(mine, LOCK_EX | LOCK_NB), 0);
  close(mine);
  release_instance_lock();

  // A folder where the file cannot be made.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
    EXPECT_EQ(take_lock(message), 0);
    EXPECT_EQ(message, "Could not create " + dir.path + "/vantrel.lock: Permission denied\n");
    ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
  }
}

TEST(server_startup, random_passwords_and_pins) {
  std::string const alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!$%&/()=+#*_-";
  int seen[256] = {};
  for (int i = 0; i < 2000; i++) {
    str const p = random_password();
    ASSERT_EQ(p.length(), 16);
    for (int k = 0; k < 16; k++) {
      ASSERT_NE(alphabet.find(static_cast<char>(p[k])), std::string::npos) << p.c_str();
      seen[p[k]]++;
    }
    str const pin = random_pin();
    ASSERT_EQ(pin.length(), 10);
    for (int k = 0; k < 10; k++) ASSERT_TRUE(pin[k] >= '0' && pin[k] <= '9');
  }
  // Every character of the alphabet turns up (32,000 draws of 75).
  for (char c : alphabet) EXPECT_GT(seen[static_cast<unsigned char>(c)], 0) << c;
  EXPECT_NE(random_password(), random_password());
}

// The program itself writes the exact bytes to standard error.
TEST(server_startup, program_texts) {
  std::string const program = std::string(VANTREL_BINARY_DIR) + "/vantrel";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the program is missing: " << program;
  auto run = [&](std::string const& args, int& status) {
    std::string out;
    FILE* p = popen((program + " " + args + " 2>&1 >/dev/null").c_str(), "r");
    char buf[1024];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    status = p ? pclose(p) : -1;
    return out;
  };
  int status = 0;
  EXPECT_EQ(run("--version", status), "Version: 5.1.1\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(run("--bogus", status), std::string("Error parsing --bogus\n") + usage_text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
}  // namespace vantrel
