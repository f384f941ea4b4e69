#pragma once
// The hook groups that outbound routing fills: the server core's keep-alive
// job that releases expired CO-line seizures; call control's CO-line choice
// for incoming calls; and call control's own functions behind the calls
// hook group of this library. Installed once by the program's main before
// the threads start.

namespace vantrel {

void install_routing_outbound_hooks();

}  // namespace vantrel
