#pragma once
// The key tables of the mailbox states: the caller's choices during the
// greeting and after recording, the owner's PIN, menu, reading, moving and
// copying messages, the name and greeting recordings and the PIN change.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class mailbox;

// One key (one character, not a fax tone) in the call's state; keys that
// the state does not list do nothing.
void mailbox_on_key(mailbox& m, str const& key);

// The reading speed after key "1" (slower), "2" (pause or resume) or "3"
// (faster) from the current one ("1" normal, "0" paused, negative slower).
int mailbox_next_speed(str const& current, char key);

}  // namespace vantrel
