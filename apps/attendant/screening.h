#pragma once
// Call screening: the called party hears who calls and a menu of keys
// (connect, reject, mailbox, redirect, park, callback list, operator)
// before the caller is connected. Only a cell-phone leg that still awaits
// confirmation may answer the menu.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// The prompt sequence the called party hears in the current state.
str screening_announcement(attendant const& a);
// A key of a called leg (by its dialog id).
void attendant_on_called_dtmf(attendant& a, str const& dialog, str const& key);
// Adds the caller's number to the callback list of the extension in the
// call object's `ia` (each number once) and enters callback_added.
void attendant_add_to_callback_list(attendant& a);
// Deletes the caller's recorded name, when there is one.
void attendant_drop_recorded_name(attendant& a);

}  // namespace vantrel
