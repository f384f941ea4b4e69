#pragma once
// The services of the layers above that the agent queues call: one hook
// group per owner (foundation/hooks.h). No entry has a default: the owner
// installs its group before the worker threads start, and an entry left
// empty does nothing (a lookup finds nothing). Read without a lock
// afterwards; every entry is called with ctrl_run_mutex held.

#include <map>
#include <set>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/features: owners of calls and the watchers of accounts.
struct acd_features_hooks {
  // Sets the call object's `iu` (empty for account 0) and `type`, and tells
  // the watchers of the old and the new account.
  void (*set_cobj_account)(int call, int account, str const& type) = nullptr;
  // Presence, dialog and button state of the account to all its watchers.
  void (*notify_account_watchers)(int account) = nullptr;
  // The account-state NOTIFYs of the account to its subscribers.
  void (*notify_account_state)(int account) = nullptr;
  // "true" while the service flag (an account of type `srvflags`) is set.
  str (*srvflag_state)(int account) = nullptr;
};
extern hook_set<acd_features_hooks> acd_features_hook;

// Owner admin: the account directory.
struct acd_admin_hooks {
  // The enabled accounts of the domain whose `type` is the text, ascending.
  std::set<int> (*domain_accounts_of_type)(int domain, str const& type) = nullptr;
  // The text that names a caller of a From or To value; `note` follows a
  // local number.
  str (*caller_display_text)(str const& value, int domain, str const& note) = nullptr;
  // The map's values in key order: with `html` one row each (`highlight`:
  // the class switching under the mouse; `numbered`: a running number cell
  // first), else one CR LF ended line each.
  str (*map_to_html_rows)(std::map<str, str> const& rows, bool html, bool highlight,
                          bool numbered) = nullptr;
};
extern hook_set<acd_admin_hooks> acd_admin_hook;

// Owner clients: the queued HTTP client. Returns at once; an empty host
// sends nothing (the client logs it). `headers` are extra header lines, each
// ending in CR LF; the callback runs later under ctrl_run_mutex with the
// reply's status and body.
struct acd_http_hooks {
  void (*http_client_request)(int log_domain, str const& tag, str const& scheme, str const& host,
                              str const& path, str const& method, str const& body,
                              str const& headers, void (*callback)(int status, str const& body)) = nullptr;
};
extern hook_set<acd_http_hooks> acd_http_hook;

// Back to empty groups (tests).
void reset_apps_acd_hooks();

}  // namespace vantrel
