// The call record of a removed leg, its rows and the purges of the record
// tables.
#include "routing/records/call_records.h"

#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/records/activity.h"
#include "routing/records/delivery.h"
#include "routing/records/mos_graph.h"
#include "routing/records/neighbours.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// Deletions per purge step and call: a backlog is worked off over many calls.
constexpr int purge_batch = 250;
constexpr int default_max_cdr_num = 25000;
constexpr int default_max_idle = 43200;
constexpr int default_max_cdrs = 100;

str record_decimal(int n) { return str_format("%d", str::arg_int(n)); }

// Milliseconds rounded to seconds; empty stays empty.
str rounded_seconds(str const& ms) {
  if (ms.empty()) return str();
  return record_decimal((ms.to_int() + 500) / 1000);
}

// The whole seconds of a wall-clock time text ("1700000000.250").
int64_t whole_seconds(str const& time_text) { return atimestamp::from_str(time_text).get_time(); }

str account_name(int account) { return account != 0 ? get_user_name(account) : str(); }

// The account's `extensions` row column; empty for other accounts.
str extension_column(int account, char const* column) {
  if (tables::users.get(account, "type") != "extensions") return str();
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

// One MOSCQ value "4.2" in tenths.
int moscq_tenths(str const& value) {
  int const point = value.find(".");
  if (point < 0) return value.to_int() * 10;
  return value.leftstr(point).to_int() * 10 + value.midstr(point + 1).to_int();
}

bool usable_mos(int mos) { return mos >= 10 && mos <= 50; }

// The recordings of the leg: one `recs` row per file.
void write_recording_rows(call_record const& r) {
  std::vector<str> const files = split_list(r.recordings, ' ');
  std::vector<str> const owners = split_list(r.recording_users, ' ');
  for (size_t i = 0; i < files.size(); ++i) {
    int const owner = i < owners.size() ? owners[i].to_int() : 0;
    table& recs = tables::recs;
    int const row = recs.create_row(false);
    if (row == 0) return;
    recs.set(row, "c", r.primary_call);
    recs.set(row, "t", r.start);
    recs.set(row, "f", files[i]);
    recs.set(row, "a", owner != 0 ? record_decimal(owner) : str());
    recs.set(row, "e", r.extension != 0 ? record_decimal(r.extension) : str());
    recs.set(row, "d", record_decimal(r.domain));
    recs.write_row(row, false);
  }
}

void write_trunk_row(call_record const& r, atimestamp now) {
  table& cdrt = tables::cdrt;
  int const row = cdrt.create_row(false);
  if (row != 0) {
    cdrt.set(row, "cid", r.primary_call);
    cdrt.set(row, "o", r.direction);
    cdrt.set(row, "f", r.from);
    cdrt.set(row, "t", r.to);
    cdrt.set(row, "r", r.remote);
    cdrt.set(row, "l", r.local);
    cdrt.set(row, "i", r.trunk);
    cdrt.set(row, "u", r.cost);
    cdrt.set(row, "d", record_decimal(r.domain));
    cdrt.set(row, "s", r.start);
    cdrt.set(row, "c", r.connect);
    cdrt.set(row, "e", r.end);
    cdrt.set(row, "p", r.ip);
    cdrt.set(row, "vq", r.quality_report);
    cdrt.set(row, "cmc", r.cmc);
    cdrt.set(row, "y", r.type);
    cdrt.set(row, "x", r.ivr_extension);
    cdrt.set(row, "tc", r.codec);
    cdrt.set(row, "mos", r.mos >= 1 && r.mos <= 50 ? record_decimal(r.mos) : str("NR"));
    cdrt.write_row(row, false);
  }
  purge_old_rows(ctrl_read_registry(setting::cdr_keep), now, "cdrt", "s", "cid");
}

// A leg that rang the extension on a call that ended unanswered, unless an
// earlier leg of the same call with the same From has its row already.
bool missed_leg(call_record const& r, int call) {
  int const first = tables::cdre.find("i", r.call_object);
  if (first != 0 && tables::cdre.get(first, "f") == r.from) return false;
  return tables::cobjs.get(call, "tr") == "missed" && r.direction == "O";
}

// Seconds since the extension's previous answered call ended, when below
// the domain's `max_idle`; else empty.
str idle_seconds(call_record const& r) {
  table& cdre = tables::cdre;
  str const ext = record_decimal(r.extension);
  int row = cdre.find_last("u", ext);
  while (row != 0 && cdre.get(row, "c").empty()) row = cdre.prev_same(row, "u");
  if (row == 0) return str();
  int64_t idle = whole_seconds(r.connect) - whole_seconds(cdre.get(row, "e"));
  if (idle < 0) idle = 0;
  int max_idle = tables::domains.get(r.domain, "max_idle").to_int();
  if (max_idle <= 0) max_idle = default_max_idle;
  if (idle >= max_idle) return str();
  return record_decimal(static_cast<int>(idle));
}

// The extension's rows beyond its cap (`users`.`max_cdrs`, 100 when empty),
// oldest first.
void cap_extension_rows(int extension) {
  table& cdre = tables::cdre;
  str const ext = record_decimal(extension);
  str const max = tables::users.get(extension, "max_cdrs");
  int const cap = max.empty() ? default_max_cdrs : max.to_int();
  int count = cdre.count("u", ext);
  for (int n = 0; n < purge_batch && count > cap; ++n, --count) {
    int const oldest = cdre.find("u", ext);
    if (oldest == 0) return;
    cdre.delete_row(oldest);
  }
}

void write_extension_row(call_record& r, int call, atimestamp now) {
  bool const missed = missed_leg(r, call);
  if (!missed && r.connect.empty()) return;
  if (!r.connect.empty()) r.idle = idle_seconds(r);
  touch_last_call(r.extension);
  table& cdre = tables::cdre;
  int const row = cdre.create_row(false);
  if (row != 0) {
    cdre.set(row, "cid", r.primary_call);
    cdre.set(row, "i", r.call_object);
    cdre.set(row, "o", r.direction);
    cdre.set(row, "f", r.from);
    cdre.set(row, "t", r.to);
    cdre.set(row, "d", record_decimal(r.domain));
    cdre.set(row, "idle", r.idle);
    cdre.set(row, "s", r.start);
    cdre.set(row, "c", r.connect);
    cdre.set(row, "e", r.end);
    cdre.set(row, "p", r.ip);
    cdre.set(row, "u", record_decimal(r.extension));
    cdre.set(row, "r", r.leg_to);
    cdre.set(row, "vq", r.quality_report);
    cdre.set(row, "cmc", r.cmc);
    cdre.set(row, "y", r.type);
    cdre.set(row, "ct", r.leg_direction == "in" ? "d" : missed ? "m" : "r");
    cdre.set(row, "xc", r.codec);
    cdre.write_row(row, false);
  }
  purge_old_rows(ctrl_read_registry(setting::cdr_keep), now, "cdre", "s", "cid");
  cap_extension_rows(r.extension);
  if (row != 0 && cdre.has_row(row) && extension_column(r.extension, "email_all") == "true") {
    email_extension_cdr(row);
  }
  call_hook(records_voicemail_hook, &records_voicemail_hooks::notify_call_list, r.extension);
}

// The `recs` rows of a call, with their files.
void delete_call_recordings(str const& call) {
  if (call.empty()) return;
  table& recs = tables::recs;
  for (int row = recs.find("c", call); row != 0; row = recs.find("c", call)) {
    str const file = recs.get(row, "f");
    if (!file.empty()) post_delete_file(file, false);
    recs.delete_row(row);
  }
}

}  // namespace

call_record read_call_record(int call, int leg, atimestamp end) {
  table const& legs = tables::legs;
  table const& cobjs = tables::cobjs;
  call_record r;
  r.primary_call = cobjs.get(call, "cdrid");
  if (r.primary_call.empty()) r.primary_call = cobjs.get(call, "id");
  r.call_id = legs.get(leg, "cid");
  bool const inbound = legs.get(leg, "inbound") == "true";
  r.leg_direction = inbound ? "in" : "out";
  r.direction = inbound ? "I" : "O";
  r.start = legs.get(leg, "start");
  r.connect = legs.get(leg, "connect");
  r.end = end.to_str();
  r.call_object = cobjs.get(call, "id");
  r.from = cobjs.get(call, "from");
  r.to = cobjs.get(call, "to");
  r.leg_to = legs.get(leg, "to");
  r.cmc = cobjs.get(call, "cmc");
  r.remote = legs.get(leg, "cr");
  r.local_account = legs.get(leg, "cu");
  r.local = account_name(r.local_account.to_int());
  r.cost = legs.get(leg, "cc");
  r.ip = legs.get(leg, "source");
  r.type = cobjs.get(call, "type");
  r.account = cobjs.get(call, "iu");
  r.recordings = legs.get(leg, "rec");
  r.recording_users = legs.get(leg, "recu");
  r.ivr_extension = account_name(cobjs.get(call, "ia").to_int());
  r.quality_report = legs.get(leg, "stat");
  r.codec = legs.get(leg, "codec");
  r.trunk = legs.get(leg, "trunk");
  if (r.trunk.is_number()) r.trunk_name = tables::trunks.get(r.trunk.to_int(), "name");
  r.extension = legs.get(leg, "ext").to_int();
  r.domain = cobjs.get(call, "domain").to_int();
  r.language = cobjs.get(call, "lang");
  str const ss = cobjs.get(call, "ss");
  int const point = ss.find(".");
  r.phase_start = point < 0 ? ss : ss.leftstr(point);
  r.mos = mos_from_quality_report(r.quality_report);
  if (!r.connect.empty() && !r.end.empty()) {
    r.talk = static_cast<int>(whole_seconds(r.end) - whole_seconds(r.connect));
  }
  r.wait = rounded_seconds(cobjs.get(call, "dw"));
  r.ring = rounded_seconds(cobjs.get(call, "dr"));
  r.hold = rounded_seconds(cobjs.get(call, "dh"));
  return r;
}

void write_call_record(int call, int leg) {
  atimestamp const now = records_clock();
  call_record r = read_call_record(call, leg, now);
  if (usable_mos(r.mos)) {
    int64_t const start = whole_seconds(r.start);
    int64_t const end = whole_seconds(r.end);
    add_mos_value(r.mos, start, end, r.domain, r.trunk.to_int(), r.extension);
    add_mos_value(r.mos, start, end, r.domain, 0, 0);
  }
  if (!r.recordings.empty()) write_recording_rows(r);
  if (!r.trunk.empty()) write_trunk_row(r, now);
  if (r.extension != 0) write_extension_row(r, call, now);
  deliver_call_record(r);
}

int mos_from_quality_report(str const& report) {
  int local = 127;
  int remote = 127;
  int* side = nullptr;
  str const blanks(" \t\r\n");
  str rest = report;
  while (!rest.empty()) {
    int cut = 0;
    while (cut < rest.length() && rest[cut] != '\r' && rest[cut] != '\n') ++cut;
    str const line = rest.leftstr(cut);
    rest = rest.midstr(cut < rest.length() ? cut + 1 : cut);
    int const colon = line.find(":");
    str const key = (colon < 0 ? line : line.leftstr(colon)).trim(blanks);
    if (key.equal_nocase("LocalMetrics")) {
      side = &local;
    } else if (key.equal_nocase("RemoteMetrics")) {
      side = &remote;
    } else if (key.equal_nocase("QualityEst") && colon >= 0) {
      for (str const& item : split_list(line.midstr(colon + 1).trim(blanks), ' ')) {
        int const eq = item.find("=");
        if (eq < 0 || !item.leftstr(eq).trim(blanks).equal_nocase("MOSCQ")) continue;
        if (side) *side = moscq_tenths(item.midstr(eq + 1).trim(blanks));
      }
    }
  }
  if (usable_mos(local) && usable_mos(remote)) return (local + remote + 1) / 2;
  if (usable_mos(local)) return local;
  if (usable_mos(remote)) return remote;
  return 127;
}

void purge_old_rows(str const& keep, atimestamp now, str const& table_name,
                    str const& time_column, str const& call_column) {
  // Only the record tables are purged; any other name is a caller's fault.
  table* const record_tables[] = {&tables::cdr, &tables::cdri, &tables::cdre, &tables::cdrt};
  table* found = nullptr;
  for (table* candidate : record_tables) {
    if (candidate->get_name() == table_name) found = candidate;
  }
  if (!found) {
    log_line(log_general, 2, str_format("Purge of %s refused: not a record table",
                                        str::arg_str(table_name)));
    return;
  }
  table& t = *found;
  int64_t const keep_seconds = parse_duration_text(keep);
  bool const remove_recordings = ctrl_read_registry(setting::delete_rec) == "true";
  int64_t const now_seconds = now.get_time();
  // An empty or zero age keeps rows of any age: a cleared field must not
  // empty the tables.
  for (int n = 0; keep_seconds > 0 && n < purge_batch; ++n) {
    int const row = t.first_id();
    if (row == 0) break;
    str const time = t.get(row, time_column);
    if (!time.empty() && keep_seconds >= now_seconds - whole_seconds(time)) break;
    if (remove_recordings && !call_column.empty()) delete_call_recordings(t.get(row, call_column));
    t.delete_row(row);
  }
  str const max = ctrl_read_registry(setting::max_cdr_num).trim(str(" \t"));
  int const cap = max.is_number() ? max.to_int() : default_max_cdr_num;
  for (int n = 0; n < purge_batch && t.size() > cap; ++n) t.delete_row(t.first_id());
}

str format_time_compact(int64_t seconds, str const& zone) {
  time_date_struct const t = get_localtime3(seconds, zone);
  return str_format("%04d%02d%02d%02d%02d%02d", str::arg_int(t.year), str::arg_int(t.month),
                    str::arg_int(t.day), str::arg_int(t.hour), str::arg_int(t.minute),
                    str::arg_int(t.second));
}

str format_time_readable(int64_t seconds, str const& zone) {
  if (seconds == 0) return str();
  time_date_struct const t = get_localtime3(seconds, zone);
  return str_format("%04d-%02d-%02d %02d:%02d:%02d", str::arg_int(t.year), str::arg_int(t.month),
                    str::arg_int(t.day), str::arg_int(t.hour), str::arg_int(t.minute),
                    str::arg_int(t.second));
}

}  // namespace vantrel
