#pragma once
// The device of a CSTA request, with the session's right to it: the one
// check of every feature and call request over both transports.
// Thread-safety: main thread, ctrl_run_mutex held (reads tables).

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel::cti_internal {

enum class device_right { act, watch };

// The enabled account of the address (no fallback) when the session may
// act on it (or watch it) and, with `extension_only`, it is an extension;
// otherwise 0 with the error value: "invalidDeviceID" for no account or
// another type, "privilegeViolation" (and a log line naming the request)
// for a session without the right.
int csta_device_account(session const* s, str const& device, bool extension_only,
                        device_right needed, char const* request, char const*& error);

// The same for an account already found.
int csta_checked_account(session const* s, int account, device_right needed, char const* request,
                         char const*& error);

}  // namespace vantrel::cti_internal
