#pragma once
// The services of the layers above that the phone features call, one hook
// group per owner (foundation/hooks.h), installed by the owner before the
// threads start and read without a lock afterwards.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner admin: the settings of extensions.
struct features_admin_hooks {
  // A column of the account's `extensions` row; empty for other accounts.
  // Null: every list reads empty (each feature's default).
  str (*get_extension_value)(int account, str const& column) = nullptr;
};
extern hook_set<features_admin_hooks> features_admin_hook;

}  // namespace vantrel
