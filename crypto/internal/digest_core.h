#pragma once
// Whether SHA-1 uses the processor's SHA instructions when it has them (on
// by default). Switching them off runs the portable transform; tests do this
// to check both forms. Set it before any digest is in use on another thread.

namespace vantrel::digest_core {

void set_sha_instructions_allowed(bool allowed);
bool sha_instructions_in_use();

}  // namespace vantrel::digest_core
