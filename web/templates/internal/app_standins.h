#pragma once
// Stand-ins for the call applications' page producers (agent groups, hoot
// lines, scheduled conferences) until those applications provide them:
// links, paths and
// rows come out empty; the statistics are five counters "0" and an empty
// agent table.
// Threads: main thread, ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// An agent group's and a hoot line's recordings.
str acd_recording_links(int account, str const& file, str const& page);
str acd_recording_file(int account, str const& file, str const& page);
str hoot_file_links(int account, str const& file, str const& page);
str hoot_file(int account, str const& file, str const& page);
// The scheduled conferences of a room.
str scheduled_conferences_html(session& s, str const& room);
// An agent group's live calls, recordings and statistics.
str acd_live_calls_rows(int domain, int group, str const& page, str const& a, str const& b,
                        str const& c, bool text_mode);
str acd_recordings_page(int group, int count);
void acd_statistics(int group, std::map<str, str>& values, int previous_day, int with_calls,
                    str const& mode);

// "list_confrooms" until conference rooms exist: the select `name` with
// only its placeholder option labelled `empty_label`.
str conference_room_select(int account, str const& name, str const& empty_label);

}  // namespace vantrel
