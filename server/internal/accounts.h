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

namespace vantrel::server_internal {

// The stand-ins of the web and provisioning hooks (server/hooks.h): the
// least work the server core needs until the owners install their own.
// Callers go through call_hook, never these.
// The number without - ( ) blank / and '.'.
str basic_clean_phone_number(int domain, str const& number);
// The number unchanged.
str basic_format_number_for_display(int domain, str const& number);

// Number forms (number_forms.cc): "Cannot convert number %s into global
// format" (general, 7) where a conversion was tried and failed.
str basic_to_global_number(str const& country_code, str const& area_code, str const& number);
str basic_global_number_of_domain(int domain, str const& number);
str basic_global_to_dialable(int domain, str const& number);

}  // namespace vantrel::server_internal
