// Bytes from the network on an upgraded websocket connection: the frame
// reader (lengths of every form, masks, fragments, control frames, the size
// bound) and the commands its messages carry must never crash, hang, read
// outside their input, however the bytes are split into reads.
//
// Input: the first byte gives the size of each read (first byte / 2 + 1)
// and, in its lowest bit, whether the connection has a user's session. The
// tables hold domain 1 with a guest trunk 1 (uuid "u", line token
// "7b774eff"), so that the gateway's commands get past their check.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "web/server/sessions.h"
#include "web/server/websocket.h"

namespace {

vantrel::str user_session;

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  // The tables keep their next ids in files of the working folder.
  char folder[] = "/tmp/web-websocket-fuzz-XXXXXX";
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) ::abort();
  vantrel::ctrl_run_mutex.lock("fuzz", __LINE__);  // held for the whole run
  vantrel::set_setting_defaults();
  vantrel::declare_tables();
  using vantrel::str;
  int const domain = vantrel::tables::domains.create_row(false);
  vantrel::tables::domains.set(domain, "name", "fuzz.example");
  int const trunk = vantrel::tables::trunks.create_row(false);
  vantrel::tables::trunks.set(trunk, "domain", "1");
  vantrel::tables::trunks.set(trunk, "type", "wrtc");
  vantrel::tables::trunks.set(trunk, "uuid", "u");
  user_session = vantrel::new_session_id();
  vantrel::session& s = vantrel::sessions[user_session];
  s.type = vantrel::session::user;
  s.variables[str("id")] = "1";
  s.variables[str("domain")] = "1";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0 || size > 200000) return 0;
  set_up_once();
  size_t const step = data[0] / 2 + 1;
  vantrel::http_request connection;
  connection.connection_id = 1;
  connection.kind = 4;
  if (data[0] & 1) connection.session_id = user_session;
  for (size_t at = 1; at < size && !connection.close_when_sent; at += step) {
    size_t const n = size - at < step ? size - at : step;
    connection.input = vantrel::str(data + at, static_cast<int>(n));
    vantrel::read_websocket_frames(connection);
    connection.input.clear();
  }
  vantrel::clear_soap_queues();
  return 0;
}
