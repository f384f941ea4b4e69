#pragma once
// What the digits a caller typed at an auto attendant decide: an entry of
// the input table, dial by name, the language switch, a mailbox or an
// extension of the domain; or nothing yet. Also routing the call to the
// dialled text and switching fax-tone detection on for tables that list "F".
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// The decision for the dialled text (`target_text`) after `key`: "n" dial
// by name, "c" connect `target_account` (0 allowed), "m" that extension's
// mailbox, "r" route to the (rewritten) dialled text, "l" the language
// switched, empty: wait for more digits. Sets `target_account` (0 first).
str attendant_match_digits(attendant& a, str const& key);
// Tests entry `n` (0..9) of the input table. True when it decided
// (`result` set); `more` is set when the dialled text begins the entry.
bool attendant_match_input_entry(attendant& a, int n, str const& key, bool& more, str& result);
// False when the text is one of the blank-separated words of `excluded`.
bool attendant_not_excluded(attendant const& a, str const& text);
// Routes the call object to the dialled text and lets go of it (`cobj` 0).
void attendant_route_dialled(attendant& a);
// Switches fax-tone detection on when an input entry holds an "f".
void attendant_arm_fax_detection(attendant const& a);

}  // namespace vantrel
