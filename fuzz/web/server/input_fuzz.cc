// Bytes from the network on a web connection: sorting, HTTP request
// cutting and dispatch, CSTA frames and the url-encoded form parser must
// never crash, hang or read outside their input, whatever arrives and
// however it is split into reads.
//
// Input: the first byte chooses the form parser (even) or the connection
// input (odd); for the input, it also gives the size of each read
// (first byte / 2 + 1).
#include <cstddef>
#include <cstdint>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "web/server/form_fields.h"
#include "web/server/input.h"

namespace {

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  vantrel::ctrl_run_mutex.lock("fuzz", __LINE__);  // held for the whole run
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0 || size > 200000) return 0;
  set_up_once();
  if ((data[0] & 1) == 0) {
    std::map<vantrel::str, vantrel::str> fields;
    vantrel::parse_form_urlencoded(vantrel::str(data + 1, static_cast<int>(size - 1)), fields);
    return 0;
  }
  size_t const step = data[0] / 2 + 1;
  vantrel::http_request connection;
  connection.connection_id = 1;
  for (size_t at = 1; at < size && !connection.close_when_sent; at += step) {
    size_t const n = size - at < step ? size - at : step;
    vantrel::on_input(connection, vantrel::str(data + at, static_cast<int>(n)));
  }
  return 0;
}
