#pragma once
// Stand-ins for the call applications' page producers (hoot lines,
// scheduled conferences) until those applications provide them: links,
// paths and rows come out empty.
// Threads: main thread, ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// An agent group's and a hoot line's recordings.
str hoot_file_links(int account, str const& file, str const& page);
str hoot_file(int account, str const& file, str const& page);
// The scheduled conferences of a room.
str scheduled_conferences_html(session& s, str const& room);

// "list_confrooms" until conference rooms exist: the select `name` with
// only its placeholder option labelled `empty_label`.
str conference_room_select(int account, str const& name, str const& empty_label);

}  // namespace vantrel
