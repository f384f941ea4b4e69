#include "web/forms/neighbours.h"

#include "config/settings.h"

namespace vantrel {

hook_set<forms_admin_hooks> forms_admin_hook(
    forms_admin_hooks{.password_meets_policy = basic_password_meets_policy});

bool basic_password_meets_policy(str const&) {
  str const policy = ctrl_read_registry(setting::password_policy);
  return policy != "medium" && policy != "high";
}

}  // namespace vantrel
