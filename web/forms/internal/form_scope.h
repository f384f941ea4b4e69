#pragma once
// Whose data a form may touch: the page's domain (the session's page
// variable "domain") for who administers it.
#include "foundation/str.h"
#include "web/forms/form_commands.h"
#include "web/forms/internal/account_rows.h"

namespace vantrel::forms_rows {

// The page's domain as a number (0 when empty or no number).
inline int page_domain(form_call const& call) {
  int domain = 0;
  return whole_number(call.domain, domain) ? domain : 0;
}

// The form field's value, empty when the form has none.
inline str form_field(form_call const& call, char const* name) {
  return parameter_value(call.request.parameters, str(name));
}

// Whether the session administers the page's domain.
inline bool administers_page_domain(form_call const& call) {
  return session_admin_of_domain(call.s, page_domain(call));
}

}  // namespace vantrel::forms_rows
