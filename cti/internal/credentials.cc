// Credential columns in the request log.
#include "cti/internal/credentials.h"

#include "config/schema.h"
#include "cti/internal/parameters.h"
#include "engine_control/dispatch.h"

namespace vantrel::cti_internal {

bool is_credential_column(str const& name) {
  for (schema_table_decl const& t : schema_tables) {
    for (int i = 0; i < t.column_count; i++) {
      if ((t.columns[i].flags & column_encrypted) != 0 && name.equal_nocase(t.columns[i].name)) {
        return true;
      }
    }
  }
  return false;
}

str loggable_value(str const& name, str const& value) {
  return is_credential_column(name) ? str("****") : value;
}

bool carries_credential(str const& content) {
  parameters const p(content);
  for (size_t i = 0; i < p.items().size(); i++) {
    str const& key = p.items()[i].first;
    if (key != "Password" && is_credential_column(key)) return true;
    if (key.equal_nocase("Parameter") && is_credential_column(p.items()[i].second)) return true;
    if (key.equal_nocase("Column") && is_credential_column(parameters(p.raw_at(i)).get("Name"))) {
      return true;
    }
  }
  return false;
}

str loggable_content(str const& content) {
  return carries_credential(content) ? str("(not shown: the request sets a credential)")
                                     : mask_passwords(content);
}

}  // namespace vantrel::cti_internal
