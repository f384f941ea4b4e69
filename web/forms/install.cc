#include "web/forms/install.h"

#include "call_control/neighbours.h"
#include "web/forms/call_actions.h"
#include "web/forms/domain_forms.h"
#include "web/forms/form_commands.h"
#include "web/forms/multipart.h"
#include "web/server/hooks.h"

namespace vantrel {

void install_web_forms_hooks() {
  web_forms_hooks forms = web_forms_hook.installed();
  forms.post_file = post_file;
  forms.parse_multipart = parse_multipart;
  forms.json_create_domain = json_create_domain;
  web_forms_hook.install(forms);
  install_entry(call_web_hook, &call_web_hooks::clear_web_call, hangup_call_by_type);
}

}  // namespace vantrel
