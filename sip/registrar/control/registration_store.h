#pragma once
// The `registrations` rows: one per accepted REGISTER binding (event empty)
// or event subscription of a phone, with `regidx` rows that make a list
// subscription count for its member accounts. A row is live while its
// `date` (a monotonic time stamp in 16 hex digits) is empty or has not passed
// by more than a rounded second; an expired row is deleted by the first
// query that meets it. There is no timer: the engine's RegisterExpires or a
// query removes what has lapsed.
// Thread-safety: the caller holds ctrl_run_mutex (tables). The queries may
// delete rows: hold no row iterators across them.

#include <set>

#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// 1 when the row is live at `now`; an expired row is deleted and gives 0.
int registration_alive(int row, rtimestamp now);
// The live rows of the account for the event package ("" for REGISTER
// bindings): its own rows and the list subscriptions that name it in
// `regidx`, in ascending row order.
std::set<int> get_user_registrations(int account, str const& event);
// Deletes every row whose tuser is the account, whatever its event.
void delete_user_registrations(int account);
// A check-sync NOTIFY ("reboot=true" with the flag) to every REGISTER row of
// the account, live or not.
void send_check_sync(int account, int reboot);
// Posts SetPassword with the extension's password for every live row of the
// account, so that the engine's bindings check the new password.
void update_registration_passwords(int account);

}  // namespace vantrel
