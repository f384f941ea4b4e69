#pragma once
// Log lines of the TLS engine and the certificate code: log category 13,
// written to the global log and, for a positive tenant domain, to that
// domain's log as well. A hook lets tests watch the lines. Thread-safe as
// the log itself; the hook is set before threads run.

#include "foundation/str.h"

namespace vantrel {

constexpr int log_category_tls = 13;

// Writes `message` at `level`; `domain` > 0 also writes to that domain's log.
void tls_log(int level, int domain, str const& message);
// Whether a line of `level` would be written anywhere (to skip building it).
bool tls_log_wanted(int level, int domain);

// Test hook: called with every line, whatever the log levels.
using tls_log_hook_t = void (*)(int level, str const& message);
extern tls_log_hook_t tls_log_hook;

}  // namespace vantrel
