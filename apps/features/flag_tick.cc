// The service-flag and black-list tick.
#include "apps/features/flag_tick.h"

#include <cstdint>
#include <map>

#include "apps/features/presence_watchers.h"
#include "apps/features/service_flags.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "server/access_rows.h"

namespace vantrel {

namespace {

// The scheduled flags: a state is written, and the watchers told, only when
// the schedule's result changes.
void follow_schedules(int64_t now) {
  std::map<int, int> accounts;  // srvflags row -> flag account
  for (int account : tables::users.search("type", "srvflags", table_max_row_id, 0, false)) {
    int const row = tables::users.get(account, "id").to_int();
    if (row != 0 && accounts.count(row) == 0) accounts[row] = account;
  }
  for (auto const& [row, account] : accounts) {
    if (!tables::srvflags.has_row(row) || tables::srvflags.get(row, "mode") != "clock") continue;
    int const domain = tables::users.get(account, "domain").to_int();
    str const value = srvflag_schedule_active(row, domain, now) ? str_true : str_false;
    if (value == tables::srvflags.get(row, "last")) continue;
    tables::srvflags.set(row, "last", value, true);
    if (value == tables::srvflags.get(row, "state")) continue;
    tables::srvflags.set(row, "state", value, true);
    notify_account_watchers(account, 0);
  }
}

// Rows whose block is older than `blacklist_expires` seconds. A row that
// names neither "sip" nor "http" was loaded into both lists, so it leaves
// both.
void expire_blocked_addresses(atimestamp now) {
  int const limit = ctrl_read_registry(setting::blacklist_expires).to_int();
  table& list = tables::accesslist;
  for (int id = list.first_id(); id != 0;) {
    int const next = list.next_id(id);
    str const expires = list.get(id, "expires");
    atimestamp const blocked = expires.empty() ? atimestamp() : atimestamp::from_str(expires);
    if (!blocked.empty() && atimestamp_diff_s(now, blocked) > limit) {
      drop_access_row(id);
    }
    id = next;
  }
}

}  // namespace

int srvflag_tick() {
  atimestamp const now = call_time_now();
  int64_t const seconds = static_cast<int64_t>(now.get_time());
  follow_schedules(seconds);
  expire_blocked_addresses(now);
  return 15 - static_cast<int>(seconds % 15);
}

}  // namespace vantrel
