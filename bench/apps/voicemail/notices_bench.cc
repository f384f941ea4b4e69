// The voice-mail e-mail of one message, rendering and MIME, with the
// recording attached and as a plain HTML e-mail (the spool write left out:
// the senders only count), and the GSM limit of a 160-character SMS text.
// bench/apps/voicemail/notice_mail.py builds the same messages with
// python3's e-mail package for comparison.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>

#include "admin/install.h"
#include "apps/voicemail/event_notices.h"
#include "apps/voicemail/install.h"
#include "apps/voicemail/notices.h"
#include "bench/fixtures/bench_folder.h"
#include "clients/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "web/server/dictionary.h"
#include "web/server/install.h"

namespace vantrel {
namespace {

int sent_bytes = 0;
int count_to_address(int, str const&, str const& body, email_headers const&) {
  sent_bytes += body.length();
  return 1;
}
int count_to_user(int, str const& body, email_headers const&) {
  sent_bytes += body.length();
  return 1;
}

// One domain with a sender, an owner with two settings, one message.
int message_of(char const* style) {
  static bench_fixtures::bench_folder folder;
  static bool ready = false;
  static int domain = 0, owner = 0;
  if (!ready) {
    ready = true;
    set_setting_defaults();
    declare_tables();
    install_admin_hooks();
    install_web_server_hooks();
    load_dictionary("dict.txt");
    install_clients_hooks();
    install_apps_voicemail_hooks();
    install_entry(clients_hook, &clients_hooks::send_email_to_address, count_to_address);
    install_entry(clients_hook, &clients_hooks::send_email_to_user, count_to_user);
    domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "a.example");
    tables::domains.set(domain, "email_from", "PBX <pbx@a.example>", true);
    owner = tables::users.create_row(false);
    int const ext = tables::extensions.create_row(false);
    tables::extensions.set(ext, "email_address", "ann@a.example", true);
    tables::users.set(owner, "domain", str_format("%d", str::arg_int(domain)));
    tables::users.set(owner, "type", "extensions");
    tables::users.set(owner, "id", str_format("%d", str::arg_int(ext)), true);
    ::mkdir("recordings", 0755);
  }
  int const ext = tables::users.get(owner, "id").to_int();
  tables::extensions.set(ext, "email_vmail", style, true);
  int const row = tables::messages.create_row(false);
  tables::messages.set(row, "user", str_format("%d", str::arg_int(owner)));
  tables::messages.set(row, "type", "vmail");
  tables::messages.set(row, "from", "\"Ann\" <sip:100@a.example>");
  tables::messages.set(row, "duration", "12");
  tables::messages.set(row, "callid", "c1@host");
  tables::messages.set(row, "filename", "recordings/msg1.wav", true);
  return row;
}

void voicemail_email(benchmark::State& state, char const* style) {
  ctrl_run_mutex.lock("bench", __LINE__);
  int const row = message_of(style);
  for (auto _ : state) email_voicemail(row);
  ctrl_run_mutex.unlock("bench", __LINE__);
  benchmark::DoNotOptimize(sent_bytes);
}
BENCHMARK_CAPTURE(voicemail_email, attach, "attach")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(voicemail_email, plain, "plain")->Unit(benchmark::kMicrosecond);

void gsm_text_160(benchmark::State& state) {
  str const text(std::string(150, 'a').append("\xe2\x82\xac[]{}|~^\\x").c_str());
  for (auto _ : state) {
    str out = sms_gsm_text(text);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(gsm_text_160);

}  // namespace
}  // namespace vantrel
