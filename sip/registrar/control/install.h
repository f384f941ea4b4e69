#pragma once
// Installs the control side of registrations into engine_control's handler
// group (RegisterRequest, RRU, RegisterExpires, GetRegisterPolicy). The
// program's main calls it before any thread starts.

namespace vantrel {

void install_sip_registrar_control_hooks();

}  // namespace vantrel
