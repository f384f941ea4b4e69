#pragma once
// The hook group that outbound routing provides to the server core: the
// keep-alive job that releases expired CO-line seizures. Installed once by
// the program's main before the threads start.

namespace vantrel {

void install_routing_outbound_hooks();

}  // namespace vantrel
