#include "admin/internal/web_texts.h"

#include "admin/directory/account_types.h"
#include "config/settings.h"
#include "foundation/hooks.h"
#include "routing/outbound/neighbours.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel::admin_internal {

str translate_text(str const& page, str const& item, str const& language) {
  return call_hook(outbound_web_hook, &outbound_web_hooks::translate, page, item, language);
}

str domain_language(int domain) {
  return call_hook(outbound_provisioning_hook, &outbound_provisioning_hooks::domain_web_language,
                   domain);
}

str account_language(int account) {
  str const own = get_extension_value(account, "lang_web");
  if (!own.empty()) return own;
  return domain_language(get_user_domain(account));
}

str system_language() {
  str const language = ctrl_read_registry(setting::language_web);
  return language.empty() ? str("en") : language;
}

}  // namespace vantrel::admin_internal
