#include "apps/voicemail/install.h"

#include "apps/voicemail/messages.h"
#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "server/hooks.h"

namespace vantrel {

// Entries of other owners (the attendant's mailbox prefix) stay; entries
// left null keep their defaults (the mails of the server core).
void install_apps_voicemail_hooks() {
  call_voicemail_hooks entries = call_voicemail_hook.installed();
  entries.set_diversion = set_diversion;
  entries.create_message_record = create_message_record;
  call_voicemail_hook.install(entries);
  recording_file_hook.install(
      {.personal_greeting_file = personal_greeting_file, .name_recording_file = name_recording_file});
  voicemail_hook.install({.personal_greeting_file = personal_greeting_file});
}

}  // namespace vantrel
