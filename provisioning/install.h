#pragma once
// install_provisioning_hooks: puts the redirect client into the server
// core's provisioning_hooks and into the groups of the account forms
// (web/forms) and the account directory (admin). Called once by
// server/main.cc before the worker threads start.

namespace vantrel {

void install_provisioning_hooks();

}  // namespace vantrel
