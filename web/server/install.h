#pragma once
// The hook groups that the web server fills: the server core's web entries
// (the built-in files and the file lookup, the dictionary's loading, the
// connection input, the idle time-out, the chunks of streamed files,
// telephone numbers in global form, the request count), the
// configuration's file lookup, the dictionary lookups of routing and of
// the time-zone names, and the session count of the memory report. It also
// registers the web server's built-in files. Installed once by the
// program's main before the threads start.

namespace vantrel {

void install_web_server_hooks();

}  // namespace vantrel
