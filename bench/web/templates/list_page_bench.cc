// The directory page over 1,000 extensions, the heaviest page of the
// interface: one "{loop start adrbook 1000}" with five tags per row over
// the domain's extensions (include_local), expanded by the processor for
// the viewing user; beside it a plain C++ loop writing the same bytes from
// the same rows, and ctemplate filling a 1,000-row section with HTML
// escaping. Items per second are pages per second. The page over HTTP
// (wrk with the session cookie, nginx with the saved page) is
// bench/web/templates/list_page.sh.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "server/web_connection.h"
#include "tests/fixtures/directory_page.h"
#include "web/server/sessions.h"
#include "web/templates/processor.h"

#if VANTREL_WITH_CTEMPLATE
#include <ctemplate/template.h>
#endif

namespace vantrel {
namespace {

constexpr int extension_count = 1000;
char const session_id[] = "benchsession00000002";
int viewer = 0;

// With VANTREL_DIRECTORY_FOLDER set, the domain is also written there as
// the program's configuration (list_page.sh serves it): extension 100 logs
// in with the web password "bench".
void write_folder() {
  for (table* t : {&tables::domains, &tables::domain_alias, &tables::users, &tables::user_alias,
                   &tables::extensions}) {
    for (int id = t->first_id(); id != 0; id = t->next_id(id)) t->write_row(id, false);
  }
  (void)save_config();
}

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  char const* folder = getenv("VANTREL_DIRECTORY_FOLDER");
  if (folder && chdir(folder) != 0) folder = nullptr;
  ctrl_run_mutex.lock("bench", __LINE__);
  set_setting_defaults();
  declare_tables();
  viewer = testing_directory::make_directory_domain(extension_count);
  testing_rows::set_ext(viewer, "web_pass", "bench");
  if (folder) write_folder();
  session& s = sessions[str(session_id)];
  s.type = session::user;
  s.variables[str("id")] = testing_rows::decimal(viewer);
  s.variables[str("domain")] = "1";
}

void bm_processor(benchmark::State& state) {
  set_up();
  str const page(testing_directory::directory_template(extension_count).c_str());
  str const file("usr_directory.htm");
  http_request request;
  request.session_id = session_id;
  size_t bytes = 0;
  for (auto _ : state) {
    request.skip_level = 0;
    request.status = 200;
    request.body_parts.clear();
    expand_template(request, page, file);
    bytes = 0;
    for (str const& part : request.body_parts) bytes += static_cast<size_t>(part.length());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bm_processor)->Name("directory_1000_processor")->Unit(benchmark::kMillisecond);

void bm_plain(benchmark::State& state) {
  set_up();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string const page = testing_directory::plain_directory_page(1, extension_count);
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(bm_plain)->Name("directory_1000_plain_cpp")->Unit(benchmark::kMillisecond);

#if VANTREL_WITH_CTEMPLATE
// The same rows read from the tables per page, filled into a section of
// 1,000 rows whose values ctemplate escapes for HTML.
void bm_ctemplate(benchmark::State& state) {
  set_up();
  ctemplate::StringToTemplateCache(
      "directory",
      "<table>{{#ROW}}<tr><td>{{FIRST:h}}</td><td>{{LAST:h}}</td><td>{{NAME:h}}</td><td><a "
      "href=\"tel:{{NUMBER:h}}\">{{DISPLAY:h}}</a></td></tr>{{/ROW}}</table>",
      ctemplate::DO_NOT_STRIP);
  std::string out;
  table const& users = tables::users;
  for (auto _ : state) {
    ctemplate::TemplateDictionary dict("directory");
    struct row_values {
      std::string first, last, number;
    };
    std::map<std::string, row_values> sorted;  // the directory's order
    for (int account : users.search2(str("domain"), str("1"), str("type"), str("extensions"),
                                     1 << 30, 0, false)) {
      int const ext = users.get(account, "id").to_int();
      row_values v{std::string(tables::extensions.get(ext, "first_name").view()),
                   std::string(tables::extensions.get(ext, "display_name").view()),
                   std::string(get_user_name(account).view())};
      if (v.first.empty() && v.last.empty()) continue;
      sorted[v.last + " " + v.first + " " + v.number] = v;
    }
    for (auto const& [key, v] : sorted) {
      ctemplate::TemplateDictionary* row = dict.AddSectionDictionary("ROW");
      row->SetValue("FIRST", v.first);
      row->SetValue("LAST", v.last);
      row->SetValue("NAME", v.first.empty() ? v.last : v.last.empty() ? v.first : v.first + " " + v.last);
      row->SetValue("NUMBER", v.number);
      row->SetValue("DISPLAY", v.number);
    }
    out.clear();
    ctemplate::ExpandTemplate("directory", ctemplate::DO_NOT_STRIP, &dict, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["output_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(bm_ctemplate)->Name("directory_1000_ctemplate")->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace vantrel
