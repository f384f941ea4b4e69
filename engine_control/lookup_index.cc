// lookup_index and the stand-in Call-ID map.
#include "engine_control/lookup_index.h"

#include <map>

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

std::map<str, int> stand_in_map;  // guarded by srv_run_mutex

int stand_in_lookup(str const& call_id) {
  auto it = stand_in_map.find(call_id);
  return it == stand_in_map.end() ? -1 : it->second;
}


// The value of a decimal text (optional minus sign, blanks and tabs around)
// when it is one; values past the leg range are clamped to 1 << 30 so that
// no long digit string wraps around into the range.
bool decimal_value(str const& text, int& value) {
  if (!text.is_number()) return false;
  str const t = text.trim(" \t");
  bool const negative = t[0] == '-';
  int64_t v = 0;
  for (int i = negative ? 1 : 0; i < t.length(); ++i) {
    v = v * 10 + (t[i] - '0');
    if (v > (int64_t{1} << 30)) v = int64_t{1} << 30;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

}  // namespace

hook_set<call_id_hooks> call_id_hook({stand_in_lookup});

int lookup_index(str const& call_id) {
  srv_run_mutex.must_own("lookup_index", __LINE__);
  int index = -1;
  bool const decimal = decimal_value(call_id, index);
  // An index always names its leg, so that no outside Call-ID made of digits
  // can capture the requests meant for that leg.
  if (decimal && index >= 0 && index < call_port_count) return index;
  if (!decimal) index = -1;
  int const found = call_hook(call_id_hook, &call_id_hooks::find_call_id, call_id);
  if (found >= 0 && found < call_port_count) return found;
  if (found >= 0) index = found;
  log_line(log_sip, 3, str_format("lookup_index error: Call port index is %d", str::arg_int(index)));
  return -1;
}

void call_id_map_set(str const& call_id, int index) { stand_in_map[call_id] = index; }
void call_id_map_erase(str const& call_id) { stand_in_map.erase(call_id); }
void call_id_map_clear() { stand_in_map.clear(); }

}  // namespace vantrel
