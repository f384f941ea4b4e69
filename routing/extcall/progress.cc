// The outgoing leg's events and the time-outs of the external-call dialog.

#include "routing/extcall/progress.h"

#include <climits>

#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/extcall/keys.h"
#include "routing/outbound/failover.h"

namespace vantrel {

namespace {

void cancel_request_timeout(extcall const& e) {
  post_set_dialog_timeout(e.dialog, str(), "request-timeout", str());
}

// The text as a decimal integer: blanks and tabs around it, an optional
// minus sign; false for anything else.
bool decimal_integer(str const& text, long long& value) {
  str const t = text.trim(" \t");
  int i = 0;
  bool negative = false;
  if (i < t.length() && t[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= t.length()) return false;
  long long v = 0;
  for (; i < t.length(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    if (v > 1000000000000LL) return false;
    v = v * 10 + (t[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

void extcall_on_progress(extcall& e, int has_sdp) {
  cancel_request_timeout(e);
  if (!extcall_call_answered(e)) set_call_state(e.call, "alerting");
  int const other = other_active_leg(e.call, e.leg);
  int const trunk = other == 0 ? 0 : tables::legs.get(other, "trunk").to_int();
  if (trunk != 0 && tables::trunks.get(trunk, "ignore_18x_sdp") == "true") {
    call_log(log_trunk, 6, e.domain,
             str_format("Trunk %s: Ignoring the SDP due to the trunk setting",
                        str::arg_str(tables::trunks.get(trunk, "name"))));
    has_sdp = 0;
  }
  if ((e.state == "noise" || e.state == "ringing1") && has_sdp) {
    post_set_dialog_state(e.leg, e.dialog, str(), 0, 0, 0, str(), 183, "Session Progress", str(),
                          0);
    e.input.clear();
    extcall_set_state(e, "ringing2");
  } else if (e.state == "noise") {
    e.input.clear();
    extcall_set_state(e, "ringing1");
  }
}

void extcall_on_answer(extcall& e) {
  cancel_request_timeout(e);
  set_call_state(e.call, "connected");
  long long seconds = 0;
  if (decimal_integer(e.max_duration, seconds)) {
    post_set_dialog_timeout(e.dialog, str(std::to_string(seconds * 1000)), "hang-up", str());
  }
  if (e.state != "connected") {
    e.input.clear();
    extcall_set_state(e, "connected");
  }
}

void extcall_on_failure(extcall& e, int status, str const& reason, str const& dialog) {
  table& legs = tables::legs;
  int const failed = dialog.empty() ? 0 : legs.find("id", dialog);
  if (failed == 0) return;
  int source = failed;
  int trunk = legs.get(failed, "trunk").to_int();
  if (trunk == 0) {
    source = other_active_leg(e.call, failed);
    trunk = source == 0 ? 0 : legs.get(source, "trunk").to_int();
  }
  if (trunk != 0) {
    int const preference = legs.get(source, "prio").to_int();
    int const cell = legs.get(failed, "cell_leg").empty() ? 0 : 1;
    if (failover_applies(trunk, status, legs.get(source, "number")) &&
        extcall_place(e, e.number, preference, cell)) {
      return;
    }
    str const next = e.alternatives.word(0, ' ');
    if (!next.empty()) {
      int const blank = e.alternatives.find(" ");
      e.number = next;
      e.alternatives = blank < 0 ? str() : e.alternatives.midstr(blank + 1).trim(" ");
      if (extcall_place(e, e.number, INT_MIN, cell)) return;
    }
  }
  if (e.call == 0) return;
  if (tables::cobjs.get(e.call, "state") != "connected") {
    hangup_call(e.call, status, reason);
  } else {
    extcall_set_state(e, status == 486 ? "busy" : "error");
  }
}

void extcall_on_hangup(extcall& e, int leg, int primary) {
  if (leg == primary) {
    extcall_hangup_busy(e);
    return;
  }
  if (e.state != "connected") return;
  table& legs = tables::legs;
  str const extension = legs.get(e.leg, "ext");
  if (legs.get(e.leg, "trunk").to_int() == 0 || extension.to_int() == 0) {
    extcall_hangup_busy(e);
    return;
  }
  str const code = tables::domains.get(e.domain, "code_cm");
  if (extcall_on_confirmed_cell_leg(e) && !code.empty()) {
    tables::cobjs.set(e.call, "iu", extension, true);
    tables::cobjs.set(e.call, "type", "starcode", true);
    int const call = e.call;
    // The star code owns the row from here on.
    e.call = 0;
    call_hook(call_application_hook, &call_application_hooks::starcode_execute, call, code, 1);
    return;
  }
  extcall_set_state(e, "busy");
}

void extcall_on_timeout(extcall& e, str const& reason, str const& argument, int leg) {
  if (reason == "hang-up") {
    call_log(log_app, 5, e.domain, "Trunk: Disconnect timeout");
    extcall_on_hangup(e, leg, tables::cobjs.get(e.call, "leg").to_int());
    if (e.call == 0 || !tables::cobjs.has_row(e.call)) return;
    hangup_other_legs(e.call, e.leg, 486, "Busy Here");
    extcall_set_state(e, "disconnected");
  } else if (reason == "send-input") {
    extcall_on_dtmf(e, argument);
  } else if (reason == "request-timeout") {
    extcall_on_failure(e, 408, "Request Timeout", tables::legs.get(leg, "id"));
  } else if (reason == "max_call_duration") {
    call_log(log_app, 5, e.domain, "Hangup: Due to max duration");
    extcall_hangup_busy(e);
  } else {
    call_log(log_app, 0, e.domain, str_format("Hangup reason: %s", str::arg_str(reason)));
  }
}

}  // namespace vantrel
