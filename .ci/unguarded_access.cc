// A planted fault for the thread-safety pass of .ci/run: it reads a member
// that log_mutex guards without holding the mutex, so a clang compile with
// -Werror=thread-safety must refuse it. If this file ever compiles there,
// the lock annotations have stopped working.
#include "foundation/log.h"

int planted_unguarded_read() { return static_cast<int>(vantrel::get_global_log().entries.size()); }
