#pragma once
// The live-call actions of the pages: clearing an engine call leg, ending a
// call of the exchange as its application would, and stopping a paging.
// Main thread, under ctrl_run_mutex.
#include "web/forms/form_commands.h"

namespace vantrel {

// Logs the request; a leg index of 0 or more is erased by the engine
// (DeleteCallPort), a negative one posts nothing.
void clear_call_port(int index);
// Ends the call object: agent-queue and hunt-group calls through their
// application's hang-up handler (when none is installed, as every other
// call); a mailbox call lets its application keep the recording first;
// the rest with 486 "Busy Here". Installed as call_control's
// `call_web_hook.clear_web_call`.
void hangup_call_by_type(int call);
// Stops the paging of the message when the message is the user's.
void delete_paging(int user, int message);

// clear_callport (the "port" field) and pagedel (the message id).
void clear_callport_command(form_call& call);
void pagedel_command(form_call& call);
// delete_call: ends the call object of the field when the session
// administers its domain (administrators: any call).
void delete_call_command(form_call& call);

}  // namespace vantrel
