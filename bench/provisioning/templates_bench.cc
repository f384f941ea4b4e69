// Phone files from the built-in generic templates. "expand_xml_ten_accounts":
// the per-phone XML template for ten bound accounts with four keys, a
// paging group and a 200-entry address book (the engine alone, µs per
// file). "boot_fifty_phones": 50 phones asking at once, each for the
// common file and its own (generate_pnp_file with the file saved, as
// tftp_log "true" has it, and with it only logged); the rate is files per
// second of wall time ("items_per_second"; a saved file is flushed to disk).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/fixtures/bench_folder.h"
#include "config/setting_ids.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "provisioning/generated_files.h"
#include "provisioning/pnp_catalogue.h"
#include "provisioning/template_engine.h"
#include "web/server/file_store.h"

namespace vantrel {

void register_provisioning_files(void (*add)(char const* name, unsigned char* data, int length));

namespace {

// A domain, `accounts` extensions, button profile, paging group and a
// shared address book of `entries` rows. Caller holds ctrl_run_mutex.
struct phone_rows {
  int domain = 0;
  std::vector<int> accounts;

  phone_rows(int count, int entries) {
    // The same rows however often the benchmark function runs.
    for (table* t : {&tables::domains, &tables::users, &tables::user_alias, &tables::extensions,
                     &tables::button_lists, &tables::buttons, &tables::hoots, &tables::adrbook})
      t->clear();
    register_provisioning_files(register_built_in_file);
    clear_pnp_catalogue();
    load_pnp_vendors(read_web_file(str("pnp.xml")));
    domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "example.com");
    for (int i = 0; i < count; i++) accounts.push_back(account(str(100 + i, 0), "extensions"));
    for (int a : accounts) {
      int const row = tables::users.get(a, "id").to_int();
      tables::extensions.set(row, "password", "secret-password");
      tables::extensions.set(row, "first_name", "First");
      tables::extensions.set(row, "display_name", "Last");
    }
    int const profile = tables::button_lists.create_row(false);
    tables::button_lists.set(profile, "user", str(accounts.front(), 0));
    char const* const types[] = {"blf", "speed", "park", "custom"};
    for (int i = 0; i < 4; i++) {
      int const b = tables::buttons.create_row(false);
      tables::buttons.set(b, "profile", str(profile, 0));
      tables::buttons.set(b, "number", str(i + 1, 0));
      tables::buttons.set(b, "type", types[i]);
      tables::buttons.set(b, "parameter", str(200 + i, 0));
    }
    int const paging = account(str("800"), "hoots");
    int const hoot = tables::users.get(paging, "id").to_int();
    tables::hoots.set(hoot, "mode", "multicast");
    tables::hoots.set(hoot, "ip", "239.0.0.1:5000");
    for (int i = 0; i < entries; i++) {
      int const row = tables::adrbook.create_row(false);
      tables::adrbook.set(row, "domain", str(domain, 0));
      tables::adrbook.set(row, "first", "Contact");
      tables::adrbook.set(row, "name", str(i, 0));
      tables::adrbook.set(row, "number", str(15550000 + i, 0));
      tables::adrbook.set(row, "speed", str("*") + str(i, 0));
    }
  }

  int account(str const& name, char const* type) const {
    int const user = tables::users.create_row(false);
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", str(user, 0));
    tables::user_alias.set(alias, "domain", str(domain, 0));
    tables::user_alias.set(alias, "name", name);
    tables::users.set(user, "alias", str(alias, 0));
    tables::users.set(user, "domain", str(domain, 0));
    tables::users.set(user, "type", type);
    tables::users.set(user, "id", str(table_by_name(type).create_row(false), 0));
    return user;
  }
};

std::map<str, str> phone_request(int n) {
  return {{str("ip"), str("\x7f\x00\x00\x01", 4)},
          {str("mac"), str_format("0004F2%06d", str::arg_int(n))},
          {str("model"), str("generic")}};
}

void expand_xml_ten_accounts(benchmark::State& state) {
  bench_fixtures::bench_folder folder;
  phone_rows const rows(10, 200);
  str const text = read_web_file(str("generic-mac.xml"));
  std::map<str, str> const request = phone_request(1);
  size_t bytes = 0;
  for (auto _ : state) {
    str const file = expand_pnp_template(text, str("generic-mac.xml"), str("xml"), rows.accounts,
                                         request, 1);
    bytes = static_cast<size_t>(file.length());
    benchmark::DoNotOptimize(file);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(expand_xml_ten_accounts)->Unit(benchmark::kMicrosecond);

void boot_fifty_phones(benchmark::State& state) {
  bench_fixtures::bench_folder folder;
  phone_rows const rows(50, 20);
  server_running = 0;  // no log writing in the measurement
  ctrl_write_setting(setting::tftp_log, state.range(0) ? "true" : "false");
  for (auto _ : state) {
    for (int i = 0; i < 50; i++) {
      std::map<str, str> const request = phone_request(i);
      benchmark::DoNotOptimize(generate_pnp_file({}, str("generic.xml"), request));
      benchmark::DoNotOptimize(
          generate_pnp_file({rows.accounts[i]}, str("generic-mac.xml"), request));
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(boot_fifty_phones)->Arg(1)->Arg(0)->ArgName("saved")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel
