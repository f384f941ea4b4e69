#pragma once
// The stand-ins of the services of other owners (neighbours.h): each records
// its call (for tests), or does the least the registrar needs over the
// tables, until the owner installs its group. They run under ctrl_run_mutex; the record is
// read by tests under the same lock.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

// ---- voice mail and notices (recorded) ----
void registrar_standin_send_extension_status(int account, int email_user);

// ---- phone features ----
// The account's personal profile (its `user`), else the profile its
// extension's `profile` names; else, for a name, a decimal text that names a
// `button_lists` row gives that row, otherwise the profile of that name in
// the account's domain.
int registrar_standin_find_button_profile(int account, str const& name);
void registrar_standin_send_button_states(int row);

// ---- agent queues, activity (recorded) ----
void registrar_standin_touch_last_call(int account);

// ---- numbers ----
// The account of the domain whose `cells` number equals the number, else
// whose number has the same last seven digits; 0 when none.
// The number unchanged (recorded).
str registrar_standin_global_number_of_domain(int domain, str const& number);

// Every recorded call, oldest first, as "name(arg,arg,...)" with the
// arguments in decimal or as given. Calls are recorded only while
// `registrar_standin_recording` is set (tests set it); the running program
// leaves it off, so the list does not grow with every registration.
extern std::vector<str> registrar_standin_calls;
extern bool registrar_standin_recording;

}  // namespace vantrel
