// Websocket framing (RFC 6455 §5) and keep-alive.
#include "web/server/websocket.h"

#include <cstdint>
#include <string>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/address.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timeout.h"
#include "web/server/web_auth.h"
#include "web/server/websocket_commands.h"

namespace vantrel {

namespace {

// Ends the connection with a close frame of the status (RFC 6455 §7.1.5),
// after a log line naming the reason.
void fail_websocket(http_request& connection, int status, str const& why) {
  log_line_domain(log_webserver, 4, connection.domain,
                  str_format("Websocket %d from %s: %s, closing with %d",
                             str::arg_int(connection.connection_id),
                             str::arg_str(ip_adr_to_str(connection.connection.get_peer().adr, 1)),
                             str::arg_str(why), str::arg_int(status)));
  str code;
  code += static_cast<char>((status >> 8) & 0xFF);
  code += static_cast<char>(status & 0xFF);
  send_websocket_frame(connection, websocket_close, code);
  connection.close_when_sent = 1;
}

// Hands a whole text or binary message to the command handler.
void deliver_message(http_request& connection, str const& message) {
  process_websocket_command(connection, message);
}

// Acts on one received frame (payload unmasked).
void take_frame(http_request& connection, int opcode, bool fin, str const& payload) {
  switch (opcode) {
    case websocket_text:
    case websocket_binary:
      if (fin) {
        connection.websocket_message.clear();
        connection.websocket_message_opcode = 0;
        deliver_message(connection, payload);
      } else {
        // The first frame of a fragmented message (RFC 6455 §5.4); one left
        // open before is given up.
        connection.websocket_message = payload;
        connection.websocket_message_opcode = opcode;
      }
      break;
    case websocket_continuation: {
      if (connection.websocket_message_opcode == 0) break;  // nothing to continue
      if (connection.websocket_message.length() + payload.length() > websocket_max_message) {
        connection.websocket_message.clear();
        connection.websocket_message_opcode = 0;
        fail_websocket(connection, websocket_status_too_big,
                       str("fragmented message above the limit"));
        break;
      }
      connection.websocket_message += payload;
      if (!fin) break;
      str const message = connection.websocket_message;
      connection.websocket_message.clear();
      connection.websocket_message_opcode = 0;
      deliver_message(connection, message);
      break;
    }
    case websocket_close:
      // Answered with the same status code (RFC 6455 §5.5.1); the connection
      // ends once the answer is out.
      send_websocket_frame(connection, websocket_close,
                           payload.length() >= 2 ? payload.leftstr(2) : str());
      connection.close_when_sent = 1;
      break;
    case websocket_ping:
      send_websocket_frame(connection, websocket_pong, payload);
      break;
    default:  // pong and the reserved opcodes
      break;
  }
}

}  // namespace

str websocket_accept_key(str const& key) {
  static str const guid("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");  // RFC 6455 §1.3
  return base64_encode(sha1_raw(key.trim(str(" \t\r\n")) + guid), 0);
}

void read_websocket_frames(http_request& connection) {
  ctrl_run_mutex.must_own("read_websocket_frames", __LINE__);
  if (connection.close_when_sent) {
    connection.websocket_input_buffer.clear();
    return;
  }
  connection.websocket_input_buffer += connection.input;
  while (!connection.close_when_sent) {
    str& buffer = connection.websocket_input_buffer;
    int const have = buffer.length();
    if (have < 2) break;
    int const opcode = buffer[0] & 0x0F;
    bool const fin = (buffer[0] & 0x80) != 0;
    bool const masked = (buffer[1] & 0x80) != 0;
    int const code = buffer[1] & 0x7F;
    int header = 2;
    uint64_t length = static_cast<uint64_t>(code);
    if (code == 126) {
      if (have < 4) break;
      header = 4;
      length = (static_cast<uint64_t>(buffer[2]) << 8) | static_cast<uint64_t>(buffer[3]);
    } else if (code == 127) {
      if (have < 10) break;
      header = 10;
      length = 0;
      for (int i = 2; i < 10; i++) length = (length << 8) | static_cast<uint64_t>(buffer[i]);
    }
    // Checked before the payload arrives, so the buffer never holds more
    // than one frame of the largest size.
    if (length > static_cast<uint64_t>(websocket_max_message)) {
      buffer.clear();
      fail_websocket(connection, websocket_status_too_big,
                     str_format("frame of %s bytes announced",
                                str::arg_str(str(std::to_string(length).c_str()))));
      break;
    }
    int const key_at = header;
    int const payload_at = header + (masked ? 4 : 0);
    int const size = payload_at + static_cast<int>(length);
    if (have < size) break;  // the rest comes with later reads
    str payload = buffer.midstr(payload_at, static_cast<int>(length));
    if (masked) {
      int const key[4] = {buffer[key_at], buffer[key_at + 1], buffer[key_at + 2],
                          buffer[key_at + 3]};
      char* bytes = payload.get_buffer();
      for (int i = 0; i < payload.length(); i++) bytes[i] = static_cast<char>(bytes[i] ^ key[i & 3]);
    } else {
      payload = str(payload.get_bytes(), payload.length());  // owns its bytes
    }
    // The frame leaves the buffer before it is handled: the handler may
    // send, close, or (through the server loop) read again.
    if (size == have) {
      buffer.clear();
    } else {
      buffer = buffer.midstr(size);
    }
    take_frame(connection, opcode, fin, payload);
  }
  if (connection.close_when_sent) {
    connection.websocket_input_buffer.clear();
    connection.websocket_message.clear();
    connection.websocket_message_opcode = 0;
  }
}

str websocket_frame(int opcode, str const& payload) {
  int const n = payload.length();
  str frame;
  frame += static_cast<char>(0x80 | (opcode & 0x0F));
  if (n <= 125) {
    frame += static_cast<char>(n);
  } else if (n <= 0xFFFF) {
    frame += static_cast<char>(126);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(127);
    uint64_t const length = static_cast<uint64_t>(n);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((length >> shift) & 0xFF);
  }
  frame += payload;
  return frame;
}

void send_websocket_frame(http_request& connection, int opcode, str const& payload) {
  web_send(connection, websocket_frame(opcode, payload));
}

void send_websocket_keepalive(http_request& connection) {
  send_websocket_frame(connection, websocket_ping, str());
}

void arm_websocket_keepalive(http_request& connection, int seconds) {
  connection.websocket_keepalive_timer.callback(
      ctrl_timeout_queue, sec_to_ns(seconds),
      callback_argument(websocket_keepalive_tick, connection.connection_id));
}

void websocket_keepalive_tick(int connection_id) {
  ctrl_run_mutex.must_own("websocket_keepalive_tick", __LINE__);
  auto const it = http_connections.find(connection_id);
  if (it == http_connections.end()) return;
  http_request& connection = it->second;
  if (connection.close_when_sent) return;
  send_websocket_keepalive(connection);
  int const idle = ctrl_read_registry(setting::nat_tcp2).to_int();
  // Half the idle time-out; a second at least, so that a tiny setting
  // cannot make the timer spin.
  arm_websocket_keepalive(connection, idle / 2 > 0 ? idle / 2 : 1);
  arm_idle_timeout(connection);
}

}  // namespace vantrel
