// The two run mutexes (named by the server core when its threads start).

#include "config/run_mutex.h"

#include "foundation/never_destroyed.h"

namespace vantrel {

namespace {
// Never destroyed: the engine's threads (the SIP, timer and media threads and
// the detached SIP connection threads) may still take them while the process
// exits and runs its static destructors.
constinit never_destroyed<mutex> ctrl_run_storage;
constinit never_destroyed<mutex> srv_run_storage;
}  // namespace

mutex& ctrl_run_mutex = ctrl_run_storage.value;
mutex& srv_run_mutex = srv_run_storage.value;

}  // namespace vantrel
