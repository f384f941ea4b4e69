// The daily trunk-call e-mail of a domain over a call-record table of
// 1,000,000 rows of which the last 10,000 lie in the report's window, next
// to the same report over those 10,000 rows alone: the walk stops at the
// first row before the window, so both cost the same. And one extension
// status report with three registrations, as the JSON document for an
// outside system (the POST only counted).

#include <benchmark/benchmark.h>

#include <string>

#include "admin/install.h"
#include "apps/voicemail/history_mail.h"
#include "apps/voicemail/install.h"
#include "apps/voicemail/notices.h"
#include "bench/fixtures/bench_folder.h"
#include "call_control/calls.h"
#include "clients/install.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "web/server/dictionary.h"
#include "web/server/install.h"

namespace vantrel {
namespace {

// 2013-08-18 00:05 UTC.
int64_t const report_time = 1376784300;
atimestamp report_clock() { return atimestamp::from_ms(static_cast<uint64_t>(report_time) * 1000); }

int sent_bytes = 0;
int count_to_address(int, str const&, str const& body, email_headers const&) {
  sent_bytes += body.length();
  return 1;
}
int posts = 0;
void count_post(int, str const&, str const&, str const&, str const&, str const&, str const& body,
                str const&, webclient_callback) {
  posts += body.length() > 0;
}

str number(int64_t n) { return str_format("%d", str::arg_int(static_cast<int>(n))); }

struct setup {
  int domain = 0;
  int owner = 0;
  setup() {
    static bench_fixtures::bench_folder folder;
    set_setting_defaults();
    declare_tables();
    declare_cdr_tables();
    read_timezones();
    install_admin_hooks();
    install_web_server_hooks();
    load_dictionary("dict.txt");
    install_clients_hooks();
    install_apps_voicemail_hooks();
    install_entry(clients_hook, &clients_hooks::send_email_to_address, count_to_address);
    install_entry(clients_hook, &clients_hooks::http_client_request, count_post);
    set_call_clock({.wall = report_clock});
    domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "a.example");
    tables::domains.set(domain, "email_from", "PBX <pbx@a.example>", true);
    owner = tables::users.create_row(false);
    int const ext = tables::extensions.create_row(false);
    tables::extensions.set(ext, "email_status", "false", true);
    tables::users.set(owner, "domain", number(domain));
    tables::users.set(owner, "type", "extensions");
    tables::users.set(owner, "id", number(ext), true);
  }
};

setup& fixture() {
  static setup s;
  return s;
}

// The table holds `total` trunk calls of one minute each, the last `recent`
// of them ending inside the report's window, the others the week before.
void fill_records(int total, int recent) {
  table& t = tables::cdrt;
  t.clear();
  int64_t const window_start = history_window_start(report_time);
  str const d = number(fixture().domain);
  for (int i = 0; i < total; ++i) {
    bool const in_window = i >= total - recent;
    int64_t const start = in_window ? window_start + (i - (total - recent)) * 8
                                    : window_start - 7 * 86400 + i % 86400;
    int const row = t.create_row(false);
    t.set(row, "s", number(start) + ".000");
    t.set(row, "c", number(start + 2) + ".000");
    t.set(row, "e", number(start + 62) + ".000");
    t.set(row, "o", "out");
    t.set(row, "f", "<sip:100@a.example>");
    t.set(row, "t", "<sip:+4930123@a.example;user=phone>");
    t.set(row, "d", d);
  }
}

void call_history(benchmark::State& state) {
  fixture();
  ctrl_run_mutex.lock("bench", __LINE__);
  fill_records(static_cast<int>(state.range(0)), 10000);
  for (auto _ : state) email_call_history(0, fixture().domain, "ops@a.example", "");
  tables::cdrt.clear();
  ctrl_run_mutex.unlock("bench", __LINE__);
  benchmark::DoNotOptimize(sent_bytes);
}
BENCHMARK(call_history)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void extension_status_json(benchmark::State& state) {
  setup& f = fixture();
  ctrl_run_mutex.lock("bench", __LINE__);
  ctrl_write_setting(setting::extension_status_url, "http://127.0.0.1:8099/status");
  tables::registrations.clear();
  for (char const* agent : {"Desk <1>", "Soft", "Mobile"}) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", number(f.owner));
    tables::registrations.set(row, "adr", "udp:127.0.0.1:5062");
    tables::registrations.set(row, "contact", "<sip:100@127.0.0.1:5062>");
    tables::registrations.set(row, "user_agent", agent, true);
  }
  for (auto _ : state) send_extension_status(f.owner, 0);
  ctrl_run_mutex.unlock("bench", __LINE__);
  benchmark::DoNotOptimize(posts);
}
BENCHMARK(extension_status_json)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
