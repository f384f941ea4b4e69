#pragma once
// What the call pages show: the call log of an extension, the history of
// trunk calls of a domain or of the system, the calls in progress with the
// link that ends one, the sessions of a conference room and the outbound
// call list of an account. Read-only; every stored value reaches the page
// through the escape of its place. The lists that span every tenant are
// given to administrator sessions only. Caller holds ctrl_run_mutex.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// The setting `cdr_list_size` when it is a number, else 30: how many
// records the call logs and the call history look at.
int cdr_list_limit();

// Which calls of an extension's log are listed.
enum class call_log_kind { missed, others };

// Rows of the extension's call log: of its `cdr_list_limit` newest records
// those of the kind (missed: `ct` "m"), newest start first (equal start
// texts keep one row): time, From and To cells (call_party_cell), and for
// the others the talk time. Empty for account 0.
str ext_call_log(int account, call_log_kind kind);
// Rows of the `limit` newest trunk call records of the domain
// (`domain_mode`) or of the system, newest first: start, from, to,
// duration, trunk, sipid, dir, ip, dom (system list only), codec and mos
// cells. The system list is empty unless the session is of an
// administrator type.
str trunk_call_history_rows(session const& s, bool domain_mode, int domain, int limit);
// Rows of the calls in progress of the domain (`domain_mode`) or of the
// system, oldest first: time, caller, callee, state and the link
// `page`?delete_call=<id>. The system list is empty unless the session is
// of an administrator type.
str active_call_rows(session const& s, bool domain_mode, str const& page, int domain);
// Rows of the schedules of the conference room, by start: name, moderator
// ("Unknown" without one), start and end as month/day/year hh:mm:ss in the
// domain's zone, status and record.
str conference_schedule_rows(int domain, int room);
// Rows of the account's outbound call list in the order the numbers were
// added: checkbox ob_<id>, number, status and time. `table_name` must name
// a table (else "Table %s does not exist" is logged and nothing shown); the
// rows always come from `outbounds`.
str outbound_list_rows(str const& table_name, int account, int domain);

}  // namespace vantrel
