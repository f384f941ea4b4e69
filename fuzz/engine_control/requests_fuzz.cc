// The engine's request dispatcher on arbitrary texts, with every reader
// reading every child; and the escaping promise: any value written into a
// request arrives unchanged in its reader, which runs exactly once.
#include <cstdint>
#include <cstdlib>

#include "engine_control/dispatch.h"
#include "engine_control/frame.h"
#include "engine_control/registration.h"
#include "fuzz/engine_control/record_reader.h"

using namespace vantrel;
using namespace vantrel::fuzz_soap;

namespace {


int known(set_register_policy_input const&) { return 1; }
int known_response(register_response_input const&) { return 1; }
int known_password(str const&, str const&) { return 1; }

void setup() {
  for (int i = 0; i < soap_request_count; ++i) {
    if (i == request_set_register_policy || i == request_register_response ||
        i == request_set_password) {
      continue;  // the library's own readers stay
    }
    set_request_reader(static_cast<soap_request_id>(i), read_all);
  }
  registration_engine_hook.install({known, known_response, known_password});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  str const text(data, static_cast<int>(size));
  (void)handle_soap_request(text);

  // The input as a value of a request and as the raw SIP of an Invite.
  calls = 0;
  handle_soap_request(soap_envelope(soap_writer("SendNotify").text("CallID", text).finish()));
  if (calls != 1 || soap_fields(last_content).text("CallID") != text) std::abort();
  calls = 0;
  handle_soap_request(soap_envelope(soap_writer("Invite").content(text).finish()));
  if (calls != 1 || soap_content_text(last_content) != text) std::abort();
  return 0;
}
