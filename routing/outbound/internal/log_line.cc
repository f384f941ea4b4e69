#include "routing/outbound/internal/log_line.h"

#include "foundation/log.h"

namespace vantrel {

void outbound_log(int category, int level, int domain, str const& message) {
  log_line(category, level, message);
  if (domain > 0 && log_domain_enabled(category, level, domain)) {
    log_add_message(category, level, domain, message);
  }
}

int outbound_log_wanted(int category, int level, int domain) {
  return log_enabled(category, level) ||
         (domain > 0 && log_domain_enabled(category, level, domain));
}

}  // namespace vantrel
