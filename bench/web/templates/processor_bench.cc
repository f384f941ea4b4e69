// One 100 KB page with 400 tags expanded for an administrator session: a
// mix of translations, regions, "li" and "oem" tags; the same page size
// with 400 tags of the first index name ("start_enabled"/"end_enabled") and
// of the last ("htmvar"), to show that finding a command does not depend on
// its place in the index. Beside it ctemplate fills the same mixed page
// (its dictionary filled afresh per page, as the processor looks its texts
// up per page). Items per second are pages per second; the time of one
// tag is 1e9 / tags_per_second nanoseconds (the page's time over its 400
// tags, plain text included).
#include <benchmark/benchmark.h>

#include <string>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "server/web_connection.h"
#include "web/server/dictionary.h"
#include "web/server/sessions.h"
#include "web/templates/processor.h"

#if VANTREL_WITH_CTEMPLATE
#include <ctemplate/template.h>
#endif

namespace vantrel {
namespace {

constexpr int tag_count = 400;
constexpr int page_bytes = 100 * 1024;
char const session_id[] = "benchsession00000001";

// Markup between the tags, so that the page is 100 KB.
std::string filler(int tags_text_bytes) {
  int const each = (page_bytes - tags_text_bytes) / (tag_count + 1);
  std::string out = "<tr><td class=\"cText\">";
  while (static_cast<int>(out.size()) < each - 10) out += "cell text ";
  out.resize(static_cast<size_t>(each - 10));
  return out + "</td></tr>";
}

// tag(i) gives the i-th tag of the page.
template <class make_tag>
std::string build_page(make_tag tag) {
  int tags_bytes = 0;
  for (int i = 0; i < tag_count; i++) tags_bytes += static_cast<int>(tag(i).size());
  std::string const between = filler(tags_bytes);
  std::string page = between;
  for (int i = 0; i < tag_count; i++) page += tag(i) + between;
  return page;
}

// 100 translations, 50 regions (100 tags), 100 "li", 100 "oem".
std::string mixed_tag(int i) {
  int const n = i / 4;
  switch (i % 4) {
    case 0:
      return "{lng item" + std::to_string(n) + "}";
    case 1:
      return n % 2 == 0 ? "{ssi start_enabled fax}" : "{ssi end_enabled fax}";
    case 2:
      return "{ssi li label" + std::to_string(n) + "}";
    default:
      return "{ssi oem copyright}";
  }
}

std::string first_name_tag(int i) {
  return i % 2 == 0 ? "{ssi start_enabled fax}" : "{ssi end_enabled fax}";
}

std::string last_name_tag(int) { return "{ssi htmvar x}"; }

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  ctrl_run_mutex.lock("bench", __LINE__);
  set_setting_defaults();
  declare_tables();
  for (int n = 0; n < tag_count / 4; n++) {
    dict_set(str("page.htm"), str_format("item%d", str::arg_int(n)), str("en"),
             str_format("Translated item %d", str::arg_int(n)));
    dict_set(str("page.htm"), str_format("label%d", str::arg_int(n)), str("en"),
             str_format("Label %d", str::arg_int(n)));
  }
  session& s = sessions[str(session_id)];
  s.type = session::administrator;
  s.variables[str("domain")] = "1";
  s.variables[str("langsel")] = "en";
}

void expand_page(benchmark::State& state, std::string const& text) {
  set_up();
  str const page(text.data(), static_cast<int>(text.size()));
  str const file("page.htm");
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
  if (bytes < text.size() / 2) state.SkipWithError("page not expanded");
  state.SetItemsProcessed(state.iterations());
  state.counters["tags_per_second"] =
      benchmark::Counter(tag_count, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}

void bm_mixed(benchmark::State& state) { expand_page(state, build_page(mixed_tag)); }
void bm_first_name(benchmark::State& state) { expand_page(state, build_page(first_name_tag)); }
void bm_last_name(benchmark::State& state) { expand_page(state, build_page(last_name_tag)); }
BENCHMARK(bm_mixed)->Name("processor_mixed_400_tags");
BENCHMARK(bm_first_name)->Name("processor_first_index_name_400_tags");
BENCHMARK(bm_last_name)->Name("processor_last_index_name_400_tags");

#if VANTREL_WITH_CTEMPLATE
// The mixed page in ctemplate's markers: {{ITEMn}}, {{#FAX}}..{{/FAX}},
// {{LABELn}}, {{COPYRIGHT}}.
std::string ctemplate_tag(int i) {
  int const n = i / 4;
  switch (i % 4) {
    case 0:
      return "{{ITEM" + std::to_string(n) + "}}";
    case 1:
      return n % 2 == 0 ? "{{#FAX}}" : "{{/FAX}}";
    case 2:
      return "{{LABEL" + std::to_string(n) + "}}";
    default:
      return "{{COPYRIGHT}}";
  }
}

void bm_ctemplate(benchmark::State& state) {
  std::string const text = build_page(ctemplate_tag);
  ctemplate::StringToTemplateCache("page", text, ctemplate::DO_NOT_STRIP);
  std::string const copyright = std::string(ctrl_read_registry(setting::app_footer).view());
  std::string out;
  for (auto _ : state) {
    ctemplate::TemplateDictionary dict("page");
    for (int n = 0; n < tag_count / 4; n++) {
      std::string const number = std::to_string(n);
      dict.SetValue("ITEM" + number, "Translated item " + number);
      dict.SetValue("LABEL" + number, "Label " + number);
    }
    dict.SetValue("COPYRIGHT", copyright);
    dict.ShowSection("FAX");
    out.clear();
    ctemplate::ExpandTemplate("page", ctemplate::DO_NOT_STRIP, &dict, &out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.size() < text.size() / 2) state.SkipWithError("page not expanded");
  state.SetItemsProcessed(state.iterations());
  state.counters["tags_per_second"] =
      benchmark::Counter(tag_count, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(bm_ctemplate)->Name("ctemplate_mixed_400_tags");
#endif

}  // namespace
}  // namespace vantrel
