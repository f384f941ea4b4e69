#pragma once
// A helper of the SOAP administration interface: finding a dial plan of a
// domain by name. Needs ctrl_run_mutex (a table read). The emptying of a
// folder tree (the DeleteDirectory instruction) is remove_directory_files of
// foundation/file_tree.h.

#include "foundation/str.h"

namespace vantrel {

// The first `dial_plan` row of that domain whose name equals `name`
// exactly; 0 when none.
int find_dial_plan(int domain, str const& name);

}  // namespace vantrel
