#pragma once
// The log writer thread: appends each global log entry to the log file of
// its local date (pattern "$" = YYYY-MM-DD), removes log files older than
// the kept number of days, and passes each entry to the installed forward
// function (the syslog client).
// All of its work runs under `log_mutex`.

#include <atomic>

namespace vantrel {

// The writer thread's body; never returns.
[[noreturn]] void run_logging_loop();
// The same loop, returning once `stop` is non-zero (set it, then call
// `wake_log_writer`).
void run_logging_loop(std::atomic<int> const& stop);
void wake_log_writer();
// Writes out every queued entry now (one pass of the loop). Takes
// `log_mutex`.
void write_pending_log_entries();

}  // namespace vantrel
