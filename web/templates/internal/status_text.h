#pragma once
// The pieces of the status line commands (status_commands.cc) and of the
// log views (log_views.cc) that tests check on their own: the build's date
// text, the copyright span, the head of the uptime line, the free-space
// figure, a log entry's paragraphs and the audio cache's rows.
// Threads: main thread, ctrl_run_mutex held.

#include <cstdint>

#include "foundation/log.h"
#include "foundation/str.h"
#include "server/timezone.h"

namespace vantrel {

// "Aug 7 2013 07:00:11" from the compiler's "Aug  7 2013" and "07:00:11".
str build_date_text(char const* date, char const* time);
// The copyright sign, a blank, and the project's first year to the year of
// the compiler's date text, joined by a hyphen.
str copyright_span_text(char const* date);
// "Y/M/D hh:mm:ss (uptime: N days hh:mm:ss)" for the local time and the
// seconds since start.
str uptime_head_text(time_date_struct const& local, int64_t up_seconds);
// Whole seconds since the end of start-up, rounded.
int64_t process_uptime_seconds();
// The share of the folder's file system that unprivileged users may still
// fill, in whole percent; -1 when it cannot be read or has no blocks.
int free_space_percent(str const& folder);

// One log entry as its paragraph (level, date and time in the zone, the
// message escaped, "{" as "&#123;"), and a second one for a non-empty extra
// text.
str log_paragraphs(log_domain::log_entry const& entry, str const& zone);
// One row per name of the cache's ", "-joined list, in name order, each
// with its delete link back to `page`; the name escaped for its place.
str audio_cache_rows(str const& names, str const& page);

}  // namespace vantrel
