#pragma once
// install_call_control_hooks: call control's handlers of the new incoming
// dialog and its table services into engine control's dialog group, and the
// engine writers into call control's own engine group. Called from the
// program's main before threads start.

namespace vantrel {

void install_call_control_hooks();

}  // namespace vantrel
