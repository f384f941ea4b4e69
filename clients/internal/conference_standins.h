#pragma once
// Stand-ins of the scheduled conferences until their owner lands: a booking
// is its `schedules` row (room checked, times read), without PINs,
// invitations or call-outs, so there is no call-out to remove either.
// Callers hold ctrl_run_mutex.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

int clients_standin_create_scheduled_conference(str const& moderator, str const& room,
                                                str const& date, str const& start, str const& end,
                                                str const& name, str const& emails,
                                                str const& record, str const& mod_enter,
                                                str const& mod_exit, str const& initiate_call);
uint32_t clients_standin_parse_conference_time(str const& zone, str const& date, str const& time);
void clients_standin_remove_wakeup_elements(int account, str const& kind, int reference);

}  // namespace vantrel
