#pragma once
// The entries hunt groups fill: call control's hunt application and its
// event handlers. Installed once by the program's main before the threads
// start.

namespace vantrel {

void install_apps_group_hooks();

}  // namespace vantrel
