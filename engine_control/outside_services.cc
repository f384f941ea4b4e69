// IVRInput and ACDWelcome texts.
#include "engine_control/outside_services.h"

#include "engine_control/frame.h"

namespace vantrel {

str build_ivr_input(str const& call_id, str const& output, str const& from, str const& to,
                    str const& source_address) {
  return soap_envelope(soap_writer("IVRInput")
                           .text("CallID", call_id)
                           .text("Output", output)
                           .text("From", from)
                           .text("To", to)
                           .text("IpAdr", source_address)
                           .finish());
}

str build_acd_welcome(str const& queue, acd_welcome_element const& e) {
  return soap_envelope(soap_writer("ACDWelcome")
                           .text("Queue", queue)
                           .begin("Element")
                           .text("CallID", e.call_id)
                           .text("From", e.from)
                           .text("To", e.to)
                           .number("Duration", e.duration)
                           .text("State", e.state)
                           .text_if("Extension", e.extension)
                           .text_if("Agent", e.agent)
                           .text_if("Reason", e.reason)
                           .end("Element")
                           .finish());
}

}  // namespace vantrel
