#pragma once
// Least forms of services that belong to other subsystems and do not exist
// yet: the local SIP identity of the transport and the multipart splitter of
// the service clients. Each is to be replaced by the owning subsystem's own
// function when it lands.
// Thread-safety: see each function.

#include <vector>

#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

// The local address and port a peer should use for this server: the local
// address that routes towards `peer_address` (no packet is sent) and the
// default SIP port of the transport (5061 for TLS, else 5060). `socket` is
// accepted for the transport's own form and not used here.
ip_port sip_identity(str const& socket, transport_type const& transport, str const& peer_address);

// Parts of a multipart body (RFC 2046 §5.1.1) delimited by "--" boundary:
// a non-empty preamble is a part; one CR LF after each delimiter is skipped;
// "--" right after a delimiter ends the body; an unclosed tail is dropped.
// An empty boundary gives the whole body as one part.
std::vector<str> split_multipart(str const& body, str const& boundary);

}  // namespace vantrel
