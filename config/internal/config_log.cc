// Log lines of the configuration database.

#include "config/internal/config_log.h"

#include "foundation/log.h"

namespace vantrel {

void config_log(int category, int level, str const& message) {
  if (log_enabled(category, level)) log_add_message(category, level, 0, message, str());
}

}  // namespace vantrel
