#pragma once
// Stand-ins of the button-profile, conference-download, paging, messaging
// owners until they land: a button list is one `button_lists` row; the
// others do nothing.
#include "foundation/str.h"

namespace vantrel {

// A `button_lists` row with the name in the domain, written; nothing for
// domain 0.
void create_button_list(int domain, str const& name);
// Until the paging application lands: stops nothing, 0.
int stop_paging(int user, int message);
// Until the calendar download and the recording download land: the link
// is not answered (0: the page is served).
int send_conference_calendar(int schedule);
int send_conference_recording(int schedule);

}  // namespace vantrel
