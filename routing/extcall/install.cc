// Call control's entries of the external-call application: each event
// builds the dialog over the call object for the event's length.

#include "routing/extcall/install.h"

#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "config/schema.h"
#include "routing/extcall/extcall.h"
#include "routing/extcall/keys.h"
#include "routing/extcall/progress.h"

namespace vantrel {

namespace {

bool exists(int call) { return call != 0 && tables::cobjs.has_row(call); }

void route(int call, str const& destination) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_route(e, destination);
}

void answer(int call, int ask_pin) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_answer(e, ask_pin);
}

void on_eof(int call) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_eof(e);
}

void on_timeout(int call, str const& name, str const& arg, int leg) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_timeout(e, name, arg, leg);
}

void on_hangup(int call, int leg, int primary) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_hangup(e, leg, primary);
}

void on_dtmf(int call, str const& digits) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_dtmf(e, digits);
}

void on_ringing(int call, dialog_response_input const&, int has_sdp) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_progress(e, has_sdp);
}

void on_answer(int call, dialog_response_input const&) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_answer(e);
}

void on_failure(int call, int code, str const& explanation, dialog_response_input const& event) {
  if (!exists(call)) return;
  extcall e(call, 0);
  extcall_on_failure(e, code, explanation, event.call_id);
}

int hold_allowed(int call) {
  if (!exists(call)) return 0;
  extcall e(call, 0);
  return extcall_on_hold(e);
}

}  // namespace

void install_routing_extcall_hooks() {
  register_call_applications({.extcall_route = route, .extcall_answer = answer});
  register_call_event_handlers({.extcall_on_eof = on_eof,
                                .extcall_on_timeout = on_timeout,
                                .extcall_on_hangup = on_hangup,
                                .extcall_on_dtmf = on_dtmf,
                                .extcall_on_ringing = on_ringing,
                                .extcall_on_answer = on_answer,
                                .extcall_on_failure = on_failure,
                                .extcall_hold_allowed = hold_allowed});
}

}  // namespace vantrel
