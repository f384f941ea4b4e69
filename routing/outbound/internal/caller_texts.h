#pragma once
// The caller's texts that outbound routing writes into trunk requests: the
// display name (first and family name) and the caller numbers from the
// `ani` lists of the account, its domain or the trunk, taken as written.
// The other account reads (names, addresses, URIs, From texts, the `cfr`
// account, live registrations) are the registrar's
// (sip/registrar/control/accounts.h, registration_store.h).
// Thread-safety: the caller holds ctrl_run_mutex (table rules).

#include "foundation/str.h"

namespace vantrel {

// An extension's first and family name joined by one blank, whatever the
// domain's `display_format` (its account name when both are empty); the
// registrar's display name for the other account types.
str outbound_display_name(int account);
// The first plain (not trunk-specific) entry of the account's `ani` list, or
// of its domain's when the account has none; empty when there is none.
str outbound_user_ani(int account);
// The caller number for calls of the account on a trunk (0: none): for an
// emergency call an extension's own `eani` first; otherwise from the list of
// the account, its domain or the trunk's `remote_party`, an entry for this
// trunk ("name:number"), else the plain entry equal to the presented
// number, else the first plain entry.
str outbound_trunk_ani(int account, int trunk, int emergency, str const& presented);

}  // namespace vantrel
