#include "apps/voicemail/install.h"

#include "apps/voicemail/messages.h"
#include "call_control/neighbours.h"
#include "config/hooks.h"
#include "server/hooks.h"

namespace vantrel {

// Entries left null keep their defaults (the mailbox prefix of call control,
// the mails of the server core) until their owners' Parts land here.
void install_apps_voicemail_hooks() {
  call_voicemail_hook.install(
      {.set_diversion = set_diversion, .create_message_record = create_message_record});
  recording_file_hook.install(
      {.personal_greeting_file = personal_greeting_file, .name_recording_file = name_recording_file});
  voicemail_hook.install({.personal_greeting_file = personal_greeting_file});
}

}  // namespace vantrel
