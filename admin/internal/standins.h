#pragma once
// Stand-ins of the services that administration calls (neighbours.h) until
// their owners install their own: the least table work. Caller holds
// ctrl_run_mutex.

namespace vantrel {

// Deletes the `messages` row; its `filename` goes too when no other row
// names the same file.
void admin_standin_remove_message(int message);

}  // namespace vantrel
