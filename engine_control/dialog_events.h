#pragma once
// The dialog events of a call leg (engine to control): the nine writers the
// legs and the SIP layers call, and the control side's readers, which decode
// into the records of dialog_handlers.h and call call control's handlers, or,
// for DialogEND and UpdateCID, act on the `legs` table themselves.
// Thread-safety: writers run on engine threads under srv_run_mutex (they only
// queue text); readers run on the control timer thread under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// ---- engine-side writers (every element always written) ----------------------------------

void out_dialog_response(int index, int code, str const& explanation, unsigned cseq,
                         str const& method, str const& state, str const& redirect, int has_sdp);
void out_dialog_hangup(int index, str const& reason, str const& report);
void out_dialog_end(int index);
void out_dialog_eof(int index, str const& play_list);
void out_dialog_dtmf(int index, char key);
void out_dialog_timout_report(int index, str const& name, str const& extra);
void out_dialog_hold(int index, str const& direction);
void out_dialog_refer(int index, str const& refer_to, str const& referred_by,
                      str const& user_agent);
void out_update_cid(str const& old_call_id, str const& new_index);

// ---- control-side readers (registered in the event table) ---------------------------------

void soap_dialog_response(str const& content);
void soap_dialog_hangup(str const& content);
void soap_dialog_eof(str const& content);
void soap_dialog_dtmf(str const& content);
void soap_dialog_timout_report(str const& content);
void soap_dialog_hold(str const& content);
void soap_dialog_refer(str const& content);
// The safety net for a leg the engine freed while its row still counts as
// live: "Terminating call %s" and the whole call hung up with 486.
void soap_dialog_end(str const& content);
// The row whose `cid` is Old gets `id` New, written at once.
void soap_update_cid(str const& content);

// The engine has given port `index` to a later call: every `legs` row that
// still names the port belongs to an earlier call, whose end has passed
// already, so each ends now as a hang-up of its dialog would end it
// ("Call port %d taken by a later call: ending the rows of its earlier call").
// Without that, the new call's events would be filed under the oldest row.
void end_earlier_calls_of_port(int index);

}  // namespace vantrel
