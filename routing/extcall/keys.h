#pragma once
// The caller's keys in the external-call dialog: extension, PIN, client
// matter code, number, speed dial, callback, and the PIN typed during a
// call that starts dialling anew.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"
#include "routing/extcall/extcall.h"

namespace vantrel {

// One key (a text of one character).
void extcall_on_dtmf(extcall& e, str const& key);
// '#': the number is complete; 'T': dial when no key follows within 5 s;
// ' ': wait for '#'. `mode` is the card's `autodial`.
char autodial_check(str const& digits, str const& mode);
// Whether the code is a client matter code the account may use.
bool cmc_valid(int account, str const& code);

}  // namespace vantrel
