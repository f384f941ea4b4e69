#pragma once
// A stop by SIGTERM or SIGINT (a service manager's stop, the machine's
// shutdown, Ctrl-C in the foreground): what the background writers still
// hold reaches the disk before the process ends.

namespace vantrel {

// Installs the handlers and starts the thread that waits for them; on a
// signal it writes the waiting row files and log lines, then ends the
// process by the same signal, as an unhandled one would have. Call once,
// after the worker threads started.
void install_stop_signals();

}  // namespace vantrel
