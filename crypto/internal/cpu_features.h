#pragma once
// Which cryptographic instructions the processor offers, read once with
// CPUID (false on other processors). Thread-safe.

namespace vantrel::cpu_features {

// AES-NI with SSE2.
bool has_aes();
// The carry-less multiplication with AES-NI, SSSE3 and SSE4.1 (GHASH).
bool has_pclmul();
// The SHA extensions with SSSE3 and SSE4.1.
bool has_sha();
// AVX-512F with the 52-bit integer multiply-add (IFMA), and an operating
// system that saves the AVX-512 registers.
bool has_avx512_ifma();

}  // namespace vantrel::cpu_features
