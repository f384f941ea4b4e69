// Call phases, the `cdri` call record, idle time and the CRM notices.

#include "call_control/call_records.h"

#include <map>

#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"

namespace vantrel {

namespace {

// The extension that placed a call whose call object names no owner (an
// internal call rings its target with the owner cleared): noted from the
// primary leg when talking begins, so that the filing at the end of the
// call still knows it after the legs are gone. Guarded by ctrl_run_mutex.
std::map<int, str> crm_callers;

// Idle limit when the domain's `max_idle` is 0 or empty, in seconds.
constexpr int default_max_idle_s = 43200;

// Milliseconds of a duration column; empty counts as 0.
int duration_ms(int call, char const* column) {
  return tables::cobjs.get(call, column).to_int();
}

str extension_value(int account, char const* column) {
  return call_hook(call_admin_hook, &call_admin_hooks::get_extension_value, account, str(column));
}

// The idle time of account `ia` before a call whose phases end at `end`
// after `wait_ms` waiting and `ring_ms` ringing: the time since its last
// answered leg ended, below the domain's `max_idle`. Empty otherwise.
str idle_time(str const& ia, int domain, atimestamp end, int wait_ms, int ring_ms) {
  table& cdre = tables::cdre;
  int row = cdre.find_last("u", ia);
  while (row != 0 && cdre.get(row, "c").empty()) row = cdre.prev_same(row, "u");
  if (row == 0) return str();
  atimestamp t = end;
  t.add_ms(wait_ms);
  t.add_ms(ring_ms);
  int idle = atimestamp_diff_ms(t, atimestamp::from_str(cdre.get(row, "e")));
  if (idle < 0) idle = 0;
  int limit = tables::domains.get(domain, "max_idle").to_int();
  if (limit == 0) limit = default_max_idle_s;
  if (int64_t{idle} >= int64_t{limit} * 1000) return str();
  return decimal_text(idle);
}

}  // namespace

void set_call_phase(int call, str const& phase) {
  ctrl_run_mutex.must_own("set_call_phase", __LINE__);
  table& cobjs = tables::cobjs;
  atimestamp const now = call_time_now();
  str const running = cobjs.get(call, "st");
  if (running == phase) return;
  if (!running.empty()) {
    int const elapsed = atimestamp_diff_ms(now, atimestamp::from_str(cobjs.get(call, "ss")));
    if (running == "dw" || running == "dr" || running == "dt") {
      cobjs.set(call, running, decimal_text(duration_ms(call, running.c_str()) + elapsed));
    }
  }
  cobjs.set(call, "ss", now.to_str());
  cobjs.set(call, "st", phase);

  if (phase == "dt") {
    cobjs.write_row(call, false);
    int const leg = primary_leg(call);
    str const ext = tables::legs.get(leg, "ext");
    if (ext.to_int() != 0) {
      crm_callers[call] = ext;
    } else {
      crm_callers.erase(call);
    }
    crm_call_notice(call, cobjs.get(call, "domain"), cobjs.get(call, "iu"), cobjs.get(call, "ia"),
                    tables::legs.get(leg, "from"), tables::legs.get(leg, "to"), str("0"),
                    cobjs.get(call, "cmc"), 0);
    return;
  }
  if (!phase.empty()) {
    cobjs.write_row(call, false);
    return;
  }
  // The measurement ends: a hold still running counts up to now.
  str const hold = cobjs.get(call, "hs");
  if (!hold.empty()) {
    int const held = atimestamp_diff_ms(now, atimestamp::from_str(hold));
    cobjs.set(call, "dh", decimal_text(duration_ms(call, "dh") + held));
    cobjs.set(call, "hs", str());
  }
  cobjs.write_row(call, false);
  if (cobjs.get(call, "type") == "acd") {
    call_hook(call_acd_hook, &call_acd_hooks::acd_next_stage_timer, call);
  }
  write_call_record(call);
}

void write_call_record(int call) {
  table& cobjs = tables::cobjs;
  str const id = cobjs.get(call, "id");
  str const from = cobjs.get(call, "from");
  str const to = cobjs.get(call, "to");
  str const domain = cobjs.get(call, "domain");
  str const lang = cobjs.get(call, "lang");
  str const type = cobjs.get(call, "type");
  str const iu = cobjs.get(call, "iu");
  str const ia = cobjs.get(call, "ia");
  str const ss = cobjs.get(call, "ss");
  str const dw = cobjs.get(call, "dw");
  str const dr = cobjs.get(call, "dr");
  str const dt = cobjs.get(call, "dt");
  str const dh = cobjs.get(call, "dh");
  str const tr = cobjs.get(call, "tr");
  str const cmc = cobjs.get(call, "cmc");

  crm_call_notice(call, domain, iu, ia, from, to, dt, cmc, 1);
  crm_callers.erase(call);

  str idle;
  if (!ia.empty() && !dt.empty()) {
    idle = idle_time(ia, domain.to_int(), atimestamp::from_str(ss), dw.to_int(), dr.to_int());
  }

  table& cdri = tables::cdri;
  int const row = cdri.create_row(false);
  if (row != 0) {
    cdri.set(row, "cid", id);
    cdri.set(row, "y", type);
    cdri.set(row, "u", iu);
    cdri.set(row, "e", ia);
    cdri.set(row, "f", from);
    cdri.set(row, "t", to);
    cdri.set(row, "d", domain);
    cdri.set(row, "l", lang);
    cdri.set(row, "s", ss);
    cdri.set(row, "di", dw);
    cdri.set(row, "dr", dr);
    cdri.set(row, "dt", dt);
    cdri.set(row, "dh", dh);
    cdri.set(row, "dl", idle);
    cdri.set(row, "r", tr);
    cdri.write_row(row, false);
  }
  call_hook(call_records_hook, &call_records_hooks::purge_old_rows,
            ctrl_read_registry(setting::cdr_keep), call_time_now(), str("cdri"), str("s"), str());
}

void crm_call_notice(int call, str const& domain, str const& iu, str const& ia, str const& from,
                     str const& to, str const& duration, str const& cmc, int final) {
  auto const has_crm = [](str const& account) {
    int const id = account.to_int();
    return id != 0 && call_hook(call_admin_hook, &call_admin_hooks::is_extension, id) &&
           !extension_value(id, "crm_address").empty();
  };
  // The placing party: the call object's owner, else the extension whose
  // leg began the call. Each party with a CRM hears of the call once.
  str caller = iu;
  if (caller.empty()) {
    auto const noted = crm_callers.find(call);
    if (noted != crm_callers.end()) caller = noted->second;
  }
  if (has_crm(caller)) {
    crm_notify_call(caller, crm_number_of_address(to), domain, str("Outbound"), duration, cmc,
                    final);
  }
  if (!(ia == caller) && has_crm(ia)) {
    crm_notify_call(ia, crm_number_of_address(from), domain, str("Inbound"), duration, cmc, final);
  }
}

void crm_notify_call(str const& account, str const& number, str const& domain,
                     str const& direction, str const& duration, str const& cmc, int final) {
  if (account.empty()) return;
  int const id = account.to_int();
  crm_call_fields f;
  f.key = str_format("%s:%s", str::arg_str(domain), str::arg_str(account));
  f.domain = domain;
  f.account = account;
  f.username = extension_value(id, "crm_username");
  f.password = extension_value(id, "crm_password");
  f.address = extension_value(id, "crm_address");
  f.number = number;
  f.direction = direction;
  f.duration = duration;
  f.cmc = cmc;
  f.final = final;
  call_hook(call_clients_hook, &call_clients_hooks::crm_login, f);
}

str crm_number_of_address(str const& address) {
  str kept;
  if (!address.word(1, '<').empty()) {
    kept = address.word(1, '<').word(0, '>').word(0, '@');
  } else {
    kept = address.word(0, '@');
  }
  str const user = kept.word(1, ':');
  return user.empty() ? kept : user;
}

}  // namespace vantrel
