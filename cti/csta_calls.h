#pragma once
// CSTA call control: the requests that place, answer, clear, hold,
// retrieve, alternate, consult, transfer and deflect the calls of the
// exchange's extensions, over a CSTA connection and (MakeCall, ClearCall,
// DirectedPickup, TransferCall) over SOAP. A request acts only for a
// device its session may watch, and only on a leg of that device; it
// changes the calls through call control and the engine control queue and
// keeps nothing of its own.
// Thread-safety: main thread, ctrl_run_mutex held.

#include "foundation/str.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"

namespace vantrel {

// Connection handlers (answers framed with the request's invoke id).
void csta_make_call(csta_call& call);
void csta_answer_call(csta_call& call);
void csta_clear_connection(csta_call& call);
void csta_hold_call(csta_call& call);
void csta_retrieve_call(csta_call& call);
void csta_reconnect_call(csta_call& call);
void csta_alternate_call(csta_call& call);
void csta_consultation_call(csta_call& call);
void csta_transfer_call(csta_call& call);
void csta_single_step_transfer_call(csta_call& call);
void csta_deflect_call(csta_call& call);

// SOAP handlers: 200 "Ok" with the answer, or 500 with the fault.
void soap_csta_make_call(session const& s, str const& content, int& status, str& reason,
                         str& reply);
void soap_csta_clear_call(session const& s, str const& content, int& status, str& reason,
                          str& reply);
void soap_csta_directed_pickup(session const& s, str const& content, int& status, str& reason,
                               str& reply);
void soap_csta_transfer_call(session const& s, str const& content, int& status, str& reason,
                             str& reply);

// Answers over a connection (edition 4, CR LF after the document).
str csta_make_call_response(str const& call_id, str const& device);
str csta_consultation_call_response(str const& call_id, str const& device);

// The leg of the call that keeps going when the leg leaves its call: the
// highest-numbered other leg of the call object; 0 when none.
int csta_other_leg(int leg);

}  // namespace vantrel
