#pragma once
// Two helpers of the SOAP administration interface: finding a dial plan of a
// domain by name, and emptying a folder tree of its files (the DeleteDirectory
// instruction of a remotely loaded configuration).
// find_dial_plan needs ctrl_run_mutex (a table read); remove_directory_files
// touches only the file system.

#include "foundation/str.h"

namespace vantrel {

// The first `dial_plan` row of that domain whose name equals `name`
// exactly; 0 when none.
int find_dial_plan(int domain, str const& name);

// Removes every file of the folder and of its sub-folders whose names do not
// begin with "."; the folders stay. The path must be relative to the working
// folder and must not climb out of it (no ".." part, no absolute path, no
// symbolic link along the way); anything else is refused with a log line.
// Links inside the tree are never followed: a link to a folder stays, any
// other link is removed as an entry.
void remove_directory_files(str const& path);

}  // namespace vantrel
