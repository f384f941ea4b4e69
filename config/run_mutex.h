#pragma once
// The two run mutexes of the process. `ctrl_run_mutex` guards everything of
// the control half (every table, call objects, the web server); the engine
// half (SIP transport, call legs, media) runs under `srv_run_mutex`. Their
// place in the lock order: foundation/lock_order.h. Both are never destroyed
// (threads may take them while the process exits).

#include "foundation/mutex.h"

namespace vantrel {

extern mutex& ctrl_run_mutex;
extern mutex& srv_run_mutex;

}  // namespace vantrel
