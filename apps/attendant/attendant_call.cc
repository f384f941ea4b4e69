// Loading and writing back the attendant call object.

#include "apps/attendant/attendant_call.h"

#include <atomic>

#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "engine_control/playback.h"
#include "foundation/format.h"

namespace vantrel {

namespace {

std::atomic<long> row_writes{0};

char const* const attendant_columns[9] = {"is", "if", "i1", "i2", "i3", "i4", "i5", "i6", "i7"};


}  // namespace

long attendant_row_writes() { return row_writes.load(std::memory_order_relaxed); }

str attendant_word(str const& text, int n) {
  // Runs of blanks count as one; a field also ends at CR or LF.
  int index = 0;
  int i = 0;
  int const size = text.length();
  char const* p = text.c_str();
  while (i < size) {
    while (i < size && (p[i] == ' ' || p[i] == '\r' || p[i] == '\n' || p[i] == '\t')) ++i;
    int const start = i;
    while (i < size && p[i] != ' ' && p[i] != '\r' && p[i] != '\n' && p[i] != '\t') ++i;
    if (i > start) {
      if (index == n) return text.midstr(start, i - start);
      ++index;
    }
  }
  return str();
}

attendant::attendant(int call_object, int leg_row) : cobj(call_object), leg(leg_row) {
  table& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(cobj, "leg").to_int();
  if (leg != 0) call_id = tables::legs.get(leg, "id");
  account = cobjs.get(cobj, "iu").to_int();
  for (int i = 0; i < 9; ++i) loaded_columns[i] = cobjs.get(cobj, attendant_columns[i]);
  if (account != 0) {
    attendant_row = tables::users.get(account, "id").to_int();
    domain = tables::users.get(account, "domain").to_int();
  } else {
    domain = cobjs.get(cobj, "domain").to_int();
  }
  state = attendant_word(loaded_columns[0], 0);
  target_account = attendant_word(loaded_columns[2], 0).to_int();
  target_text = attendant_word(loaded_columns[2], 1);
  recorded_name = loaded_columns[3];
  external_number = loaded_columns[4];
  key_text = loaded_columns[5];
  origin = loaded_columns[6];
  candidates = loaded_columns[7];
  loop_count = loaded_columns[8].to_int();
}

attendant::~attendant() {
  table& cobjs = tables::cobjs;
  if (!cobjs.has_row(cobj)) return;
  str const now[9] = {state,
                      loaded_columns[1],
                      str_format("%d %s", str::arg_int(target_account), str::arg_str(target_text)),
                      recorded_name,
                      external_number,
                      key_text,
                      origin,
                      candidates,
                      decimal_text(loop_count)};
  bool changed = false;
  for (int i = 0; i < 9; ++i) {
    if (i == 1 || now[i] == loaded_columns[i]) continue;
    cobjs.set(cobj, attendant_columns[i], now[i], false, true);
    changed = true;
  }
  if (!changed) return;
  cobjs.write_row(cobj, true);
  row_writes.fetch_add(1, std::memory_order_relaxed);
}

str attendant::setting(char const* column) const {
  if (attendant_row == 0) return str();
  return tables::attendants.get(attendant_row, column);
}

void make_attendant_call(int call, int leg) {
  table& cobjs = tables::cobjs;
  if (!cobjs.has_row(call)) return;
  call_hook(call_features_hook, &call_features_hooks::set_cobj_account, call, 0, str("attendant"));
  for (char const* column : attendant_columns) cobjs.set(call, column, str());
  cobjs.set(call, "leg", decimal_text(leg), true);
  post_set_moh_file(tables::legs.get(leg, "id"), str(), 0, -512);
}

}  // namespace vantrel
