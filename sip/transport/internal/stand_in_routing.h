#pragma once
// Least form of routing and transmission until their own units exist:
// concrete steps are sent over the SIP UDP sockets, "url", "a" and "aaaa"
// steps whose host is an address literal become concrete steps, anything
// that needs a name lookup is logged and skipped. The defaults of
// `transport_hooks::route_pending_packet` and `send_a_packet`.
// srv_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

struct pending_packet;

void stand_in_route_pending_packet(int number);
void stand_in_send_a_packet(pending_packet& packet, str const& direction);

}  // namespace vantrel
