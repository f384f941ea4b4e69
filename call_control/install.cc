// The hook groups that call control fills.

#include "call_control/install.h"

#include "call_control/admission.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/dtmf.h"
#include "call_control/hangup.h"
#include "call_control/hold.h"
#include "call_control/incoming.h"
#include "call_control/neighbours.h"
#include "call_control/recording.h"
#include "call_control/responses.h"
#include "call_control/transfer.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/media_messages.h"
#include "engine_control/playback.h"
#include "server/hooks.h"

namespace vantrel {

void install_call_control_hooks() {
  dialog_control_hook.install({.handle_dialog_policy = handle_dialog_policy,
                               .handle_dialog_state = handle_dialog_state,
                               .handle_dialog_response = handle_dialog_response,
                               .handle_dialog_hangup = handle_dialog_hangup,
                               .handle_dialog_eof = handle_dialog_eof,
                               .handle_dialog_dtmf = handle_dialog_dtmf,
                               .handle_dialog_timeout = handle_dialog_timeout,
                               .handle_dialog_hold = handle_dialog_hold,
                               .handle_dialog_refer = handle_dialog_refer,
                               .handle_dialog_rec = handle_dialog_rec,
                               .handle_rtp_send_codec = handle_rtp_send_codec,
                               .set_call_cmc = set_call_cmc,
                               .hangup_call = hangup_call,
                               .call_domain = call_domain,
                               .call_language = call_language,
                               .set_leg_state = set_leg_state});
  call_engine_hook.install({.post_set_dialog_state = post_set_dialog_state,
                            .post_set_moh_file = post_set_moh_file,
                            .post_connect_calls = post_connect_calls});
  // The status line's and SNMP's counters of ended calls.
  install_entry(call_control_hook, &call_control_hooks::calls_connected, answered_call_count);
  install_entry(call_control_hook, &call_control_hooks::calls_unconnected, unanswered_call_count);
  // A graceful stop ends the calls first.
  install_entry(stop_hook, &stop_hooks::end_all_calls, end_all_calls);
  install_entry(stop_hook, &stop_hooks::calls_left, calls_left);
  // A restart's drop of the call tables frees the CO lines the legs held.
  install_entry(call_control_hook, &call_control_hooks::release_co_line, release_co_line);
  // Moving a leg into another call is call control's own step.
  register_call_applications({.bridge_leg_into_call = bridge_leg_into_call});
}

}  // namespace vantrel
