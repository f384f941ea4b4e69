#pragma once
// The services of the layers above administration that it calls, one hook
// group per owner (foundation/hooks.h). Each entry defaults to a stand-in
// of this folder (`admin_standin_*`, internal/standins.h) or to nothing;
// the owner installs its group before the worker threads start. Called
// through call_hook under ctrl_run_mutex.

#include "foundation/hooks.h"

namespace vantrel {

// Owner apps/voicemail: mailbox messages.
struct admin_voicemail_hooks {
  // Deletes the `messages` row and its audio file when no other row names
  // the file. Default: admin_standin_remove_message.
  void (*remove_message)(int message) = nullptr;
  // Recounts the account's message-waiting state and tells its phones.
  // Default: nothing.
  void (*update_mwi_state)(int account) = nullptr;
};
extern hook_set<admin_voicemail_hooks> admin_voicemail_hook;

}  // namespace vantrel
