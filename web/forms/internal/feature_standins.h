#pragma once
// Stand-ins of the button-profile, conference, paging, messaging
// owners until they land: a button list is one `button_lists` row; a
// scheduled conference is not made (logged); the others do nothing.
#include "foundation/str.h"

namespace vantrel {

// A `button_lists` row with the name in the domain, written; nothing for
// domain 0.
void create_button_list(int domain, str const& name);
// Logs that conferences are not available yet; creates nothing.
void create_scheduled_conference(str const& moderator, str const& room, str const& date,
                                 str const& start, str const& end, str const& name,
                                 str const& emails, str const& record, str const& mod_enter,
                                 str const& mod_exit, str const& initiate_call);
// Until the paging application lands: stops nothing, 0.
int stop_paging(int user, int message);
// Until the conference owner lands: a scheduled conference is neither
// deleted nor answered (0: the page is served).
int delete_scheduled_conference(int schedule);
int send_conference_calendar(int schedule);
int send_conference_recording(int schedule);

}  // namespace vantrel
