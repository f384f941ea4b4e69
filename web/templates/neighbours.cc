// The hook groups of the owners above the templates.
#include "web/templates/neighbours.h"

namespace vantrel {

hook_set<templates_admin_hooks> templates_admin_hook;
hook_set<templates_cti_hooks> templates_cti_hook;
hook_set<templates_provisioning_hooks> templates_provisioning_hook;

}  // namespace vantrel
