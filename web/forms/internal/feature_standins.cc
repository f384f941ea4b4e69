#include "web/forms/internal/feature_standins.h"

namespace vantrel {

int stop_paging(int, int) { return 0; }

int send_conference_calendar(int) { return 0; }
int send_conference_recording(int) { return 0; }

}  // namespace vantrel
