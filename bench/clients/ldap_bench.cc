// The LDAP server: one search over a domain of 10,000 extensions and a
// 10,000-entry address book of the bound account, in memory, answered
// into a connection without a socket (the encoding is measured, the
// sending is not). Figures: the time of one search that examines every
// row and matches none, and searches per second with (cn=a*).
//
// The reference: when slapd is installed, bench/clients/ldap_reference.sh
// serves the same entries on loopback and times the same searches with
// ldapsearch; without it the reference is skipped with a line.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "admin/install.h"
#include "clients/ldap_server.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"

namespace {

using namespace vantrel;

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int const entries = 10000;
int bound = 0;
int bound_domain = 0;

// The domain, its extensions (first names cycling through the alphabet) and
// the address book, once per process.
void fill_directory() {
  static bool done = false;
  if (done) return;
  done = true;
  set_setting_defaults();
  declare_tables();
  install_admin_hooks();
  for (table* t : {&tables::domains, &tables::domain_alias, &tables::users, &tables::user_alias,
                   &tables::extensions, &tables::adrbook}) {
    t->write_to_fs(false);
  }
  int const d = tables::domains.create_row(false);
  tables::domains.set(d, "name", "localhost");
  int const alias = tables::domain_alias.create_row(false);
  tables::domain_alias.set(alias, "domain", decimal(d));
  tables::domain_alias.set(alias, "name", "localhost");
  char const* const first[] = {"Anna", "Bert", "Carl", "Dora", "Emil", "Fred", "Gina",
                               "Hugo", "Ida",  "Jan",  "Karl", "Lena", "Mona", "Nils",
                               "Otto", "Paul", "Rita", "Sven", "Tina", "Uwe",  "Vera",
                               "Walt", "Xena", "Yves", "Zoe"};
  for (int i = 0; i < entries; i++) {
    int const user = tables::users.create_row(false);
    int const ua = tables::user_alias.create_row(false);
    tables::user_alias.set(ua, "user", decimal(user));
    tables::user_alias.set(ua, "domain", decimal(d));
    tables::user_alias.set(ua, "name", decimal(10000 + i));
    int const ext = tables::extensions.create_row(false);
    tables::extensions.set(ext, "first_name", first[i % 25]);
    tables::extensions.set(ext, "display_name", str("Name") + decimal(i));
    tables::extensions.set(ext, "web_pass", "secret");
    tables::users.set(user, "alias", decimal(ua));
    tables::users.set(user, "domain", decimal(d));
    tables::users.set(user, "type", "extensions");
    tables::users.set(user, "id", decimal(ext));
    if (i == 0) bound = user;
  }
  for (int i = 0; i < entries; i++) {
    int const e = tables::adrbook.create_row(false);
    tables::adrbook.set(e, "domain", decimal(d));
    tables::adrbook.set(e, "user", decimal(bound));
    tables::adrbook.set(e, "first", first[(i + 7) % 25]);
    tables::adrbook.set(e, "name", str("Book") + decimal(i));
    tables::adrbook.set(e, "number", str("+1212555") + decimal(1000 + i % 9000));
  }
  bound_domain = d;
  ctrl_write_setting(setting::ldap_size_limit, "100000");
}

str el(int tag, str const& content) { return ber_element(tag, content); }

str search_message(str const& filter) {
  str const op = el(0x04, str()) + el(0x0A, str('\x02', 1)) + el(0x0A, str('\x00', 1)) +
                 el(0x02, str('\x00', 1)) + el(0x02, str('\x00', 1)) + el(0x01, str('\x00', 1)) +
                 filter + el(0x30, el(0x04, str("cn")) + el(0x04, str("telephoneNumber")));
  return el(0x30, el(0x02, ber_integer(2)) + el(0x63, op));
}

void run_search(benchmark::State& state, str const& request) {
  fill_directory();
  mutex_guard guard(ctrl_run_mutex, "bench", __LINE__);
  http_request connection;
  connection.kind = 3;
  connection.account = bound;
  connection.domain = bound_domain;
  for (auto _ : state) {
    connection.input = request;
    ldap_input(connection);
  }
  state.counters["searches_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Every row examined, none matches (the 100 ms budget may end it first).
void ldap_search_no_match(benchmark::State& state) {
  run_search(state,
             search_message(el(0xA3, el(0x04, str("telephoneNumber")) + el(0x04, str("none")))));
}
BENCHMARK(ldap_search_no_match)->Unit(benchmark::kMillisecond);

void ldap_search_cn_a(benchmark::State& state) {
  run_search(state, search_message(el(0xA4, el(0x04, str("cn")) + el(0x30, el(0x80, str("a"))))));
}
BENCHMARK(ldap_search_cn_a)->Unit(benchmark::kMillisecond);

// The same searches against slapd, when it is there.
void slapd_reference(benchmark::State& state) {
  char const* given = getenv("VANTREL_SLAPD");
  std::string const test =
      given ? "test -x '" + std::string(given) + "'"
            : std::string("command -v slapd >/dev/null 2>&1 || test -x /usr/sbin/slapd");
  if (system(test.c_str()) != 0) {
    std::puts("slapd reference: skipped (slapd is not installed)");
    state.SkipWithError("slapd is not installed");
    return;
  }
  std::string const script = std::string(VANTREL_SOURCE_DIR) + "/bench/clients/ldap_reference.sh";
  for (auto _ : state) {
    if (system(("sh " + script + " " + std::to_string(entries)).c_str()) != 0) {
      state.SkipWithError("the slapd reference failed");
      break;
    }
  }
}
BENCHMARK(slapd_reference)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
