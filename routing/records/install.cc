// install_routing_records_hooks.
#include "routing/records/install.h"

#include "routing/records/mos_graph.h"
#include "server/hooks.h"

namespace vantrel {

void install_routing_records_hooks() {
  records_hook.install({.mos_graph_image = mos_graph_image,
                        .clear_system_mos_graph = clear_system_mos_graph});
}

}  // namespace vantrel
