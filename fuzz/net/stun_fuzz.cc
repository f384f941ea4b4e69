// Decodes arbitrary bytes as STUN in both header forms and checks them.
#include <cstddef>
#include <cstdint>

#include "net/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  if (size > 65536) return 0;
  str bytes(data, static_cast<int>(size));
  for (int cookie = 0; cookie < 2; cookie++) {
    stun_packet p(bytes, cookie);
    (void)p.check_integrity("password");
    (void)p.check_fingerprint();
    str address;
    int port = 0;
    (void)stun_extract_address(p.mapped_address, address, port);
    // An answer built from what was decoded must encode and decode again.
    stun_packet answer(stun_binding_response, p.transaction_id, cookie);
    answer.username = p.username;
    answer.set_key("key");
    answer.set_fingerprint();
    stun_packet back(answer.encode(), cookie);
    // With a transaction id of the form's own size the layout is fixed.
    if (p.transaction_id.length() == (cookie ? 12 : 16) && (!back.check_fingerprint() || !back.check_integrity("key")))
      __builtin_trap();
  }
  (void)stun_message_length(bytes);
  (void)stun_has_magic_cookie(bytes);
  (void)stun_has_turn_cookie(bytes);
  return 0;
}
