// The hook groups of the external-call application; their owners install
// the entries (apps/attendant the prompts, apps/features the scheduled
// calls).

#include "routing/extcall/neighbours.h"

namespace vantrel {

hook_set<extcall_prompts_hooks> extcall_prompts_hook;
hook_set<extcall_features_hooks> extcall_features_hook;

void reset_extcall_hooks() {
  extcall_prompts_hook.reset();
  extcall_features_hook.reset();
}

}  // namespace vantrel
