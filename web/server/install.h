#pragma once
// The hook groups that the web server fills: the server core's web entries
// (idle time-out, streamed files, telephone numbers in global form).
// Installed once by the program's main before the threads start.

namespace vantrel {

void install_web_server_hooks();

}  // namespace vantrel
