#pragma once
// Feature permissions: the one rule by which a permission list (`disturb`,
// `pcall`, `picom`, `pcc`, `playrec`, `predir`, `barge`, `teach`, `listen`,
// `cleanup`, a paging group's `ext` ...) is read. A list is blank-separated
// entries: "*" (every account), a numeric range "low-high" (the scan ends at
// the first one when the candidate's name is a number), or a dial pattern
// matched against the candidate's name (a plain name matches only itself).
// Thread-safety: the caller holds ctrl_run_mutex (table reads).

#include "foundation/str.h"

namespace vantrel {

// Whether the list allows the candidate account (its primary name; an
// account that does not exist has the empty name). A list without entries
// gives `fallback`; the list "*" gives true.
bool permission_list_allows(int candidate, str const& list, bool fallback);
// The same for a name already looked up.
bool permission_list_allows_name(str const& name, str const& list, bool fallback);

// The default an empty list of the setting gives: yes for `pcall` (ringing
// the extension) and `pcc` (ringing its cell phones), no for every other.
bool permission_default(str const& setting);

// Whether the holder's setting `name` (a column of its `extensions` row)
// allows the candidate; `fallback` when the list is empty.
bool has_permission(int holder, int candidate, str const& name, bool fallback);

}  // namespace vantrel
