#pragma once
// Stand-ins for the call applications' page producers (hoot lines) until those applications provide them: links,
// paths and rows come out empty.
// Threads: main thread, ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// An agent group's and a hoot line's recordings.
str hoot_file_links(int account, str const& file, str const& page);
str hoot_file(int account, str const& file, str const& page);

}  // namespace vantrel
