// The agent queue's live views with their reply caches.
#include "web/templates/acd_views.h"

#include <map>

#include "apps/acd/statistics.h"
#include "apps/acd/web_views.h"
#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

constexpr int64_t calls_life_ns = 5LL * 1000000000;
constexpr int64_t agents_life_ns = 60LL * 1000000000;

std::map<int, ajax_result_set> acd_calls_results;
std::map<int, ajax_result_set> acd_agents_results;
long long calls_built = 0;
long long agents_built = 0;

char const view_head[] = "<?xml version=\"1.0\"?>\r\n<ResultSet>";
char const view_tail[] = "</ResultSet>\r\n";

// The entry's text when at least half a second of its life is left.
str const* fresh_text(std::map<int, ajax_result_set> const& cache, int queue) {
  auto const found = cache.find(queue);
  if (found == cache.end()) return nullptr;
  return rtimestamp_diff_s(found->second.expires, rtimestamp::now()) >= 1 ? &found->second.text
                                                                         : nullptr;
}

str variable_of(session const& s, char const* name) {
  auto const found = s.variables.find(str(name));
  return found == s.variables.end() ? str() : found->second;
}

}  // namespace

void ajax_acd_calls(str& answer, int queue, session& s, str const&, str const& c, str const& r,
                    str const& w) {
  ctrl_run_mutex.must_own("ajax_acd_calls", __LINE__);
  if (str const* cached = fresh_text(acd_calls_results, queue)) {
    answer = *cached;
    return;
  }
  str const rows = acd_live_calls_rows(variable_of(s, "domain").to_int(),
                                       variable_of(s, "queue").to_int(), c, r, w);
  ajax_result_set& entry = acd_calls_results[queue];
  entry.text = str_format("%S<Calls>%s</Calls>%S", str::arg_cstr(view_head),
                          str::arg_str(xml_escape(rows)), str::arg_cstr(view_tail));
  entry.expires = rtimestamp::now() + calls_life_ns;
  calls_built++;
  answer = entry.text;
}

void ajax_acd_agents(str& answer, int queue, session& s) {
  ctrl_run_mutex.must_own("ajax_acd_agents", __LINE__);
  if (str const* cached = fresh_text(acd_agents_results, queue)) {
    answer = *cached;
    return;
  }
  acd_statistics(queue, s.variables, 0, 0, str());
  static struct {
    char const* element;
    char const* variable;
  } const parts[] = {{"RedirectWaiting", "redirect_waiting"}, {"RedirectRinging", "redirect_ringing"},
                     {"HangupWaiting", "hangup_waiting"},     {"HangupRinging", "hangup_ringing"},
                     {"UserInteraction", "user_interaction"}, {"Agents", "agents"}};
  str text(view_head);
  for (auto const& part : parts)
    text += str_format("<%S>%s</%S>", str::arg_cstr(part.element),
                       str::arg_str(xml_escape(variable_of(s, part.variable))),
                       str::arg_cstr(part.element));
  text += view_tail;
  ajax_result_set& entry = acd_agents_results[queue];
  entry.text = text;
  entry.expires = rtimestamp::now() + agents_life_ns;
  agents_built++;
  answer = text;
}

int acd_calls_cache_size() { return static_cast<int>(acd_calls_results.size()); }
int acd_agents_cache_size() { return static_cast<int>(acd_agents_results.size()); }
long long acd_calls_builds() { return calls_built; }
long long acd_agents_builds() { return agents_built; }

}  // namespace vantrel
