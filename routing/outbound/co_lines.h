#pragma once
// CO lines of a trunk: named line appearances that are accounts of type
// "colines" plus a `colines` row (trunk, type, the holding leg, the seizing
// account and its time). Kept in step with the trunk's list, chosen for new
// calls, and released when a seizure was not followed by a call in time.
// Call under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// The trunk's lines as a list text ("a b:i c:o", row order) and the dialog
// permission of their accounts.
void co_line_list(int trunk, str& list, str& permission);

// Makes the trunk's lines match the list: lines named in it keep their
// account and take the entry's type, the others are deleted, new names get
// an account made with the rights of the web session.
void manage_co_lines(int trunk, str const& list, str const& permission, void* web_session);

// A line for a new call on the trunk, not of the excluded type: the account's
// own fresh seizure, else a free line whose inbound selector matches the
// request URI or To, else the first free line. Returns 0 when every line is
// busy (the busy notice is sent), else 1 with `line` set (0 when the trunk
// has no lines).
int allocate_co_line(int trunk, str const& excluded_type, int account, str const& request_uri,
                     str const& to, int& line);

// 1 when the line's seizure is older than `seize_timeout` seconds (or its
// stamp lies in the future); the line is then released.
int coline_expired(int line);

// Releases every seizure that has expired (the keep-alive job).
void expire_co_lines();

// The `users` row of the line's account; 0 when it has none.
int co_line_account(int line);

}  // namespace vantrel
