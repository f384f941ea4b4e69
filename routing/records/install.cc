// The hook groups that routing/records fills.
#include "routing/records/install.h"

#include "call_control/neighbours.h"
#include "routing/records/activity.h"
#include "routing/records/call_records.h"
#include "routing/records/mos_graph.h"
#include "routing/records/record_queue.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

void install_routing_records_hooks() {
  records_hook.install({.mos_graph_image = mos_graph_image,
                        .clear_system_mos_graph = clear_system_mos_graph});
  registrar_records_hook.install({.touch_last_call = touch_last_call});
  call_records_hook.install(
      {.write_leg_cdr = write_call_record, .purge_old_rows = purge_old_rows});
  // Records that waited for their collectors when the program last ended
  // go out once the threads run.
  schedule_cdr_queue_resume();
}

}  // namespace vantrel
