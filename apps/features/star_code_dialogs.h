#pragma once
// The keys of a star-code call in a dialog state: forwarding numbers,
// wake-up times, extensions to call, park on or retrieve from, PINs, the
// clean-up confirmation, the recording browser, deleting a recording, hot
// desking (a user takes over the phone with the own extension and PIN) and
// the call menu (star_code_menu.h).
// Thread-safety: control half, ctrl_run_mutex held; one key at a time.

#include "foundation/str.h"

namespace vantrel {

class starcode;

// One key ("0".."9", "*", "#"; other texts are ignored) in the call's
// state; `id` becomes 0 when the call is handed to another application.
void starcode_dtmf(starcode& call, str const& key);

// Call control's entry for calls of type "starcode": each key of `digits`
// in order, until the call is handed over.
void starcode_on_dtmf(int call, str const& digits);

}  // namespace vantrel
