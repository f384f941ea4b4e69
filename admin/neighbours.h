#pragma once
// The services of other owners that administration calls, one hook group
// per owner (foundation/hooks.h). No entry has a default: an entry nobody
// installed skips its step (a test installs only what it looks at). The
// owners below this folder cannot see these groups, so install.cc fills
// their entries with the owners' functions before the worker threads start.
// Called through call_hook under ctrl_run_mutex. The message-waiting
// notices, agent log-in and CSTA notices go through the registrar's groups
// (sip/registrar/control/neighbours.h), which serve the same owners.

#include <cstdint>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/voicemail: mailbox messages.
struct admin_voicemail_hooks {
  // Deletes the `messages` row and asks the engine to delete its audio file
  // when no other row names the file and the row was no "permanent" paging
  // recording. Installed: the voice mail's remove_message.
  void (*remove_message)(int message) = nullptr;
  // Recounts the account's message-waiting state (`vm_indicator`) and
  // tells its phones and lamp keys. Installed: the voice mail's
  // update_mwi_state.
  void (*update_mwi_state)(int account) = nullptr;
};
extern hook_set<admin_voicemail_hooks> admin_voicemail_hook;

// Owner apps/features: account state, wake-up calls and button profiles.
struct admin_features_hooks {
  // The account-state NOTIFYs of the account to its subscribers. Default:
  // nothing.
  void (*notify_account_state)(int account) = nullptr;
  // Schedules a call the system places itself (kind "wakeup") for the
  // account at `when` (UTC seconds). The phone features install it.
  void (*add_wakeup_element)(int account, str const& kind, int64_t when, str const& text1,
                             str const& text2) = nullptr;
  // Drops the account's earliest scheduled call of the kind. The phone
  // features install it.
  void (*remove_wakeup_elements)(int account, str const& kind) = nullptr;
  // The next moment (UTC seconds) at which the zone's clock shows the time
  // "h:mm"; the current minute counts as now, an earlier time of day is
  // tomorrow's. The phone features install it.
  int64_t (*next_time_of_day)(str const& clock, str const& zone) = nullptr;
  // Deletes a `button_lists` profile, its `buttons` and the references of
  // extensions to it. Installed: the phone features' delete_button_profile.
  void (*delete_button_profile)(int profile) = nullptr;
  // Whether the account's extension setting `name` (a permission list)
  // admits the target account; `fallback` for an empty list. Installed: the
  // phone features' has_permission.
  bool (*has_permission)(int account, int target, str const& name, bool fallback) = nullptr;
};
extern hook_set<admin_features_hooks> admin_features_hook;

// Owner apps/attendant: the extension's do-not-disturb state.
struct admin_attendant_hooks {
  // True when the extension is in do-not-disturb for the caller (0: no
  // caller). Installed: the attendant's extension_in_dnd.
  bool (*extension_in_dnd)(int extension, int caller) = nullptr;
};
extern hook_set<admin_attendant_hooks> admin_attendant_hook;

// Owner apps/acd: agent availability records.
struct admin_acd_hooks {
  // Records an availability change ("login" or "logout") of the agent for
  // every queue of its domain. Default: nothing.
  void (*track_availability_all)(int agent, str const& reason, str const& kind) = nullptr;
};
extern hook_set<admin_acd_hooks> admin_acd_hook;

// Owner apps/group: click-to-dial links.
struct admin_group_hooks {
  // The link that starts a click-to-dial call from the account to the
  // destination. Admin installs the group features' own.
  str (*click_to_dial_link)(int account, str const& destination) = nullptr;
};
extern hook_set<admin_group_hooks> admin_group_hook;

// Owner web/forms: the domain's button profiles.
struct admin_forms_hooks {
  // Re-resolves the account of every button of the domain's profiles from
  // the button's parameter. Default: nothing; admin installs web/forms'
  // relink_domain_buttons.
  void (*relink_domain_buttons)(int domain) = nullptr;
};
extern hook_set<admin_forms_hooks> admin_forms_hook;

// Owner provisioning: the provisioning-redirect service.
struct admin_provisioning_hooks {
  // Deregisters the account's phone MAC addresses from the redirect
  // service. Default: nothing.
  void (*deregister_redirect_macs)(int account) = nullptr;
  // The web language of the account's pages. Provisioning installs it.
  str (*account_web_language)(int account) = nullptr;
};
extern hook_set<admin_provisioning_hooks> admin_provisioning_hook;

}  // namespace vantrel
