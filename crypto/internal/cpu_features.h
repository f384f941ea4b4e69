#pragma once
// Which cryptographic instructions the processor offers, read once with
// CPUID (false on other processors). Thread-safe.

namespace vantrel::cpu_features {

// AES-NI with SSE2.
bool has_aes();
// The SHA extensions with SSSE3 and SSE4.1.
bool has_sha();

}  // namespace vantrel::cpu_features
