// The wall clock of the periodic jobs.
#include "server/job_clock.h"

#include "foundation/timestamp.h"

namespace vantrel {

int64_t system_job_clock() { return static_cast<int64_t>(atimestamp::now().get_time()); }

int64_t (*job_clock)() = system_job_clock;

}  // namespace vantrel
