#pragma once
// Ringing an extension: one outgoing leg and one StartDialog per phone
// registration, all at once; whether an account may take another call; the
// ringback a caller hears; on/off settings of accounts with the domain as
// fallback; the dial plan a call of an account proceeds with.
// Thread-safety: ctrl_run_mutex (tables, posts).

#include <set>

#include "foundation/str.h"

namespace vantrel {

// Rings every registration (`registrations` row ids) of the extension for
// the call; From and To in the dialling form of the call's domain. The new
// leg row ids. With `relay_ringing` the engine rings the calling leg with
// 180 itself as soon as one of the phones rings (for a caller that is to
// hear the ringing as 180; call control's own 180 then adds nothing).
std::set<int> call_registrations(std::set<int> const& registrations, int call, int calling_leg,
                                 str const& from, str const& to, int extension, int secure,
                                 str const& alert_info, str const& picture,
                                 int relay_ringing = 0);
// 1 when the account may take another call: call waiting off means no leg
// at all; otherwise fewer distinct calls than its `lines` (empty: no limit).
// With `any_leg_busy` a single leg of the account makes it busy.
int account_has_free_line(int account, int call_waiting, int any_leg_busy);
// The ringback file for a caller of the account.
str ringback_file(int account);
// The account's own on/off setting ("true"/"false"), else the domain's.
int account_call_flag(int account, str const& column, int domain, str const& domain_column);
// The agent queue's plan (agents with `use_acd_dp`), the account's own plan,
// else its domain's default plan; 0 when none.
int dial_plan_of_account(int account);

}  // namespace vantrel
