#pragma once
// Until the booked conferences land: a booking is kept as its `schedules`
// row alone (no PINs, no invitations, no call-out) and logged.
// Thread-safety: main thread, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel::cti_internal {

// The new `schedules` row id; 0 when no row could be made.
int standin_create_scheduled_conference(str const& moderator, str const& room, str const& date,
                                        str const& start, str const& end, str const& name,
                                        str const& emails, str const& record, str const& mod_enter,
                                        str const& mod_exit, str const& initiate_call);

}  // namespace vantrel::cti_internal
