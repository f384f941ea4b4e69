// Reads arbitrary bytes as an NTLM challenge (Base64-encoded first, so the
// parser sees them raw) and answers it in both modes; the answer's buffers
// must lie inside the message.
#include <cstddef>
#include <cstdint>

#include "foundation/encoding.h"
#include "sip/registrar/ntlm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  if (size > 65536) return 0;
  str bytes(data, static_cast<int>(size));
  for (int mode = 0; mode < 2; ++mode) {
    NtlmType2Msg challenge(base64_encode(bytes, 0), mode, 1700000000);
    if (!challenge.IsOk()) continue;
    str answer = base64_decode(challenge.BuildType3Msg("DOM\\user", "password"));
    if (answer.length() < 64) __builtin_trap();
    for (int at = 12; at <= 52; at += 8) {
      uint32_t end = NtlmSecurityBuffer::ToUint32(answer, at + 4) +
                     NtlmSecurityBuffer::ToUint16(answer, at);
      if (end > static_cast<uint32_t>(answer.length())) __builtin_trap();
    }
    (void)ntlm_flags_text(challenge.flags);
  }
  NtlmType2Msg raw(bytes, 1, 0);
  (void)raw.IsOk();
  return 0;
}
