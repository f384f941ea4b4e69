#pragma once
// The call services of the layers below that the recording control and the
// click-to-dial pages use, one hook group per owner: group call features
// (click-to-dial calls, paging an audio file) and phone features (the
// watchers of an account). The program installs the owners' functions
// (admin's install); without them a step is skipped. Called through
// call_hook on the main thread, under ctrl_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/group.
struct web_group_hooks {
  // A click-to-dial call for the account: c2d rings the account's phone and
  // asks before it calls the destination, c2d2 rings it and connects it.
  // `source` is the number to ring first (the account's own name by
  // default). The new leg's Call-ID, or empty when no call was started.
  str (*start_c2d_call)(int account, str const& source, str const& destination) = nullptr;
  str (*start_c2d2_call)(int account, str const& source, str const& destination) = nullptr;
  // Plays the audio file (a name the engine opens) to a paging account on
  // behalf of the account; other destinations are refused by the owner.
  void (*page_audio_file)(int account, int domain, str const& destination,
                          str const& file) = nullptr;
};
extern hook_set<web_group_hooks> web_group_hook;

// Owner apps/features.
struct web_features_hooks {
  // Tells every watcher of the account (lamps, presence, web views) its
  // state; `subscription` 0 for all of them.
  void (*notify_account_watchers)(int account, int subscription) = nullptr;
};
extern hook_set<web_features_hooks> web_features_hook;

}  // namespace vantrel
