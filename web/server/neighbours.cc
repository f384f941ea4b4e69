// The hook groups of the call services below; admin installs their
// owners' functions (without them the step is skipped).
#include "web/server/neighbours.h"

namespace vantrel {

hook_set<web_group_hooks> web_group_hook;
hook_set<web_features_hooks> web_features_hook;

}  // namespace vantrel
