#pragma once
// Who may act on whom: the one rule by which every CTI and SOAP request
// that names an account is admitted, over both transports and for the
// provisioning trust. Acting (changing an account or acting in its name)
// needs the account's administrator or its own user; watching (reading its
// state, monitoring or controlling its calls) also admits a user of the
// same domain whom the account's `dialog_subscribe` list lets watch it.
// Thread-safety: main thread, ctrl_run_mutex held (reads tables).

#include "web/server/sessions.h"

namespace vantrel {

// The account a user session stands for: its page variable "id", or for a
// CTI session "user"; 0 for any other session type or when unset.
int session_account(session const& s);

// An administrator type acts on any account; a domain administrator on the
// accounts of its domain; a user session (type 3) on its own account.
// Account 0 (nothing found) only admits the administrator types. A session
// of type 4 (not logged in) acts on nothing.
bool session_may_act_on(session const& s, int account);

// session_may_act_on, or a user session on an account of its own domain
// whose dialog subscription list admits the session's account.
bool session_may_watch(session const& s, int account);

}  // namespace vantrel
