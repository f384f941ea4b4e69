// Number forms of the domains: the conversions are the server's shared
// defaults of provisioning_hook (one copy for every control-side layer), and
// the web language of a domain.
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "server/hooks.h"
#include "routing/outbound/internal/standins.h"

namespace vantrel {

str outbound_standin_to_global_number(str const& country_code, str const& area_code,
                                      str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::to_global_number, country_code,
                   area_code, number);
}

str outbound_standin_global_number_of_domain(int domain, str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain,
                   number);
}

str outbound_standin_global_to_dialable(int domain, str const& number) {
  return call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable, domain, number);
}

str outbound_standin_domain_web_language(int domain) {
  str const own = tables::domains.get(domain, "lang_web");
  if (!own.empty()) return own;
  return ctrl_read_registry(setting::language_web);
}

}  // namespace vantrel
