#pragma once
// What of a SOAP administration request may be logged: the values of
// credential columns (passwords, PINs, keys: the columns a table keeps
// encrypted) never are. No state; any thread.

#include "foundation/str.h"

namespace vantrel::cti_internal {

// Whether some table keeps a column of that name encrypted.
bool is_credential_column(str const& name);

// "****" for the value of a credential column, else the value.
str loggable_value(str const& name, str const& value);

// Whether the content of a request element carries a credential: a child
// named after a credential column (any case; a "Password" element is left
// to mask_passwords), a child `Parameter` naming one (its value stands
// beside it), or a `Column` whose `Name` names one.
bool carries_credential(str const& content);

// The content of a request as a log line's extra text may show it: its
// "Password" elements masked, or nothing when it carries a credential.
str loggable_content(str const& content);

}  // namespace vantrel::cti_internal
