#pragma once
// The queue's progress reports to an outside web service: one SOAP POST per
// moment of a call when the queue's `soap_welcome` names an address.
// Fire-and-forget; under ctrl_run_mutex.

#include "engine_control/outside_services.h"
#include "foundation/str.h"

namespace vantrel {

// Fills call id, from, to, state, extension (`ia`), duration since `ss`
// and agent (`i3`) of the call object.
void acd_welcome_from_call(acd_welcome_element& element, int call, str const& state);
// Sends nothing when the queue's `soap_welcome` is empty; `reason` only
// when not empty.
void acd_send_welcome_request(int account, int call, str const& state, str const& reason);
// The reply of the HTTP client: logs the status (webclient, level 8).
void acd_welcome_reply(int status, str const& body);

}  // namespace vantrel
