#pragma once
// install_provisioning_catalogue_hooks: installs the number forms, the web
// languages and the plug-and-play, ring-tone and dial-plan catalogues into
// the hook groups of the layers below, entry by entry, and registers the
// built-in catalogue files. Called once by server/main.cc before the worker
// threads start.

namespace vantrel {

void install_provisioning_catalogue_hooks();

}  // namespace vantrel
