// A page request of a logged-in session through the connection input and
// the whole dispatcher list (the page server is a no-op here, and no socket
// takes the answer): one request per read, and 100 pipelined requests in
// one read. Items per second are requests per second on one core.
#include <benchmark/benchmark.h>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "web/server/hooks.h"
#include "web/server/input.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

int pages = 0;
void count_page(http_request&, str const&, str const&, int, int) { pages++; }

str const page_request(
    "GET /index.htm HTTP/1.1\r\nHost: pbx.example.com\r\nUser-Agent: Mozilla/5.0 (X11; Linux "
    "x86_64)\r\nAccept: text/html\r\nAccept-Language: en\r\nCookie: lang=en; "
    "session=abcdefghij0123456789\r\nConnection: keep-alive\r\n\r\n");

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  ctrl_run_mutex.lock("bench", __LINE__);
  set_setting_defaults();
  declare_tables();
  web_templates_hook.install({.serve_web_file = count_page});
  session s;
  s.type = session::administrator;
  s.variables[str("domain")] = "1";
  sessions[str("abcdefghij0123456789")] = s;
}

void bm_page_request(benchmark::State& state) {
  set_up();
  int const batch = static_cast<int>(state.range(0));
  str input;
  for (int i = 0; i < batch; i++) input += page_request;
  http_request connection;
  connection.kind = 1;
  pages = 0;
  for (auto _ : state) on_input(connection, input);
  if (pages != state.iterations() * batch) state.SkipWithError("requests not dispatched");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
}
BENCHMARK(bm_page_request)->Arg(1)->Name("page_request");
BENCHMARK(bm_page_request)->Arg(100)->Name("page_request_100_pipelined");

}  // namespace
}  // namespace vantrel
