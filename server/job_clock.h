#pragma once
// The wall clock of the periodic jobs (usage statistics and midnight jobs):
// seconds since 1970 UTC. One replaceable function, so that tests step
// through days; installed before threads start, read without a lock.

#include <cstdint>

namespace vantrel {

// The system's wall clock.
int64_t system_job_clock();
extern int64_t (*job_clock)();

}  // namespace vantrel
