#pragma once
// Starting the attendant on a call: the black list, the called extension's
// call permission, the first language, night service and redirect-all, and
// the first state of an auto-attendant dialog.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class attendant;

// A new call for the extension (0: for the auto attendant that owns the
// call; then `to_attendant` is 1).
void attendant_new_call(attendant& a, int extension, int to_attendant);
// Starts the dialog again on a running call; a destination is dialled.
void attendant_restart(attendant& a, str const& destination, int to_attendant);
// The `type` of the first address-book row for the number: the account's
// own entries first (number, then mobile), then the domain's shared ones.
str caller_list_type(int account, str const& number, int domain);
void attendant_set_first_language(attendant& a);
// True when night service or redirect-all took the call (`cobj` is then 0).
bool attendant_night_service(attendant& a);
// The user part of a URI or name-addr text.
str attendant_uri_user(str const& uri);
// The caller's user part in the domain's global form.
str attendant_caller_number(attendant const& a);

// The call application's entries: build the attendant for the call object.
void attendant_new_call_entry(int call, int extension, int to_attendant);

}  // namespace vantrel
