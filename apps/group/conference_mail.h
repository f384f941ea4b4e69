#pragma once
// The texts that leave the system about a booked conference: the e-mail
// invitations (an iCalendar REQUEST object as the whole body), the calendar
// download of the moderator (a PUBLISH object) and the list of a running
// conference's members mailed as HTML. Mails are queued through the
// e-mail client's hook entries; every function runs with ctrl_run_mutex
// held.

#include "foundation/str.h"

namespace vantrel {

// One mail per invitee with an address; the moderator's address gets the
// moderator PIN. Nothing without invitees, times or moderator.
void send_conference_invitations(int booking);
// The PUBLISH object of the booking; empty without times or moderator.
str conference_calendar_text(int booking);
// The members of the conference of `call` (a `cobjs` row of the room),
// with their join times, mailed as HTML to the account.
void send_conference_statistics(int call, int account);

// Decimal seconds since 1970 as an iCalendar UTC date-time
// ("20120315T143000Z"); an empty text is 0.
str ical_utc_time(str const& seconds);
// An iCalendar TEXT value: backslash, ";" and "," get a backslash before
// them, a line break (CR LF, LF or CR) becomes "\n", other control
// characters but the tab are dropped.
str ical_escape_text(str const& text);
// A content line folded to lines of at most 75 octets: CR LF and one blank
// before each continuation, never inside a UTF-8 character. No final CR LF.
str ical_fold_line(str const& line);

}  // namespace vantrel
