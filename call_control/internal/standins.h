#pragma once
// Stand-ins for the services of other subsystems (see neighbours.h). Each
// records its call as one text ("name|arg|arg..."), in order, so tests can
// check what was asked and in which order; a few also do the least their
// callers depend on over the tables (noted below). Under ctrl_run_mutex.

#include <string>
#include <vector>

#include "call_control/neighbours.h"

namespace vantrel {

// Also stamps `connect` and moves the leg's state as the engine writer does.
void call_standin_post_set_dialog_state(int leg_row, str const& call_id, str const& play_list,
                                        int play_loop, int play_alert, int cache,
                                        str const& conference, int state_code, str const& reason,
                                        str const& picture, int moderator);
void call_standin_post_set_moh_file(str const& call_id, str const& file, int destination,
                                    int delta);
void call_standin_post_connect_calls(str const& first, str const& second);

void call_standin_write_leg_cdr(int call, int leg);
void call_standin_purge_old_rows(str const& keep, atimestamp now, str const& table_name,
                                 str const& time_column, str const& file_column);

// Also sets `iu` (unwritten) and `type` (written).
void call_standin_set_cobj_account(int call, int account, str const& type);
void call_standin_notify_account_watchers(int account);
void call_standin_websocket_push_call_state(int domain);

str call_standin_start_c2d2_call(int account, str const& account_name, str const& destination);
void call_standin_hoot_play_next(int account, int message);
void call_standin_acd_next_stage_timer(int call);
// Also hangs up calls of other types than "acd" and "hunt" (486 "Busy Here").
void call_standin_clear_web_call(int call);
void call_standin_csta_call_event(int leg, str const& unused, str const& state, str const& cause);
void call_standin_crm_login(crm_call_fields const& fields);

// Least table forms of the administration lookups (no record).
int call_standin_find_account_by_address(str const& address);
str call_standin_get_user_name(int account);
int call_standin_is_extension(int account);
int call_standin_is_hoot(int account);
str call_standin_get_extension_value(int account, str const& column);

// The recorded calls, oldest first.
extern std::vector<std::string> call_standin_calls;
void clear_call_standin_calls();

}  // namespace vantrel
