// The queued HTTP client: exchanges per second against python3 -m
// http.server on loopback (one connection per exchange, as the worker makes
// them), next to curl fetching the same URL the same number of times in the
// same run; and the extra time a dead host (a listener that never answers)
// adds to the request queued behind it, with web_client_delay at 1 s.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "clients/http_client.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"

namespace {

using vantrel::str;

// A listening socket on a free loopback port; its port in `port`.
int listen_loopback(int& port, int backlog) {
  int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// python3 -m http.server in a temporary folder with one small file.
struct file_server {
  pid_t pid = -1;
  int port = 0;
  std::string folder;
  file_server() {
    char made[] = "/tmp/vantrel-bench-http-XXXXXX";
    if (!mkdtemp(made)) return;
    folder = made;
    if (FILE* f = fopen((folder + "/page.txt").c_str(), "w")) {
      fputs(std::string(1024, 'x').c_str(), f);
      fclose(f);
    }
    int const probe = listen_loopback(port, 1);
    if (probe < 0) return;
    close(probe);
    pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stderr);
      freopen("/dev/null", "w", stdout);
      std::string const p = std::to_string(port);
      execlp("python3", "python3", "-m", "http.server", p.c_str(), "--bind", "127.0.0.1",
             "--directory", folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100; i++) {
      int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool const up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return;
      usleep(100000);
    }
    port = 0;
  }
  ~file_server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!folder.empty()) (void)!system(("rm -rf " + folder).c_str());
  }
};

file_server& server() {
  static file_server s;
  return s;
}

int answers = 0;
void count_answer(str const&, str const&, str const&, int code, str const&,
                  std::vector<vantrel::namepair> const&) {
  if (code == 200) answers++;
}

void prepare(char const* delay) {
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  vantrel::ctrl_write_registry(vantrel::setting::web_client_delay, delay, false);
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
}

// Queues `n` GETs, runs the worker's loop dry and delivers the answers.
int run_batch(str const& host, str const& path, int n) {
  answers = 0;
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  for (int i = 0; i < n; i++)
    vantrel::http_client_request(0, "", "http", host, path, "GET", str(), str(), count_answer);
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  vantrel::serve_web_requests();
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  vantrel::process_web();
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  return answers;
}

int const batch = 50;

void queued_get(benchmark::State& state) {
  if (server().port == 0) {
    state.SkipWithError("no python3 http.server");
    return;
  }
  prepare("5");
  str const host(("127.0.0.1:" + std::to_string(server().port)).c_str());
  for (auto _ : state) {
    if (run_batch(host, "/page.txt", batch) != batch) {
      state.SkipWithError("an exchange failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(queued_get)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: curl fetching the same URL `batch` times in one process
// (URL globbing), a new connection each time as the server closes.
void curl_get(benchmark::State& state) {
  if (server().port == 0 || system("curl --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("no python3 http.server or curl");
    return;
  }
  std::string const command = "curl -s -o /dev/null 'http://127.0.0.1:" +
                              std::to_string(server().port) + "/page.txt?[1-" +
                              std::to_string(batch) + "]'";
  for (auto _ : state) {
    if (system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(curl_get)->Unit(benchmark::kMillisecond)->UseRealTime();

// One request to a listener that never answers, then one to the server:
// the time of the pair, against one alone, is what the dead host adds.
void behind_a_dead_host(benchmark::State& state) {
  int dead_port = 0;
  int const dead = listen_loopback(dead_port, 1);
  if (server().port == 0 || dead < 0) {
    state.SkipWithError("no python3 http.server");
    return;
  }
  prepare("1");
  str const good(("127.0.0.1:" + std::to_string(server().port)).c_str());
  str const hole(("127.0.0.1:" + std::to_string(dead_port)).c_str());
  double added_ms = 0;
  for (auto _ : state) {
    auto const start = std::chrono::steady_clock::now();
    vantrel::ctrl_run_mutex.lock("bench", __LINE__);
    vantrel::http_client_request(0, "", "http", hole, "/", "GET", str(), str(), count_answer);
    vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
    if (run_batch(good, "/page.txt", 1) != 1) {
      state.SkipWithError("the request behind the dead host failed");
      break;
    }
    added_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
  }
  close(dead);
  state.counters["ms_behind_dead_host"] =
      benchmark::Counter(added_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(behind_a_dead_host)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
