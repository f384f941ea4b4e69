#pragma once
// The worker threads: `start_threads` switches locking on and starts the
// long-lived threads in their fixed order; `cthread_func` runs the control
// half's timer queue under ctrl_run_mutex; `yield_thread` pauses the
// control half without holding its lock.

#include "config/run_mutex.h"
#include "foundation/timeout.h"

namespace vantrel {

// Starts the threads (RTP, SIP, SIP timer, control timer, e-mail, HTTP
// client, midnight, log writer, audio files); a thread whose subsystem is
// absent is not started. Called once, by run_server.
void start_threads();
// The control timer thread; never returns.
[[noreturn]] void cthread_func();
// Releases ctrl_run_mutex for `ms` milliseconds; the caller holds it.
void yield_thread(int ms) VANTREL_REQUIRES(ctrl_run_mutex);

}  // namespace vantrel
