#pragma once
// The services of the folders above that the forms call, one hook group
// per owner, installed by that owner before any thread starts.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner admin.
struct forms_admin_hooks {
  // Whether a new password satisfies the setting password_policy.
  // Default: basic_password_meets_policy.
  bool (*password_meets_policy)(str const& password) = nullptr;
};
extern hook_set<forms_admin_hooks> forms_admin_hook;
// Without the scorer: a password passes only while the policy asks for
// nothing ("medium" and "high" refuse every password).
bool basic_password_meets_policy(str const& password);

}  // namespace vantrel
