#pragma once
// Digest nonces: 32 random lower-case hex digits for the challenges the
// engine issues, 8 for the client nonces of the answers it gives. Drawn
// from the process's one random source; any thread.

#include "foundation/str.h"

namespace vantrel {

str make_nonce();
str make_cnonce();

}  // namespace vantrel
