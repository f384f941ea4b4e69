// Hanging up legs and calls, removing legs and call objects.

#include "call_control/hangup.h"

#include <vector>

#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/expiry.h"
#include "call_control/neighbours.h"
#include "call_control/transfer.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

// Both only grow; changed under ctrl_run_mutex.
uint32_t unanswered_calls = 0;
uint32_t answered_calls = 0;

void notify_watchers(int account) {
  call_hook(call_features_hook, &call_features_hooks::notify_account_watchers, account);
}

}  // namespace

int end_all_calls() {
  mutex_guard guard(ctrl_run_mutex, "end_all_calls", __LINE__);
  std::vector<int> calls;
  for (int call = tables::cobjs.first_id(); call > 0; call = tables::cobjs.next_id(call))
    calls.push_back(call);
  for (int call : calls) hangup_call(call, 503, str("Service Unavailable"));
  return static_cast<int>(calls.size());
}

int calls_left() {
  mutex_guard guard(ctrl_run_mutex, "calls_left", __LINE__);
  return tables::cobjs.size();
}

uint32_t unanswered_call_count() { return unanswered_calls; }
uint32_t answered_call_count() { return answered_calls; }

void end_leg_dialog(int leg, int code, str const& reason) {
  table& legs = tables::legs;
  if (!legs.has_row(leg)) return;
  // Until the engine's UpdateCID the leg has no dialog id; the engine
  // resolves the SIP Call-ID of a fork it was asked to start, so the end
  // still reaches the ringing device.
  str name = legs.get(leg, "id");
  if (name.empty()) name = legs.get(leg, "cid");
  call_hook(call_engine_hook, &call_engine_hooks::post_set_dialog_state, leg, name, str(), 0, 0,
            0, str(), code, reason, str(), 0);
}

void hangup_leg(int /*call*/, int leg, int code, str const& reason) {
  ctrl_run_mutex.must_own("hangup_leg", __LINE__);
  table& legs = tables::legs;
  if (!legs.has_row(leg)) return;
  if (legs.get(leg, "state") == "terminated") return;
  end_leg_dialog(leg, code, reason);
  legs.set(leg, "state", "terminated", true);
}

void hangup_other_legs(int call, int keep, int code, str const& reason) {
  int const primary = primary_leg(call);
  for (int leg : tables::legs.search("ref", decimal_text(call), 2147483647, 0, false)) {
    if (leg == primary || leg == keep) continue;
    hangup_leg(call, leg, code, reason);
  }
}

void hangup_call(int call, int code, str const& reason) {
  ctrl_run_mutex.must_own("hangup_call", __LINE__);
  // A transferor waiting for this call hears how it ended, then ends too.
  report_transfer_result(call, code, reason);
  auto const legs = tables::legs.search("ref", decimal_text(call), 2147483647, 0, false);
  if (legs.empty()) {
    remove_call_object(call);
    return;
  }
  for (int leg : legs) hangup_leg(call, leg, code, reason);
}

void release_co_line(int leg) {
  int const line = tables::colines.find("leg", decimal_text(leg));
  if (line == 0) return;
  int const account = tables::users.find2("id", decimal_text(line), "type", "colines");
  tables::colines.set(line, "leg", str());
  if (account != 0) notify_watchers(account);
}

void remove_leg(int call, int leg, str const& /*reason*/, str const& report) {
  ctrl_run_mutex.must_own("remove_leg", __LINE__);
  table& legs = tables::legs;
  // A second report of the same end finds no row and changes nothing.
  if (!legs.has_row(leg)) return;
  legs.set(leg, "stat", report, true);
  // A connected call keeps its talk phase until the call object goes.
  if (tables::cobjs.get(call, "state") != "connected") set_call_phase(call, str());
  call_hook(call_records_hook, &call_records_hooks::write_leg_cdr, call, leg);

  int const ext = legs.get(leg, "ext").to_int();
  bool const has_ext = ext != 0 && tables::users.has_row(ext);
  if (has_ext) {
    str const cause = legs.get(leg, "reason") == "redirected" ? "redirected" : "normal";
    call_hook(call_cti_hook, &call_cti_hooks::csta_call_event, leg, str(), str("terminated"),
              cause);
  }
  int const trunk = legs.get(leg, "trunk").to_int();
  bool const answered = !legs.get(leg, "connect").empty();
  int const domain = call_domain(call);
  if (log_enabled(log_general, 8) || (domain >= 1 && log_domain_enabled(log_general, 8, domain))) {
    call_log(log_general, 8, domain,
             str_format("Remove leg %d: Call port %d, SIP call id %s", str::arg_int(leg),
                        str::arg_int(legs.get(leg, "id").to_int()),
                        str::arg_str(legs.get(leg, "cid"))));
  }
  legs.delete_row(leg);

  if (has_ext) {
    if (answered && legs.count("ext", decimal_text(ext)) == 0) {
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, ext, str("avail"),
                bytes8_to_hex(call_monotonic_now()));
    }
    notify_watchers(ext);
  }
  if (trunk != 0) release_co_line(leg);
  if (legs.count("ref", decimal_text(call)) == 0) {
    remove_call_object(call);
  } else if (answered) {
    // A party that talked left a call that goes on (a transfer, a
    // conference member): the call lists of the browsers change with it.
    // Legs that only rang (a group's other phones) change no list worth
    // a push each.
    call_hook(call_features_hook, &call_features_hooks::websocket_push_call_state, domain);
  }
}

void remove_call_object(int call) {
  ctrl_run_mutex.must_own("remove_call_object", __LINE__);
  table& cobjs = tables::cobjs;
  // Removed once: a call object that is gone already is left alone.
  if (!cobjs.has_row(call)) return;
  int const owner = cobjs.get(call, "iu").to_int();
  int const domain = call_domain(call);
  str const state = cobjs.get(call, "state");

  set_call_phase(call, str());

  atimestamp const now = call_time_now();
  call_hook(call_records_hook, &call_records_hooks::purge_old_rows,
            ctrl_read_registry(setting::cdr_keep), now, str("cdr"), str("t0"), str());
  table& cdr = tables::cdr;
  int const row = cdr.create_row(false);
  if (row != 0) {
    str key = cobjs.get(call, "cdrid");
    if (key.empty()) key = cobjs.get(call, "id");
    cdr.set(row, "i", key);
    cdr.set(row, "d", cobjs.get(call, "domain"));
    cdr.set(row, "f", cobjs.get(call, "from"));
    cdr.set(row, "t", cobjs.get(call, "to"));
    cdr.set(row, "t0", cobjs.get(call, "t0"));
    cdr.set(row, "t1", cobjs.get(call, "t1"));
    cdr.set(row, "t2", now.to_str(), true);
  }
  cobjs.delete_row(call);
  forget_transfer(call);

  call_hook(call_features_hook, &call_features_hooks::websocket_push_call_state, domain);
  if (owner != 0 && tables::users.has_row(owner)) {
    notify_watchers(owner);
    if (call_hook(call_admin_hook, &call_admin_hooks::is_hoot, owner)) {
      call_hook(call_group_hook, &call_group_hooks::hoot_play_next, owner, 0);
    }
  }
  if (state == "alerting" || state == "idle") {
    unanswered_calls++;
  } else {
    answered_calls++;
  }
  expire_stale_legs_now_and_then();
}

}  // namespace vantrel
