// The hook groups of the services administration calls, with the stand-ins
// as defaults.
#include "admin/neighbours.h"

#include "admin/internal/standins.h"

namespace vantrel {

hook_set<admin_voicemail_hooks> admin_voicemail_hook(admin_voicemail_hooks{
    .remove_message = admin_standin_remove_message,
});

}  // namespace vantrel
