#pragma once
// Installs the engine control protocol's functions into the hook groups of
// the layers below it (the address list's block report and limits). The
// program's main calls it before any thread starts.

namespace vantrel {

void install_engine_control_hooks();

}  // namespace vantrel
