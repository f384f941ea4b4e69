#pragma once
// State shared by the log (log.cc) and its writer thread (log_writer.cc):
// made once on first use and never destroyed, so threads that
// still log while the process exits find it intact.

#include <cstdio>
#include <list>
#include <map>
#include <memory>

#include "foundation/log.h"
#include "foundation/mutex.h"
#include "foundation/str.h"

namespace vantrel {

struct log_state {
  log_domain global;                                    // the global log
  std::map<int, std::unique_ptr<log_domain>> domains VANTREL_GUARDED_BY(log_mutex);
  std::list<log_domain::log_entry> pending VANTREL_GUARDED_BY(log_mutex);
  semaphore wake;  // wakes the writer
  str file_pattern VANTREL_GUARDED_BY(log_mutex);
  str open_file_name VANTREL_GUARDED_BY(log_mutex);
  std::FILE* file VANTREL_GUARDED_BY(log_mutex) = nullptr;
  std::atomic<int> console{0};
  std::atomic<int> keep_days{3};
  std::atomic<log_forward_function> forward{nullptr};  // called by the writer
};

log_state& log_globals();

// The local broken-down time of an entry.
tm log_local_time(atimestamp time);

}  // namespace vantrel
