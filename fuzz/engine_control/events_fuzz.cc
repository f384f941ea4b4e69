// The control half's event dispatcher on arbitrary texts, with the real
// readers of registration and security events (tables kept in memory), and
// the escaping promise for an event value.
#include <cstdint>
#include <cstdlib>

#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/browser_phone.h"
#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/registration.h"
#include "foundation/xml.h"
#include "fuzz/engine_control/record_reader.h"
#include "net/address_list.h"
#include "tests/fixtures/browser_connections.h"

using namespace vantrel;
using namespace vantrel::fuzz_soap;

namespace {


void policy(get_register_policy_input const&) { ++calls; }
void request(registration_request_input const&) { ++calls; }
void update(str const&, unsigned, str const&, str const&) { ++calls; }
void expired(str const& call_id) {
  ++calls;
  last_content = call_id;
}

void setup() {
  set_setting_defaults();
  declare_tables();
  tables::accesslist.write_to_fs(false);
  tables::certificates.write_to_fs(false);
  for (int i = 0; i < soap_event_count; ++i) {
    auto id = static_cast<soap_event_id>(i);
    if (!get_event_reader(id)) set_event_reader(id, read_all);
  }
  // SipResponse keeps the recording reader for the escaping check below;
  // its real reader is run on the text directly.
  set_event_reader(event_sip_response, read_all);
  testing_browser::install();
  testing_browser::connections()[1] = {connection_kind_websocket, "a", "u", "p", "", ""};
  registration_control_hook.install({policy, request, update, expired});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  str const text(data, static_cast<int>(size));
  handle_soap_event(text);
  soap_sip_response(xml_escape(text));
  testing_browser::frames().clear();
  tables::accesslist.clear();
  tables::certificates.clear();
  bw_clear();

  calls = 0;
  handle_soap_event(soap_event_envelope(soap_writer("RegisterExpires").text("Call-ID", text).finish()));
  if (calls != 1 || last_content != text) std::abort();
  calls = 0;
  handle_soap_event(soap_event_envelope(soap_writer("SipResponse").content(text).finish()));
  if (calls != 1 || soap_content_text(last_content) != text) std::abort();
  return 0;
}
