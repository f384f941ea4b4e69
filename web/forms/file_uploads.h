#pragma once
// Files and page texts from the browser: an uploaded file into the working
// folder, and an edited page template stored as an override of the
// built-in file (reloading the plug-and-play catalogue it may be).
// Main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "web/forms/form_commands.h"

namespace vantrel {

// Whether a name from a form names a place inside the working folder:
// relative, not empty, no ".." piece, and every link that exists along it
// resolves inside the folder too.
bool working_path_inside(str const& name);

// upload (administrators): the bytes of "file" to the path "name" of the
// working folder (folders made as needed; a file there is replaced). An
// empty file does nothing; a name outside the folder is refused with a log
// line. "Uploaded file %s (%d bytes)" only after the write succeeded.
void upload_command(form_call& call);

// templates: "content" as the override of the page "page" for the
// session's "domain" and "id" (one `webpages` row per page, domain and
// user), for administrator, admin and domain sessions. A system-wide row
// (no domain) saved by an administrator reloads the plug-and-play
// catalogue the page is (the settings pnp_description, ring_description,
// dialplan_description); a domain's override reloads nothing.
void templates_command(form_call& call);

// translation (administrators and admins): the edited dictionary page
// "content" of "page" in "lang" (post_dictionary_edit).
void translation_command(form_call& call);

}  // namespace vantrel
