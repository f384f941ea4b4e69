// SNMP requests from the network: the answer builder must never crash, hang
// or read outside the datagram.
#include <cstddef>
#include <cstdint>

#include "server/snmp.h"

namespace {

int figures(int id, int trunk, uint32_t& value) {
  value = static_cast<uint32_t>(id * 1000 + trunk);
  return trunk != 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  vantrel::snmp_figure_source = figures;
  vantrel::str const request(data, static_cast<int>(size > 65536 ? 65536 : size));
  (void)vantrel::snmp_answer(request, vantrel::str("public"));
  return 0;
}
