// list_mailbox_messages, which every message-waiting update runs, over a
// mailbox of 10, 100 and 1,000 messages, next to as many plain stat calls
// of the same files: what the listing adds to the file checks it must make.
// Then update_mwi_state on the same rows with one message-summary
// subscriber: every round one message changes its heard mark, so the
// count, the stored indicator, the body and the NOTIFY request are all made
// (the requests are taken off the engine queue in the round).

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "apps/voicemail/extension_state.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "engine_control/queues.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

bench_fixtures::bench_folder& folder() {
  static bench_fixtures::bench_folder f;
  return f;
}

str extension_value(int account, str const& column) {
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

// The account writer's side effects for the indicator, as the real one has.
void write_setting(int account, str const& column, str const& value) {
  tables::extensions.set(tables::users.get(account, "id").to_int(), column, value);
  if (column == "vm_indicator") {
    notify_message_summary(account, 0);
    notify_xml_message_summary(account, 0);
  }
}

// A mailbox of `count` voice messages (every third heard) of its own
// account, each with a file; other rows of another account around them.
// The account has one live message-summary subscription.
int fill_mailbox(int count, std::vector<std::string>& files) {
  (void)folder();
  declare_tables();
  clear_soap_queues();
  accounts_hook.install({.set_account_setting = write_setting, .get_extension_value = extension_value});
  ::mkdir("recordings", 0755);
  int const account = testing_rows::make_account(testing_rows::make_domain("bench.example"), "101");
  int const sub = tables::registrations.create_row(false);
  tables::registrations.set(sub, "tuser", testing_rows::decimal(account));
  tables::registrations.set(sub, "fuser", testing_rows::decimal(account));
  tables::registrations.set(sub, "event", "message-summary");
  tables::registrations.set(sub, "contact", "sip:101@127.0.0.1:5070");
  tables::registrations.set(sub, "callid", "mwi-sub", true);
  files.clear();
  for (int i = 0; i < count * 2; ++i) {
    int const row = tables::messages.create_row(false);
    bool const mine = i % 2 == 0;
    std::string const path = "recordings/msg" + std::to_string(row) + ".wav";
    tables::messages.set(row, "user", str_format("%d", str::arg_int(mine ? account : account + 1)));
    tables::messages.set(row, "type", "vmail");
    tables::messages.set(row, "new", i % 3 == 0 ? "false" : "true");
    tables::messages.set(row, "start", "1700000000.0");
    tables::messages.set(row, "filename", str(path.c_str()));
    if (mine) {
      (void)save_file("RIFF", str(path.c_str()));
      files.push_back(path);
    }
  }
  return account;
}

void list_mailbox(benchmark::State& state) {
  std::vector<std::string> files;
  int const account = fill_mailbox(int(state.range(0)), files);
  for (auto _ : state) {
    mailbox_counts counts;
    str list = list_mailbox_messages(account, counts);
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(list_mailbox)->Arg(10)->Arg(100)->Arg(1000);

void stat_only(benchmark::State& state) {
  std::vector<std::string> files;
  (void)fill_mailbox(int(state.range(0)), files);
  for (auto _ : state) {
    for (std::string const& f : files) {
      struct stat st;
      benchmark::DoNotOptimize(::stat(f.c_str(), &st));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(stat_only)->Arg(10)->Arg(100)->Arg(1000);

void update_mwi(benchmark::State& state) {
  std::vector<std::string> files;
  int const account = fill_mailbox(int(state.range(0)), files);
  int const flipped = tables::messages.find("user", testing_rows::decimal(account));
  bool heard = false;
  int notifies = 0;
  for (auto _ : state) {
    heard = !heard;
    tables::messages.set(flipped, "new", heard ? "false" : "true");
    update_mwi_state(account);
    for (str t = take_request_text(); !t.empty(); t = take_request_text()) ++notifies;
  }
  state.counters["requests_per_round"] = double(notifies) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(update_mwi)->Arg(10)->Arg(100)->Arg(1000);

// extension_state_document in JSON with the accounts section, for a
// domain of 100 and 1,000 accounts: what every new subscriber and every
// "get-users" request costs.
void state_document_json(benchmark::State& state) {
  (void)folder();
  declare_tables();
  accounts_hook.install({.set_account_setting = write_setting, .get_extension_value = extension_value});
  int const domain = testing_rows::make_domain("bench.example");
  int const account = testing_rows::make_account(domain, "100");
  for (int i = 1; i < state.range(0); ++i) {
    (void)testing_rows::make_account(domain, std::to_string(100 + i).c_str());
  }
  for (auto _ : state) {
    str doc = extension_state_document(account, false, false, true, true);
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(state_document_json)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace vantrel
