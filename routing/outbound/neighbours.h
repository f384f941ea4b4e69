#pragma once
// The services of other subsystems that outbound routing calls, one hook
// group per owner (foundation/hooks.h). The owner installs its group before
// the worker threads start. No entry has a default: a call without its
// owner does nothing and gives 0 or an empty text (noted at the entries
// where that matters). Account names, addresses and caller numbers are not
// behind a hook: the registrar's control side is a folder below this one.
// Called through call_hook, under ctrl_run_mutex.

#include <set>
#include <vector>

#include "engine_control/start_dialog.h"
#include "foundation/hooks.h"
#include "foundation/str.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

// Domain and account administration: until admin installs its directory
// the lookups find nothing.
struct outbound_admin_hooks {
  // The enabled account of that name in the domain; 0 when none.
  int (*find_account)(int domain, str const& name) = nullptr;
  // As find_account; with `fallback`, an account of that name in any domain
  // when the domain has none.
  int (*find_account_in_domain)(int domain, str const& name, int fallback) = nullptr;
  // The enabled account of a "user@domain" text.
  int (*find_account_by_address)(str const& address) = nullptr;
  // The domain of the URI's host and the account of its user there.
  void (*find_account_by_uri)(sip_uri const& uri, int& account, int& domain) = nullptr;
  str (*get_extension_value)(int account, str const& column) = nullptr;
  int (*is_extension)(int account) = nullptr;
  // Creates accounts of the type in the domain with the rights of a web
  // session; the id of the account made, 0 when none was made.
  int (*create_account)(void* session, int domain, std::vector<str> const& names,
                        str const& type) = nullptr;
  void (*delete_account)(int account) = nullptr;
};

// The web language of a domain (phone provisioning); without it the texts
// are asked for in the empty language. Numbers are converted through the
// server's provisioning_hook.
struct outbound_provisioning_hooks {
  str (*domain_web_language)(int domain) = nullptr;
};

// Agent queues.
struct outbound_acd_hooks {
  // The first ACD of the agent's domain that lists the agent; 0 when none.
  int (*find_agent_acd)(int agent) = nullptr;
};

// Phone features.
struct outbound_features_hooks {
  // "true" or "false" for a service-flag account.
  str (*srvflag_state)(int account) = nullptr;
  // Clears `user` and `ts` of a CO line and tells its account's watchers.
  void (*release_coline)(int line) = nullptr;
  void (*notify_account_watchers)(int account) = nullptr;
};

// The web server's dictionary.
struct outbound_web_hooks {
  str (*translate)(str const& page, str const& item, str const& language) = nullptr;
};

// Call control; install_routing_outbound_hooks() installs call control's
// functions. Without create_leg no call can be placed (no leg row is made).
struct outbound_calls_hooks {
  // A new outgoing `legs` row; its id.
  int (*create_leg)(int inbound, str const& dialog_id, str const& call_id, str const& from,
                    str const& to, int call, int trunk, int secure) = nullptr;
  // Rings the registrations; the new leg rows.
  std::set<int> (*call_registrations)(std::set<int> const& registrations, int call, int leg,
                                      str const& from, str const& to, int account,
                                      int extension) = nullptr;
  void (*route_call_to_account)(int account, int dial_plan, int call, sip_uri const& destination,
                                str const& text1, str const& text2) = nullptr;
  int (*account_has_free_line)(int account, int mode1, int mode2) = nullptr;
  int (*dial_plan_of_account)(int account) = nullptr;
  int (*is_emergency_number)(int domain, str const& number) = nullptr;
  str (*random_call_id)() = nullptr;
  // Binds a CO line to a new leg.
  void (*seize_co_line)(int line, int leg) = nullptr;
};

// Requests to the engine (the control-side writers of engine control, also
// installed by install_routing_outbound_hooks()); without them no dialog is
// started.
struct outbound_engine_hooks {
  void (*post_start_dialog)(start_dialog_values const& values) = nullptr;
  void (*post_set_dialog_timeout)(str const& dialog_id, str const& expires_ms, str const& arg1,
                                  str const& arg2) = nullptr;
};

// The groups in use; an owner calls <group>.install() (or install_entry)
// in its install_<folder>_hooks().
extern hook_set<outbound_admin_hooks> outbound_admin_hook;
extern hook_set<outbound_provisioning_hooks> outbound_provisioning_hook;
extern hook_set<outbound_acd_hooks> outbound_acd_hook;
extern hook_set<outbound_features_hooks> outbound_features_hook;
extern hook_set<outbound_web_hooks> outbound_web_hook;
extern hook_set<outbound_calls_hooks> outbound_calls_hook;
extern hook_set<outbound_engine_hooks> outbound_engine_hook;

// Back to the defaults alone (tests).
void reset_outbound_hooks();

// A notice of a system event (voicemail_hooks::send_event_notification in server/hooks.h); logged
// while no notification service is installed.
void send_outbound_notice(int domain, int event, str const& subject, str const& body);

}  // namespace vantrel
