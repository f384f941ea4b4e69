// The hook groups of the phone features' neighbours above.
#include "apps/features/neighbours.h"

namespace vantrel {

hook_set<features_admin_hooks> features_admin_hook;

}  // namespace vantrel
