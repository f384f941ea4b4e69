// MonitorStart frames as the connection input handles them (root name,
// session check, handler, answer frame), without a socket: on a fresh
// session with an empty monitor table, and with 1,000 monitors of other
// sessions in the table. Each request replaces the session's monitor of
// the device, so the table keeps its size. Main thread, ctrl_run_mutex held.

#include <benchmark/benchmark.h>

#include "bench/fixtures/bench_folder.h"
#include "config/schema.h"
#include "cti/csta_frames.h"
#include "cti/csta_monitors.h"
#include "cti/csta_sessions.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/xml.h"
#include "web/server/sessions.h"

namespace {

using vantrel::str;
namespace tables = vantrel::tables;

str decimal(int n) { return vantrel::str_format("%d", str::arg_int(n)); }

struct monitor_tables {
  vantrel::bench_fixtures::bench_folder folder;  // first: made before the rows
  str session_id = str("benchbenchbenchbench");
  monitor_tables() {
    if (!folder.ready()) return;
    vantrel::csta_setup_monitor_table();
    int const domain = tables::domains.create_row(false);
    tables::domains.set(domain, "name", "localhost");
    int const alias = tables::domain_alias.create_row(false);
    tables::domain_alias.set(alias, "domain", decimal(domain));
    tables::domain_alias.set(alias, "name", "localhost");
    for (char const* name : {"100", "101"}) {
      int const user = tables::users.create_row(false);
      int const user_alias = tables::user_alias.create_row(false);
      tables::user_alias.set(user_alias, "user", decimal(user));
      tables::user_alias.set(user_alias, "domain", decimal(domain));
      tables::user_alias.set(user_alias, "name", name);
      tables::users.set(user, "alias", decimal(user_alias));
      tables::users.set(user, "domain", decimal(domain));
      tables::users.set(user, "type", "extensions");
      tables::users.set(user, "id", decimal(tables::extensions.create_row(false)));
    }
    vantrel::session& s = vantrel::sessions[session_id];
    s.type = vantrel::session::user;
    s.variables[str("domain")] = decimal(domain);
    s.variables[str("user")] = "1";
    s.variables[str("tcp_socket")] = "1";
  }
};

void monitor_start(benchmark::State& state) {
  static monitor_tables made;
  if (!made.folder.ready()) {
    state.SkipWithError("no working folder");
    return;
  }
  vantrel::csta_monitor_table.clear();
  for (int i = 0; i < state.range(0); i++) {
    int const row = vantrel::csta_monitor_table.create_row(false);
    vantrel::csta_monitor_table.set(row, str("n"), decimal(vantrel::csta_next_monitor_id++));
    vantrel::csta_monitor_table.set(row, str("i"),
                                    vantrel::str_format("other%015d", str::arg_int(i)));
    vantrel::csta_monitor_table.set(row, str("d"), "101@localhost");
  }
  str const xml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MonitorStart xmlns=\"http://www.ecma-"
      "international.org/standards/ecma-323/csta/ed4\"><monitorObject><deviceObject>"
      "101@localhost</deviceObject></monitorObject></MonitorStart>");
  str const header(str("\0\0\0\0", 4) + "0001");
  str session_id = made.session_id;
  for (auto _ : state) {
    vantrel::xml_tree const tree(xml, true);
    str const name = vantrel::soap_local_name(tree.get_name()).to_lower();
    if (!vantrel::csta_session_valid(session_id, name)) state.SkipWithError("no session");
    vantrel::csta_call call;
    call.header = header;
    call.xml = xml;
    call.body = tree.content;
    call.session_id = &session_id;
    vantrel::csta_monitor_start(call);
    benchmark::DoNotOptimize(call.reply);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The number of other sessions' monitors already in the table.
BENCHMARK(monitor_start)->Arg(0)->Arg(1000)->ArgName("monitors")->Unit(benchmark::kMicrosecond);
