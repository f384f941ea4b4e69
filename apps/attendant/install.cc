#include "apps/attendant/install.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/states.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"

namespace vantrel {

// Call control reaches the attendant's entry, the attendant call object, the
// cell-phone code hand-over, music on hold, the ringing code and the
// mailbox prefix through its hook tables; the other entries of those tables
// stay with their owners.
void install_apps_attendant_hooks() {
  register_call_applications({.attendant_new_call = attendant_new_call_entry,
                              .start_code_cm_dialog = start_code_cm_dialog,
                              .make_attendant_call = make_attendant_call});
  register_call_event_handlers(
      {.music_on_hold_source = music_on_hold_source, .use_180_ringing = use_180_ringing});
  call_voicemail_hooks voicemail = call_voicemail_hook.installed();
  voicemail.match_mailbox_prefix = match_mailbox_prefix;
  call_voicemail_hook.install(voicemail);
}

}  // namespace vantrel
