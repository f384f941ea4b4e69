#pragma once
// install_admin_hooks: puts the account directory and the account texts
// into the hook groups of the layers below that wait for them. Called once
// by server/main.cc before the worker threads start.

namespace vantrel {

void install_admin_hooks();

}  // namespace vantrel
