#pragma once
// CRC-32 of ISO 3309 / IEEE 802.3 in its common reflected form (polynomial
// 0xEDB88320, register preset to all ones, result inverted). Used by the STUN
// FINGERPRINT and by NTLM. No state; any thread may call it.

#include <cstddef>
#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

uint32_t crc32(str const& text);
uint32_t crc32(void const* data, size_t n);

}  // namespace vantrel
