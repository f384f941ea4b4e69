// Websocket framing on loopback connections upgraded through the
// dispatcher: the accept key, frames cut as they arrive (split, joined,
// masked or not, fragmented), ping, close and the size bound, the frame
// headers written, and the keep-alive routine.
#include "web/server/websocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

using testing_config::s;

// A client frame: FIN and opcode in `first`, the payload, masked with a
// fixed key unless `masked` is false; `long_form` writes the length in 8
// bytes whatever it is, with `high` as the upper four bytes.
std::string client_frame(int first, std::string const& payload, bool masked = true,
                         bool long_form = false, uint32_t high = 0) {
  std::string f(1, static_cast<char>(first));
  size_t const n = payload.size();
  int const mask_bit = masked ? 0x80 : 0;
  if (long_form || n > 0xFFFF) {
    f += static_cast<char>(mask_bit | 127);
    for (int shift = 24; shift >= 0; shift -= 8) f += static_cast<char>((high >> shift) & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8) f += static_cast<char>((n >> shift) & 0xFF);
  } else if (n > 125) {
    f += static_cast<char>(mask_bit | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xFF);
  } else {
    f += static_cast<char>(mask_bit | static_cast<int>(n));
  }
  if (!masked) return f + payload;
  char const key[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(key, 4);
  for (size_t i = 0; i < n; i++) f += static_cast<char>(payload[i] ^ key[i % 4]);
  return f;
}

std::string const get_users = "{\"action\":\"get-users\"}";
std::string const document = "{\"action\":\"domain-state\",\"messages\":[],\"calls\":[],\"accounts\":[]}";
// The server's text frame with the state document: the answer to one
// "get-users" of an administrator.
std::string const reply = std::string("\x81") + static_cast<char>(document.size()) + document;

// A websocket connection of an administrator's session: upgraded, the 101
// answer read.
struct upgraded_peer {
  testing_web::web_peer peer;
  std::string upgrade_answer;
  upgraded_peer() {
    str const id = new_session_id();
    sessions[id].type = session::administrator;
    upgrade_answer = peer.exchange(
        "GET /ws HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Cookie: session=" + s(id) + "\r\n\r\n");
  }
};

TEST(web_server_websocket, accept_key) {
  // RFC 6455 §1.3's sample; blanks and line ends around the key do not count.
  for (char const* key : {"dGhlIHNhbXBsZSBub25jZQ==", " dGhlIHNhbXBsZSBub25jZQ==",
                          "dGhlIHNhbXBsZSBub25jZQ==\r\n", "\t dGhlIHNhbXBsZSBub25jZQ== \r\n"}) {
    EXPECT_EQ(s(websocket_accept_key(str(key))), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << key;
  }
  testing_web::web_env env;
  upgraded_peer p;
  EXPECT_NE(p.upgrade_answer.find("HTTP/1.1 101 WebSocket Protocol Handshake\r\n"), std::string::npos);
  EXPECT_NE(p.upgrade_answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
            std::string::npos);
}

TEST(web_server_websocket, frames_as_they_arrive) {
  std::string const masked = client_frame(0x81, get_users);
  std::string const two_mib_header = client_frame(0x81, "", false, true).substr(0, 2) +
                                     std::string("\0\0\0\0\0\x20\0\0", 8);
  struct {
    char const* what;
    std::vector<std::string> writes;
    std::vector<std::string> answers;  // what the client receives after each write
    bool closed;
  } const rows[] = {
      {"a masked frame in three reads: one command after the third",
       {masked.substr(0, 1), masked.substr(1, 5), masked.substr(6)}, {"", "", reply}, false},
      {"two frames in one read", {masked + masked}, {reply + reply}, false},
      {"an unmasked frame", {client_frame(0x81, get_users, false)}, {reply}, false},
      {"a binary frame", {client_frame(0x82, get_users)}, {reply}, false},
      {"a 16-bit length", {client_frame(0x81, get_users + std::string(200, ' '))}, {reply}, false},
      {"a fragmented message arrives as one command",
       {client_frame(0x01, get_users.substr(0, 7)), client_frame(0x00, get_users.substr(7, 5)),
        client_frame(0x80, get_users.substr(12))},
       {"", "", reply},
       false},
      {"a ping between fragments is answered at once",
       {client_frame(0x01, get_users.substr(0, 7)) + client_frame(0x89, "ab") +
        client_frame(0x80, get_users.substr(7))},
       {"\x8A\x02" "ab" + reply},
       false},
      {"a continuation without a first frame is dropped", {client_frame(0x80, get_users)}, {""},
       false},
      {"ping", {client_frame(0x89, "ab")}, {"\x8A\x02" "ab"}, false},
      {"pong and reserved opcodes are dropped",
       {client_frame(0x8A, "ab") + client_frame(0x83, get_users) + client_frame(0x8B, "")},
       {""},
       false},
      {"close is echoed with its status", {client_frame(0x88, "\x03\xE8" "bye")},
       {"\x88\x02\x03\xE8"}, true},
      {"close without a status", {client_frame(0x88, "")}, {std::string("\x88\x00", 2)}, true},
      {"frames after a close are not read", {client_frame(0x88, "\x03\xE8") + masked},
       {"\x88\x02\x03\xE8"}, true},
      {"2 MiB announced closes with 1009 before the payload", {two_mib_header},
       {"\x88\x02\x03\xF1"}, true},
      {"a 64-bit length with upper bytes set closes with 1009",
       {client_frame(0x81, get_users, true, true, 1)}, {"\x88\x02\x03\xF1"}, true},
      {"fragments above 1 MiB close with 1009",
       {client_frame(0x01, std::string(700000, 'x')), client_frame(0x80, std::string(400000, 'x'))},
       {"", "\x88\x02\x03\xF1"},
       true},
  };
  testing_web::web_env env;
  for (auto const& r : rows) {
    SCOPED_TRACE(r.what);
    upgraded_peer p;
    ASSERT_EQ(p.peer.connection().kind, 4);
    for (size_t i = 0; i < r.writes.size(); i++) {
      std::string const got = p.peer.exchange(r.writes[i], r.answers[i].empty() ? 200 : 1500);
      EXPECT_EQ(got, r.answers[i]) << "write " << i;
    }
    EXPECT_EQ(!p.peer.open(), r.closed);
    if (p.peer.open()) {
      EXPECT_TRUE(p.peer.connection().websocket_input_buffer.empty());
    }
  }
}

TEST(web_server_websocket, frame_headers_written) {
  struct {
    int size;
    std::string header;
  } const rows[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7D"},
      {126, std::string("\x81\x7E\x00\x7E", 4)},
      {65535, "\x81\x7E\xFF\xFF"},
      {65536, std::string("\x81\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
  };
  for (auto const& r : rows) {
    std::string const payload(static_cast<size_t>(r.size), 'p');
    std::string const frame = s(websocket_frame(websocket_text, str(payload)));
    EXPECT_EQ(frame, r.header + payload) << r.size;
  }
  EXPECT_EQ(s(websocket_frame(websocket_ping, str())), std::string("\x89\x00", 2));
}

TEST(web_server_websocket, keepalive_tick) {
  testing_web::web_env env;
  ctrl_write_setting(setting::nat_tcp2, str("4"));
  upgraded_peer p;
  // A connection that is gone: nothing happens.
  websocket_keepalive_tick(p.peer.id + 1000);
  EXPECT_EQ(p.peer.exchange("", 200), "");
  // A ping, then the next one after half the idle time-out, which keeps
  // the silent connection open past the idle time-out.
  websocket_keepalive_tick(p.peer.id);
  int64_t const start = testing_web::now_ms();
  std::string got;
  while (testing_web::now_ms() - start < 5500) got += p.peer.exchange("", 300);
  EXPECT_EQ(got, std::string("\x89\x00\x89\x00\x89\x00", 6));
  EXPECT_TRUE(p.peer.open());
}

}  // namespace
}  // namespace vantrel
