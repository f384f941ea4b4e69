// The hook groups of the services administration calls; none has a default.
#include "admin/neighbours.h"

namespace vantrel {

hook_set<admin_voicemail_hooks> admin_voicemail_hook;
hook_set<admin_features_hooks> admin_features_hook;
hook_set<admin_attendant_hooks> admin_attendant_hook;
hook_set<admin_acd_hooks> admin_acd_hook;
hook_set<admin_group_hooks> admin_group_hook;
hook_set<admin_forms_hooks> admin_forms_hook;
hook_set<admin_provisioning_hooks> admin_provisioning_hook;

}  // namespace vantrel
