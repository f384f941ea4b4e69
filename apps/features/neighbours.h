#pragma once
// The services of the layers above that the phone features call, one hook
// group per owner (foundation/hooks.h), installed by the owner before the
// threads start and read without a lock afterwards.

#include <set>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner admin: the settings of extensions and the account directory.
struct features_admin_hooks {
  // A column of the account's `extensions` row; empty for other accounts.
  // Null: every list reads empty (each feature's default).
  str (*get_extension_value)(int account, str const& column) = nullptr;
  // Whether a From value names no local account and no number of three
  // digits or more ("+" allowed first). Null: the number test alone.
  int (*is_non_numeric_caller)(str const& from) = nullptr;
  // The enabled accounts of the domain whose type is `type`. Null: none.
  std::set<int> (*domain_accounts_of_type)(int domain, str const& type) = nullptr;
  // The `legs` rows whose `ext` is the account. Null: counted here.
  int (*count_extension_legs)(int account) = nullptr;
  // Clears the extension's settings and data for its next user (`keep` 1:
  // its name, number and PIN stay). Null: nothing.
  void (*reset_extension)(int account, int keep) = nullptr;
};
extern hook_set<features_admin_hooks> features_admin_hook;

}  // namespace vantrel
