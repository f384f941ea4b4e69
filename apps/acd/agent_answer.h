#pragma once
// The agents' side of a queue call once their legs ring: an agent's answer
// (with the key confirmation on a cell phone), a failed agent leg and its
// failover to the next dial-plan entry, the hang-ups that end the call or
// move an outbound run on, the usage order of the agents and the agent's
// e-mail notice.
// Thread-safety: control half, under ctrl_run_mutex (tables, posts).

#include "apps/acd/acd_call.h"
#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// 1 when call control is to connect the caller with the answering leg. A
// cell-phone leg whose agent asks for confirmation hears the announcement
// instead (0); `internal` (the confirmed answer) skips that check.
int acd_on_answer(acd& q, dialog_response_input const& response, int internal);
// An agent's leg failed: an outbound number is marked "Error"; a trunk leg
// may be retried on the next dial-plan entry.
void acd_on_failure(acd& q, int code, dialog_response_input const& response);
// The caller's hang-up, or anyone's while connected, ends the call with its
// reason; the called party of an outbound number hanging up gives the
// agent the "next number" prompt.
void acd_on_hangup(acd& q, int leg, int primary);
// The announcement on an agent's leg ended: played again while ringing.
void acd_on_agent_leg_eof(acd& q, str const& dialog);
// A key on an agent's cell-phone leg: confirms it and stops the other
// agents' legs; "1" also answers.
void acd_on_agent_dtmf(acd& q, str const& dialog, str const& digits);
// " $a/aa_connect_call.wav space50".
str acd_agent_announcement();
// Hands an internal answer of the leg to call control. The object's changes
// are written and it is detached first: the nested answer owns the row.
void acd_confirm_answer(acd& q, int leg, int code);
// `usage` of the settings row without the agent, the agent appended.
void acd_record_agent_usage(acd const& q, int row, int agent);
// The notice to the agent's `email_address` from the queue's template `ecc`
// (plain or HTML by whether the rendered body has an html element).
void acd_send_agent_email(acd const& q, int agent, str const& address);

// The event entries call control dispatches (each builds the object).
int acd_event_on_answer(int call, dialog_response_input const& response, int internal);
void acd_event_on_failure(int call, int code, dialog_response_input const& response);
void acd_event_on_hangup(int call, int leg, int primary);
void acd_event_on_agent_leg_eof(int call, dialog_eof_input const& event);
void acd_event_on_agent_dtmf(int call, str const& dialog, str const& digits);

}  // namespace vantrel
