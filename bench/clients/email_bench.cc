// E-mail: queueing a 20 KB message into the spool (written and flushed to
// the disk of the working folder, so run it from the build folder to
// measure that disk), encoding one header line, and rendering one template.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "clients/email_spool.h"
#include "clients/email_templates.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "web/server/dictionary.h"

namespace {

using vantrel::str;

// A fresh folder below the working folder (the build's disk, not /tmp),
// with ctrl_run_mutex held and the tables declared.
struct mail_folder {
  std::string path;
  std::string old;
  mail_folder() {
    char cwd[4096];
    old = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    char buf[] = "vantrel-mail-bench-XXXXXX";
    if (::mkdtemp(buf) == nullptr || ::chdir(buf) != 0) return;
    path = old + "/" + buf;
    vantrel::ctrl_run_mutex.lock("bench", __LINE__);
    vantrel::set_setting_defaults();
    vantrel::declare_tables();
  }
  ~mail_folder() {
    if (path.empty()) return;
    vantrel::ctrl_run_mutex.unlock("bench", __LINE__);
    if (::chdir(old.c_str()) != 0) return;
    ::nftw(
        path.c_str(), [](char const* p, struct stat const*, int, FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
};

void send_email_20k(benchmark::State& state) {
  mail_folder folder;
  if (folder.path.empty()) {
    state.SkipWithError("no folder");
    return;
  }
  str const body(std::string(20 * 1024, 'x'));
  vantrel::email_headers const headers{{"Subject", "Voice message from 40"},
                                       {"MIME-Version", "1.0"}};
  for (auto _ : state) {
    int const ok = vantrel::send_email(1, "PBX <pbx@a.example>", "Alice <alice@a.example>",
                                       "user", "", body, headers);
    if (ok != 1) state.SkipWithError("not queued");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * body.length());
}
BENCHMARK(send_email_20k)->Unit(benchmark::kMicrosecond);

void encode_header_line(benchmark::State& state) {
  str const value("Voicemail von J\xc3\xb6rg M\xc3\xbcller f\xc3\xbcr Anna Schmidt, 42 Sekunden lang");
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::encode_header_line("Subject", value));
}
BENCHMARK(encode_header_line);

void render_template(benchmark::State& state) {
  mail_folder folder;
  vantrel::dict_set("m.htm", "title", "en", "Missed call from {from}");
  vantrel::dict_set("m.htm", "text", "en", "You missed a call.");
  str const text(
      "<html><head><title>{lng title}</title></head><body>\n"
      "<p>{lng text}</p>\n<table>\n"
      "<tr><td>From</td><td>{ssi htmvar from}</td></tr>\n"
      "<tr><td>To</td><td>{ssi htmvar to}</td></tr>\n"
      "{ssi start urgent true}<tr><td colspan=\"2\">Urgent</td></tr>{ssi stop urgent true}\n"
      "<tr><td>Line</td><td>{ssi enum line 1=First 2=Second =None}</td></tr>\n"
      "</table>\n{ssi header X-Call}{ssi variable id}{ssi header}\n</body></html>\n");
  for (auto _ : state) {
    vantrel::template_variables vars{{"from", "Bob <b> & Co"}, {"to", "40"}, {"line", "2"},
                                     {"id", "1234"}};
    vantrel::email_headers headers;
    benchmark::DoNotOptimize(vantrel::render_email_template(text, vars, "m.htm", headers));
  }
}
BENCHMARK(render_template);

}  // namespace
