#pragma once
// The periodic tick of the phone features, run by the server's keep-alive
// timer at every multiple of 15 seconds of wall-clock time: the scheduled
// service flags follow their schedule, and expired rows of the address
// black list leave the list. Thread-safety: under ctrl_run_mutex (the
// control timer queue); bw_sub_source takes the address-list lock itself.

namespace vantrel {

// Runs the tick now; returns the seconds to the next multiple of 15 of
// wall-clock time (1..15).
int srvflag_tick();

}  // namespace vantrel
