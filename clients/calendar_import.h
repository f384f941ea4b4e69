#pragma once
// The Exchange calendar import: meetings the account organised with a
// Location whose first word is "PBX" become scheduled conferences in the
// account's conference room ("PBX AUTOCALL": the system calls the
// participants at the start); a subject "Canceled: <name>" removes them.
// Runs in the ActiveSync client's Sync answer, holding ctrl_run_mutex.

#include "clients/activesync.h"
#include "foundation/str.h"

namespace vantrel {

// The items of a calendar Sync answer (the Commands content).
void activesync_import_calendar(activesync const& record, str items);

// Books the meeting unless the moderator already has a conference of that
// room, name, start and end; a name "Canceled: <name>" deletes the
// moderator's conferences of that name and their call-outs instead.
// `date` is "mm/dd/yyyy", `start` and `end` "hh:mm" in the domain's zone.
void activesync_schedule_meeting(activesync const& record, str const& account, str const& room,
                                 str const& date, str const& start, str const& end,
                                 str const& name, str const& participants, str const& record_flag,
                                 str const& mod_enter, str const& mod_exit,
                                 str const& initiate_call);

}  // namespace vantrel
