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
  // transport's socket (empty when any will do). Default:
  // routed_sip_identity.
  ip_port (*sip_identity)(str const& socket, transport_type const& transport,
                          str const& peer_address) = nullptr;
};
extern hook_set<local_identity_hooks> local_identity_hook;

// The stand-in until the transport installs its own: the local address that
// net/interfaces.h gives towards the peer (routing list, cache, then the
// system's route; zero bytes when there is none or the peer address is
// neither 4 nor 16 bytes) with the default SIP port of the transport (5061
// for TLS, else 5060). Thread-safe (interface_mutex).
ip_port routed_sip_identity(str const& socket, transport_type const& transport,
                            str const& peer_address);

}  // namespace vantrel
