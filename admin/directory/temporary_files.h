#pragma once
// Files to delete later, kept as `wipers` rows (`context` the owner's key,
// `name` the path, `domain`): a conference recording under "c:<key>" until
// the conference ends, anything else until the next start. Files under the
// context "record" outlive a restart. Caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Notes the path (one row per path) under the context; written at once.
void register_temporary_file(int domain, str const& context, str const& path);
// Deletes the files of the context and their rows (a row goes even when its
// file could not be removed; remove_file logs that).
void wipe_temporary_files(str const& context);
// At start-up: deletes every noted file except those of the context
// "record", then empties the table.
void wipe_all_temporary_files();

}  // namespace vantrel
