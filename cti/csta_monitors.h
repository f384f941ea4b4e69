#pragma once
// CSTA monitors and capability queries: the in-memory monitor table (one
// row per monitor: `n` the monitor id, `i` the owning application session,
// `d` the monitored account's address), MonitorStart and MonitorStop, the
// fixed capability answers, the empty snapshot and the device list that
// follows the answer to GetSwitchingFunctionDevices.
// Thread-safety: main thread and control timer thread, ctrl_run_mutex held.

#include <map>
#include <set>

#include "config/table.h"
#include "foundation/str.h"
#include "web/server/hooks.h"

namespace vantrel {

// Never written to disk: empty at every start of the program.
extern table csta_monitor_table;
// The id the next monitor gets; starts at 1 and never goes back.
extern int csta_next_monitor_id;

// Declares the columns n, i and d (indexed, not encrypted); once, before
// the worker threads start. A second call changes nothing.
void csta_setup_monitor_table();

// Request handlers (answers framed with the request's invoke id).
void csta_monitor_start(csta_call& call);
void csta_monitor_stop(csta_call& call);
void csta_get_switching_function_caps(csta_call& call);
void csta_get_csta_features(csta_call& call);
void csta_snapshot_device(csta_call& call);
// Answers with a new serviceCrossRefID and leaves in call.side_text the
// device list frames of the session's domain that follow the answer.
void csta_get_switching_function_devices(csta_call& call);

// Monitor ids (ascending) of the device address, byte for byte.
std::set<int> csta_monitors_of_device(str const& device);
// The session owning the monitor id; empty when none.
str csta_session_of_monitor(int monitor);
// The first monitor id of the device; 0 when none.
int csta_first_monitor_of_device(str const& device);
int csta_monitor_count();
// Removes every monitor of the session; the number removed.
int csta_remove_session_monitors(str const& session_id);

// The domain's enabled extensions whose name matches one of the blank-
// separated patterns, by name.
std::map<str, int> csta_domain_extensions(int domain, str const& patterns);
// The SwitchingFunctionDevices frames (invoke id "9999") listing the
// domain's extensions: one frame, or several that each fit a frame with
// lastSegment "false" on all but the last. Empty for domain 0.
str csta_switching_function_devices(str const& cross_ref, int domain);

}  // namespace vantrel
