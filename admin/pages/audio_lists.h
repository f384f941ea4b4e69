#pragma once
// What the music-on-hold and audio-file pages show: the two lists over
// every domain, and the page variables of the music-on-hold form. The lists
// span every tenant, so only administrator sessions get them. Every stored
// value reaches the page through the escape of its place. Caller holds
// ctrl_run_mutex.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// One row per `mohs` row, keyed by name and then the id's text (so "Jazz12"
// comes before "Jazz3"): checkbox moh_<id>, the name linking to
// `link_page`?editmoh=<id>, type, file, and the domain's name (the
// translated "all" for a source of every domain). Empty unless the session
// is of an administrator type.
str moh_rows(session const& s, str const& link_page);
// One row per `audiofiles` row, ordered as moh_rows: checkbox audio_<id>,
// name, the translated "yes" or "no" of `atype`, description, domain, date,
// who, and the play link. Empty unless the session is of an administrator
// type. `page` is not used.
str audio_file_rows(session const& s, str const& page);
// The form variables moh_id (the id, empty for 0), moh_name, moh_type,
// moh_file and moh_domain (empty for 0 or a missing row) of the `mohs` row,
// raw (the template escapes what it shows).
void load_moh_vars(session& s, int moh);

}  // namespace vantrel
