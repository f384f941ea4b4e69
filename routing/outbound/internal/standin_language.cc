// The web language of a domain until phone provisioning installs its own.
#include "config/schema.h"
#include "config/settings.h"
#include "routing/outbound/internal/standins.h"

namespace vantrel {

str outbound_standin_domain_web_language(int domain) {
  str const own = tables::domains.get(domain, "lang_web");
  if (!own.empty()) return own;
  return ctrl_read_registry(setting::language_web);
}

}  // namespace vantrel
