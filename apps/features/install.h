#pragma once
// The hook groups that the phone features fill: call control's flag-call
// application and its events and the permission rule, outbound routing's
// service-flag state, and the server's keep-alive tick. Called once by the
// program's main before the threads start.

namespace vantrel {

void install_apps_features_hooks();

}  // namespace vantrel
