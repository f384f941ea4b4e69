// lookup_index and the generations of the ports' calls.
#include "engine_control/lookup_index.h"

#include <atomic>

#include "config/run_mutex.h"
#include "engine_control/fields.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// The generation call control last read for each port; written by the
// event pump, read by request writers on any control thread.
std::atomic<uint64_t> control_generations[call_port_count];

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

// A port index 0..511 written in plain digits.
bool port_index_text(str const& text, int& index) {
  int value = -1;
  if (text.empty() || text.length() > 3 || !decimal_value(text, value)) return false;
  for (int i = 0; i < text.length(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  if (value < 0 || value >= call_port_count) return false;
  index = value;
  return true;
}

// One `Gen` text "index:generation"; false when it is not of that form (a
// malformed one is passed over like an absent one).
bool parse_generation(str const& text, int& index, uint64_t& generation) {
  int const colon = text.find(":");
  if (colon <= 0) return false;
  if (!port_index_text(text.midstr(0, colon), index)) return false;
  str const digits = text.midstr(colon + 1, text.length() - colon - 1);
  if (digits.empty() || digits.length() > 19) return false;
  uint64_t g = 0;
  for (int i = 0; i < digits.length(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    g = g * 10 + static_cast<uint64_t>(digits[i] - '0');
  }
  if (g == 0) return false;
  generation = g;
  return true;
}

str generation_number(uint64_t generation) { return str(std::to_string(generation)); }

}  // namespace

hook_set<call_id_hooks> call_id_hook;

int lookup_index(str const& call_id) {
  srv_run_mutex.must_own("lookup_index", __LINE__);
  int index = -1;
  bool const decimal = decimal_value(call_id, index);
  // An index always names its leg, so that no outside Call-ID made of digits
  // can capture the requests meant for that leg.
  if (decimal && index >= 0 && index < call_port_count) return index;
  if (!decimal) index = -1;
  int found = -1;
  if (hook_present(call_id_hook, &call_id_hooks::find_call_id))
    found = call_hook(call_id_hook, &call_id_hooks::find_call_id, call_id);
  if (found >= 0 && found < call_port_count) return found;
  if (found >= 0) index = found;
  log_line(log_sip, 3, str_format("lookup_index error: Call port index is %d", str::arg_int(index)));
  return -1;
}

str port_generation_text(int index, uint64_t generation) {
  if (generation == 0 || index < 0 || index >= call_port_count) return str();
  return str_format("%d:", str::arg_int(index)) + generation_number(generation);
}

str engine_generation_text(int index) {
  if (index < 0 || index >= call_port_count) return str();
  return port_generation_text(index,
                              call_hook(call_id_hook, &call_id_hooks::port_generation, index));
}

str control_generation_text(str const& leg) {
  int index = -1;
  if (!port_index_text(leg.trim(" \t"), index)) return str();
  return port_generation_text(index, control_generations[index].load(std::memory_order_relaxed));
}

bool request_names_current_calls(char const* message, str const& content) {
  if (content.find("Gen>") < 0) return true;
  srv_run_mutex.must_own("request_names_current_calls", __LINE__);
  if (!hook_present(call_id_hook, &call_id_hooks::port_generation)) return true;
  for (str const& text : soap_fields(content).texts("Gen")) {
    int index = -1;
    uint64_t meant = 0;
    if (!parse_generation(text, index, meant)) continue;
    uint64_t const now = call_hook(call_id_hook, &call_id_hooks::port_generation, index);
    if (now == meant) continue;
    log_line(log_sip, 4,
             str_format("%S for call port %d dropped: its call ended (generation %s, now %s)",
                        str::arg_cstr(message), str::arg_int(index),
                        str::arg_str(generation_number(meant)),
                        str::arg_str(generation_number(now))));
    return false;
  }
  return true;
}

event_call event_port_call(char const* message, str const& content, int& index,
                           uint64_t& generation) {
  if (content.find("Gen>") < 0) return event_call::current;
  for (str const& text : soap_fields(content).texts("Gen")) {
    if (!parse_generation(text, index, generation)) continue;
    uint64_t const read = control_generations[index].load(std::memory_order_relaxed);
    if (generation == read) return event_call::current;
    if (read == 0) {
      note_control_port_generation(index, generation);
      return event_call::current;
    }
    if (generation > read) return event_call::later;
    log_line(log_sip, 4,
             str_format("%S for call port %d dropped: a later call holds the port "
                        "(generation %s, read %s)",
                        str::arg_cstr(message), str::arg_int(index),
                        str::arg_str(generation_number(generation)),
                        str::arg_str(generation_number(read))));
    return event_call::earlier;
  }
  return event_call::current;
}

void note_control_port_generation(int index, uint64_t generation) {
  if (index < 0 || index >= call_port_count) return;
  control_generations[index].store(generation, std::memory_order_relaxed);
}

uint64_t control_port_generation(int index) {
  if (index < 0 || index >= call_port_count) return 0;
  return control_generations[index].load(std::memory_order_relaxed);
}

void forget_control_port_generations() {
  for (auto& g : control_generations) g.store(0, std::memory_order_relaxed);
}

}  // namespace vantrel
