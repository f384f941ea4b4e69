#pragma once
// Installs the call legs into the layers below them: the transport's
// call-leg hook group (lookup, the media thread's walk over the ports,
// trace, supervision entries, release), the mixer's access to the ports'
// outgoing buffers, the registrar's per-port challenge state and the dialog
// CSeq counters. Called once by the program before threads start.

namespace vantrel {

void install_call_legs_hooks();

}  // namespace vantrel
