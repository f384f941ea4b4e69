#pragma once
// Stand-ins for the services of other subsystems (see neighbours.h). Each
// records its call as one text ("name|arg|arg..."), in order, so tests can
// check what was asked and in which order; a few also do the least their
// callers depend on over the tables (noted below). Under ctrl_run_mutex.

#include <string>
#include <vector>

#include "call_control/neighbours.h"
#include "engine_control/dialog_handlers.h"

namespace vantrel {

// Also stamps `connect` and moves the leg's state as the engine writer does.
void call_standin_post_set_dialog_state(int leg_row, str const& call_id, str const& play_list,
                                        int play_loop, int play_alert, int cache,
                                        str const& conference, int state_code, str const& reason,
                                        str const& picture, int moderator);
void call_standin_post_set_moh_file(str const& call_id, str const& file, int destination,
                                    int delta);
void call_standin_post_connect_calls(str const& first, str const& second);

// Also sets `iu` (unwritten) and `type` (written).
void call_standin_set_cobj_account(int call, int account, str const& type);
void call_standin_notify_account_watchers(int account);
void call_standin_websocket_push_call_state(int domain);


// external_call_mark is empty.
str call_standin_external_call_mark(int account);
// Least table forms: the first line of the trunk (type not "o") whose `leg`
// is empty or "0"; a seizure never runs out; the queue's plan or the default.
int call_standin_select_co_line(int trunk, str const& request_uri, str const& to, int& line);
int call_standin_coline_expired(int line);
int call_standin_acd_dial_plan(int acd);
// The call applications until their owners register them
// (applications.h). Each records its call; the searches find nothing; an
// application that is missing ends the call with 404 "Not Found" and a log
// line naming it.
void call_standin_bridge_leg_into_call(int call, int leg, int other);
// Least form, no record: the destination when it has "@" (with "sip:"
// added when it has no scheme), else "sip:<destination>@<domain name>".
str call_standin_make_domain_uri(str const& destination, int domain);
// Prepaid credit until routing/outbound installs its own: records; every
// credit suffices, the sum is the empty text, the body names amount and
// currency.
int call_standin_has_enough_credit(int account, str const& amount);
void call_standin_charge_credit(int account, str const& amount);
str call_standin_add_decimal_amounts(str const& a, str const& b);
str call_standin_aoc_body(str const& amount, str const& currency);

// Hold tests until the applications register theirs (no record): the
// attendant and outbound calls allow hold once the call's primary leg is
// answered ("connected", "holding" or "onhold"), star-code calls always.
int call_standin_hold_while_connected(int call);

// The recorded calls, oldest first.
extern std::vector<std::string> call_standin_calls;
void clear_call_standin_calls();

}  // namespace vantrel
