#pragma once
// Helpers of the administration tests: a web session of a type for a
// domain, and the row of a trunk set column by column.

#include <initializer_list>
#include <utility>

#include "config/schema.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/fixtures/web_server_recorders.h"
#include "tests/fixtures/templates_recorders.h"
#include "web/server/sessions.h"

namespace vantrel::testing_admin {

// A session of the type whose page variable "domain" is the domain.
inline session session_of(session::session_t type, int domain) {
  session out;
  out.type = type;
  out.variables["domain"] = testing_rows::decimal(domain);
  return out;
}

// Sets the trunk's columns and writes its row once (no change notice).
inline void set_columns(int trunk,
                        std::initializer_list<std::pair<char const*, char const*>> columns) {
  for (auto const& [column, value] : columns) tables::trunks.set(trunk, column, value);
  tables::trunks.write_row(trunk, false);
}

}  // namespace vantrel::testing_admin
