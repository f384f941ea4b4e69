#pragma once
// The process-wide media bind addresses that the message writer prints for
// "{x-pre-adrs}": binary IPv4 and IPv6 addresses (the any-address when the
// bind settings name none of the right kind), empty until the first media
// port allocation sets them. Guarded by a leaf lock: any thread.

#include "foundation/str.h"

namespace vantrel {

// Sets both addresses (4 and 16 bytes; other lengths store the any-address).
void set_media_bind_addresses(str const& ipv4, str const& ipv6);
str media_bind_address_ipv4();
str media_bind_address_ipv6();

}  // namespace vantrel
