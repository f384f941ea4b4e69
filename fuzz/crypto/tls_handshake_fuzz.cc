// Fuzz target: handshake messages. The first byte picks the side (a client
// that sent its ClientHello, or a fresh server); the rest is handshake data,
// carried in plaintext handshake records of up to 16384 bytes.

#include <cstddef>
#include <cstdint>

#include "crypto/cert_store.h"
#include "crypto/tls.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static bool ready = [] {
    certificate_store::init();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  tls endpoint;
  bool client = (data[0] & 1) != 0;
  if (client) {
    endpoint.verify_certs((data[0] & 2) != 0);
    endpoint.set_server_name("100000000001");
    endpoint.start_client();
  }
  (void)endpoint.write(str());
  str body(data + 1, static_cast<int>(size) - 1);
  str records;
  for (int offset = 0; offset < body.length(); offset += 16384) {
    str fragment = body.midstr(offset, 16384);
    records += str("\x16\x03\x01", 3);
    records += static_cast<char>(fragment.length() >> 8);
    records += static_cast<char>(fragment.length() & 0xff);
    records += fragment;
  }
  (void)endpoint.read(records);
  (void)endpoint.write(str());
  return 0;
}
