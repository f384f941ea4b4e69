#pragma once
// A trunk as plain text for download and upload: a header line, then one
// "Key: value" line per column (CR LF ended), the CO lines and their dialog
// permission. The password is never shown ("RegPass: ********"), and an
// upload that sends those eight asterisks back keeps the stored one.
// Caller holds ctrl_run_mutex.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// The text of the trunk; empty when the trunk does not exist. The values
// are as stored (the page escapes the whole text for its script string).
str trunk_text(int trunk);

// Applies an edited text to an existing trunk (nothing for a missing one).
// Keys compare after trimming and lower-casing; the name comes only from a
// "tname" line; lines without a colon, with an empty key, a key starting
// with "#" or an unknown key are skipped. Each applied line is written with
// the change notice (one SetupTrunk each). Then the trunk's CO lines are
// made to match the "Colines" line (none: all of them go), with the
// "DialogPermission" line, through manage_co_lines with the session's
// rights.
void import_trunk_text(int trunk, str const& text, session& s);

}  // namespace vantrel
