#pragma once
// Registration queries by SOAP: GetRegistrationCount counts the phone
// registrations (rows without an event package) of a domain,
// GetRegistrations lists the registrations and subscriptions an account
// made. Each handler takes the raw content of its request element and
// returns the whole answer envelope; a failure answers `Ok` "false" with
// one soap log line.
// Thread-safety: main thread, ctrl_run_mutex held; only reads tables.

#include "foundation/str.h"

namespace vantrel {

str soap_admin_get_reg_count(str const& content);
str soap_admin_get_registrations(str const& content);

}  // namespace vantrel
