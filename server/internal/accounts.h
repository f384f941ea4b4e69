#pragma once
// Small account lookups over the configuration tables that the server core
// needs at start-up (an account's name, address and domain). The registrar
// owns the shared versions; until it exists these read the same columns.
// Every call needs ctrl_run_mutex (table rules).

#include "foundation/str.h"

namespace vantrel::server_internal {

// The `name` of the account's primary alias; empty when there is none.
str account_name(int account);
// The domain row id of the account: its `domain` column, else the domain of
// its primary alias (written back into the account row).
int account_domain(int account);
// Alias name, "@", domain name.
str account_address(int account);
// "\"Display\" <sip:name@domain>", or the bare URI without a display name.
str account_from_header(int account);

}  // namespace vantrel::server_internal
