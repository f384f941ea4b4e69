#include "routing/outbound/install.h"

#include "routing/outbound/co_lines.h"
#include "server/hooks.h"

namespace vantrel {

void install_routing_outbound_hooks() {
  routing_hook.install({.check_free_colines = expire_co_lines});
}

}  // namespace vantrel
