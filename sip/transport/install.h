#pragma once
// Installs what the SIP transport provides to the layers below it: the
// engine threads, the call-leg array, the port reopening after a restore and
// the SIP figures of SNMP (server core), and the local identity that SIP
// printing fills its address placeholders with (sip/message). Called once by
// the program before the server starts its threads.

namespace vantrel {

void install_sip_transport_hooks();

}  // namespace vantrel
