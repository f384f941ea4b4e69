// The hook groups of the SIP message code and their stand-ins.
#include "sip/message/hooks.h"

#include "net/interfaces.h"

namespace vantrel {

hook_set<local_identity_hooks> local_identity_hook{{.sip_identity = routed_sip_identity}};

ip_port routed_sip_identity(str const&, transport_type const& transport, str const& peer_address) {
  int const port = transport.is_tls() ? 5061 : 5060;
  int const length = peer_address.length() == 16 ? 16 : 4;
  str local;
  if (peer_address.length() == 4 || peer_address.length() == 16) local = get_ip_adr(peer_address);
  if (local.length() != length) local = str(static_cast<unsigned char>(0), length);
  return ip_port(local, port);
}

}  // namespace vantrel
