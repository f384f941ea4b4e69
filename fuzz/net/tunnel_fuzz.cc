// Decodes arbitrary bytes as tunnel frames and cuts a stream of them the way
// a connection reader does; the cutting must always make progress.
#include <cstddef>
#include <cstdint>

#include "net/tunnel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  if (size > 1 << 20) return 0;
  str buffer(data, static_cast<int>(size));
  tunnel_packet whole(buffer);
  tunnel_packet again(whole.encode());
  if (again.get_payload() != whole.get_payload()) __builtin_trap();
  for (int frames = 0; frames < 10000 && is_tunnel_packet(buffer); frames++) {
    if (tunnel_packet_damaged(buffer)) break;
    if (!tunnel_packet_complete(buffer)) break;
    int length = tunnel_packet_length(buffer);
    if (length < 8) __builtin_trap();
    tunnel_packet p(buffer.leftstr(length));
    buffer = buffer.midstr(length);
  }
  return 0;
}
