// install_server_hooks.
#include "server/install.h"

#include "config/hooks.h"
#include "server/hooks.h"
#include "server/midnight.h"
#include "server/statistics.h"
#include "server/upgrade.h"

namespace vantrel {

void install_server_hooks() {
  server_core_hook.install({.restart_pbx = system_restart});
  statistics_hook.install({.init_statistics = init_statistics,
                           .stat_set_max_named = stat_set_max_named,
                           .stat_set_max = stat_set_max});
  midnight_hook.install({.run_midnight_events = run_midnight_events});
}

}  // namespace vantrel
