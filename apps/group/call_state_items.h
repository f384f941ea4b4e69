#pragma once
// The short description of what an account is doing that presence
// documents and browser pushes embed: for an extension its strongest call
// state, whether it is registered and whether it is in do-not-disturb; for a
// group account its calls, with the pickup code where one can be picked up.
// XML: elements each ending with CR LF (the caller wraps them in
// `account-state`). JSON: members each starting with a comma (the caller
// opens and closes the object).
// Thread-safety: control half, ctrl_run_mutex held (reads tables).

#include "foundation/str.h"

namespace vantrel {

// The items of the account; empty for "colines" and for types not listed.
str account_state_items(int account, int json);
// The call list of a group account of the type ("hunts", "acds", ...);
// empty when the account owns no call object.
str account_call_items(int account, str const& type, int json);

}  // namespace vantrel
