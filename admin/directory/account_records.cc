// Counts and chores over the legs, messages and trunk call records of an
// account.
#include "admin/directory/account_records.h"


#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;

int count_connected_extension_legs(int account) {
  int count = 0;
  for (int leg : tables::legs.search("ext", decimal(account), table_max_row_id, 0, false)) {
    if (!tables::legs.get(leg, "connect").empty()) count++;
  }
  return count;
}

bool leg_has_extension_and_trunk(int leg) {
  return !tables::legs.get(leg, "ext").empty() && !tables::legs.get(leg, "trunk").empty();
}

void delete_account_messages(int account) {
  std::set<int> const rows =
      tables::messages.search("user", decimal(account), table_max_row_id, 0, false);
  for (int message : rows) {
    call_hook(admin_voicemail_hook, &admin_voicemail_hooks::remove_message, message);
  }
  call_hook(admin_voicemail_hook, &admin_voicemail_hooks::update_mwi_state, account);
}

void trunk_record_start_and_duration(int row, str& start, str& duration) {
  start = tables::cdrt.get(row, "s");
  if (start.empty()) return;
  str const connect = tables::cdrt.get(row, "c");
  str const end = tables::cdrt.get(row, "e");
  if (connect.empty() || end.empty()) return;
  unsigned const c = connect.to_unsigned();
  unsigned const e = end.to_unsigned();
  if (e < c) return;
  duration = str_format("%u", str::arg_unsigned_int(e - c));
}

int64_t parse_duration_seconds(str const& text) { return parse_duration_text(text); }

}  // namespace vantrel
