// Websocket accept key; the frame reader and keep-alive while framing is
// not built.
#include "web/server/websocket.h"

#include "crypto/digest.h"
#include "foundation/encoding.h"

namespace vantrel {

str websocket_accept_key(str const& key) {
  static str const guid("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");  // RFC 6455 §1.3
  return base64_encode(sha1_raw(key.trim(str(" \t\r\n")) + guid), 0);
}

void read_websocket_frames(http_request&) {}

void websocket_keepalive_tick(int) {}

}  // namespace vantrel
