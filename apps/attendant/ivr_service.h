#pragma once
// The IVR node's web service: the caller's input goes out as a SOAP POST
// (IvrInput) to the node's `soap_uri`; the reply (IVROutput) names a
// destination for the call or gives audio files to play. The request names
// the call object; the reply is handled later, on the control side, in a new
// node value for that call.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class ivrnode;

// The children of IVROutput a reply carries (empty when absent).
struct ivr_output {
  str destination;
  str wavfile;
  str clear;
};
// Reads Envelope / Body / IVROutput, element names compared without their
// prefix and without regard to case, the last of a repeated element
// counting; anything else reads as an empty output.
ivr_output parse_ivr_output(str const& body);

// Queues the request for the node's call with `result` as the input.
void ivrnode_ask_service(ivrnode& n, str const& result);
// The reply handler: the request name is the call object id.
void ivrnode_web_reply(str const& name, int status, str const& body);
// Plays the service's files (checked against the node's domain) and, unless
// `clear` is "false", forgets the keys collected so far.
void ivrnode_apply_output(ivrnode& n, str const& files, str const& clear);

}  // namespace vantrel
