// The program as an administrator and an attacker meet it, in a private
// network namespace: a working folder that does not exist, a second start
// on a folder in use, and web slots held by idle and slow connections from
// one address while another address is served.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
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
  EXPECT_EQ(run("timeout 20 " + second + " --no-daemon 2>&1; echo status=$?"),
            holder + "status=1\n");
  std::string const pidfile = f.base.path + "/second.pid";
  EXPECT_EQ(run("timeout 20 " + second + " --pidfile " + pidfile + " 2>&1; echo status=$?"),
            holder + "status=1\n");
  std::string const daemon = read_file(pidfile);
  if (!daemon.empty()) kill(std::stoi(daemon), SIGKILL);  // it should never have started
  EXPECT_EQ(daemon, "");
  // The first one serves on.
  std::string const page = run(f.ns.exec() + "curl -s -m 5 -i http://127.0.0.1:8080/");
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;  // the log-in page
  EXPECT_EQ(read_file(f.dir + "/vantrel.lock"), std::to_string(first.pid()) + "\n");
}

long resident_kib(pid_t pid) {
  std::string const status = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t const at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// The attacker script, started in the namespace: each round opens its
// connections from 127.0.0.2 and closes them again.
class attacker {
 public:
  attacker(testing_support::private_netns const& ns, int idle, int slow) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::string const script = std::string(VANTREL_TEST_DATA) + "/server/web_attack.py";
    std::string const idle_text = std::to_string(idle);
    std::string const slow_text = std::to_string(slow);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execlp("ip", "ip", "netns", "exec", ns.name().c_str(), "python3", script.c_str(), "127.0.0.2",
             "127.0.0.1", "8080,8443s", idle_text.c_str(), slow_text.c_str(), "0.2", "120",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~attacker() { leave(); }
  attacker(attacker const&) = delete;
  attacker& operator=(attacker const&) = delete;

  // Makes every connection; false when the script did not say so within
  // 30 s.
  bool open() { return command("open\n", "ready\n"); }
  // Closes them all.
  bool close_all() { return command("close\n", "closed\n"); }
  // Ends the script (at most 10 s).
  void leave() {
    if (pid_ <= 0) return;
    close(input_);
    close(output_);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; i++) usleep(50000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = 0;
  }

 private:
  bool command(std::string const& line, std::string const& answer) {
    if (pid_ <= 0 || write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return false;
    }
    std::string text;
    for (int i = 0; i < 300 && text.find(answer) == std::string::npos; i++) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[64];
      ssize_t const n = read(output_, buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, static_cast<size_t>(n));
    }
    return text.find(answer) != std::string::npos;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// One answer to curl from 127.0.0.1: the status code and the seconds taken.
struct answer {
  int code = 0;
  double seconds = 99;
};

answer fetch(fixture const& f, bool secure) {
  std::string const url = secure ? "https://127.0.0.1:8443/" : "http://127.0.0.1:8080/";
  std::string const options =
      secure ? "-k --tlsv1.2 " : "";
  std::string const out = run(f.ns.exec() + "curl -s -o /dev/null -m 5 " + options +
                              "-w '%{http_code} %{time_total}' " + url);
  answer a;
  if (sscanf(out.c_str(), "%d %lf", &a.code, &a.seconds) != 2) a = answer();
  return a;
}

// 2,000 idle and 60 slow connections from 127.0.0.2 against the 50 slots of
// both web ports, three times over: every request from 127.0.0.1 is
// answered within a second, the descriptors go back to their number of
// before once the attacker left, and memory does not grow from one round
// to the next.
TEST(server_operations, web_slots_hold_against_idle_and_slow_connections) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0 ||
      system("python3 --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs root, ip, ss, curl, python3 and the built program";
  }
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  server_process server(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(wait_listening(f.ns, 8443));
  for (bool secure : {false, true}) EXPECT_EQ(fetch(f, secure).code, 200);  // the log-in page
  int const descriptors = open_descriptors(server.pid());
  [[maybe_unused]] long resident[3] = {};
  attacker a(f.ns, 2000, 60);
  for (int round = 0; round < 3; round++) {
    ASSERT_TRUE(a.open()) << "round " << round;
    for (bool secure : {false, true}) {
      answer const got = fetch(f, secure);
      EXPECT_EQ(got.code, 200) << "round " << round << (secure ? " https" : " http");
      EXPECT_LT(got.seconds, 1.0) << "round " << round << (secure ? " https" : " http");
    }
    ASSERT_TRUE(a.close_all()) << "round " << round;
    int now = open_descriptors(server.pid());
    for (int i = 0; i < 100 && now != descriptors; i++) {
      usleep(100000);
      now = open_descriptors(server.pid());
    }
    EXPECT_EQ(now, descriptors) << "round " << round;
    resident[round] = resident_kib(server.pid());
  }
  a.leave();
  // The first round may fill caches and allocator bins; later rounds reuse
  // them. (Under AddressSanitizer freed memory waits in its quarantine, so
  // the resident size grows with every allocation there.)
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(resident[2] - resident[0], 2048)
      << resident[0] << " " << resident[1] << " " << resident[2];
#endif
  // The flood was logged once per burst, not once per connection: the
  // refusals, and the places its newcomers took from its own connections.
  std::string const log = f.output();
  size_t lines = 0;
  for (char const* line : {"has reached maximum", "to make room for"}) {
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) lines++;
  }
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 12u);
}

}  // namespace
}  // namespace vantrel
