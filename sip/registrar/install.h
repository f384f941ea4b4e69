#pragma once
// Start-up of the registrar library: puts its readers of the engine control
// protocol into the request table and its entries into the SIP transport's
// hook groups. Called by the program's main before any thread starts.

namespace vantrel {

void install_sip_registrar_hooks();

}  // namespace vantrel
