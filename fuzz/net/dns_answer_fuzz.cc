// Feeds arbitrary datagrams to the DNS answer reader and the name reader.
#include <cstddef>
#include <cstdint>

#include "net/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrel;
  if (size > 65536) return 0;
  str datagram(data, static_cast<int>(size));
  dns_answer answer;
  if (parse_dns_answer(datagram, answer)) {
    for (auto const& r : answer.records) {
      if (r.ttl < 0 || r.ttl > dns_max_ttl) __builtin_trap();
      if (r.owner.length() > 255) __builtin_trap();
    }
    if (answer.negative_ttl > dns_max_negative_ttl) __builtin_trap();
  }
  // Names at every offset of a short datagram.
  int limit = datagram.length() < 64 ? datagram.length() : 64;
  for (int offset = 0; offset < limit; offset++) {
    str name;
    int next = -1;
    if (read_dns_name(datagram, offset, name, next) && (next <= offset || next > datagram.length()))
      __builtin_trap();
  }
  return 0;
}
