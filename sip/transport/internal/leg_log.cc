// Log lines about a call leg.
#include "sip/transport/internal/leg_log.h"

#include "foundation/log.h"

namespace vantrel {

int leg_log_enabled(int category, int level, int domain) {
  return log_enabled(category, level) ||
         (domain > 0 && log_domain_enabled(category, level, domain));
}

void leg_log_line(int category, int level, int domain, str const& message, str const& extra) {
  if (log_enabled(category, level)) log_add_message(category, level, 0, message, extra);
  if (domain > 0 && log_domain_enabled(category, level, domain))
    log_add_message(category, level, domain, message, extra);
}

}  // namespace vantrel
