#pragma once
// The star-code interpreter: compares a dialled text with the codes of the
// caller's domain in one fixed order (codes byte for byte, an empty code
// never matches), carries out the first feature that applies and returns
// its result token, which becomes the call's dialog state.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class starcode;

// Changes `i1` .. `i3`, and for the wake-up code the call's account, in
// place; "unavail" when nothing applies.
str starcode_interpret(starcode& call, str const& dialled, int pin_checked);

}  // namespace vantrel
