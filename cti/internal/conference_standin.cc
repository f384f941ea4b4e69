// The booking stand-in: the row and a log line.
#include "cti/internal/conference_standin.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel::cti_internal {

int standin_create_scheduled_conference(str const& moderator, str const& room, str const& date,
                                        str const& start, str const& end, str const& name,
                                        str const& emails, str const& record, str const& mod_enter,
                                        str const& mod_exit, str const& initiate_call) {
  int const row = tables::schedules.create_row(false);
  if (row == 0) return 0;
  str const day = date.empty() ? str() : date + " ";
  tables::schedules.set(row, "id", room);
  tables::schedules.set(row, "name", name);
  tables::schedules.set(row, "start", day + start);
  tables::schedules.set(row, "end", day + end);
  tables::schedules.set(row, "moderator", moderator);
  tables::schedules.set(row, "emails", emails);
  tables::schedules.set(row, "record", record);
  tables::schedules.set(row, "mod_enter", mod_enter);
  tables::schedules.set(row, "mod_exit", mod_exit);
  tables::schedules.set(row, "initiate_call", initiate_call, true);
  log_line(log_soap, 5,
           str_format("Schedule Conf: conference %d of room %s kept without PINs or invitations",
                      str::arg_int(row), str::arg_str(room)));
  return row;
}

}  // namespace vantrel::cti_internal
