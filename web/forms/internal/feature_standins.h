#pragma once
// Stand-ins of the conference-download and paging owners until they land:
// they do nothing.
#include "foundation/str.h"

namespace vantrel {

// Until the paging application lands: stops nothing, 0.
int stop_paging(int user, int message);
// Until the calendar download and the recording download land: the link
// is not answered (0: the page is served).
int send_conference_calendar(int schedule);
int send_conference_recording(int schedule);

}  // namespace vantrel
