#pragma once
// Where the phone maker's redirection service is: the MAC prefix of the
// maker's phones and the service's address (HTTPS, port 8083, "/xmlrpc").
// The built-in values are neutral placeholders: the prefix matches no
// hexadecimal MAC and the host lies under ".invalid", so an installation
// that has not set them sends nothing anywhere. Tests change them through
// `set_redirect_service`. Read and written under ctrl_run_mutex.
#include "foundation/str.h"

namespace vantrel {

// Six characters; a MAC qualifies when its first six equal them.
inline constexpr char builtin_redirect_mac_prefix[] = "ZZZZZZ";
inline constexpr char builtin_redirect_service_url[] = "https://redirect.vantrel.invalid:8083/xmlrpc";

str redirect_mac_prefix();
str redirect_service_url();
// Replaces both (an empty text restores the built-in value).
void set_redirect_service(str const& mac_prefix, str const& url);

}  // namespace vantrel
