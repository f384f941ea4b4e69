#pragma once
// Entry points that the SIP message code calls but does not own, one group
// per owner (see foundation/hooks.h). Installed before the worker threads
// start; read afterwards without a lock.

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

// Owner sip/transport.
struct local_identity_hooks {
  // The local address and port a peer should use for this server, for the
  // "{x-pre-adr}" and "{x-pre-port}" placeholders: `socket` names the
  // transport's socket (empty when any will do). Without it both are empty
  // (no address, port 0).
  ip_port (*sip_identity)(str const& socket, transport_type const& transport,
                          str const& peer_address) = nullptr;
};
extern hook_set<local_identity_hooks> local_identity_hook;

}  // namespace vantrel
