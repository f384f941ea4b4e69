// Fuzz target: the record layer of a server endpoint.
//
// Byte 0 chooses the form. Unconnected (bit 0 clear): a fresh server fed
// the rest as raw bytes, in two reads split at byte 1's position (records
// of the handshake layer, alerts, unknown types). Connected (bit 0 set): a
// copy of a client and a server that finished their handshake (one pair per
// suite and version, byte 1 chooses), the client sealing pieces of the rest
// as application data records; byte 2 may damage the sealed bytes (flip a
// bit, cut, or put raw input in place of a record) before the server reads
// them in two pieces. Undamaged, the server must return exactly what the
// client sealed; damaged, it must not return more than that.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/cert_store.h"
#include "crypto/tls.h"

using namespace vantrel;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct pair_of_endpoints {
  tls client;
  tls server;
};

// Client and server with a completed handshake for each of the four suites
// under SSL 3.0 and TLS 1.0.
std::vector<pair_of_endpoints>& connected_pairs() {
  static std::vector<pair_of_endpoints> pairs = [] {
    certificate_store::init();
    std::vector<pair_of_endpoints> made;
    for (char const* suite : {"\x00\x04", "\x00\x05", "\x00\x2f", "\x00\x35"}) {
      for (int minor : {0, 1}) {
        pair_of_endpoints p;
        p.client.verify_certs(false);
        p.client.set_client_version(minor);
        p.client.set_client_suites(str(suite, 2));
        p.client.start_client();
        str to_server = p.client.write(str());
        for (int round = 0; round < 10 && !p.client.handshake_complete(); ++round) {
          p.server.read(to_server);
          p.client.read(p.server.write(str()));
          to_server = p.client.write(str());
        }
        p.server.read(to_server);
        check(p.client.handshake_complete() && p.server.handshake_complete());
        made.push_back(p);
      }
    }
    return made;
  }();
  return pairs;
}

void unconnected(uint8_t const* data, size_t size) {
  int split = data[0] % static_cast<int>(size);
  str input(data + 1, static_cast<int>(size) - 1);
  tls server;
  server.enable_session((data[0] & 2) != 0);
  server.request_client_certificate((data[0] & 4) != 0);
  (void)server.read(input.leftstr(split));
  (void)server.write(str());
  (void)server.read(input.midstr(split));
  (void)server.write(str("answer"));
}

void connected(uint8_t const* data, size_t size) {
  if (size < 4) return;
  std::vector<pair_of_endpoints>& pairs = connected_pairs();
  pair_of_endpoints p = pairs[data[1] % pairs.size()];
  int damage = data[2];
  str rest(data + 3, static_cast<int>(size) - 3);
  // Pieces of the rest as application data: each piece's length is its
  // first byte times 97 (so that some span several records).
  str sealed, plain;
  for (int pos = 0; pos < rest.length();) {
    int length = rest[pos] * 97 + 1;
    str piece = rest.midstr(pos, length);
    pos += length;
    plain += piece;
    sealed += p.client.write(piece);
  }
  bool damaged = false;
  if (!sealed.empty() && (damage & 3) != 0) {
    int at = (damage * 131) % sealed.length();
    damaged = true;
    if ((damage & 3) == 1) {
      sealed.set_char(at, sealed[at] ^ (1 << (damage >> 5)));
    } else if ((damage & 3) == 2) {
      sealed = sealed.leftstr(at);
    } else {
      sealed = sealed.leftstr(at) + rest + sealed.midstr(at);
    }
  }
  int split = sealed.empty() ? 0 : (damage * 7919) % (sealed.length() + 1);
  str received = p.server.read(sealed.leftstr(split));
  received += p.server.read(sealed.midstr(split));
  (void)p.server.write(str("answer"));
  if (!damaged) {
    check(received == plain);
    check(!p.server.alerted());
  } else {
    check(received.length() <= plain.length());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    connected(data, size);
  } else {
    unconnected(data, size);
  }
  return 0;
}
