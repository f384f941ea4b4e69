// The hook groups of the services administration calls, with the stand-ins
// as defaults.
#include "admin/neighbours.h"

#include "admin/internal/standins.h"

namespace vantrel {

hook_set<admin_voicemail_hooks> admin_voicemail_hook(admin_voicemail_hooks{
    .remove_message = admin_standin_remove_message,
});
hook_set<admin_features_hooks> admin_features_hook(admin_features_hooks{
    .delete_button_profile = admin_standin_delete_button_profile,
    .has_permission = admin_standin_has_permission,
});
hook_set<admin_attendant_hooks> admin_attendant_hook(admin_attendant_hooks{
    .extension_in_dnd = admin_standin_extension_in_dnd,
});
hook_set<admin_acd_hooks> admin_acd_hook;
hook_set<admin_group_hooks> admin_group_hook;
hook_set<admin_forms_hooks> admin_forms_hook;
hook_set<admin_provisioning_hooks> admin_provisioning_hook(admin_provisioning_hooks{
    .account_web_language = admin_standin_account_web_language,
});

}  // namespace vantrel
