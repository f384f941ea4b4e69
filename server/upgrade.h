#pragma once
// Loading the stored configuration and bringing it into a consistent state:
// settings and tables, log settings, the upgrade of configurations written
// by earlier versions, the deletion of rows that point to missing rows, and
// the reset of everything that only described the previous run. Runs on the
// main thread at start-up (before other threads exist) and in
// system_restart (holding ctrl_run_mutex).

#include "config/table.h"
#include "foundation/str.h"

namespace vantrel {

// The full load sequence.
void load_configuration();
void upgrade_configuration();
void reset_runtime_state();
// Deletes every row of `t` without a users row of that id and type.
void delete_orphan_accounts(table& t, str const& type);
void set_trunk_header_defaults(int trunk);
// Drops call state, resets the engine, loads the configuration again,
// reopens the listeners and announces the restart.
void system_restart();

// first x 100 + second x 10 + third of a "a.b.c" version text.
int config_version_number(str const& version);

// Whether a table's folder could be read at load time: it exists and opens,
// or it does not exist at all (a table that never had rows). Rows that
// refer to a table that could not be read are never deleted.
bool table_folder_read(str const& folder);

}  // namespace vantrel
