#pragma once
// The small pieces every SOAP administration handler shares: decimal ids,
// the soap log line of a failure, the answer envelope and the domain a
// request names. Header-only; the domain lookup reads tables
// (ctrl_run_mutex held).

#include "admin/directory/account_directory.h"
#include "cti/internal/credentials.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/str.h"

namespace vantrel::cti_internal {

inline str decimal(int n) { return str(n, 0); }

// A failure line of the soap category at level 5.
inline void soap_log(str const& message, str const& extra = str()) {
  log_line(log_soap, 5, message, extra);
}

// "Invalid SOAP message" with the request content, credentials left out.
inline void log_invalid(str const& content) {
  soap_log(str("Invalid SOAP message"), loggable_content(content));
}

inline str answer(soap_writer& response) { return soap_envelope(response.finish()); }

// The domain of a Domain parameter (the default domain for a name no alias
// holds); 0 after the failure line, `failure` with the name, when there is
// none.
inline int named_domain(str const& name, char const* failure = "Wrong domain name (%s)") {
  int const domain = find_domain(name);
  if (domain == 0) soap_log(str_format(failure, str::arg_str(name)));
  return domain;
}

}  // namespace vantrel::cti_internal
