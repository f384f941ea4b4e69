// The two run mutexes (named by the server core when its threads start).

#include "config/run_mutex.h"

namespace vantrel {

mutex ctrl_run_mutex;
mutex srv_run_mutex;

}  // namespace vantrel
