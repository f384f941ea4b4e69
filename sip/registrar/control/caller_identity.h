#pragma once
// Caller numbers and caller names: the EPID of an account, the caller number
// (ANI) an account presents in general and on one trunk, and the name shown
// for an incoming caller from the personal and domain address books and the
// extensions' cell-phone numbers.
// Thread-safety: the caller holds ctrl_run_mutex (table rules).

#include "foundation/str.h"

namespace vantrel {

// A fresh EPID: ten random decimal digits that no `users` row holds yet.
str new_epid();
// The first plain (not trunk-specific) entry of the account's `ani` list, or
// of its domain's when the account has none, cleaned for the domain; empty
// when there is none.
str get_user_ani(int account);
// The caller number for calls of the account on a trunk (0: none). With the
// identity flag, a trunk with `use_epid` "true" presents the account's EPID
// (made and stored on first use) and an extension's own `eani` goes first.
// Otherwise the list of the account, its domain or the trunk's
// `remote_party`: an entry for this trunk, else the plain entry equal to the
// presented number, else the first plain entry.
str get_trunk_ani(int account, int trunk, int identity, str const& presented);
// The From text of an incoming request without its tag, with the host of the
// domain it names and, when the number is known, a display name from the
// called account's address book, the domain's address book or an
// extension's cell phone. `cmc` receives the matching address-book entry's
// `cmc` and is left alone otherwise.
str find_caller_name(str const& from, int fallback_domain, int called_account, str& cmc);
// `first`, a blank, `name` of an `adrbook` row (the blank only between two
// non-empty parts).
str adrbook_entry_name(int row);

}  // namespace vantrel
