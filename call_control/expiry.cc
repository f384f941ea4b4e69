// Removal of legs whose end was never reported.

#include "call_control/expiry.h"

#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

// Age limit when `max_call_duration` is not above 0, and the grace added to it.
constexpr int default_age_limit_s = 28800;
constexpr int age_grace_s = 600;

constexpr int64_t expiry_scan_interval_ns = 1'000'000'000;
// When expire_stale_legs_now_and_then last scanned, on the call clock's
// monotonic time; unset before the first. Under ctrl_run_mutex.
bool expiry_scanned = false;
int64_t last_expiry_scan_ns = 0;

struct dump_line {
  char const* label;
  char const* column;
};
constexpr dump_line dump_lines[] = {
    {"reference", "ref"},
    {"call_id", "id"},
    {"extension", "ext"},
    {"trunk", "trunk"},
    {"registration", "reg"},
    {"inbound", "inbound"},
    {"from", "from"},
    {"to", "to"},
    {"state", "state"},
    {"start", "start"},
    {"connect", "connect"},
    {"dtmf_stamp", "stamp"},
    {"charge_user", "cu"},
    {"charge_remote_party", "cr"},
    {"charge_price", "cp"},
    {"charge_duration", "cd"},
    {"charge_cost", "cc"},
    {"secure", "sec"},
    {"codec", "codec"},
    {"tap", "tap"},
    {"listener", "listener"},
    {"source", "source"},
    {"rec_files", "rec"},
    {"rec_users", "recu"},
    {"rec_modes", "rm"},
    {"picture", "pic"},
    {"dp_prio", "prio"},
};

}  // namespace

str leg_dump_text(int leg) {
  str out;
  for (auto const& line : dump_lines) {
    out += line.label;
    out += ": ";
    out += tables::legs.get(leg, line.column);
    out += "\r\n";
  }
  return out;
}

void expire_stale_legs() {
  ctrl_run_mutex.must_own("expire_stale_legs", __LINE__);
  atimestamp cutoff = call_time_now();
  int const longest = ctrl_read_registry(setting::max_call_duration).to_int();
  cutoff.add_seconds(-(longest > 0 ? longest + age_grace_s : default_age_limit_s));
  // The list is taken once: legs that nested removals take away read as
  // empty below and are skipped.
  for (int leg : tables::legs.list(2147483647, 0, false)) {
    str const start = tables::legs.get(leg, "start");
    if (start.empty()) continue;
    if (!(cutoff > atimestamp::from_str(start))) continue;
    str const dump = leg_dump_text(leg);
    int const call = tables::legs.get(leg, "ref").to_int();
    call_log(log_general, 0, call_domain(call), str("Removing expired call"), dump);
    remove_leg(call, leg, str("timeout"), str());
    (void)save_file(dump, str_format("expired-%d.txt", str::arg_int(leg)));
  }
}

void expire_stale_legs_now_and_then() {
  int64_t const now = call_monotonic_now().ns();
  int64_t const since = now - last_expiry_scan_ns;
  // A clock that went back counts as due.
  if (expiry_scanned && since >= 0 && since < expiry_scan_interval_ns) return;
  expiry_scanned = true;
  last_expiry_scan_ns = now;
  expire_stale_legs();
}

void forget_last_expiry_scan() { expiry_scanned = false; }

}  // namespace vantrel
