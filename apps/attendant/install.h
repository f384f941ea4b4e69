#pragma once
// The attendant's services that lower layers reach through hook groups.
// Called by the program's main before any thread starts.

namespace vantrel {

void install_apps_attendant_hooks();

}  // namespace vantrel
