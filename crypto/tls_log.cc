// Log lines of the TLS engine and the certificate code.

#include "crypto/tls_log.h"

#include "foundation/log.h"

namespace vantrel {

tls_log_hook_t tls_log_hook = nullptr;

bool tls_log_wanted(int level, int domain) {
  return tls_log_hook != nullptr || log_enabled(log_category_tls, level) ||
         (domain > 0 && log_domain_enabled(log_category_tls, level, domain));
}

void tls_log(int level, int domain, str const& message) {
  if (tls_log_hook) tls_log_hook(level, message);
  if (log_enabled(log_category_tls, level)) log_add_message(log_category_tls, level, 0, message);
  if (domain > 0 && log_domain_enabled(log_category_tls, level, domain))
    log_add_message(log_category_tls, level, domain, message);
}

}  // namespace vantrel
