// The hook groups of the services above the web server.
#include "web/server/hooks.h"

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/responses.h"

namespace vantrel {

hook_set<web_admin_hooks> web_admin_hook;

hook_set<web_cti_hooks> web_cti_hook;

hook_set<web_clients_hooks> web_clients_hook;

hook_set<web_provisioning_hooks> web_provisioning_hook;

hook_set<web_templates_hooks> web_templates_hook;

hook_set<web_forms_hooks> web_forms_hook;

}  // namespace vantrel
