#pragma once
// The call menu of a star-code call: an external call through the system,
// a callback, the own mailbox, an auto attendant, the callback list, the
// calling credit, and the calls the caller put aside (return to one,
// transfer it, bridge two, gather them in a conference); with the number
// entry, the callback list and a queue's outbound list.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class starcode;

// Whether the state is one of the menu's ("cm", "cmd", "cmt", "cblist",
// "ob").
bool starcode_menu_state(str const& state);
// One key in a menu state; keys that do not fit leave the state as it is.
void starcode_menu_key(starcode& call, str const& key);

}  // namespace vantrel
