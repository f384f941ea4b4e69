#include "admin/internal/web_texts.h"

#include "config/settings.h"
#include "foundation/hooks.h"
#include "routing/outbound/neighbours.h"

namespace vantrel::admin_internal {

str translate_text(str const& page, str const& item, str const& language) {
  return call_hook(outbound_web_hook, &outbound_web_hooks::translate, page, item, language);
}

str domain_language(int domain) {
  return call_hook(outbound_provisioning_hook, &outbound_provisioning_hooks::domain_web_language,
                   domain);
}

str system_language() {
  str const language = ctrl_read_registry(setting::language_web);
  return language.empty() ? str("en") : language;
}

}  // namespace vantrel::admin_internal
