#pragma once
// The message store's services that lower layers reach through hook groups:
// call control's create_message_record and set_diversion
// (call_control/neighbours.h `call_voicemail_hook`), the recording paths of
// an account (config/hooks.h `recording_file_hook`, server/hooks.h
// `voicemail_hook.personal_greeting_file`). Called by the program's main
// before any thread starts.

namespace vantrel {

void install_apps_voicemail_hooks();

}  // namespace vantrel
