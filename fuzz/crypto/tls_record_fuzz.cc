// Fuzz target: the record layer of a server endpoint fed raw bytes, in two
// reads split at the first byte's position.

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
  int split = data[0] % static_cast<int>(size);
  str input(data + 1, static_cast<int>(size) - 1);
  tls server;
  server.enable_session((data[0] & 1) != 0);
  server.request_client_certificate((data[0] & 2) != 0);
  (void)server.read(input.leftstr(split));
  (void)server.write(str());
  (void)server.read(input.midstr(split));
  (void)server.write(str("answer"));
  return 0;
}
