#pragma once
// Stand-ins of the services that administration calls (neighbours.h) until
// their owners install their own: the least table work, or the least
// computation. Caller holds ctrl_run_mutex.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// Deletes the `messages` row; its `filename` goes too when no other row
// names the same file.
void admin_standin_remove_message(int message);
// Deletes the `buttons` rows of the profile and the profile's row, and
// empties the `profile` setting of the extensions that name it.
void admin_standin_delete_button_profile(int profile);
// The account's extension setting `name` as a permission list for the
// target's account name: empty gives `fallback`, "*" admits everyone;
// otherwise the blank-separated words in order, where a numeric range
// "low-high" decides alone (whether the name is a number inside it) and any
// other word admits a name it matches as a pattern (wildcard_match). No
// match refuses.
bool admin_standin_has_permission(int account, int target, str const& name, bool fallback);
// The extension's `dnd` is "true" (the caller's permission to disturb is
// not looked at).
bool admin_standin_extension_in_dnd(int extension, int caller);
// The extension's `lang_web`, else its domain's web language, else the
// system's.
str admin_standin_account_web_language(int account);

}  // namespace vantrel
