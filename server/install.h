#pragma once
// The server core's own hook entries: the restart that ends a
// configuration restore (config's group), the usage statistics and the
// midnight thread (groups of server/hooks.h). Called by the program's main
// before any thread starts.

namespace vantrel {

void install_server_hooks();

}  // namespace vantrel
