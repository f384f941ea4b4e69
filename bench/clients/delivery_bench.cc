// Messages delivered per second over plain SMTP to a loopback sink
// (tests/fixtures/smtp_sink.py, python3-aiosmtpd), one connection per
// message as the delivery thread makes them. The reference is swaks sending
// the same messages to the same sink in the same run (swaks is for this
// benchmark only and not a package the tests install; without it the
// reference is skipped).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clients/email_delivery.h"
#include "clients/email_spool.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "tests/fixtures/smtp_sink.h"

namespace {

using vantrel::str;

vantrel::testing_smtp::smtp_sink& sink() {
  static vantrel::testing_smtp::smtp_sink s({});
  return s;
}

// About 2 KB in lines of 76 characters.
std::string const body_text = [] {
  std::string text;
  for (int i = 0; i < 26; i++) text += std::string(76, 'x') + "\r\n";
  return text;
}();

void deliver_plain(benchmark::State& state) {
  if (sink().port == 0) {
    state.SkipWithError("no SMTP sink (python3-aiosmtpd)");
    return;
  }
  char made[] = "/tmp/vantrel-bench-spool-XXXXXX";
  char old[4096];
  if (!::getcwd(old, sizeof old) || !::mkdtemp(made) || ::chdir(made) != 0) return;
  vantrel::ctrl_run_mutex.lock("bench", __LINE__);
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  vantrel::ctrl_write_setting(vantrel::setting::email_smtp,
                              str(("127.0.0.1:" + std::to_string(sink().port)).c_str()));
  vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
  int const batch = 20;
  for (auto _ : state) {
    state.PauseTiming();
    vantrel::ctrl_run_mutex.lock("bench", __LINE__);
    for (int i = 0; i < batch; i++) {
      vantrel::send_email(0, "pbx@a.example", "alice@a.example", "", "", str(body_text.c_str()),
                          {{"Subject", "bench"}});
    }
    vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
    state.ResumeTiming();
    uint32_t const before = vantrel::email_sent_count;
    vantrel::deliver_spool();
    if (vantrel::email_sent_count - before != static_cast<uint32_t>(batch)) {
      state.SkipWithError("not all delivered");
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  if (::chdir(old) != 0) return;
  ::nftw(
      made, [](char const* p, struct stat const*, int, FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}
BENCHMARK(deliver_plain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of messages sent by swaks, one process and connection
// each.
void swaks_reference(benchmark::State& state) {
  if (sink().port == 0 || ::system("command -v swaks > /dev/null 2>&1") != 0) {
    state.SkipWithError("swaks not installed: no reference");
    return;
  }
  int const batch = 20;
  std::string const body_file = sink().dir + "/body.txt";
  if (FILE* f = ::fopen(body_file.c_str(), "w")) {
    ::fputs(body_text.c_str(), f);
    ::fclose(f);
  }
  std::string const command =
      "swaks --silent 2 --server 127.0.0.1 --port " + std::to_string(sink().port) +
      " --from pbx@a.example --to alice@a.example --header 'Subject: bench' --body \"$(cat " +
      body_file + ")\" > /dev/null 2>&1";
  for (auto _ : state) {
    for (int i = 0; i < batch; i++) {
      if (::system(command.c_str()) != 0) state.SkipWithError("swaks failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(swaks_reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
