#pragma once
// What the star-code interpreter and the keypad dialogs share: the prompt
// sequence of each dialog state, the callback list, the message summaries of
// hot desking, the wake-up time entry, bridging and conferencing put-aside
// calls, the temporary night destination of groups, stepping through call
// recordings and putting the last caller on the white or black list.
// Thread-safety: control half, ctrl_run_mutex held.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

class starcode;

// The prompt sequence (items joined by single blanks) of the call's state.
str starcode_result_prompts(starcode const& c);
// The calls the account put aside: parked call objects (type "orbit") that
// name it as the parking account (`ia`), in ascending row order.
std::vector<int> starcode_put_aside_calls(int account);
// The n-th (from 0) word of the extension's `callback` list; empty for
// other accounts.
str callback_list_entry(int account, int n);
// The partner named by the extension's `cfr` gets its own summary back, or
// the extension's summary.
void hot_desk_restore_mwi(int account);
void hot_desk_show_mwi(int account);
// Whether the digits are a wake-up time ("hmm" or "hhmm"); while not
// complete, a first digit 0..2 of three waits for a fourth.
bool valid_wakeup_time(str const& digits, bool complete);
// Stores the time as the account's `wakeup`; the formatted time or empty.
str set_wakeup_time(int account, str const& digits);
// Moves A's primary leg into B and connects it with B's primary leg.
void starcode_bridge_calls(int account, int a, int b);
// Puts the other call into the conference room; "trans" or "unavail".
str starcode_join_conference(starcode& c, int other, int room);
// The temporary night destination of a group (empty clears); 1 when the
// acting account may change the target.
int set_night_redirection(int domain, int acting, int target, str const& table_name,
                          str const& flag_column, str const& night_column, str const& destination);
int set_night_redirection_all(int acting, int domain, str const& table_name, str const& flag_column,
                              str const& night_column, str const& destination);
// Steps through the recordings of the account or of the account named in
// `i1`; "rec_play", "not_exist" or "not_allowed".
str rec_play_step(starcode& c, int step);
// Puts the account's last caller on its list of the type; 1 when taken.
int call_return_to_list(starcode& c, int account, str const& type);

}  // namespace vantrel
