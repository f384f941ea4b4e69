// The mixing code's hooks into the server core.
#include "media/mixing/install.h"

#include <cstring>

#include "config/run_mutex.h"
#include "media/mixing/confmix.h"
#include "server/meminfo.h"

namespace vantrel {

namespace {

// The report runs in the control half (ctrl_run_mutex held); the map
// belongs to the engine, so its size is read under srv_run_mutex.
int count_conferences() {
  mutex_guard guard(srv_run_mutex, "count_conferences", __LINE__);
  return conference_count();
}

}  // namespace

void install_media_mixing_hooks() {
  for (int i = 0; i < meminfo_count_lines; i++) {
    if (std::strcmp(meminfo_labels[i], "confmixs") == 0) meminfo_counter[i] = count_conferences;
  }
}

}  // namespace vantrel
