#pragma once
// Response dispatch: every received response that no transaction absorbed,
// and the 408s the transaction layer makes, go to the trunks, the
// Lync-type clients and the call legs; a failed INVITE of an unconnected
// leg or a final answer to a leg's BYE ends the leg (DialogHangup first).
// srv_run_mutex held.

namespace vantrel {

class sip_message;

void travel_backward(sip_message& response);

}  // namespace vantrel
